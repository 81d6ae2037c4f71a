// The stream form of a document: a three-byte header (u16 version, packed byte), then the root
// node record, plain or as a zlib stream behind its sizes (and, in version 2, a CRC-32).
//
// Records are written and read a window at a time: the writer hands its bytes on to the
// packer, a file or a byte array as they come, and the reader takes them from memory, a
// stream, a file or the unpacker as it goes, so neither holds the record's bytes beside the
// document unless the caller asked for them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>

#include "common/ssStrProcsExt.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/FileIo.h"
#include "storage/arbor/ArborTypes.h"

namespace {

constexpr WORD kArrayFlag = 0x2000;
constexpr WORD kEmptyHighBound = 0xFFFF;
constexpr int kLevelLimit = 1000;               // deeper nesting only comes from damaged data
constexpr std::size_t kWindow = 64 * 1024;      // bytes the writer and reader keep at hand
constexpr std::size_t kReserveLimit = 4096;     // list entries reserved before data backs them
constexpr std::int32_t kNamesCheckedEach = 32;  // value names checked one by one as they come
// A node takes about four times a value's memory, so it takes four of a load's items.
constexpr std::uint64_t kItemsPerNode = 4;

// A value type code refused by the writer or the reader.
[[noreturn]] void RaiseDataType(const char* verb, VARTYPE code) {
  throw Exception("Data type " + std::to_string(code) + " can not be " + verb);
}

// Byte size of one element payload, for the count checks; -1 for a type without one.
int PayloadSize(VARTYPE code) {
  switch (code) {
    case VT_I2:
    case VT_I4:
    case VT_BSTR:
    case varString: return 4;
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BOOL: return 1;
    default: return -1;
  }
}

// The checksum of version 2, the standard CRC-32: zlib's, which runs a word at a time.
std::uint32_t PackedCrc(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(0, data, size));
}

bool IsAscii(const char* text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

std::string SystemMessage(int errnoValue) {
  return SysErrorMessage(Win32ErrorFromErrno(errnoValue));
}

// A failure of the unpacker, reported under the decompressing step whenever it arises.
class EUnpackError : public Exception {
 public:
  using Exception::Exception;
};

// --- writer

// Where the writer's bytes go, a window at a time.
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  virtual void Put(const std::uint8_t* data, std::size_t size) = 0;
};

// Appends to a byte array.
class TBytesSink : public TByteSink {
 public:
  explicit TBytesSink(std::vector<std::uint8_t>& bytes) : FBytes(bytes) {}
  void Put(const std::uint8_t* data, std::size_t size) override {
    FBytes.insert(FBytes.end(), data, data + size);
  }

 private:
  std::vector<std::uint8_t>& FBytes;
};

// Writes to a file that replaces the old one once complete.
class TFileSink : public TByteSink {
 public:
  explicit TFileSink(TAtomicFileWriter& file) : FFile(file) {}
  void Put(const std::uint8_t* data, std::size_t size) override {
    FFile.Write(std::string_view(reinterpret_cast<const char*>(data), size));
  }

 private:
  TAtomicFileWriter& FFile;
};

// Packs with zlib at level 9, the packed bytes going to the end of a byte array.
class TDeflateSink : public TByteSink {
 public:
  explicit TDeflateSink(std::vector<std::uint8_t>& packed) : FPacked(packed), FUsed(packed.size()) {
    if (deflateInit(&FStream, 9) != Z_OK) throw Exception("zlib initialisation failed");
  }
  ~TDeflateSink() override { deflateEnd(&FStream); }
  TDeflateSink(const TDeflateSink&) = delete;
  TDeflateSink& operator=(const TDeflateSink&) = delete;

  void Put(const std::uint8_t* data, std::size_t size) override { Run(data, size, Z_NO_FLUSH); }
  // Packs what is left; the array then ends with the complete zlib stream.
  void Finish() {
    Run(nullptr, 0, Z_FINISH);
    FPacked.resize(FUsed);
  }

 private:
  void Run(const std::uint8_t* data, std::size_t size, int flush) {
    FStream.next_in = const_cast<Bytef*>(data);
    FStream.avail_in = static_cast<uInt>(size);
    for (;;) {
      if (FPacked.size() - FUsed < kWindow) FPacked.resize(FUsed + std::max(kWindow, FUsed / 2));
      FStream.next_out = FPacked.data() + FUsed;
      FStream.avail_out = static_cast<uInt>(FPacked.size() - FUsed);
      const int rc = deflate(&FStream, flush);
      FUsed = FPacked.size() - FStream.avail_out;
      if (rc == Z_STREAM_ERROR) throw Exception("zlib compression failed");
      if (flush == Z_FINISH ? rc == Z_STREAM_END : FStream.avail_in == 0 && FStream.avail_out > 0)
        return;
    }
  }

  z_stream FStream{};
  std::vector<std::uint8_t>& FPacked;
  std::size_t FUsed;
};

