// What the hex editor frame's data operations compute apart from any window: the records of
// their dialogs, fill, comparison, the texts of "Copy as", go-to-offset arithmetic and the bit
// operations of integer editing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/uHexEditSettingsTypes.h"
#include "platform/win32/Types.h"
#include "tools/hexedit/uHexTranslation.h"

// --- Dialog records --------------------------------------------------------------------------

enum THEFillOperator : BYTE { foSet = 0, foAnd = 1, foOr = 2, foXor = 3 };

struct THEFillData {
  BYTE Operator = foSet;
  std::uint64_t Value = 0;
  BYTE ValueSize = 0;  // 0 BYTE, 1 WORD, 2 DWORD, 3 QWORD
};

struct THEAddInsData {
  std::uint32_t Count = 1;
  std::uint32_t Value = 0;  // the low byte is used
  BYTE Mode = 0;            // 0 add (append at the end), 1 insert at the selection start
};

struct THECompareData {
  BYTE Unit = 0;       // 0 BYTE, 1 WORD, 2 DWORD
  BYTE Highlight = 0;  // 0 differences, 1 matches
};

enum THEGotoMethod : BYTE { gmFromHead = 0, gmFromTail = 1, gmToTail = 2, gmToHead = 3 };

struct THEGotoData {
  BYTE Method = gmFromHead;
  std::int64_t Value = 0;
  bool Hex = false;  // the value was last entered in hexadecimal
  BYTE Unit = 0;     // 0 BYTE, 1 WORD, 2 DWORD, 3 sector
};

// --- Fill ------------------------------------------------------------------------------------

// 1, 2, 4 or 8 bytes for the sizes 0 to 3.
int ElementSize(BYTE valueSize);
// Combines every whole element of the block with the value (little-endian, the value's low bits
// of the element's width); bytes after the last whole element stay.
void FillBlock(BYTE* data, std::size_t count, const THEFillData& fill);

// --- Comparison ------------------------------------------------------------------------------

// 1, 2 or 4 bytes for the units 0 to 2.
int CompareUnitSize(BYTE unit);
// Compares n bytes unit by unit (a last partial unit is not compared) and tells `mark` the
// first byte, the length and the result of every unit: highlighted when the values differ
// (highlight 0) or are equal (highlight 1). Returns the count of highlighted units.
std::int64_t CompareUnits(
    const BYTE* data, const BYTE* other, std::int64_t n, const THECompareData& compare,
    const std::function<void(std::int64_t offset, int length, bool highlighted)>& mark);

// --- Copy as ---------------------------------------------------------------------------------

// The bytes as 8-bit text up to the first zero byte.
std::string BytesAsText(const BYTE* data, std::size_t count);
// A hex dump of the bytes, which start at `start` of the data: one line per row of the layout,
// each ended by CR LF. Bytes per row or per column below 1 count as 16 and 2.
std::string BytesAsDump(const BYTE* data, std::size_t count, std::int64_t start,
                        const THexEditSetupExt& setup, TTranslationType translation);
// "\xHH" for every byte.
std::string BytesAsGrep(const BYTE* data, std::size_t count);
// The bytes as one little-endian number: 1, 2 and 4 bytes unsigned, 8 signed; in hex with two
// digits a byte, upper-case, no prefix. Any other count gives an empty text.
std::string BytesAsNumber(const BYTE* data, std::size_t count, bool hex);

// --- Go to offset ----------------------------------------------------------------------------

// 1, 2, 4 or 512 bytes for the units 0 to 3.
int GotoUnitSize(BYTE unit);
// The largest value the method allows for the data.
std::int64_t GotoLimit(const THEGotoData& go, std::int64_t dataSize, std::int64_t selStart);
// Whether the value may be taken: below the limit, or up to it toward the head.
bool GotoAccepts(const THEGotoData& go, std::int64_t limit);
// The offset the value leads to.
std::int64_t GotoTarget(const THEGotoData& go, std::int64_t dataSize, std::int64_t selStart);

// --- Integers and bits -----------------------------------------------------------------------

// The low `bytes` bytes of the value in reversed order.
std::uint64_t SwapBytes(std::uint64_t value, int bytes);
// Shifts within a width of 8 × bytes bits; the rotations bring the bit that leaves back in.
std::uint64_t ShiftBits(std::uint64_t value, int bytes, bool left, bool rotate);
