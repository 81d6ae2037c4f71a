/*
 * Implements byte streams with a position and the little-endian encodings built on them: raw
 * integers and doubles, length-prefixed blocks and ANSI strings, string lists, and Variant byte
 * arrays. TStream supplies position, size and all-or-nothing transfers on top of each subclass's
 * Read, Write and Seek. TMemoryStream owns a growable vector, and TReadOnlyMemoryStream reads
 * borrowed memory. Every reader of a stored count passes it through CheckStoredCount before
 * allocating, so a corrupt count raises EStreamError instead of requesting a huge buffer. The
 * byte-array helpers either wrap a Variant's bytes in a read-only stream or build a memory stream
 * and copy its bytes into a new Variant.
 */
#include "common/ssStreams.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/com/SafeArray.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FileIo.h"

// Values are copied to and from streams by memcpy of their in-memory bytes, so the build is
// refused on a big-endian target rather than writing a different layout.
static_assert(std::endian::native == std::endian::little,
              "the stored formats are little-endian and are copied as they stand");

// The base does nothing; only a stream that overrides it, such as TMemoryStream, actually changes
// its size.
void TStream::SetSize(std::int64_t) {}

// A zero seek from the current position returns the position without moving it.
std::int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

// Finds the end by seeking there and then restores the old position, so a subclass needs only
// Seek; both memory streams override this with a direct answer.
std::int64_t TStream::Size() {
  const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

// Clamped at zero because a memory stream may sit past its end after a seek; e.g. size 10 and
// position 14 give 0, not -4.
std::int64_t TStream::Remaining() { return std::max<std::int64_t>(0, Size() - Position()); }

// A zero count succeeds without calling Read. On a short transfer the bytes that did move are
// already consumed and the position has advanced before the error is raised.
void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError(UnexpectedEndOfStream);
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError(UnexpectedEndOfStream);
}

namespace {

// The position a seek on a memory stream leads to; before the start is refused.
std::int64_t SeekTarget(std::int64_t position, std::int64_t size, std::int64_t offset,
                        TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position;
  if (origin == TSeekOrigin::soEnd) base = size;
  // With soBeginning the base stays 0. Comparing offset with -base avoids computing a negative
  // sum; e.g. position 5 with soCurrent: offset -6 raises, while -5 leads to 0.
  if (offset < -base) throw EStreamError("Stream seek before its start");
  // The sum is tested against the int64 maximum before adding, because signed overflow is
  // undefined; a seek past the current end is otherwise allowed.
  if (offset > std::numeric_limits<std::int64_t>::max() - base)
    throw EStreamError("Stream seek beyond any possible end");
  return base + offset;
}

// Copies what `data` holds from `position` on, at most `count` bytes, and moves the position.
std::size_t ReadMemory(const std::uint8_t* data, std::size_t size, std::int64_t& position,
                       void* buffer, std::size_t count) {
  // A position at or past the end reads nothing and leaves the position unchanged.
  if (position >= static_cast<std::int64_t>(size)) return 0;
  // e.g. size 10, position 7, count 5: n is 3 and the position becomes 10.
  const std::size_t n = std::min<std::size_t>(count, size - static_cast<std::size_t>(position));
  if (n) std::memcpy(buffer, data + position, n);
  position += static_cast<std::int64_t>(n);
  return n;
}

}  // namespace

// --- TMemoryStream

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  return ReadMemory(FData.data(), FData.size(), FPosition, buffer, count);
}

// A write after a seek beyond the end extends the data, and resize zero-fills the gap between the
// old end and the position.
std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // e.g. an 8-byte vector, position 6, 4 bytes: end is 10, so the vector grows to 10 and the
  // position becomes 10.
  const std::size_t end = static_cast<std::size_t>(FPosition) + count;
  if (end > FData.size()) {
    // Grow geometrically so a writer appending small items stays linear.
    if (end > FData.capacity()) FData.reserve(std::max(end, FData.capacity() * 2));
    FData.resize(end);
  }
  std::memcpy(FData.data() + FPosition, buffer, count);
  FPosition = static_cast<std::int64_t>(end);
  return count;
}

// Seeking past the end only moves the position; a later Write fills the gap with zeros.
std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(FPosition, Size(), offset, origin);
  return FPosition;
}

// Shrinking pulls the position back to the new end so it never points into cut data; growing
// zero-fills the new bytes.
void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  FData.resize(static_cast<std::size_t>(newSize));
  FPosition = std::min(FPosition, newSize);
}

// Hands the whole vector over without copying and leaves the stream empty at position 0, ready to
// be written again.
std::vector<std::uint8_t> TMemoryStream::TakeBytes() {
  FPosition = 0;
  return std::exchange(FData, {});
}

// --- TReadOnlyMemoryStream

std::size_t TReadOnlyMemoryStream::Read(void* buffer, std::size_t count) {
  return ReadMemory(FData, FSize, FPosition, buffer, count);
}

// Reports zero bytes moved for every write, so WriteBuffer raises the end-of-stream error for any
// non-empty write.
std::size_t TReadOnlyMemoryStream::Write(const void*, std::size_t) { return 0; }

