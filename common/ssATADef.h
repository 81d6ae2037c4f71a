// Texts of the S.M.A.R.T. status bytes and of the off-line subcommands.
#pragma once

#include <string>

#include "platform/win32/Types.h"

// The off-line data collection status byte.
std::string OfflineStatusText(BYTE status);
// The self-test execution status byte, by its high four bits (the low four are the percent
// remaining and belong to no text).
std::string SelfTestStatusText(BYTE status);
// The subcommand of SMART EXECUTE OFF-LINE IMMEDIATE.
std::string OfflineSubcommandText(BYTE subcommand);