// Serialises node records through a window that goes to the sink whenever it is full.
class TArborWriter {
 public:
  explicit TArborWriter(TByteSink& sink)
      : FSink(sink), FBuffer(std::make_unique_for_overwrite<std::uint8_t[]>(kWindow)) {}

  // Bytes written so far.
  std::uint64_t Size() const { return FFlushed + FUsed; }
  // Hands the rest of the window to the sink.
  void Flush() {
    if (FUsed) FSink.Put(FBuffer.get(), FUsed);
    FFlushed += FUsed;
    FUsed = 0;
  }

  template <class T>
  void Append(T value) {
    AppendBytes(&value, sizeof value);
  }

  // Nesting the reader would refuse is refused here, before the stack runs out, so that a
  // document is never stored in a form that cannot be read back.
  void WriteNode(const TStorageNode& node, int level = 0) {
    if (level > kLevelLimit)
      throw Exception("nodes nested deeper than " + std::to_string(kLevelLimit) +
                      " levels cannot be stored");
    WriteText(node.Name());
    Append<std::int32_t>(node.Count());
    const TStorageValues& values = node.Values();
    Append<std::int32_t>(values.Count());
    for (const TStorageValue* value : values) {
      WriteText(value->Name());
      WriteTyped(value->Value());
    }
    for (const TStorageNode* child : node.Children()) WriteNode(*child, level + 1);
  }

 private:
  void AppendBytes(const void* data, std::size_t size) {
    if (size <= kWindow - FUsed) {
      if (size) std::memcpy(FBuffer.get() + FUsed, data, size);
      FUsed += size;
      return;
    }
    const std::size_t first = kWindow - FUsed;
    std::memcpy(FBuffer.get() + FUsed, data, first);
    FUsed = kWindow;
    Flush();
    const auto* rest = static_cast<const std::uint8_t*>(data) + first;
    if (size - first >= kWindow) {
      FSink.Put(rest, size - first);
      FFlushed += size - first;
    } else {
      AppendBytes(rest, size - first);
    }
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
    while (!text.empty()) {
      if (FUsed == kWindow) Flush();
      const std::size_t count = std::min(text.size(), kWindow - FUsed);
      for (std::size_t i = 0; i < count; ++i) FBuffer[FUsed++] = static_cast<std::uint8_t>(text[i]);
      text.remove_prefix(count);
    }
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
      case VT_R8:
      case VT_DATE: return Append<double>(*static_cast<const DOUBLE*>(slot));
      case VT_CY:
        return Append<double>(static_cast<double>(static_cast<const CY*>(slot)->int64) / 10000.0);
      case VT_BSTR: return WriteWide(BstrView(*static_cast<const BSTR*>(slot)));
      case varString: {
        char* text = *static_cast<char* const*>(slot);
        const UINT length = text ? SysStringByteLen(reinterpret_cast<BSTR>(text)) : 0;
        return WriteText(std::string_view(text ? text : "", length));
      }
      case VT_BOOL:
        return Append<std::uint8_t>(*static_cast<const VARIANT_BOOL*>(slot) != VARIANT_FALSE ? 1
                                                                                             : 0);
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
      if (count) AppendBytes(data, static_cast<std::size_t>(count));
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

  TByteSink& FSink;
  std::unique_ptr<std::uint8_t[]> FBuffer;
  std::size_t FUsed = 0;
  std::uint64_t FFlushed = 0;
};

// --- reader

// The bytes of one document as the reader takes them: a window of bytes at hand, which
// Fill refills from the stream, the file or the unpacker behind it. A document wholly in
// memory is one window with nothing behind it.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  TByteSource(const TByteSource&) = delete;
  TByteSource& operator=(const TByteSource&) = delete;

  void Read(void* buffer, std::size_t count) {
    if (count <= Available()) {
      std::memcpy(buffer, FPos, count);
      FPos += count;
    } else {
      ReadSlow(static_cast<std::uint8_t*>(buffer), count);
    }
  }
  template <class T>
  T ReadValue() {
    T value;
    if (sizeof value <= Available()) {
      std::memcpy(&value, FPos, sizeof value);
      FPos += sizeof value;
    } else {
      ReadSlow(reinterpret_cast<std::uint8_t*>(&value), sizeof value);
    }
    return value;
  }
  // The next `count` bytes (at least one), in place until the next call.
  const std::uint8_t* Take(std::size_t count) {
    if (count > Available()) return TakeSlow(count);
    const std::uint8_t* taken = FPos;
    FPos += count;
    return taken;
  }
  // Bytes left: exact, or for packed data what the header says they unpack to.
  std::uint64_t Remaining() const { return Available() + FBeyond; }
  // Whether Remaining is known to be there, so that space for it may be taken up front.
  bool Exact() const { return FExact; }
  std::size_t Available() const { return static_cast<std::size_t>(FEnd - FPos); }

