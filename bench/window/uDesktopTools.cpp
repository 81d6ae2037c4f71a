#include "bench/window/uDesktopTools.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <sstream>

#include "common/ssDlgExt.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Shell.h"

namespace {

struct TToolProgram {
  const char* Program;
  const char* Name;
};

constexpr TToolProgram kDeviceManagers[] = {
    {"hardinfo", "HardInfo"}, {"kinfocenter", "KDE Info Center"}, {"lshw-gtk", "lshw-gtk"}};
constexpr TToolProgram kDiskManagers[] = {{"gnome-disks", "GNOME Disks"},
                                          {"partitionmanager", "KDE Partition Manager"},
                                          {"gparted", "GParted"}};

std::span<const TToolProgram> ProgramsOf(TDesktopTool tool) {
  if (tool == TDesktopTool::DeviceManager) return kDeviceManagers;
  return kDiskManagers;
}

std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / program;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return {};
}

const char* ToolNoun(TDesktopTool tool) {
  return tool == TDesktopTool::DeviceManager ? "device manager" : "disk tool";
}

// The tooltip, the enabled state and the start of a command of the tool.
template <class Command>
void Bind(Command& command, TDesktopTool tool) {
  const std::string program = FindDesktopTool(tool);
  command.setEnabled(!program.empty());
  if (program.empty()) {
    command.setToolTip(QString::fromStdString(MissingDesktopToolText(tool)));
    return;
  }
  command.setToolTip(
      QString::fromStdString("Opens " + std::filesystem::path(program).filename().string()));
  const auto start = [program] {
    if (!LaunchDesktopProgram({program}))
      MessageDlgEx("Cannot start \"" + program + "\": " + SysErrorMessage(GetLastError()), mtError,
                   MsgDlgBtn(mbOK), 0);
  };
  if constexpr (std::is_same_v<Command, QAction>)
    QObject::connect(&command, &QAction::triggered, &command, start);
  else
    QObject::connect(&command, &QAbstractButton::clicked, &command, start);
}

}  // namespace

std::string FindDesktopTool(TDesktopTool tool) {
  for (const TToolProgram& candidate : ProgramsOf(tool))
    if (std::string found = OnPath(candidate.Program); !found.empty()) return found;
  return {};
}

std::string MissingDesktopToolText(TDesktopTool tool) {
  std::string text = std::string("No ") + ToolNoun(tool) + " is installed; install ";
  const auto programs = ProgramsOf(tool);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (i > 0) text += i + 1 == programs.size() ? " or " : ", ";
    text += std::string(programs[i].Name) + " (" + programs[i].Program + ")";
  }
  return text + ".";
}

void BindDesktopTool(QAction& command, TDesktopTool tool) { Bind(command, tool); }
void BindDesktopTool(QAbstractButton& command, TDesktopTool tool) { Bind(command, tool); }
