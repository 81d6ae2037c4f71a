// The desktop's device manager and disk tool behind "Display device manager" and "Display disk
// manager": the first installed program of each kind is started; where none is installed the
// command is disabled, and its tooltip says what to install.
#pragma once

#include <string>

class QAbstractButton;
class QAction;

enum class TDesktopTool { DeviceManager, DiskManager };

// The installed program of the tool (its path, found on PATH), empty when none is installed.
std::string FindDesktopTool(TDesktopTool tool);
// What a disabled command says: that no such tool is installed, and which would do.
std::string MissingDesktopToolText(TDesktopTool tool);
// Enables the command with the program's name as its tooltip and starts the program when the
// command is given; or disables it with MissingDesktopToolText as its tooltip. A program that
// cannot be started is reported in a message with why (the interpreter its "#!" line names
// where that is missing), and so is one that ends with a failure, with its exit code (or the
// signal that ended it) and the end of its error output, which it writes to the message rather
// than to this process's.
void BindDesktopTool(QAction& command, TDesktopTool tool);
void BindDesktopTool(QAbstractButton& command, TDesktopTool tool);
