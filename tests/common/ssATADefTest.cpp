/*
 * Checks the texts the SMART helpers give for off-line data collection status bytes, self-test
 * status codes and off-line subcommands, including the fallback text for values they do not name.
 */
#include "common/ssATADef.h"

#include <gtest/gtest.h>

namespace {

TEST(SMARTStatusTexts, NameStatusBytesAndSubcommands) {
  const struct {
    std::string (*text)(BYTE);
    BYTE value;
    const char* expected;
  } cases[] = {
      {OfflineStatusText, 0, "Off-line data collection activity was never started."},
      {OfflineStatusText, 130, "Off-line data collection activity was completed without error."},
      {OfflineStatusText, 3, "Off-line activity in progress."},
      {OfflineStatusText, 131, "/Unknown value/"},
      {SelfTestStatusText, 0x00,
       "The previous self-test routine completed without error or no self-test has ever been "
       "run"},
      {SelfTestStatusText, 0x37,
       "A fatal error or unknown test error occurred while the device was executing its "
       "self-test routineand the device was unable to complete the self-test routine."},
      {SelfTestStatusText, 0xF4, "Self-test routine in progress."},
      {SelfTestStatusText, 0x94, "/Unknown code/"},
      {OfflineSubcommandText, 2,
       "Execute SMART Extended self-test routine immediately in off-line mode"},
      {OfflineSubcommandText, 127, "Abort off-line mode self-test routine"},
      {OfflineSubcommandText, 132,
       "Execute SMART Selective self-test routine immediately in captive mode"},
      {OfflineSubcommandText, 128, "/Unknown code/"},
  };
  // Each case holds the function to call, so one loop checks all three mappings. 0xF4 is named
  // while 0x94 falls back, as do 131 and 128. On failure the byte is printed as an int, since BYTE
  // would stream as a character.
  for (const auto& c : cases) EXPECT_EQ(c.text(c.value), c.expected) << int(c.value);
}

}  // namespace