 protected:
  TByteSource(std::uint64_t behind, bool exact) : FBeyond(behind), FExact(exact) {}
  // Puts up to `capacity` (at least one) of the bytes behind the window at `buffer`; 0 when
  // there are no more.
  virtual std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) = 0;

  const std::uint8_t* FPos = nullptr;
  const std::uint8_t* FEnd = nullptr;
  std::uint64_t FBeyond;  // bytes behind the window

 private:
  std::size_t FillFromBehind(std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, FBeyond));
    const std::size_t got = wanted ? Fill(buffer, wanted) : 0;
    if (got == 0) throw EStreamError(UnexpectedEndOfStream);
    FBeyond -= got;
    return got;
  }
  // Moves what is left to the window's start and fills it until `count` bytes are at hand.
  void Refill(std::size_t count) {
    if (!FWindow) FWindow = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
    const std::size_t left = Available();
    if (left) std::memmove(FWindow.get(), FPos, left);
    FPos = FWindow.get();
    FEnd = FPos + left;
    while (Available() < count)
      FEnd += FillFromBehind(FWindow.get() + Available(), kWindow - Available());
  }
  void ReadSlow(std::uint8_t* buffer, std::size_t count) {
    if (count < kWindow) {
      Refill(count);
      Read(buffer, count);
      return;
    }
    const std::size_t left = Available();
    if (left) std::memcpy(buffer, FPos, left);
    FPos = FEnd;
    for (std::size_t done = left; done < count;)
      done += FillFromBehind(buffer + done, count - done);
  }
  const std::uint8_t* TakeSlow(std::size_t count) {
    if (count < kWindow) {
      Refill(count);
      return Take(count);
    }
    // Larger than the window: gathered as the data comes, so a damaged count costs no more
    // memory than the data that is really there.
    if (count > Remaining()) throw EStreamError(UnexpectedEndOfStream);
    FScratch.clear();
    if (FExact) FScratch.reserve(count);
    FScratch.insert(FScratch.end(), FPos, FEnd);
    FPos = FEnd;
    while (FScratch.size() < count) {
      const std::size_t done = FScratch.size();
      FScratch.resize(done + std::min(count - done, std::max(kWindow, done)));
      FScratch.resize(done + FillFromBehind(FScratch.data() + done, FScratch.size() - done));
    }
    return FScratch.data();
  }

  bool FExact;
  std::unique_ptr<std::uint8_t[]> FWindow;
  std::vector<std::uint8_t> FScratch;
};

// A document in memory.
class TMemorySource : public TByteSource {
 public:
  TMemorySource(const std::uint8_t* data, std::size_t size) : TByteSource(0, true) {
    FPos = data;
    FEnd = data + size;
    FStart = data;
  }
  std::size_t Consumed() const { return static_cast<std::size_t>(FPos - FStart); }

 protected:
  std::size_t Fill(std::uint8_t*, std::size_t) override { return 0; }

 private:
  const std::uint8_t* FStart;
};

// A document in a stream that does not show its memory: read a window at a time.
class TStreamSource : public TByteSource {
 public:
  explicit TStreamSource(TStream& stream)
      : TByteSource(static_cast<std::uint64_t>(std::max<std::int64_t>(0, stream.Remaining())),
                    true),
        FStream(stream) {}
  // Moves the stream back to the first byte the reader did not take.
  void GiveBack() {
    if (Available()) FStream.Seek(-static_cast<std::int64_t>(Available()), TSeekOrigin::soCurrent);
    FPos = FEnd;
  }

 protected:
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    return FStream.Read(buffer, capacity);
  }

 private:
  TStream& FStream;
};

// A document file, read a window at a time.
class TFileSource : public TByteSource {
 public:
  // Opens the file, which must be a regular one; a failure carries the system's message.
  static std::unique_ptr<TFileSource> Open(const std::string& fileName) {
    TGateFile file = OpenRegularFile(fileName);
    struct stat info {};
    if (fstat(file.Get(), &info) != 0) throw Exception(SystemMessage(errno));
    return std::unique_ptr<TFileSource>(
        new TFileSource(std::move(file), static_cast<std::uint64_t>(info.st_size)));
  }

 protected:
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    const FdTransfer got = ReadFully(FFile.Get(), buffer, capacity);
    if (got.error) throw Exception(SystemMessage(got.error));
    return got.done;
  }

 private:
  TFileSource(TGateFile file, std::uint64_t size)
      : TByteSource(size, true), FFile(std::move(file)) {}

  TGateFile FFile;
};

// The node records of a packed document, unpacked as the reader takes them. The size the
// header states bounds what is unpacked and must be exactly what the data unpacks to.
class TInflateSource : public TByteSource {
 public:
  TInflateSource(const std::uint8_t* packed, std::size_t size, std::uint64_t stated)
      : TByteSource(stated, false), FStated(stated) {
    if (inflateInit(&FStream) != Z_OK) throw Exception("zlib initialisation failed");
    FStream.next_in = const_cast<Bytef*>(packed);
    FStream.avail_in = static_cast<uInt>(size);
  }
  ~TInflateSource() override { inflateEnd(&FStream); }

