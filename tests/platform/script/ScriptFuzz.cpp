// libFuzzer target: any bytes as script text through the compiler and the runtime (regular
// expressions have a target of their own, RegExpFuzz). A run must end with the script's own
// error or its end, never with a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/script/Limits.h"
#include "tests/platform/script/ScriptRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small caps keep many large strings or arrays inside the fuzzer's memory limit.
  vbs::tSizeLimits = {std::size_t{1} << 12, std::size_t{1} << 16};
  const std::string text(reinterpret_cast<const char*>(data), size);
  vbs::test::RunScript(text, 20000);
  return 0;
}
