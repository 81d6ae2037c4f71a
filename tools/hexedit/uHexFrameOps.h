// What the hex editor frame computes apart from its window: the four texts of its status line,
// the decimal copies of the values panel, and the bytes that pasted text stands for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

class THexEditData;

struct THexStatusInput {
  bool HexOffsets = false;
  bool BigEndian = false;
  bool CompareMode = false;
  bool ReadOnly = false;
  std::u16string DocumentName;
};

struct THexStatusTexts {
  std::u16string Offset, Mode, Name, Values;
  // The bytes the values text was made of, and how many were read.
  std::array<BYTE, 8> Bytes{};
  int ByteCount = 0;
};

// The status texts for the grid's state: the selection's start and length, the mode, the
// document's file name, and the selection's first bytes as numbers.
THexStatusTexts ComposeStatus(THexEditData& grid, const THexStatusInput& input);

// The first `size` (1, 2, 4 or 8) of the bytes as one little-endian number, byte-swapped when
// big-endian; 1 to 4 bytes unsigned, 8 bytes signed.
std::int64_t StatusValue(const std::array<BYTE, 8>& bytes, int size, bool bigEndian);

// The bytes of pasted text in hexadecimal form: each line split at the separator, each piece a
// hexadecimal number ("$" in front) of which the low byte counts; blank pieces are passed over.
// A piece that is no number raises "'$xx' is not a valid integer value".
std::vector<BYTE> HexTextToBytes(const std::u16string& text, char16_t separator);

// The filters of a file dialog from "Binary file (*.bin)|*.bin|Any file (*.*)|*.*": the names,
// joined by ";;".
std::u16string DialogFilterText(const std::u16string& pairs);