  // Unpacks the rest behind the record, as the reader of an unpacked buffer would have left
  // it, and checks that the data ends at the stated size.
  void Finish() {
    std::uint8_t rest[4096];
    FPos = FEnd;
    while (!FEnded) {
      // One byte more than stated shows data beyond the stated size.
      const std::size_t got =
          Unpack(rest, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof rest, FBeyond + 1)));
      if (got > FBeyond)
        throw EUnpackError("Storage data corrupt: the data unpacks to more than the stated " +
                           std::to_string(FStated) + " bytes");
      FBeyond -= got;
    }
    if (FBeyond != 0)
      throw EUnpackError("Storage data corrupt: the data unpacks to " +
                         std::to_string(FStated - FBeyond) + " bytes, not the stated " +
                         std::to_string(FStated));
  }

 protected:
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) override {
    return Unpack(buffer, capacity);
  }

 private:
  // Unpacks up to `capacity` bytes; 0 only at the end of the data.
  std::size_t Unpack(std::uint8_t* buffer, std::size_t capacity) {
    if (FEnded) return 0;
    FStream.next_out = buffer;
    FStream.avail_out = static_cast<uInt>(capacity);
    while (FStream.avail_out == capacity) {
      int rc = inflate(&FStream, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        FEnded = true;
        break;
      }
      if (rc == Z_BUF_ERROR && FStream.avail_in == 0) rc = Z_DATA_ERROR;  // the input ended early
      if (rc != Z_OK)
        throw EUnpackError(std::string("Packed data can not be unpacked: ") +
                           (FStream.msg ? FStream.msg : zError(rc)));
    }
    return capacity - FStream.avail_out;
  }

  z_stream FStream{};
  std::uint64_t FStated;
  bool FEnded = false;
};

// Reads node records into a free tree; the document takes it over only when all went well.
// The records may take at most the limits' bytes of the source and hold at most their items,
// each count checked before what it counts is built.
class TRecordReader {
 public:
  TRecordReader(TByteSource& source, const TArborLoadLimits& limits)
      : FSource(source),
        FLimits(limits),
        FFloor(source.Remaining() > limits.Bytes ? source.Remaining() - limits.Bytes : 0),
        FItemsLeft(limits.Items) {}

  // The root's record and all below it.
  void ReadDocument(TStorageNode& root) {
    TakeItems(kItemsPerNode);
    ReadNode(root, 0);
    CheckBytes(0);
  }
  std::vector<TStorageNode*> Nodes;  // every node but the root, as the reader finished them

 private:
  template <class T>
  T Read() {
    return FSource.ReadValue<T>();
  }

  void ReadNode(TStorageNode& node, int level);

  // Raises when `size` more bytes would take the records beyond the bound.
  void CheckBytes(std::uint64_t size) const {
    const std::uint64_t remaining = FSource.Remaining();
    if (remaining < FFloor || size > remaining - FFloor)
      throw Exception("Storage data too large: more than the " + std::to_string(FLimits.Bytes) +
                      " bytes of node records this document may hold");
  }
  // Counts `count` more items before they are built; raises beyond the bound.
  void TakeItems(std::uint64_t count) {
    if (count > FItemsLeft)
      throw Exception("Storage data too large: more than the " + std::to_string(FLimits.Items) +
                      " items this document may hold (a node counts as " +
                      std::to_string(kItemsPerNode) + ", a value or an array element as 1)");
    FItemsLeft -= count;
  }

  // Raises the duplicate message when a value read before has the name. `key` tells names
  // apart cheaply (equal names have equal keys), so only a matching key costs a comparison.
  void CheckNewName(TStorageValues& values, std::uint64_t key, std::string_view name) const {
    for (std::size_t i = 0; i < FNameKeys.size(); ++i)
      if (FNameKeys[i] == key && SameText(values.GetItem(static_cast<int>(i))->Name(), name))
        values.Add(name);  // raises the duplicate message
  }
  // The same for all values of a node at once, in n log n steps whatever the names: the first
  // name in read order that repeats an earlier one is refused.
  void CheckDistinctNames(TStorageValues& values) const;

  // A count checked against the bytes left, before anything of that size is allocated.
  std::int32_t ReadCount(std::size_t itemSize) {
    const std::int32_t count = Read<std::int32_t>();
    if (count < 0) throw EStreamError("Corrupt data: negative count " + std::to_string(count));
    const std::uint64_t size = static_cast<std::uint64_t>(count) * itemSize;
    if (size > FSource.Remaining())
      throw EStreamError("Corrupt data: count " + std::to_string(count) +
                         " exceeds the data left in the stream");
    CheckBytes(size);
    return count;
  }