// Seeking past FSize is allowed here too; reads from there return nothing.
std::int64_t TReadOnlyMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(FPosition, Size(), offset, origin);
  return FPosition;
}

// --- primitives

void CheckStoredCount(TStream& stream, std::int64_t count, std::int64_t itemSize) {
  if (count < 0) throw EStreamError("Corrupt data: negative count " + std::to_string(count));
  // Dividing the remaining bytes, rather than multiplying the count, cannot overflow; e.g. 20
  // bytes left and itemSize 8: a count of 2 passes and 3 raises. An itemSize of 0 or less checks
  // only the sign.
  if (itemSize > 0 && count > stream.Remaining() / itemSize)
    throw EStreamError("Corrupt data: count " + std::to_string(count) +
                       " exceeds the data left in the stream");
}

namespace {
template <class T>
void WriteRaw(TStream& stream, T value) {
  stream.WriteBuffer(&value, sizeof value);
}
template <class T>
T ReadRaw(TStream& stream) {
  // Left uninitialised; ReadBuffer either fills every byte of it or raises.
  T value;
  stream.ReadBuffer(&value, sizeof value);
  return value;
}
}  // namespace

// Each value is stored as its native bytes, little-endian per the assert above: 4 bytes for an
// int, 1 for a byte, 2 for a word and 8 for a double.
void WriteInt(TStream& stream, std::int32_t value) { WriteRaw(stream, value); }
std::int32_t ReadInt(TStream& stream) { return ReadRaw<std::int32_t>(stream); }
void WriteByte(TStream& stream, std::uint8_t value) { WriteRaw(stream, value); }
std::uint8_t ReadByte(TStream& stream) { return ReadRaw<std::uint8_t>(stream); }
void WriteWord(TStream& stream, std::uint16_t value) { WriteRaw(stream, value); }
std::uint16_t ReadWord(TStream& stream) { return ReadRaw<std::uint16_t>(stream); }
void WriteDouble(TStream& stream, double value) { WriteRaw(stream, value); }
double ReadDouble(TStream& stream) { return ReadRaw<double>(stream); }

void WriteBlock(TStream& stream, const void* data, std::size_t size) {
  // The prefix is a signed 32-bit count, so a larger block is refused before any byte is written.
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EStreamError("Block of " + std::to_string(size) + " bytes is too large to store");
  WriteInt(stream, static_cast<std::int32_t>(size));
  stream.WriteBuffer(data, size);
}

std::vector<std::uint8_t> ReadBlock(TStream& stream) {
  const std::int32_t count = ReadInt(stream);
  // Checked against the bytes remaining before the vector is allocated.
  CheckStoredCount(stream, count);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void WriteStr(TStream& stream, const std::string& text) {
  // The stored count is the byte length after conversion to the ANSI code page, which can differ
  // from the UTF-8 length of text.
  const std::string ansi = Utf8ToAnsi(text);
  WriteBlock(stream, ansi.data(), ansi.size());
}

std::string ReadStr(TStream& stream) {
  const std::int32_t count = ReadInt(stream);
  CheckStoredCount(stream, count);
  std::string ansi(static_cast<std::size_t>(count), '\0');
  stream.ReadBuffer(ansi.data(), ansi.size());
  // e.g. a stored count of 6 with bytes a, b, 0, c, d, 0 yields "ab", while the stream has moved
  // past all 4 + 6 bytes.
  ansi.resize(std::strlen(ansi.c_str()));
  return AnsiToUtf8(ansi);
}

void SaveStringsToStream(const TStringLines& lines, TStream& stream) {
  WriteInt(stream, static_cast<std::int32_t>(lines.size()));
  for (const TStringLine& line : lines) {
    WriteStr(stream, line.Text);
    WriteInt(stream, line.Object);
  }
}

void LoadStringsFromStream(TStringLines& lines, TStream& stream) {
  const std::int32_t count = ReadInt(stream);
  CheckStoredCount(stream, count, 8);  // each line takes at least its two counts
  TStringLines loaded;
  // The reserve is bounded because CheckStoredCount already limited count to the remaining bytes
  // divided by 8.
  loaded.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::string text = ReadStr(stream);
    // The text is read before the object value, which is the stored order within each line.
    loaded.push_back({std::move(text), ReadInt(stream)});
  }
  lines = std::move(loaded);
}

void SaveWideStrings(const TWideStringLines& lines, TStream& stream) {
  WriteInt(stream, static_cast<std::int32_t>(lines.size()));
  for (const TWideStringLine& line : lines) {
    // Converted straight from UTF-16 to the ANSI code page and written as a block, the same layout
    // WriteStr produces.
    const std::string ansi = WideToAnsi(line.Text);
    WriteBlock(stream, ansi.data(), ansi.size());
    WriteInt(stream, line.Object);
  }
}

void LoadWideStrings(TWideStringLines& lines, TStream& stream) {
  const std::int32_t count = ReadInt(stream);
  CheckStoredCount(stream, count, 8);
  TWideStringLines loaded;
  loaded.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> bytes = ReadBlock(stream);
    std::string ansi(bytes.begin(), bytes.end());
    // Cut at the first zero byte, as ReadStr does, before the ANSI text is widened.
    ansi.resize(std::strlen(ansi.c_str()));
    loaded.push_back({AnsiToWide(ansi), ReadInt(stream)});
  }
  lines = std::move(loaded);
}

