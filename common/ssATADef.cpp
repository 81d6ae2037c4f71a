#include "common/ssATADef.h"

std::string OfflineStatusText(BYTE status) {
  switch (status) {
    case 0:
    case 128: return "Off-line data collection activity was never started.";
    case 2:
    case 130: return "Off-line data collection activity was completed without error.";
    case 3: return "Off-line activity in progress.";
    case 4:
    case 132:
      return "Off-line data collection activity was suspended by an interrupting command from "
             "host.";
    case 5:
    case 133:
      return "Off-line data collection activity was aborted by an interrupting command from "
             "host.";
    case 6:
    case 134:
      return "Off-line data collection activity was aborted by the device with a fatal error.";
    default: return "/Unknown value/";
  }
}

std::string SelfTestStatusText(BYTE status) {
  switch (status & 0xF0) {
    case 0x00:
      return "The previous self-test routine completed without error or no self-test has ever "
             "been run";
    case 0x10: return "The self-test routine was aborted by the host";
    case 0x20:
      return "The self-test routine was interrupted by the host with a hardware or software "
             "reset";
    case 0x30:
      return "A fatal error or unknown test error occurred while the device was executing its "
             "self-test routineand the device was unable to complete the self-test routine.";
    case 0x40:
      return "The previous self-test completed having a test element that failed and the test "
             "element that failed is not known.";
    case 0x50:
      return "The previous self-test completed having the electrical element of the test "
             "failed.";
    case 0x60:
      return "The previous self-test completed having the servo (and/or seek) test element of "
             "the test failed.";
    case 0x70:
      return "The previous self-test completed having the read element of the test failed.";
    case 0x80:
      return "The previous self-test completed having a test element that failed and the "
             "device is suspected of having handling damage.";
    case 0xF0: return "Self-test routine in progress.";
    default: return "/Unknown code/";
  }
}

std::string OfflineSubcommandText(BYTE subcommand) {
  switch (subcommand) {
    case 0: return "Execute SMART off-line routine immediately in off-line mode";
    case 1: return "Execute SMART Short self-test routine immediately in off-line mode";
    case 2: return "Execute SMART Extended self-test routine immediately in off-line mode";
    case 3: return "Execute SMART Conveyance self-test routine immediately in off-line mode";
    case 4: return "Execute SMART Selective self-test routine immediately in off-line mode";
    case 127: return "Abort off-line mode self-test routine";
    case 129: return "Execute SMART Short self-test routine immediately in captive mode";
    case 130: return "Execute SMART Extended self-test routine immediately in captive mode";
    case 131: return "Execute SMART Conveyance self-test routine immediately in captive mode";
    case 132: return "Execute SMART Selective self-test routine immediately in captive mode";
    default: return "/Unknown code/";
  }
}