  // A stored string's bytes up to an embedded zero byte, and whether all of them are ASCII;
  // one pass, as most texts are a few bytes long.
  struct TAnsiText {
    std::string_view Text;
    bool Ascii;
  };
  TAnsiText ReadAnsi() {
    const std::int32_t count = ReadCount(1);
    if (count == 0) return {{}, true};  // a source need not hand out a place for no bytes
    const char* text = reinterpret_cast<const char*>(FSource.Take(static_cast<std::size_t>(count)));
    std::size_t length = 0;
    unsigned char bits = 0;
    for (; length < static_cast<std::size_t>(count) && text[length] != 0; ++length)
      bits |= static_cast<unsigned char>(text[length]);
    return {{text, length}, bits < 0x80};
  }
  // The text in place when it is ASCII, else converted into `converted`.
  std::string_view ReadTextView(std::string& converted) {
    const TAnsiText ansi = ReadAnsi();
    if (ansi.Ascii) return ansi.Text;
    converted = AnsiToUtf8(ansi.Text);
    return converted;
  }
  BSTR ReadBstr() {
    const TAnsiText ansi = ReadAnsi();
    if (!ansi.Ascii) return AllocBstr(AnsiToWide(ansi.Text));
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(ansi.Text.size()));
    if (!text) throw std::bad_alloc();
    for (std::size_t i = 0; i < ansi.Text.size(); ++i)
      text[i] = static_cast<char16_t>(ansi.Text[i]);
    return text;
  }

  // Fills `out`, which is Empty; it stays Empty when the read fails.
  void ReadTyped(VARIANT& out, int level);
  void ReadScalar(WORD code, VARIANT& out);
  // Fills an element slot of an array of `code`.
  void ReadPayload(VARTYPE code, void* slot);
  // Stored as a double; one beyond the currency's range only comes from damaged data.
  CY ReadCurrency() {
    VARIANT stored{};
    stored.vt = VT_R8;
    stored.dblVal = Read<double>();
    VARIANT currency{};
    if (FAILED(VariantChangeType(&currency, &stored, 0, VT_CY)))
      throw EStreamError("Corrupt data: currency value " + std::to_string(stored.dblVal) +
                         " out of range");
    return currency.cyVal;
  }

  TByteSource& FSource;
  const TArborLoadLimits& FLimits;
  const std::uint64_t FFloor;  // the source's Remaining once the records took all they may
  std::uint64_t FItemsLeft;
  std::vector<std::uint64_t> FNameKeys;  // of the values of the node being read
};

}  // namespace

// The reader's access to the model's private parts, and the loader itself.
class TArborReader {
 public:
  static void SetName(TStorageNode& node, std::string name) { node.FName = std::move(name); }
  static void ReserveValues(TStorageNode& node, std::int32_t count) {
    node.FValues.FItems.Reserve(
        node.FPool, std::min<std::size_t>(static_cast<std::size_t>(count), kReserveLimit));
  }
  static void ReserveChildren(TStorageNode& node, std::int32_t count) {
    node.FChildren.Reserve(node.FPool,
                           std::min<std::size_t>(static_cast<std::size_t>(count), kReserveLimit));
  }
  // Adds a value read from a stream, still Empty, and gives the place the reader fills: the
  // reader makes only storable values, so no type check is needed; the reader has checked
  // the name or checks it once the node's values are read.
  static VARIANT& AddValue(TStorageValues& values, std::string_view name) {
    return values.AddChecked(name)->FValue;
  }
  static TStorageNode* AddChild(TStorageNode& parent) { return parent.AppendChild(std::string()); }

  static void Load(TArbor& document, const std::string& message, TByteSource& source);
};

// --- TRecordReader

void TRecordReader::ReadNode(TStorageNode& node, int level) {
  if (level > kLevelLimit)
    throw Exception("Storage data corrupt: nodes nested deeper than " +
                    std::to_string(kLevelLimit) + " levels");
  {
    std::string converted;
    TArborReader::SetName(node, std::string(ReadTextView(converted)));
  }
  const std::int32_t childCount = ReadCount(12);  // a node record takes at least 12 bytes
  const std::int32_t valueCount = ReadCount(6);   // a name count and a type code
  TStorageValues& values = node.Values();         // a new node's, still empty
  TakeItems(static_cast<std::uint64_t>(childCount) * kItemsPerNode +
            static_cast<std::uint64_t>(valueCount));
  TArborReader::ReserveValues(node, valueCount);
  // A few names are checked as they come; many are checked once at the end, by sorting.
  const bool checkEach = valueCount <= kNamesCheckedEach;
  FNameKeys.clear();
  for (std::int32_t i = 0; i < valueCount; ++i) {
    std::string converted;
    const std::string_view name = ReadTextView(converted);
    const std::uint64_t key = FoldedKeyedHash(name);
    if (checkEach) CheckNewName(values, key, name);
    FNameKeys.push_back(key);
    ReadTyped(TArborReader::AddValue(values, name), level);
  }
  if (!checkEach) CheckDistinctNames(values);
  TArborReader::ReserveChildren(node, childCount);
  for (std::int32_t i = 0; i < childCount; ++i) {
    TStorageNode* child = TArborReader::AddChild(node);
    ReadNode(*child, level + 1);
    Nodes.push_back(child);
  }
}

