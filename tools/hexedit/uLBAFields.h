// The fields that the requester's LBA dialogs add to the LBA dialog: the fill pattern (an
// editable list of 16-bit hexadecimal patterns) and the kind (a list of kinds the host offers),
// with the records that carry their values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/Variant.h"

class QComboBox;
class QWidget;

// What a kind dialog shows: its caption, the prompt of the kind list and the kinds (a
// one-dimensional array whose elements, as text, are the kinds offered).
struct TIntervalKindParams {
  std::u16string Caption;
  std::u16string KindPrompt;
  OleVariant KindData;
};

struct TLBAKindValues {
  std::int64_t LBA = 0;
  std::int32_t Kind = -1;  // index of the kind chosen, -1 for none
};

struct TLBAIntervalKindValues {
  std::int64_t BegLBA = 0;
  std::int64_t EndLBA = 0;
  std::int32_t Kind = -1;
};

// "cbPattern": an editable list of the usual patterns.
QComboBox* NewPatternBox(QWidget& parent);
// The pattern as four upper-case hexadecimal digits.
void ShowPattern(QComboBox& box, std::uint16_t pattern);
// The text read as a hexadecimal number of at most 32 bits, of which the low 16 bits are the
// pattern; nothing for any other text.
std::optional<std::uint16_t> ReadPattern(const QComboBox& box);
// What a pattern text that ReadPattern refuses is told.
inline constexpr char kPatternReason[] = "The pattern must be a hexadecimal number, such as 00FF.";

// "cbKind": a drop-down list of the kinds, the one given selected. Raises EVariantError when
// the kinds are not an array.
QComboBox* NewKindBox(QWidget& parent, const OleVariant& kinds, std::int32_t selected);
