// The stream form of a document: a three-byte header (u16 version, packed byte), then the root
// node record, plain or as a zlib stream behind its sizes (and, in version 2, a CRC-32).
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ssCrcProcs.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "storage/arbor/ArborTypes.h"

// The reader's access to the model's private parts.
class TArborReader {
 public:
  static void SetName(TStorageNode& node, std::string name) { node.FName = std::move(name); }
  static TStorageNode* AddChild(TStorageNode& parent) {
    auto child = std::make_unique<TStorageNode>(std::string(), nullptr);
    TStorageNode* raw = child.get();
    parent.AppendChild(std::move(child));
    return raw;
  }
};

namespace {

constexpr WORD kArrayFlag = 0x2000;
constexpr WORD kEmptyHighBound = 0xFFFF;
constexpr int kLevelLimit = 1000;  // deeper nesting only comes from damaged data

// A value type code refused by the writer or the reader.
[[noreturn]] void RaiseDataType(const char* verb, VARTYPE code) {
  throw Exception("Data type " + std::to_string(code) + " can not be " + verb);
}

// Byte size of one element payload, for the count checks; 0 for a type without payload.
int PayloadSize(VARTYPE code) {
  switch (code) {
    case VT_EMPTY: return 0;
    case VT_I2: case VT_I4: case VT_BSTR: case varString: return 4;
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BOOL: return 1;
    default: return -1;
  }
}

void WriteAnsi(TStream& stream, const std::string& ansi) {
  WriteBlock(stream, ansi.data(), ansi.size());
}

// --- writer

class TArborWriter {
 public:
  explicit TArborWriter(TStream& stream) : FStream(stream) {}

  void WriteNode(const TStorageNode& node) {
    WriteStr(FStream, node.Name());
    WriteInt(FStream, node.Count());
    const TStorageValues& values = node.Values();
    WriteInt(FStream, values.Count());
    for (int i = 0; i < values.Count(); ++i) {
      WriteStr(FStream, values[i]->Name());
      WriteTyped(values[i]->Value());
    }
    for (int i = 0; i < node.Count(); ++i) WriteNode(*node.GetChild(i));
  }

 private:
  void WriteTyped(const VARIANT& value) {
    if ((value.vt & VT_BYREF) != 0) RaiseDataType("saved", value.vt);
    WriteWord(FStream, value.vt);
    if ((value.vt & VT_ARRAY) != 0)
      WriteArray(value.vt & VT_TYPEMASK, value.parray);
    else
      WritePayload(value.vt, &value.llVal);
  }

  // `slot` points at the value as a variant or an array element keeps it.
  void WritePayload(VARTYPE code, const void* slot) {
    switch (code) {
      case VT_EMPTY: return;
      case VT_I2: return WriteInt(FStream, *static_cast<const SHORT*>(slot));
      case VT_I4: return WriteInt(FStream, *static_cast<const LONG*>(slot));
      case VT_R4: return WriteDouble(FStream, *static_cast<const FLOAT*>(slot));
      case VT_R8: case VT_DATE: return WriteDouble(FStream, *static_cast<const DOUBLE*>(slot));
      case VT_CY:
        return WriteDouble(FStream, static_cast<double>(static_cast<const CY*>(slot)->int64) / 10000.0);
      case VT_BSTR: return WriteAnsi(FStream, WideToAnsi(BstrView(*static_cast<const BSTR*>(slot))));
      case varString: {
        const char* text = *static_cast<char* const*>(slot);
        const UINT length = text ? SysStringByteLen(reinterpret_cast<BSTR>(const_cast<char*>(text))) : 0;
        return WriteAnsi(FStream, Utf8ToAnsi(std::string_view(text ? text : "", length)));
      }
      case VT_BOOL:
        return WriteByte(FStream, *static_cast<const VARIANT_BOOL*>(slot) != VARIANT_FALSE ? 1 : 0);
      default: RaiseDataType("saved", code);
    }
  }

  void WriteArray(VARTYPE element, SAFEARRAY* array) {
    LONG low = 0, high = -1;
    if (array) {
      if (SafeArrayGetDim(array) != 1)
        throw Exception("Arrays of more than one dimension can not be saved");
      SafeArrayGetLBound(array, 1, &low);
      SafeArrayGetUBound(array, 1, &high);
    }
    const std::int64_t count = std::max<std::int64_t>(0, std::int64_t{high} - low + 1);
    // Stored zero-based whatever the low bound.
    const auto* data = array ? static_cast<const std::uint8_t*>(array->pvData) : nullptr;
    if (element == VT_UI1) {
      WriteBlock(FStream, data, static_cast<std::size_t>(count));
      return;
    }
    if (count > kEmptyHighBound)
      throw Exception("Array of " + std::to_string(count) + " elements can not be saved");
    WriteWord(FStream, count == 0 ? kEmptyHighBound : static_cast<WORD>(count - 1));
    const std::size_t size = array ? array->cbElements : 0;
    for (std::int64_t i = 0; i < count; ++i) {
      const void* slot = data + i * size;
      if (element == VT_VARIANT)
        WriteTyped(*static_cast<const VARIANT*>(slot));
      else
        WritePayload(element, slot);
    }
  }