void TRecordReader::CheckDistinctNames(TStorageValues& values) const {
  const auto nameOf = [&](std::uint32_t index) {
    return values.GetItem(static_cast<int>(index))->Name();
  };
  std::vector<std::uint32_t> order(FNameKeys.size());
  std::iota(order.begin(), order.end(), 0u);
  // By key, then by name, then in read order: equal names end up side by side, earliest first.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (FNameKeys[a] != FNameKeys[b]) return FNameKeys[a] < FNameKeys[b];
    const int byName = CompareText(nameOf(a), nameOf(b));
    return byName != 0 ? byName < 0 : a < b;
  });
  std::uint32_t firstRepeat = static_cast<std::uint32_t>(order.size());
  for (std::size_t i = 1; i < order.size(); ++i)
    if (FNameKeys[order[i]] == FNameKeys[order[i - 1]] &&
        SameText(nameOf(order[i]), nameOf(order[i - 1])))
      firstRepeat = std::min(firstRepeat, order[i]);
  if (firstRepeat < order.size()) values.Add(nameOf(firstRepeat));  // raises the duplicate message
}

void TRecordReader::ReadTyped(VARIANT& out, int level) {
  const WORD code = Read<WORD>();
  if ((code & kArrayFlag) == 0) return ReadScalar(code, out);
  if (level > kLevelLimit)
    throw Exception("Storage data corrupt: arrays nested deeper than " +
                    std::to_string(kLevelLimit) + " levels");
  VARTYPE element = code & VT_TYPEMASK;
  if (element == VT_UI1) {
    const std::int32_t count = ReadCount(1);
    // Bytes not at hand are gathered first unless the source is known to hold them.
    const bool atHand =
        count == 0 || FSource.Exact() || static_cast<std::size_t>(count) <= FSource.Available();
    const std::uint8_t* bytes = atHand ? nullptr : FSource.Take(static_cast<std::size_t>(count));
    OleVariant array =
        OleVariant::AdoptArray(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count)));
    if (bytes)
      std::memcpy(array.parray->pvData, bytes, static_cast<std::size_t>(count));
    else if (count)
      FSource.Read(array.parray->pvData, static_cast<std::size_t>(count));
    return array.Detach(&out);
  }
  const int payload = element == VT_VARIANT ? 2 : PayloadSize(element);
  if (payload <= 0) RaiseDataType("loaded", code);
  const WORD highBound = Read<WORD>();
  const std::int64_t count = highBound == kEmptyHighBound ? 0 : std::int64_t{highBound} + 1;
  if (static_cast<std::uint64_t>(count) > FSource.Remaining() / static_cast<std::uint64_t>(payload))
    throw EStreamError("Corrupt data: array of " + std::to_string(count) +
                       " elements exceeds the data left in the stream");
  CheckBytes(static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(payload));
  TakeItems(static_cast<std::uint64_t>(count));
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

void TRecordReader::ReadScalar(WORD code, VARIANT& out) {
  switch (code) {
    case VT_EMPTY: return;
    case VT_I2:
    case VT_I4: out.lVal = Read<std::int32_t>(), out.vt = VT_I4; return;
    case VT_R4:
    case VT_R8:
    case VT_CY: out.dblVal = Read<double>(), out.vt = VT_R8; return;
    case VT_DATE: out.date = Read<double>(), out.vt = VT_DATE; return;
    case VT_BSTR:
    case varString: out.bstrVal = ReadBstr(), out.vt = VT_BSTR; return;
    case VT_BOOL: out.boolVal = ToVariantBool(Read<std::uint8_t>() != 0), out.vt = VT_BOOL; return;
    default: RaiseDataType("loaded", code);
  }
}

void TRecordReader::ReadPayload(VARTYPE code, void* slot) {
  switch (code) {
    case VT_I2: *static_cast<SHORT*>(slot) = static_cast<SHORT>(Read<std::int32_t>()); return;
    case VT_I4: *static_cast<LONG*>(slot) = Read<std::int32_t>(); return;
    case VT_R4: *static_cast<FLOAT*>(slot) = static_cast<FLOAT>(Read<double>()); return;
    case VT_R8:
    case VT_DATE: *static_cast<DOUBLE*>(slot) = Read<double>(); return;
    case VT_CY: *static_cast<CY*>(slot) = ReadCurrency(); return;
    case VT_BSTR: *static_cast<BSTR*>(slot) = ReadBstr(); return;
    case VT_BOOL:
      *static_cast<VARIANT_BOOL*>(slot) = ToVariantBool(Read<std::uint8_t>() != 0);
      return;
    default: RaiseDataType("loaded", code);
  }
}

namespace {

// The step a load or save is in, for the failure message.
class TStep {
 public:
  explicit TStep(const char* text) : FText(text) {}
  void Set(const char* text) { FText = text; }
  const char* Text() const { return FText; }

