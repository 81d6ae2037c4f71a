// libFuzzer target: any bytes as script text through the compiler and the runtime, and as a
// regular expression with a subject. A run must end with the script's own error or its end,
// never with a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/script/Limits.h"
#include "platform/script/RegExp.h"
#include "tests/platform/script/ScriptRunner.h"

namespace {

// The first line is the pattern, the rest the subject; the first byte picks the options.
void MatchAsPattern(const std::string& text) {
  if (text.empty()) return;
  const auto options = static_cast<unsigned char>(text[0]);
  const std::size_t newline = text.find('\n');
  const vbs::u16 pattern = vbs::Widen(text.substr(1, newline == std::string::npos ? std::string::npos : newline - 1));
  const vbs::u16 subject = newline == std::string::npos ? vbs::u16() : vbs::Widen(text.substr(newline + 1));
  try {
    vbs::Pattern p(pattern, {(options & 1) != 0, (options & 2) != 0});
    p.FindAll(subject, (options & 4) != 0);
    p.Replace(subject, u"<$1$&$`$'$$$99>", (options & 4) != 0);
  } catch (const vbs::ScriptError&) {
    // a pattern that does not compile, or a match past its bounds
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small caps keep many large strings or arrays inside the fuzzer's memory limit.
  vbs::tSizeLimits = {std::size_t{1} << 12, std::size_t{1} << 16};
  const std::string text(reinterpret_cast<const char*>(data), size);
  vbs::test::RunScript(text, 20000);
  MatchAsPattern(text);
  return 0;
}