  TStream& FStream;
};

// --- reader

// Reads node records into a free tree; the document takes it over only when all went well.
class TArborReaderImpl {
 public:
  explicit TArborReaderImpl(TStream& stream) : FStream(stream) {}

  void ReadNode(TStorageNode& node, int level) {
    if (level > kLevelLimit)
      throw Exception("Storage data corrupt: nodes nested deeper than " +
                      std::to_string(kLevelLimit) + " levels");
    TArborReader::SetName(node, ReadStr(FStream));
    const std::int32_t childCount = ReadInt(FStream);
    CheckStoredCount(FStream, childCount, 12);  // a node record takes at least 12 bytes
    const std::int32_t valueCount = ReadInt(FStream);
    CheckStoredCount(FStream, valueCount, 6);  // a name count and a type code
    TStorageValues& values = node.Values();
    values.Clear();
    for (std::int32_t i = 0; i < valueCount; ++i) {
      std::string name = ReadStr(FStream);
      OleVariant value = ReadTyped(level);
      values.Add(std::move(name))->SetValue(std::move(value));
    }
    for (std::int32_t i = 0; i < childCount; ++i) {
      TStorageNode* child = TArborReader::AddChild(node);
      ReadNode(*child, level + 1);
      Nodes.push_back(child);
    }
  }

  std::vector<TStorageNode*> Nodes;  // every node but the root, as the reader finished them

 private:
  OleVariant ReadTyped(int level) {
    const WORD code = ReadWord(FStream);
    if ((code & kArrayFlag) == 0) return ReadScalar(code);
    if (level > kLevelLimit)
      throw Exception("Storage data corrupt: arrays nested deeper than " +
                      std::to_string(kLevelLimit) + " levels");
    VARTYPE element = code & VT_TYPEMASK;
    if (element == VT_UI1) {
      const std::int32_t count = ReadInt(FStream);
      CheckStoredCount(FStream, count);
      OleVariant bytes = OleVariant::AdoptArray(SafeArrayCreateVector(VT_UI1, 0, count));
      FStream.ReadBuffer(bytes.parray->pvData, static_cast<std::size_t>(count));
      return bytes;
    }
    const int payload = element == VT_VARIANT ? 2 : PayloadSize(element);
    if (payload <= 0) RaiseDataType("loaded", code);
    const WORD highBound = ReadWord(FStream);
    const std::int64_t count = highBound == kEmptyHighBound ? 0 : std::int64_t{highBound} + 1;
    CheckStoredCount(FStream, count, payload);
    if (element == varString) element = VT_BSTR;  // arrays hold wide strings
    OleVariant result = OleVariant::AdoptArray(SafeArrayCreateVector(element, 0, static_cast<ULONG>(count)));
    auto* data = static_cast<std::uint8_t*>(result.parray->pvData);
    const std::size_t size = result.parray->cbElements;
    for (std::int64_t i = 0; i < count; ++i) {
      void* slot = data + i * size;
      if (element == VT_VARIANT)
        ReadTyped(level + 1).Detach(static_cast<VARIANT*>(slot));
      else
        ReadPayload(element, slot);
    }
    return result;
  }

  OleVariant ReadScalar(WORD code) {
    OleVariant value;
    switch (code) {
      case VT_EMPTY: return value;
      case VT_I2: case VT_I4: return OleVariant(static_cast<LONG>(ReadInt(FStream)));
      case VT_R4: case VT_R8: case VT_CY: return OleVariant(ReadDouble(FStream));
      case VT_DATE: return OleVariant::Date(ReadDouble(FStream));
      case VT_BSTR: case varString: return OleVariant(ReadWide());
      case VT_BOOL: return OleVariant(ReadByte(FStream) != 0);
      default: RaiseDataType("loaded", code);
    }
  }

  // Fills an element slot of an array of `code`.
  void ReadPayload(VARTYPE code, void* slot) {
    switch (code) {
      case VT_I2: *static_cast<SHORT*>(slot) = static_cast<SHORT>(ReadInt(FStream)); return;
      case VT_I4: *static_cast<LONG*>(slot) = ReadInt(FStream); return;
      case VT_R4: *static_cast<FLOAT*>(slot) = static_cast<FLOAT>(ReadDouble(FStream)); return;
      case VT_R8: case VT_DATE: *static_cast<DOUBLE*>(slot) = ReadDouble(FStream); return;
      case VT_CY:
        static_cast<CY*>(slot)->int64 = static_cast<LONGLONG>(ReadDouble(FStream) * 10000.0);
        return;
      case VT_BSTR: *static_cast<BSTR*>(slot) = AllocBstr(ReadWide()); return;
      case VT_BOOL:
        *static_cast<VARIANT_BOOL*>(slot) = ReadByte(FStream) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return;
      default: RaiseDataType("loaded", code);
    }
  }