 private:
  const char* FText;
};

// The three header bytes.
std::array<std::uint8_t, 3> Header(WORD version, bool zip) {
  return {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
          static_cast<std::uint8_t>(zip ? 1 : 0)};
}

// Writes the node records from `root` down; gives their size.
std::uint64_t WriteRecord(const TStorageNode& root, TByteSink& sink) {
  TArborWriter writer(sink);
  writer.WriteNode(root);
  writer.Flush();
  return writer.Size();
}

void PutInt(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A file opened for reading; a failure names the file.
std::unique_ptr<TFileSource> OpenDocumentFile(const std::string& fileName) {
  try {
    return TFileSource::Open(fileName);
  } catch (const std::exception& e) {
    throw Exception("Storage file \"" + fileName + "\" opening errror: " + e.what());
  }
}

}  // namespace

// --- loading

void TArborReader::Load(TArbor& document, const std::string& message, TByteSource& source) {
  TStep step("Starting error");
  try {
    step.Set("Storage header reading error");
    if (source.Remaining() == 0) {
      document.ClearChildren();
      document.FlushChanged();
      return;
    }
    if (source.Remaining() < 3)
      throw EStreamError("Storage data corrupt. Unexpected end of stream");
    std::uint8_t header[3];
    source.Read(header, sizeof header);
    const WORD version = static_cast<WORD>(header[0] | (header[1] << 8));
    const bool packed = header[2] != 0;

    step.Set("Version checking");
    if (version != 1 && version != 2)
      throw Exception(
          "Invalid storage data. Wrong data structure version. (Expected 1 or 2. Found " +
          std::to_string(version) + ")");

    step.Set("Storage header checking");
    TStorageNode root(std::string(), nullptr, &document);
    std::vector<TStorageNode*> nodes;
    std::uint64_t recordSize = 0;
    if (!packed) {
      step.Set("Unpacked storage data applying error.");
      const std::uint64_t before = source.Remaining();
      TRecordReader reader(source, document.LoadLimits);
      reader.ReadDocument(root);
      nodes = std::move(reader.Nodes);
      recordSize = before - source.Remaining();
    } else {
      step.Set("Storage packing paremeters loading error");
      const std::int32_t unpackedSize = source.ReadValue<std::int32_t>();
      const std::int32_t checksum = version == 2 ? source.ReadValue<std::int32_t>() : 0;
      const std::int32_t packedSize = source.ReadValue<std::int32_t>();
      // zlib packs at most about 1032 to 1, so a larger unpacked size is a damaged header.
      if (packedSize < 0 || static_cast<std::uint64_t>(packedSize) > source.Remaining() ||
          unpackedSize < 0 || unpackedSize / 1032 > std::int64_t{packedSize} + 1)
        throw Exception("Storage service information conflicts with stream format");
      if (static_cast<std::uint64_t>(unpackedSize) > document.LoadLimits.Bytes)
        throw Exception("Storage data too large: it unpacks to " + std::to_string(unpackedSize) +
                        " bytes of node records, more than the " +
                        std::to_string(document.LoadLimits.Bytes) + " this document may hold");

      step.Set("Packed storage data loading error");
      const auto packedBytes = static_cast<std::size_t>(packedSize);
      const std::uint8_t* packedData = packedBytes ? source.Take(packedBytes) : nullptr;

      step.Set("Data decompressing error");
      if (version == 2) {
        step.Set("CRC calculation error");
        if (PackedCrc(packedData, packedBytes) != static_cast<std::uint32_t>(checksum))
          throw Exception("Storage data checksum error");
        step.Set("Data decompressing error");
      }
      TInflateSource unpacked(packedData, packedBytes, static_cast<std::uint64_t>(unpackedSize));

      step.Set("Packed storage data applying error.");
      TRecordReader reader(unpacked, document.LoadLimits);
      reader.ReadDocument(root);
      nodes = std::move(reader.Nodes);
      step.Set("Data decompressing error");
      unpacked.Finish();
      recordSize = static_cast<std::uint64_t>(unpackedSize);
    }
    document.Adopt(root, std::move(nodes));
    document.FVersion = version;
    document.FPacked = packed;
    document.FSaveSizeHint = static_cast<std::size_t>(recordSize);
    document.FlushChanged();
  } catch (const EUnpackError& e) {
    throw Exception(message + ": Data decompressing error: " + e.what());
  } catch (const std::exception& e) {
    throw Exception(message + ": " + step.Text() + ": " + e.what());
  }
}

void TArbor::LoadFromStream(const std::string& message, TStream& stream) {
  if (const std::uint8_t* memory = stream.Memory()) {
    // Read in place, then move the stream past what the document took.
    const std::int64_t position = stream.Position();
    const auto left = static_cast<std::size_t>(std::max<std::int64_t>(0, stream.Size() - position));
    TMemorySource source(memory + position, left);
    TArborReader::Load(*this, message, source);
    stream.Seek(static_cast<std::int64_t>(source.Consumed()), TSeekOrigin::soCurrent);
  } else {
    TStreamSource source(stream);
    TArborReader::Load(*this, message, source);
    source.GiveBack();
  }
}

void TArbor::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
  TMemorySource source(bytes.data(), bytes.size());
  TArborReader::Load(*this, "Storage stream loading error", source);
}

