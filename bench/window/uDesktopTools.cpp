#include "bench/window/uDesktopTools.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

void ShowToolFailure(const std::string& text) { MessageDlgEx(text, mtError, MsgDlgBtn(mbOK), 0); }

// Why a tool did not start: the system's reason, or the interpreter its "#!" line names where
// that is what is missing.
std::string StartFailureText(const std::string& program, DWORD error) {
  std::string reason = SysErrorMessage(error);
  if (error == ERROR_FILE_NOT_FOUND)
    if (const std::string interpreter = MissingInterpreter(program); !interpreter.empty())
      reason = "the interpreter \"" + interpreter + "\" named in its first line is missing.";
  return "Cannot start \"" + program + "\": " + reason;
}

// How much of a failed tool's error output its message shows: its last lines, few enough for
// the message to fit the screen.
constexpr std::size_t kErrorOutputBytes = 800;
constexpr int kErrorOutputLines = 10;

std::string LastLines(const std::string& text, int count) {
  std::size_t from = text.size();
  for (int i = 0; i < count; ++i) {
    if (from == 0) return text;
    from = text.rfind('\n', from - 1);
    if (from == std::string::npos) return text;
  }
  return text.substr(from + 1);
}

// How a failed tool ended: by its exit code, or by the signal that ended it, named.
std::string EndFailureText(const std::string& program, const ChildProcess& process,
                           const std::string& errorOutput) {
  const std::string text = "\"" + program + "\" ended " + process.Ending().Text();
  return errorOutput.empty() ? text + "." : text + ":\n" + errorOutput;
}

// The wait for a started tool's end on the main thread's event loop: the kernel's descriptor of
// the process turns readable when it ends, and a failure is told with what the tool wrote to its
// error output. It belongs to the command: gone first, it leaves the tool running, reaped in the
// background when it ends.
class TToolWatch : public QObject {
 public:
  TToolWatch(std::unique_ptr<ChildProcess> process, TFileDescriptor ended, std::string program,
             QObject* command)
      : QObject(command),
        FProcess(std::move(process)),
        FEnded(std::move(ended)),
        FProgram(std::move(program)),
        FNotifier(FEnded.Get(), QSocketNotifier::Read, this) {
    connect(&FNotifier, &QSocketNotifier::activated, this, &TToolWatch::Ended);
  }

 private:
  void Ended() {
    FNotifier.setEnabled(false);
    FProcess->Wait();
    if (FProcess->ExitCode() != 0) {
      const std::string output =
          LastLines(FProcess->ErrorOutput(kErrorOutputBytes), kErrorOutputLines);
      // Told once this watch is done: it may go with its command while the message is up.
      QTimer::singleShot(
          0, [text = EndFailureText(FProgram, *FProcess, output)] { ShowToolFailure(text); });
    }
    deleteLater();
  }

  std::unique_ptr<ChildProcess> FProcess;
  TFileDescriptor FEnded;
  std::string FProgram;
  QSocketNotifier FNotifier;
};

// Starts the tool with its error output kept and watches for its end; a kernel without process
// descriptors leaves it unwatched.
void StartTool(const std::string& program, QObject& command) {
  std::unique_ptr<ChildProcess> process = ChildProcess::Start(program, {}, {}, ChildErrors::Kept);
  if (!process) return ShowToolFailure(StartFailureText(program, GetLastError()));
  TFileDescriptor ended(
      static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process->ProcessId()), 0)));
  if (ended.Valid()) new TToolWatch(std::move(process), std::move(ended), program, &command);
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
  const auto start = [program, &command] { StartTool(program, command); };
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