  // A stored string as wide text, cut at an embedded zero byte.
  std::u16string ReadWide() {
    const std::int32_t count = ReadInt(FStream);
    CheckStoredCount(FStream, count);
    std::string ansi(static_cast<std::size_t>(count), '\0');
    FStream.ReadBuffer(ansi.data(), ansi.size());
    ansi.resize(std::strlen(ansi.c_str()));
    return AnsiToWide(ansi);
  }

  TStream& FStream;
};

// The step a load or save is in, for the failure message.
class TStep {
 public:
  explicit TStep(const char* text) : FText(text) {}
  void Set(const char* text) { FText = text; }
  const char* Text() const { return FText; }

 private:
  const char* FText;
};

std::vector<std::uint8_t> Deflate(const std::uint8_t* data, std::size_t size) {
  uLongf packedSize = compressBound(static_cast<uLong>(size));
  std::vector<std::uint8_t> packed(packedSize);
  const int rc = compress2(packed.data(), &packedSize, data, static_cast<uLong>(size), 9);
  if (rc != Z_OK) throw Exception(std::string("zlib compression failed: ") + zError(rc));
  packed.resize(packedSize);
  return packed;
}

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& packed, std::size_t expected) {
  std::vector<std::uint8_t> out(std::max<std::size_t>(expected, 64));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw Exception("zlib initialisation failed");
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out,
                                                          std::numeric_limits<uInt>::max()));
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_DATA_ERROR;  // input ended early
    if (rc != Z_OK && rc != Z_STREAM_END) {
      const std::string reason = z.msg ? z.msg : zError(rc);
      inflateEnd(&z);
      throw Exception("Packed data can not be unpacked: " + reason);
    }
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace

// --- TArbor: saving

void TArbor::SaveToStream(bool ext, TStream& stream, bool zip) {
  TStep step("code 1");
  try {
    const WORD version = ext ? 2 : 1;
    WriteWord(stream, version);
    WriteByte(stream, zip ? 1 : 0);
    FVersion = version;
    FPacked = zip;
    step.Set("code 2");
    if (!zip) {
      TArborWriter(stream).WriteNode(*this);
      return;
    }
    step.Set("code 3");
    TMemoryStream plain;
    TArborWriter(plain).WriteNode(*this);
    step.Set("code 4");
    if (plain.Size() > std::numeric_limits<std::int32_t>::max())
      throw Exception("The document is too large to pack");
    WriteInt(stream, static_cast<std::int32_t>(plain.Size()));
    step.Set("code 5");
    const std::vector<std::uint8_t> packed = Deflate(plain.Bytes().data(), plain.Bytes().size());
    if (ext) {
      step.Set("code 5.5");
      WriteInt(stream, static_cast<std::int32_t>(CrcBytes(0, packed)));
    }
    step.Set("code 6");
    WriteBlock(stream, packed.data(), packed.size());
    step.Set("code 7");
  } catch (const std::exception& e) {
    throw Exception(std::string("Storage stream saving error (") + step.Text() + ") : " + e.what());
  }
}

std::vector<std::uint8_t> TArbor::SaveToBytes(bool ext, bool zip) {
  TMemoryStream stream;
  SaveToStream(ext, stream, zip);
  return stream.TakeBytes();
}

OleVariant TArbor::SaveBytesVariant(bool ext, bool zip) {
  const std::vector<std::uint8_t> bytes = SaveToBytes(ext, zip);
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

void TArbor::SaveToFile(const std::string& fileName, bool zip) { SaveFile(fileName, false, zip); }
void TArbor::SaveToFileExt(const std::string& fileName, bool zip) { SaveFile(fileName, true, zip); }

namespace {

std::string LastSystemMessage() { return SysErrorMessage(Win32ErrorFromErrno(errno)); }

// Writes the bytes to a temporary file beside `fileName` and renames it over the old file,
// so a failure leaves the old file as it was.
void ReplaceFile(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
  std::string temp = fileName + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw Exception(LastSystemMessage());
  bool ok = true;
  std::string failure;
  struct stat old {};
  const mode_t umaskNow = umask(0);
  umask(umaskNow);
  const mode_t mode = stat(fileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~umaskNow);
  ok = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  if (!ok) failure = LastSystemMessage();
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = LastSystemMessage();
  }
  if (ok && rename(temp.c_str(), fileName.c_str()) != 0) {
    ok = false;
    failure = LastSystemMessage();
  }
  if (!ok) {
    unlink(temp.c_str());
    throw Exception(failure);
  }
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(LastSystemMessage());
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string failure = LastSystemMessage();
      close(fd);
      throw Exception(failure);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  close(fd);
  return bytes;
}

}  // namespace

