// Byte streams and the primitive encodings every stored format of the suite is built from:
// little-endian integers and doubles, length-prefixed strings and blocks, string lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Types.h"

// Where a seek counts from.
enum class TSeekOrigin : WORD { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Raised when a stream holds less than its own counts promise.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A sequence of bytes with a position; the base of memory, file and adapter streams.
class TStream {
 public:
  virtual ~TStream() = default;

  // Both return how many bytes were actually moved.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(std::int64_t newSize);

  virtual std::int64_t Position();
  void SetPosition(std::int64_t position);
  virtual std::int64_t Size();
  // Bytes between the position and the end; what a count read from the stream is checked against.
  std::int64_t Remaining();
  // The whole stream's bytes when it keeps them in memory, so readers can parse in place.
  virtual const std::uint8_t* Memory() const { return nullptr; }

  // All or nothing: a short read or write raises "Unexpected end of stream".
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
};

// A stream over a growable block of memory that it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> data) : FData(std::move(data)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;
  std::int64_t Position() override { return FPosition; }
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  const std::uint8_t* Memory() const override { return FData.data(); }

  const std::vector<std::uint8_t>& Bytes() const { return FData; }
  std::vector<std::uint8_t> TakeBytes();
  // Reserves room for an expected size, so a writer does not copy while growing.
  void Reserve(std::size_t capacity) { FData.reserve(capacity); }

 private:
  std::vector<std::uint8_t> FData;
  std::int64_t FPosition = 0;
};

// A read-only stream over memory it does not own; the memory must outlive the stream.
class TReadOnlyMemoryStream : public TStream {
 public:
  TReadOnlyMemoryStream(const void* data, std::size_t size)
      : FData(static_cast<const std::uint8_t*>(data)), FSize(size) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Position() override { return FPosition; }
  std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }
  const std::uint8_t* Memory() const override { return FData; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::int64_t FPosition = 0;
};

// The one message of a short read or write.
inline constexpr const char* UnexpectedEndOfStream = "Unexpected end of stream";

// Refuses a count read from a stream that is negative or promises more than `itemSize`-byte
// items than the stream still holds; called before anything of that size is allocated.
void CheckStoredCount(TStream& stream, std::int64_t count, std::int64_t itemSize = 1);

void WriteInt(TStream& stream, std::int32_t value);
std::int32_t ReadInt(TStream& stream);
void WriteByte(TStream& stream, std::uint8_t value);
std::uint8_t ReadByte(TStream& stream);
void WriteWord(TStream& stream, std::uint16_t value);
std::uint16_t ReadWord(TStream& stream);
// A date and time travels as the same double.
void WriteDouble(TStream& stream, double value);
double ReadDouble(TStream& stream);

// i32 byte count, then the text in the ANSI code page. Reading stops the text at a zero byte
// but consumes the whole stored length.
void WriteStr(TStream& stream, const std::string& text);
std::string ReadStr(TStream& stream);
// The same layout for raw bytes, without any conversion.
void WriteBlock(TStream& stream, const void* data, std::size_t size);
std::vector<std::uint8_t> ReadBlock(TStream& stream);

// One line of a string list with its associated object value.
struct TStringLine {
  std::string Text;
  std::int32_t Object = 0;
  bool operator==(const TStringLine&) const = default;
};
using TStringLines = std::vector<TStringLine>;

struct TWideStringLine {
  std::u16string Text;
  std::int32_t Object = 0;
  bool operator==(const TWideStringLine&) const = default;
};
using TWideStringLines = std::vector<TWideStringLine>;

// i32 line count; per line a string, then the i32 object value.
void SaveStringsToStream(const TStringLines& lines, TStream& stream);
// Replaces `lines` only when the whole list was read.
void LoadStringsFromStream(TStringLines& lines, TStream& stream);
// The same layout; the lines travel in the ANSI code page, so characters outside it are lost.
void SaveWideStrings(const TWideStringLines& lines, TStream& stream);
void LoadWideStrings(TWideStringLines& lines, TStream& stream);

// Byte arrays: one-dimensional Variant arrays of Byte with low bound 0 (empty: bounds 0, -1).
// The bytes of such an array in place, whatever its low bound; nothing for any other value.
std::optional<std::span<const std::uint8_t>> VarByteSpan(const VARIANT& bytes);
// The element count as i32, then the bytes.
void WriteVarBytes(TStream& stream, const VARIANT& bytes);
OleVariant ReadVarBytes(TStream& stream);
// All of a memory stream's bytes; its position stays where it was.
OleVariant StreamToVar(TMemoryStream& stream);
// Writes the array's bytes at the stream's position.
void VarToStream(const VARIANT& bytes, TStream& stream);
OleVariant BufToVar(const void* buffer, std::size_t size);
// Copies the first `size` bytes, or all of a shorter array; returns how many were copied.
std::size_t VarToBuf(const VARIANT& bytes, void* buffer, std::size_t size);
// A u16 character count, then the UTF-16 code units; longer texts are refused.
OleVariant WideStrToVarBytes(const std::u16string& text);
std::u16string VarBytesToWideStr(const VARIANT& bytes);
// String lists in the layout of SaveStringsToStream, carried in a byte array.
OleVariant StringsToVar(const TStringLines& lines);
void VarToStrings(const VARIANT& bytes, TStringLines& lines);
OleVariant WideStringsToVar(const TWideStringLines& lines);
void VarToWideStrings(const VARIANT& bytes, TWideStringLines& lines);

// The whole file's bytes; a file that cannot be opened or read, or is not a regular file,
// raises naming it.
std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName);
