// libFuzzer target: any bytes as a regular expression and a subject, through every kind of
// search: the first match, all of them, Execute's collection read back, and Replace with each
// $ form. A run must end with its result or the language's error, never with a crash, a
// leak or a hang. The first byte picks the options (1 ignore case, 2 multiline, 4 global,
// 8 the subject's bytes as UTF-16 code units, lone surrogates too); the first line after it
// is the pattern (UTF-8), the rest the subject.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/script/Convert.h"
#include "platform/script/Limits.h"
#include "platform/script/RegExp.h"

namespace {

vbs::u16 CodeUnits(const std::string& bytes) {
  vbs::u16 units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return units;
}

// Count, the last match's text and place, and its groups, as a script reads them.
void ReadBack(vbs::Runtime& rt, const vbs::Value& matches) {
  const vbs::MemberName count{u"Count", "count"}, item{u"Item", "item"},
      subMatches{u"SubMatches", "submatches"};
  const std::int32_t n =
      rt.InvokeMember(matches, count, vbs::InvokeKind::Get, nullptr, 0).LongBits();
  if (n == 0) return;
  vbs::Value last = vbs::Value::Long(n - 1);
  vbs::Value* index = &last;
  const vbs::Value match = rt.InvokeMember(matches, item, vbs::InvokeKind::Get, &index, 1);
  rt.Prim(match);
  const vbs::Value groups = rt.InvokeMember(match, subMatches, vbs::InvokeKind::Get, nullptr, 0);
  rt.ElementsOf(groups);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Small caps keep many large results inside the fuzzer's memory limit and time-out.
  vbs::tSizeLimits = {std::size_t{1} << 16, std::size_t{1} << 16};
  vbs::tSearchWork = 25'000'000;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto options = static_cast<unsigned char>(text[0]);
  const std::size_t newline = text.find('\n');
  const vbs::u16 pattern =
      vbs::Widen(text.substr(1, newline == std::string::npos ? std::string::npos : newline - 1));
  const std::string rest = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  const vbs::u16 subject = (options & 8) ? CodeUnits(rest) : vbs::Widen(rest);
  const bool global = (options & 4) != 0;
  vbs::Runtime rt;
  try {
    const vbs::Pattern p(pattern, {(options & 1) != 0, (options & 2) != 0});
    vbs::PatternMatch first;
    p.Find(subject, 0, first);
    p.FindAll(subject, global);
    ReadBack(rt, p.Execute(subject, global));
    p.Replace(subject, u"<$1$&$`$'$$$99$0$10$>", global);
  } catch (const vbs::ScriptError&) {
    // a pattern that does not compile, or a search past its bounds
  }
  return 0;
}