// --- byte arrays

std::optional<std::span<const std::uint8_t>> VarByteSpan(const VARIANT& bytes) {
  // A missing array, an array of any other type, or more than one dimension yields nullopt.
  if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray || SafeArrayGetDim(bytes.parray) != 1)
    return std::nullopt;
  // Starting with bounds 0 and -1, an empty range, means a failed bound query gives size 0.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(bytes.parray, 1, &low);
  SafeArrayGetUBound(bytes.parray, 1, &high);
  // The difference is taken in 64 bits so that extreme LONG bounds cannot overflow; e.g. bounds 1
  // to 4 give 4 bytes.
  const std::size_t size = high >= low ? static_cast<std::size_t>(std::int64_t{high} - low + 1) : 0;
  // The span points into the array's own data and is only valid while the Variant still holds that
  // array.
  return std::span(static_cast<const std::uint8_t*>(bytes.parray->pvData), size);
}

namespace {

// The bytes of a byte array; any other value raises.
std::pair<const std::uint8_t*, std::size_t> BytesOf(const VARIANT& bytes) {
  const auto span = VarByteSpan(bytes);
  if (!span) throw EStreamError("The value is not a byte array");
  return {span->data(), span->size()};
}

}  // namespace

// Stored exactly as WriteBlock stores any bytes: an i32 count, then the bytes.
void WriteVarBytes(TStream& stream, const VARIANT& bytes) {
  const auto [data, size] = BytesOf(bytes);
  WriteBlock(stream, data, size);
}

OleVariant ReadVarBytes(TStream& stream) {
  const std::vector<std::uint8_t> bytes = ReadBlock(stream);
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

OleVariant StreamToVar(TMemoryStream& stream) {
  return OleVariant::FromBytes(stream.Bytes().data(), stream.Bytes().size());
}

void VarToStream(const VARIANT& bytes, TStream& stream) {
  const auto [data, size] = BytesOf(bytes);
  // Only the raw bytes are written, with no count before them, unlike WriteVarBytes.
  stream.WriteBuffer(data, size);
}

OleVariant BufToVar(const void* buffer, std::size_t size) {
  return OleVariant::FromBytes(buffer, size);
}

std::size_t VarToBuf(const VARIANT& bytes, void* buffer, std::size_t size) {
  const auto [data, available] = BytesOf(bytes);
  // e.g. a 10-byte buffer and a 4-byte array copy 4 bytes.
  const std::size_t n = std::min(size, available);
  if (n) std::memcpy(buffer, data, n);
  return n;
}

OleVariant WideStrToVarBytes(const std::u16string& text) {
  if (text.size() > 0xFFFF)
    throw EStreamError("A text of " + std::to_string(text.size()) +
                       " characters does not fit a byte array's 16-bit count");
  TMemoryStream stream;
  WriteWord(stream, static_cast<std::uint16_t>(text.size()));
  // Code units are copied as native char16_t, two bytes each; e.g. "hi" becomes 02 00, then 'h' 00
  // 'i' 00.
  stream.WriteBuffer(text.data(), text.size() * sizeof(char16_t));
  return StreamToVar(stream);
}

std::u16string VarBytesToWideStr(const VARIANT& bytes) {
  const auto [data, size] = BytesOf(bytes);
  TReadOnlyMemoryStream stream(data, size);
  const std::uint16_t count = ReadWord(stream);
  // Each character needs 2 bytes; e.g. a count of 5 with only 8 bytes after the word raises.
  CheckStoredCount(stream, count, sizeof(char16_t));
  std::u16string text(count, u'\0');
  stream.ReadBuffer(text.data(), text.size() * sizeof(char16_t));
  return text;
}

// Built in a temporary memory stream, then copied out into a new byte array.
OleVariant StringsToVar(const TStringLines& lines) {
  TMemoryStream stream;
  SaveStringsToStream(lines, stream);
  return StreamToVar(stream);
}

void VarToStrings(const VARIANT& bytes, TStringLines& lines) {
  const auto [data, size] = BytesOf(bytes);
  // The read-only stream borrows the Variant's bytes, so nothing is copied before parsing.
  TReadOnlyMemoryStream stream(data, size);
  LoadStringsFromStream(lines, stream);
}

OleVariant WideStringsToVar(const TWideStringLines& lines) {
  TMemoryStream stream;
  SaveWideStrings(lines, stream);
  return StreamToVar(stream);
}

void VarToWideStrings(const VARIANT& bytes, TWideStringLines& lines) {
  const auto [data, size] = BytesOf(bytes);
  TReadOnlyMemoryStream stream(data, size);
  LoadWideStrings(lines, stream);
}

// --- files

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName) {
  // The file's content arrives as a std::string and is copied byte for byte into the vector.
  const std::string bytes = ReadRegularFile(fileName);
  return {bytes.begin(), bytes.end()};
}
