#include "common/ssFormat.h"

#include <algorithm>

#include "platform/win32/CodePage.h"

namespace {

[[noreturn]] void BadFormat(std::u16string_view format) {
  throw EConvertError("Format '" + WideToUtf8(format) + "' invalid or incompatible with argument");
}

std::u16string Padded(std::u16string text, std::size_t width, bool leftJustify) {
  if (text.size() >= width) return text;
  const std::u16string fill(width - text.size(), u' ');
  return leftJustify ? text + fill : fill + text;
}

}  // namespace

std::u16string FormatW(std::u16string_view format, std::initializer_list<TFormatArg> args) {
  std::u16string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) BadFormat(format);
    if (format[i] == u'%') {
      out += u'%';
      continue;
    }
    const bool leftJustify = format[i] == u'-';
    if (leftJustify && ++i >= format.size()) BadFormat(format);
    std::size_t width = 0;
    for (; i < format.size() && format[i] >= u'0' && format[i] <= u'9'; ++i)
      width = std::min<std::size_t>(width * 10 + (format[i] - u'0'), 1024);
    if (i >= format.size() || next == args.end()) BadFormat(format);
    const char16_t kind = format[i];
    if ((kind == u'd' || kind == u'D') && std::holds_alternative<std::int64_t>(*next))
      out += Padded(Utf8ToWide(std::to_string(std::get<std::int64_t>(*next))), width, leftJustify);
    else if ((kind == u's' || kind == u'S') && std::holds_alternative<std::u16string>(*next))
      out += Padded(std::get<std::u16string>(*next), width, leftJustify);
    else
      BadFormat(format);
    ++next;
  }
  return out;
}