void TArbor::LoadFromVariant(const VARIANT& data) {
  if (data.vt == VT_EMPTY) {
    ClearChildren();
    return;
  }
  const auto bytes = VarByteSpan(data);
  if (!bytes) throw Exception("Storage stream loading error: the data is not a byte array");
  TMemorySource source(bytes->data(), bytes->size());
  TArborReader::Load(*this, "Storage stream loading error", source);
}

void TArbor::LoadFromFile(const std::string& fileName) {
  const std::unique_ptr<TFileSource> source = OpenDocumentFile(fileName);
  TArborReader::Load(*this, "Storage file \"" + fileName + "\" loading errror", *source);
}

std::vector<std::uint8_t> LoadBinaryFile(const std::string& fileName) {
  const std::unique_ptr<TFileSource> source = OpenDocumentFile(fileName);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source->Remaining()));
  try {
    if (!bytes.empty()) source->Read(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    throw Exception("Storage file \"" + fileName + "\" opening errror: " + e.what());
  }
  return bytes;
}

// --- saving

std::vector<std::uint8_t> TArbor::SaveToBytes(bool ext, bool zip) {
  TStep step("code 1");
  try {
    const WORD version = ext ? 2 : 1;
    std::vector<std::uint8_t> bytes;
    step.Set("code 2");
    if (!zip) {
      // Sized like the last load or save, with room to grow.
      bytes.reserve(3 + FSaveSizeHint + FSaveSizeHint / 16);
      const auto header = Header(version, false);
      bytes.assign(header.begin(), header.end());
      TBytesSink sink(bytes);
      FSaveSizeHint = static_cast<std::size_t>(WriteRecord(*this, sink));
      FVersion = version;
      FPacked = false;
      return bytes;
    }
    const auto header = Header(version, true);
    bytes.assign(header.begin(), header.end());
    const std::size_t sizes = bytes.size();  // UnpackedSize, the checksum (version 2), PackedSize
    bytes.resize(sizes + (ext ? 12 : 8));
    const std::size_t packedStart = bytes.size();
    step.Set("code 3");
    TDeflateSink packer(bytes);
    const std::uint64_t recordSize = WriteRecord(*this, packer);
    FSaveSizeHint = static_cast<std::size_t>(recordSize);
    step.Set("code 4");
    if (recordSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      throw Exception("The document is too large to pack");
    PutInt(bytes, sizes, static_cast<std::int32_t>(recordSize));
    step.Set("code 5");
    packer.Finish();
    const std::size_t packedSize = bytes.size() - packedStart;
    if (ext) {
      step.Set("code 5.5");
      const std::uint32_t crc = PackedCrc(bytes.data() + packedStart, packedSize);
      PutInt(bytes, sizes + 4, static_cast<std::int32_t>(crc));
    }
    step.Set("code 6");
    PutInt(bytes, packedStart - 4, static_cast<std::int32_t>(packedSize));
    step.Set("code 7");
    FVersion = version;
    FPacked = true;
    return bytes;
  } catch (const std::exception& e) {
    throw Exception(std::string("Storage stream saving error (") + step.Text() + ") : " + e.what());
  }
}

void TArbor::SaveToStream(bool ext, TStream& stream, bool zip) {
  const std::vector<std::uint8_t> bytes = SaveToBytes(ext, zip);
  try {
    stream.WriteBuffer(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    throw Exception(std::string("Storage stream saving error (code 2) : ") + e.what());
  }
}

OleVariant TArbor::SaveBytesVariant(bool ext, bool zip) {
  const std::vector<std::uint8_t> bytes = SaveToBytes(ext, zip);
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

void TArbor::SaveToFile(const std::string& fileName, bool zip) { SaveFile(fileName, false, zip); }
void TArbor::SaveToFileExt(const std::string& fileName, bool zip) { SaveFile(fileName, true, zip); }

void TArbor::SaveFile(const std::string& fileName, bool ext, bool zip) {
  try {
    if (zip) {
      const std::vector<std::uint8_t> bytes = SaveToBytes(ext, zip);
      WriteFileAtomically(
          fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      return;
    }
    // A plain document goes to the file as it is written, never whole in memory.
    TStep step("code 1");
    TAtomicFileWriter file(fileName);
    try {
      TFileSink sink(file);
      const auto header = Header(ext ? 2 : 1, false);
      sink.Put(header.data(), header.size());
      step.Set("code 2");
      FSaveSizeHint = static_cast<std::size_t>(WriteRecord(*this, sink));
    } catch (const EOSError&) {
      throw;
    } catch (const std::exception& e) {
      throw Exception(std::string("Storage stream saving error (") + step.Text() +
                      ") : " + e.what());
    }
    file.Commit();
    FVersion = ext ? 2 : 1;
    FPacked = false;
  } catch (const std::exception& e) {
    throw Exception(
        std::string(ext ? "Storage file saving (ext) errror: " : "Storage file saving errror: ") +
        e.what());
  }
}
