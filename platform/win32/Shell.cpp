#include "platform/win32/Shell.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/win32/Errors.h"

extern char** environ;

namespace {

ProgramEnd StartDesktopProgram(const std::vector<std::string>& arguments) {
  std::shared_ptr<ChildProcess> process =
      ChildProcess::Start(arguments.at(0), {arguments.begin() + 1, arguments.end()});
  if (!process) return {};
  return [process] {
    process->Wait();
    return process->ExitCode();
  };
}

std::mutex launcherLock;
DesktopLauncher& CurrentLauncher() {
  static DesktopLauncher launcher = StartDesktopProgram;
  return launcher;
}

// "scheme:..." with a scheme of two or more characters, as addresses have.
bool IsAddress(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

HINSTANCE ShellResult(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

constexpr const char* kOpener = "xdg-open";

}  // namespace

DesktopLauncher SetDesktopLauncher(DesktopLauncher launcher) {
  std::lock_guard guard(launcherLock);
  DesktopLauncher previous = std::move(CurrentLauncher());
  CurrentLauncher() = launcher ? std::move(launcher) : DesktopLauncher(StartDesktopProgram);
  return previous;
}

ProgramEnd ProgramEndedWith(DWORD exitCode) {
  return [exitCode] { return exitCode; };
}

ProgramEnd LaunchDesktopProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  DesktopLauncher launcher;
  {
    std::lock_guard guard(launcherLock);
    launcher = CurrentLauncher();
  }
  return launcher(arguments);
}

std::string DesktopOpenerTarget(const std::string& file, const std::string& folder) {
  if (file.empty() || IsAddress(file)) return file;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path path =
      fs::absolute(folder.empty() ? fs::path(file) : fs::path(folder) / file, error);
  if (error || !fs::exists(path, error)) return {};
  return path.lexically_normal().string();
}

ProgramEnd StartDesktopOpener(const std::string& target) {
  return LaunchDesktopProgram({kOpener, target});
}

std::string DesktopOpenerFailure(DWORD exitCode) {
  // The exit codes xdg-open documents.
  switch (exitCode) {
    case 0: return {};
    case 2: return kDesktopTargetMissing;
    case 3: return "no program is set up to open it";
    case 4: return "the program that opens it failed";
    default: return std::string(kOpener) + " failed with exit code " + std::to_string(exitCode);
  }
}

std::string DesktopOpenerStartFailure(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND) return std::string(kOpener) + " is not installed (xdg-utils)";
  std::string text = SysErrorMessage(error);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return std::string(kOpener) + " cannot be started: " + text;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR folder, INT) {
  if (!file || !*file) return ShellResult(SE_ERR_FNF);
  if (verb && *verb && strcasecmp(verb, "open") != 0 && strcasecmp(verb, "explore") != 0)
    return ShellResult(SE_ERR_NOASSOC);
  const std::string target = DesktopOpenerTarget(file, folder ? folder : "");
  if (target.empty()) return ShellResult(SE_ERR_FNF);
  return ShellResult(StartDesktopOpener(target) ? 33 : SE_ERR_NOASSOC);
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::string& folder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  pid_t pid = 0;
  int result = posix_spawn_file_actions_init(&actions);
  if (result == 0) {
    // A child that cannot be given its folder must not start in ours.
    if (!folder.empty()) result = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (result == 0)
      result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  if (result != 0) {
    SetLastError(Win32ErrorFromErrno(result));
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() {
  if (!FEnded && !Reap(WNOHANG)) std::thread([pid = FPid] { waitpid(pid, nullptr, 0); }).detach();
}

bool ChildProcess::Reap(int options) {
  int status = 0;
  pid_t done;
  do done = waitpid(FPid, &status, options);
  while (done < 0 && errno == EINTR);
  if (done != FPid) return false;
  FEnded = true;
  FExitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                : 128 + static_cast<DWORD>(WTERMSIG(status));
  return true;
}

bool ChildProcess::Wait(DWORD milliseconds) {
  if (FEnded) return true;
  if (milliseconds == INFINITE) return Reap(0);
  // waitpid has no time-out: look in short steps.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!Reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
