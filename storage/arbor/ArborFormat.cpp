// The stream form of a document: a three-byte header (u16 version, packed byte), then the root
// node record, plain or as a zlib stream behind its sizes (and, in version 2, a CRC-32).
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ssCrcProcs.h"
#include "common/ssStrProcsExt.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/FileIo.h"
#include "storage/arbor/ArborTypes.h"

// The reader's access to the model's private parts.
class TArborReader {
 public:
  static void SetName(TStorageNode& node, std::string name) { node.FName = std::move(name); }
  static void ReserveChildren(TStorageNode& node, int count) { node.FChildren.Reserve(count); }
  // Adds a value read from a stream, still Empty: `nameKey` tells names apart cheaply (equal
  // names have equal keys), so only a matching key costs a full comparison.
  static TStorageValue* AddValue(TStorageValues& values, std::vector<std::uint64_t>& keys,
                                 std::uint64_t nameKey, std::string_view name) {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == nameKey && SameText(values.GetItem(static_cast<int>(i))->Name(), name))
        values.Add(name);  // raises the duplicate message
    keys.push_back(nameKey);
    return values.AddChecked(name);
  }
  // Where the reader puts a value; it makes only storable values, so no type check is needed.
  static VARIANT& Slot(TStorageValue& value) { return value.FValue; }
  static TStorageNode* AddChild(TStorageNode& parent) {
    auto child = MakePooled<TStorageNode>(parent.FPool, std::string(), nullptr, parent.FPool);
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

// Byte size of one element payload, for the count checks; -1 for a type without one.
int PayloadSize(VARTYPE code) {
  switch (code) {
    case VT_I2: case VT_I4: case VT_BSTR: case varString: return 4;
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BOOL: return 1;
    default: return -1;
  }
}

bool IsAscii(const char* text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// --- writer

// Serialises node records into memory with plain appends; the stream gets the bytes at once.
class TArborWriter {
 public:
  // `expected`: the likely size, so the buffer need not grow on the way.
  explicit TArborWriter(std::size_t expected) { FBytes.resize(expected); }

  const std::uint8_t* Data() const { return FBytes.data(); }
  std::size_t Size() const { return FSize; }
  std::vector<std::uint8_t> TakeBytes() {
    FBytes.resize(FSize);
    FSize = 0;
    return std::move(FBytes);
  }

  template <class T>
  void Append(T value) {
    AppendBytes(&value, sizeof value);
  }
  void AppendBlock(const void* data, std::size_t size) { AppendBytes(data, size); }

  void WriteNode(const TStorageNode& node) {
    WriteText(node.Name());
    Append<std::int32_t>(node.Count());
    const TStorageValues& values = node.Values();
    Append<std::int32_t>(values.Count());
    for (const auto& value : values) {
      WriteText(value->Name());
      WriteTyped(value->Value());
    }
    for (const auto& child : node.Children()) WriteNode(*child);
  }

 private:
  void AppendBytes(const void* data, std::size_t size) {
    if (size > FBytes.size() - FSize) Grow(size);
    if (size) std::memcpy(FBytes.data() + FSize, data, size);
    FSize += size;
  }
  void Grow(std::size_t needed) {
    FBytes.resize(std::max<std::size_t>({FBytes.size() * 2, FSize + needed, 4096}));
  }
  void WriteAnsi(std::string_view ansi) {
    if (ansi.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      throw Exception("Text of " + std::to_string(ansi.size()) + " bytes is too long to save");
    Append<std::int32_t>(static_cast<std::int32_t>(ansi.size()));
    AppendBytes(ansi.data(), ansi.size());
  }
  // In-memory text is UTF-8; the format keeps the ANSI code page.
  void WriteText(std::string_view utf8) {
    if (IsAscii(utf8.data(), utf8.size()))
      WriteAnsi(utf8);
    else
      WriteAnsi(Utf8ToAnsi(utf8));
  }
  void WriteWide(std::u16string_view text) {
    bool ascii = true;
    for (char16_t unit : text) ascii = ascii && unit < 0x80;
    if (!ascii) return WriteAnsi(WideToAnsi(text));
    Append<std::int32_t>(static_cast<std::int32_t>(text.size()));
    if (text.size() > FBytes.size() - FSize) Grow(text.size());
    for (char16_t unit : text) FBytes[FSize++] = static_cast<std::uint8_t>(unit);
  }

  void WriteTyped(const VARIANT& value) {
    if ((value.vt & VT_BYREF) != 0) RaiseDataType("saved", value.vt);
    Append<WORD>(value.vt);
    if ((value.vt & VT_ARRAY) != 0)
      WriteArray(value.vt & VT_TYPEMASK, value.parray);
    else
      WritePayload(value.vt, &value.llVal);
  }

  // `slot` points at the value as a variant or an array element keeps it.
  void WritePayload(VARTYPE code, const void* slot) {
    switch (code) {
      case VT_EMPTY: return;
      case VT_I2: return Append<std::int32_t>(*static_cast<const SHORT*>(slot));
      case VT_I4: return Append<std::int32_t>(*static_cast<const LONG*>(slot));
      case VT_R4: return Append<double>(*static_cast<const FLOAT*>(slot));
      case VT_R8: case VT_DATE: return Append<double>(*static_cast<const DOUBLE*>(slot));
      case VT_CY:
        return Append<double>(static_cast<double>(static_cast<const CY*>(slot)->int64) / 10000.0);
      case VT_BSTR: return WriteWide(BstrView(*static_cast<const BSTR*>(slot)));
      case varString: {
        char* text = *static_cast<char* const*>(slot);
        const UINT length = text ? SysStringByteLen(reinterpret_cast<BSTR>(text)) : 0;
        return WriteText(std::string_view(text ? text : "", length));
      }
      case VT_BOOL:
        return Append<std::uint8_t>(*static_cast<const VARIANT_BOOL*>(slot) != VARIANT_FALSE ? 1 : 0);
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
      if (count > std::numeric_limits<std::int32_t>::max())
        throw Exception("Byte array of " + std::to_string(count) + " bytes can not be saved");
      Append<std::int32_t>(static_cast<std::int32_t>(count));
      AppendBytes(data, static_cast<std::size_t>(count));
      return;
    }
    if (count > kEmptyHighBound)
      throw Exception("Array of " + std::to_string(count) + " elements can not be saved");
    Append<WORD>(count == 0 ? kEmptyHighBound : static_cast<WORD>(count - 1));
    const std::size_t size = array ? array->cbElements : 0;
    for (std::int64_t i = 0; i < count; ++i) {
      const void* slot = data + i * size;
      if (element == VT_VARIANT)
        WriteTyped(*static_cast<const VARIANT*>(slot));
      else
        WritePayload(element, slot);
    }
  }

  std::vector<std::uint8_t> FBytes;  // its size is the capacity; FSize bytes are written
  std::size_t FSize = 0;
};

// --- reader

// Bytes of a document held in memory.
class TSpanSource {
 public:
  TSpanSource(const std::uint8_t* data, std::size_t size) : FPos(data), FStart(data), FEnd(data + size) {}
  void Read(void* buffer, std::size_t count) {
    if (count > Remaining()) throw EStreamError(UnexpectedEndOfStream);
    if (count) std::memcpy(buffer, FPos, count);
    FPos += count;
  }
  // Hands out the next `count` bytes in place.
  const std::uint8_t* Take(std::size_t count) {
    if (count > Remaining()) throw EStreamError(UnexpectedEndOfStream);
    const std::uint8_t* taken = FPos;
    FPos += count;
    return taken;
  }
  std::size_t Remaining() const { return static_cast<std::size_t>(FEnd - FPos); }
  std::size_t Consumed() const { return static_cast<std::size_t>(FPos - FStart); }

 private:
  const std::uint8_t* FPos;
  const std::uint8_t* FStart;
  const std::uint8_t* FEnd;
};

// Bytes of a document in a stream that is not held in memory.
class TStreamSource {
 public:
  explicit TStreamSource(TStream& stream) : FStream(stream) {}
  void Read(void* buffer, std::size_t count) { FStream.ReadBuffer(buffer, count); }
  const std::uint8_t* Take(std::size_t count) {
    FBuffer.resize(count);
    Read(FBuffer.data(), count);
    return FBuffer.data();
  }
  std::size_t Remaining() const { return static_cast<std::size_t>(FStream.Remaining()); }

 private:
  TStream& FStream;
  std::vector<std::uint8_t> FBuffer;
};

// Reads node records into a free tree; the document takes it over only when all went well.
template <class Source>
class TArborReaderImpl {
 public:
  explicit TArborReaderImpl(Source& source) : FSource(source) {}

  void ReadNode(TStorageNode& node, int level) {
    if (level > kLevelLimit)
      throw Exception("Storage data corrupt: nodes nested deeper than " +
                      std::to_string(kLevelLimit) + " levels");
    TArborReader::SetName(node, ReadText());
    const std::int32_t childCount = ReadCount(12);  // a node record takes at least 12 bytes
    const std::int32_t valueCount = ReadCount(6);   // a name count and a type code
    TStorageValues& values = node.Values();  // a new node's, still empty
    values.Reserve(valueCount);
    FNameKeys.clear();
    for (std::int32_t i = 0; i < valueCount; ++i) {
      std::string converted;
      const std::string_view name = ReadTextView(converted);
      TStorageValue* value = TArborReader::AddValue(values, FNameKeys, NameKey(name), name);
      ReadTyped(TArborReader::Slot(*value), level);
    }
    TArborReader::ReserveChildren(node, childCount);
    for (std::int32_t i = 0; i < childCount; ++i) {
      TStorageNode* child = TArborReader::AddChild(node);
      ReadNode(*child, level + 1);
      Nodes.push_back(child);
    }
  }

  std::vector<TStorageNode*> Nodes;  // every node but the root, as the reader finished them

 private:
  // FNV-1a over the name with ASCII letters folded.
  static std::uint64_t NameKey(std::string_view name) {
    std::uint64_t key = 14695981039346656037ull;
    for (char c : name) {
      const auto byte = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      key = (key ^ byte) * 1099511628211ull;
    }
    return key;
  }

  template <class T>
  T Read() {
    T value;
    FSource.Read(&value, sizeof value);
    return value;
  }

  // A count checked against the bytes left, before anything of that size is allocated.
  std::int32_t ReadCount(std::size_t itemSize) {
    const std::int32_t count = Read<std::int32_t>();
    if (count < 0) throw EStreamError("Corrupt data: negative count " + std::to_string(count));
    if (itemSize && static_cast<std::size_t>(count) > FSource.Remaining() / itemSize)
      throw EStreamError("Corrupt data: count " + std::to_string(count) +
                         " exceeds the data left in the stream");
    return count;
  }

  // A stored string's bytes up to an embedded zero byte.
  std::string_view ReadAnsi() {
    const std::int32_t count = ReadCount(1);
    if (count == 0) return {};  // a source need not hand out a place for no bytes
    const char* text = reinterpret_cast<const char*>(FSource.Take(static_cast<std::size_t>(count)));
    const void* zero = std::memchr(text, 0, static_cast<std::size_t>(count));
    return {text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                       : static_cast<std::size_t>(count)};
  }
  std::string ReadText() {
    std::string converted;
    return std::string(ReadTextView(converted));
  }
  // The text in place when it is ASCII, else converted into `converted`.
  std::string_view ReadTextView(std::string& converted) {
    const std::string_view ansi = ReadAnsi();
    if (IsAscii(ansi.data(), ansi.size())) return ansi;
    converted = AnsiToUtf8(ansi);
    return converted;
  }
  BSTR ReadBstr() {
    const std::string_view ansi = ReadAnsi();
    if (!IsAscii(ansi.data(), ansi.size())) return AllocBstr(AnsiToWide(ansi));
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(ansi.size()));
    if (!text) throw std::bad_alloc();
    for (std::size_t i = 0; i < ansi.size(); ++i) text[i] = static_cast<char16_t>(ansi[i]);
    return text;
  }

  // Fills `out`, which is Empty; it stays Empty when the read fails.
  void ReadTyped(VARIANT& out, int level) {
    const WORD code = Read<WORD>();
    if ((code & kArrayFlag) == 0) return ReadScalar(code, out);
    if (level > kLevelLimit)
      throw Exception("Storage data corrupt: arrays nested deeper than " +
                      std::to_string(kLevelLimit) + " levels");
    VARTYPE element = code & VT_TYPEMASK;
    if (element == VT_UI1) {
      const std::int32_t count = ReadCount(1);
      OleVariant bytes = OleVariant::AdoptArray(SafeArrayCreateVector(VT_UI1, 0, count));
      FSource.Read(bytes.parray->pvData, static_cast<std::size_t>(count));
      return bytes.Detach(&out);
    }
    const int payload = element == VT_VARIANT ? 2 : PayloadSize(element);
    if (payload <= 0) RaiseDataType("loaded", code);
    const WORD highBound = Read<WORD>();
    const std::int64_t count = highBound == kEmptyHighBound ? 0 : std::int64_t{highBound} + 1;
    if (static_cast<std::size_t>(count) > FSource.Remaining() / payload)
      throw EStreamError("Corrupt data: array of " + std::to_string(count) +
                         " elements exceeds the data left in the stream");
    if (element == varString) element = VT_BSTR;  // arrays hold wide strings
    OleVariant result =
        OleVariant::AdoptArray(SafeArrayCreateVector(element, 0, static_cast<ULONG>(count)));
    auto* data = static_cast<std::uint8_t*>(result.parray->pvData);
    const std::size_t size = result.parray->cbElements;
    for (std::int64_t i = 0; i < count; ++i) {
      void* slot = data + i * size;
      if (element == VT_VARIANT)
        ReadTyped(*static_cast<VARIANT*>(slot), level + 1);
      else
        ReadPayload(element, slot);
    }
    result.Detach(&out);
  }

  void ReadScalar(WORD code, VARIANT& out) {
    switch (code) {
      case VT_EMPTY: return;
      case VT_I2: case VT_I4: out.lVal = Read<std::int32_t>(), out.vt = VT_I4; return;
      case VT_R4: case VT_R8: case VT_CY: out.dblVal = Read<double>(), out.vt = VT_R8; return;
      case VT_DATE: out.date = Read<double>(), out.vt = VT_DATE; return;
      case VT_BSTR: case varString: out.bstrVal = ReadBstr(), out.vt = VT_BSTR; return;
      case VT_BOOL: out.boolVal = ToVariantBool(Read<std::uint8_t>() != 0), out.vt = VT_BOOL; return;
      default: RaiseDataType("loaded", code);
    }
  }

  // Fills an element slot of an array of `code`.
  void ReadPayload(VARTYPE code, void* slot) {
    switch (code) {
      case VT_I2: *static_cast<SHORT*>(slot) = static_cast<SHORT>(Read<std::int32_t>()); return;
      case VT_I4: *static_cast<LONG*>(slot) = Read<std::int32_t>(); return;
      case VT_R4: *static_cast<FLOAT*>(slot) = static_cast<FLOAT>(Read<double>()); return;
      case VT_R8: case VT_DATE: *static_cast<DOUBLE*>(slot) = Read<double>(); return;
      case VT_CY: *static_cast<CY*>(slot) = ReadCurrency(); return;
      case VT_BSTR: *static_cast<BSTR*>(slot) = ReadBstr(); return;
      case VT_BOOL: *static_cast<VARIANT_BOOL*>(slot) = ToVariantBool(Read<std::uint8_t>() != 0); return;
      default: RaiseDataType("loaded", code);
    }
  }

  // Stored as a double; one beyond the currency's range only comes from damaged data.
  CY ReadCurrency() {
    VARIANT stored{};
    stored.vt = VT_R8;
    stored.dblVal = Read<double>();
    VARIANT currency{};
    if (FAILED(VariantChangeType(&currency, &stored, 0, VT_CY)))
      throw EStreamError("Corrupt data: currency value " + std::to_string(stored.dblVal) + " out of range");
    return currency.cyVal;
  }

  Source& FSource;
  std::vector<std::uint64_t> FNameKeys;  // of the values of the node being read
};

// Reads the root record from a source into `root`; gives the nodes below it in read order.
template <class Source>
std::vector<TStorageNode*> ReadRecord(Source& source, TStorageNode& root) {
  TArborReaderImpl<Source> reader(source);
  reader.ReadNode(root, 0);
  return std::move(reader.Nodes);
}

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
  const std::vector<std::uint8_t> bytes = SaveToBytes(ext, zip);
  try {
    stream.WriteBuffer(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    throw Exception(std::string("Storage stream saving error (code 2) : ") + e.what());
  }
}

std::vector<std::uint8_t> TArbor::SaveToBytes(bool ext, bool zip) {
  TStep step("code 1");
  try {
    const WORD version = ext ? 2 : 1;
    // Sized like the last save, with room to grow.
    TArborWriter writer(FSaveSizeHint + FSaveSizeHint / 8 + 64);
    writer.Append<WORD>(version);
    writer.Append<std::uint8_t>(zip ? 1 : 0);
    step.Set("code 2");
    if (!zip) {
      writer.WriteNode(*this);
      FSaveSizeHint = writer.Size();
      FVersion = version;
      FPacked = false;
      return writer.TakeBytes();
    }
    step.Set("code 3");
    TArborWriter record(FSaveSizeHint + FSaveSizeHint / 8 + 64);
    record.WriteNode(*this);
    FSaveSizeHint = record.Size();
    step.Set("code 4");
    if (record.Size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      throw Exception("The document is too large to pack");
    writer.Append<std::int32_t>(static_cast<std::int32_t>(record.Size()));
    step.Set("code 5");
    const std::vector<std::uint8_t> packed = Deflate(record.Data(), record.Size());
    if (ext) {
      step.Set("code 5.5");
      writer.Append<std::int32_t>(static_cast<std::int32_t>(CrcBytes(0, packed)));
    }
    step.Set("code 6");
    writer.Append<std::int32_t>(static_cast<std::int32_t>(packed.size()));
    writer.AppendBlock(packed.data(), packed.size());
    step.Set("code 7");
    FVersion = version;
    FPacked = true;
    return writer.TakeBytes();
  } catch (const std::exception& e) {
    throw Exception(std::string("Storage stream saving error (") + step.Text() + ") : " + e.what());
  }
}

OleVariant TArbor::SaveBytesVariant(bool ext, bool zip) {
  const std::vector<std::uint8_t> bytes = SaveToBytes(ext, zip);
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

void TArbor::SaveToFile(const std::string& fileName, bool zip) { SaveFile(fileName, false, zip); }
void TArbor::SaveToFileExt(const std::string& fileName, bool zip) { SaveFile(fileName, true, zip); }

namespace {

std::string SystemMessage(int errnoValue) { return SysErrorMessage(Win32ErrorFromErrno(errnoValue)); }

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(SystemMessage(errno));
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const FdTransfer got = ReadFully(fd, chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + got.done);
    if (got.error) {
      close(fd);
      throw Exception(SystemMessage(got.error));
    }
    if (got.done < sizeof chunk) break;
  }
  close(fd);
  return bytes;
}

}  // namespace

void TArbor::SaveFile(const std::string& fileName, bool ext, bool zip) {
  try {
    const std::vector<std::uint8_t> bytes = SaveToBytes(ext, zip);
    WriteFileAtomically(fileName,
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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
    TStorageNode root(std::string(), nullptr, this);
    std::vector<TStorageNode*> nodes;
    if (!packed) {
      step.Set("Unpacked storage data applying error.");
      if (const std::uint8_t* memory = stream.Memory()) {
        // Read in place, then move the stream past what the document took.
        const std::int64_t position = stream.Position();
        TSpanSource source(memory + position, static_cast<std::size_t>(stream.Size() - position));
        nodes = ReadRecord(source, root);
        stream.Seek(static_cast<std::int64_t>(source.Consumed()), TSeekOrigin::soCurrent);
      } else {
        TStreamSource source(stream);
        nodes = ReadRecord(source, root);
      }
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
      TSpanSource source(plain.data(), plain.size());
      step.Set("Packed storage data applying error.");
      nodes = ReadRecord(source, root);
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
  const auto bytes = VarByteSpan(data);
  if (!bytes) throw Exception("Storage stream loading error: the data is not a byte array");
  TReadOnlyMemoryStream stream(bytes->data(), bytes->size());
  LoadFromStream("Storage stream loading error", stream);
}

std::vector<std::uint8_t> LoadBinaryFile(const std::string& fileName) {
  try {
    return ReadWholeFile(fileName);
  } catch (const std::exception& e) {
    throw Exception("Storage file \"" + fileName + "\" opening errror: " + e.what());
  }
}

void TArbor::LoadFromFile(const std::string& fileName) {
  const std::vector<std::uint8_t> bytes = LoadBinaryFile(fileName);
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  LoadFromStream("Storage file \"" + fileName + "\" loading errror", stream);
}