void TArbor::SaveFile(const std::string& fileName, bool ext, bool zip) {
  try {
    ReplaceFile(fileName, SaveToBytes(ext, zip));
  } catch (const std::exception& e) {
    throw Exception(std::string(ext ? "Storage file saving (ext) errror: " : "Storage file saving errror: ") +
                    e.what());
  }
}

// --- TArbor: loading

void TArbor::LoadFromStream(const std::string& message, TStream& stream) {
  TStep step("Starting error");
  try {
    step.Set("Storage header reading error");
    std::uint8_t header[3];
    const std::size_t got = stream.Read(header, sizeof header);
    if (got == 0) {
      ClearChildren();
      FlushChanged();
      return;
    }
    if (got < sizeof header) throw EStreamError("Storage data corrupt. Unexpected end of stream");
    const WORD version = static_cast<WORD>(header[0] | (header[1] << 8));
    const bool packed = header[2] != 0;

    step.Set("Version checking");
    if (version != 1 && version != 2)
      throw Exception("Invalid storage data. Wrong data structure version. (Expected 1 or 2. Found " +
                      std::to_string(version) + ")");

    step.Set("Storage header checking");
    TStorageNode root(std::string(), nullptr);
    std::vector<TStorageNode*> nodes;
    if (!packed) {
      step.Set("Unpacked storage data applying error.");
      TArborReaderImpl reader(stream);
      reader.ReadNode(root, 0);
      nodes = std::move(reader.Nodes);
    } else {
      step.Set("Storage packing paremeters loading error");
      const std::int32_t unpackedSize = ReadInt(stream);
      const std::int32_t checksum = version == 2 ? ReadInt(stream) : 0;
      const std::int32_t packedSize = ReadInt(stream);
      // zlib packs at most about 1032 to 1, so a larger unpacked size is a damaged header.
      if (packedSize < 0 || packedSize > stream.Remaining() || unpackedSize < 0 ||
          unpackedSize / 1032 > packedSize + 1)
        throw Exception("Storage service information conflicts with stream format");

      step.Set("Packed storage data loading error");
      std::vector<std::uint8_t> packedData(static_cast<std::size_t>(packedSize));
      if (stream.Read(packedData.data(), packedData.size()) != packedData.size())
        throw Exception("Storage data corrupt. Unexpected end of stream");

      step.Set("Data decompressing error");
      if (version == 2) {
        step.Set("CRC calculation error");
        if (CrcBytes(0, packedData) != static_cast<std::uint32_t>(checksum))
          throw Exception("Storage data checksum error");
        step.Set("Data decompressing error");
      }
      const std::vector<std::uint8_t> plain = Inflate(packedData, static_cast<std::size_t>(unpackedSize));

      step.Set("Code 7");
      TReadOnlyMemoryStream plainStream(plain.data(), plain.size());
      step.Set("Packed storage data applying error.");
      TArborReaderImpl reader(plainStream);
      reader.ReadNode(root, 0);
      nodes = std::move(reader.Nodes);
    }
    Adopt(root, std::move(nodes));
    FVersion = version;
    FPacked = packed;
    FlushChanged();
  } catch (const std::exception& e) {
    throw Exception(message + ": " + step.Text() + ": " + e.what());
  }
}

void TArbor::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  LoadFromStream("Storage stream loading error", stream);
}

void TArbor::LoadFromVariant(const VARIANT& data) {
  if (data.vt == VT_EMPTY) {
    ClearChildren();
    return;
  }
  if (data.vt != (VT_ARRAY | VT_UI1) || !data.parray || SafeArrayGetDim(data.parray) != 1)
    throw Exception("Storage stream loading error: the data is not a byte array");
  LONG low = 0, high = -1;
  SafeArrayGetLBound(data.parray, 1, &low);
  SafeArrayGetUBound(data.parray, 1, &high);
  const std::size_t size = high >= low ? static_cast<std::size_t>(std::int64_t{high} - low + 1) : 0;
  TReadOnlyMemoryStream stream(data.parray->pvData, size);
  LoadFromStream("Storage stream loading error", stream);
}

void TArbor::LoadFromFile(const std::string& fileName) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadWholeFile(fileName);
  } catch (const std::exception& e) {
    throw Exception("Storage file \"" + fileName + "\" opening errror: " + e.what());
  }
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  LoadFromStream("Storage file \"" + fileName + "\" loading errror", stream);
}
