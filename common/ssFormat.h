// Filling a format text that may come from a client ("Imported %d/%d", "Page %d / %d"): %d and
// %s take the next argument, %% is a percent sign; a flag "-" and a width may come between.
// Nothing of the format reaches a C formatting routine, so a bad format raises an error
// instead of reading past the arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/win32/Exceptions.h"

using TFormatArg = std::variant<std::int64_t, std::u16string>;

// A text that does not convert: a format text that asks for a missing argument or one of
// another kind, or has a specifier other than d, s and %; a text that is no integer of an integer
// edit's kind.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

std::u16string FormatW(std::u16string_view format, std::initializer_list<TFormatArg> args);
