// The message dialog for callers that hold 8-bit (UTF-8) texts: the same dialog as
// ssDlgExtW, with its captions and button texts kept in this unit.
#pragma once

#include <string>

#include "common/ssDlgExtW.h"

int MessageDlgEx(const std::string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                 BYTE defaultButton, THelpEvent onHelp = {});
int MessageDlgPosEx(const std::string& message, TMsgDlgType dlgType, TMsgDlgButtons buttons, int x,
                    int y, BYTE defaultButton, THelpEvent onHelp = {});
