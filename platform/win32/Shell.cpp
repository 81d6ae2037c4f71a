/*
 * Opens files, folders and addresses through xdg-open and starts child programs with posix_spawn.
 * ShellExecuteA checks the verb, turns the file into a target with DesktopOpenerTarget, and passes
 * it to StartDesktopOpener. That goes through LaunchDesktopProgram to the current launcher, which
 * by default is StartDesktopProgram and so ChildProcess::Start. The launcher is shared state
 * guarded by launcherLock. ChildProcess records how a program ended once it is reaped, so later
 * waits and exit codes come from that record.
 */
#include "platform/win32/Shell.h"

#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/win32/Errors.h"

extern char** environ;

namespace {

// The returned wait holds a shared_ptr to the process, so the ChildProcess lives as long as anyone
// keeps the wait. arguments is never empty here because LaunchDesktopProgram rejects that first.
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
// A function-local static is built on first use, before any caller can read or replace it;
// launcherLock guards every access.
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
  // The current launcher is moved out before the new one is stored, so the caller gets back
  // exactly what was installed.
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
  // The launcher is copied under the lock and called outside it, so a slow launcher does not block
  // SetDesktopLauncher. A launcher that calls SetDesktopLauncher does not deadlock on the
  // non-recursive mutex.
  DesktopLauncher launcher;
  {
    std::lock_guard guard(launcherLock);
    launcher = CurrentLauncher();
  }
  return launcher(arguments);
}

std::string DesktopOpenerTarget(const std::string& file, const std::string& folder) {
  // An empty file and an address pass unchanged. Anything else becomes absolute, so a name like
  // "-x" reaches the opener as "/current/folder/-x", never as an option.
  if (file.empty() || IsAddress(file)) return file;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path path =
      fs::absolute(folder.empty() ? fs::path(file) : fs::path(folder) / file, error);
  if (error || !fs::exists(path, error)) return {};
  // lexically_normal drops "." and resolves ".." as text only, without following links.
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
  // An empty verb, or nullptr, counts as "open". The success value 33 is the smallest result above
  // the error range.
  if (!file || !*file) return ShellResult(SE_ERR_FNF);
  if (verb && *verb && strcasecmp(verb, "open") != 0 && strcasecmp(verb, "explore") != 0)
    return ShellResult(SE_ERR_NOASSOC);
  const std::string target = DesktopOpenerTarget(file, folder ? folder : "");
  if (target.empty()) return ShellResult(SE_ERR_FNF);
  return ShellResult(StartDesktopOpener(target) ? 33 : SE_ERR_NOASSOC);
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::string& folder, ChildErrors errors) {
  std::vector<char*> argv;
  // posix_spawnp takes non-const char pointers; the strings outlive the spawn call, so pointing
  // into them is enough.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // Kept error output goes to a file in memory rather than a pipe: nothing has to drain it
  // while the program runs, and what it started may go on writing after this process is gone.
  // Where no such file can be made, the output stays this process's.
  TFileDescriptor kept(errors == ChildErrors::Kept ? memfd_create("error output", MFD_CLOEXEC)
                                                   : -1);
  posix_spawn_file_actions_t actions;
  pid_t pid = 0;
  int result = posix_spawn_file_actions_init(&actions);
  if (result == 0) {
    // A child that cannot be given its folder must not start in ours.
    if (!folder.empty()) result = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (result == 0 && kept.Valid())
      result = posix_spawn_file_actions_adddup2(&actions, kept.Get(), STDERR_FILENO);
    if (result == 0)
      result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  if (result != 0) {
    // posix_spawn functions return the error number rather than setting errno.
    SetLastError(Win32ErrorFromErrno(result));
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(kept)));
}

std::string ChildProcess::ErrorOutput(std::size_t limit) const {
  struct stat info {};
  if (!FErrors.Valid() || ::fstat(FErrors.Get(), &info) != 0 || info.st_size <= 0) return {};
  const auto size = static_cast<std::size_t>(info.st_size);
  // Read with one byte before the limit's start, which shows whether a line begins there.
  const bool cut = size > limit;
  // With size 100 and limit 10, reading starts at 89: 11 bytes, the first being the byte just
  // before the limit. If that byte is '\n', the first break is at 0 and all 10 bytes are kept.
  // With no later break, start is 1, and any UTF-8 continuation bytes after it are skipped too.
  const std::size_t from = cut ? size - limit - 1 : 0;
  std::string text(size - from, '\0');
  const ssize_t got = ::pread(FErrors.Get(), text.data(), text.size(), static_cast<off_t>(from));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (cut && !text.empty()) {
    // A cut line is dropped; one long line alone is cut where a character begins.
    const auto lineBreak = text.find('\n');
    std::size_t start =
        lineBreak != std::string::npos && lineBreak + 1 < text.size() ? lineBreak + 1 : 1;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    text.erase(0, start);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string MissingInterpreter(const std::string& program) {
  std::ifstream file(program, std::ios::binary);
  std::string line;
  // Only a first line starting with "#!" counts. The interpreter is its first word, so
  // "#!/usr/bin/env python3" gives "/usr/bin/env", returned only when that path does not exist.
  if (!std::getline(file, line) || line.rfind("#!", 0) != 0) return {};
  const auto first = line.find_first_not_of(" \t", 2);
  if (first == std::string::npos) return {};
  const std::string interpreter = line.substr(first, line.find_first_of(" \t\r", first) - first);
  std::error_code error;
  return std::filesystem::exists(interpreter, error) ? std::string() : interpreter;
}

ProgramEnding ProgramEnding::FromWaitStatus(int status) {
  // Signal 11 gives exit code 139, as a shell reports it.
  if (WIFSIGNALED(status)) return {128 + static_cast<DWORD>(WTERMSIG(status)), WTERMSIG(status)};
  return {static_cast<DWORD>(WEXITSTATUS(status)), 0};
}

std::string ProgramEnding::Text() const {
  if (Signal != 0) return "on signal " + std::to_string(Signal) + " (" + ::strsignal(Signal) + ")";
  return "with exit code " + std::to_string(ExitCode);
}

ChildProcess::~ChildProcess() {
  // A program still running is reaped by a detached thread, which copies the pid because the
  // object is gone by then; this keeps it from staying a zombie.
  if (!FEnded && !Reap(WNOHANG)) std::thread([pid = FPid] { waitpid(pid, nullptr, 0); }).detach();
}

bool ChildProcess::Reap(int options) {
  int status = 0;
  pid_t done;
  // waitpid is retried on EINTR. It returns 0 under WNOHANG while the program runs, and -1 once
  // the program has been reaped elsewhere; both leave FEnded unchanged.
  do done = waitpid(FPid, &status, options);
  while (done < 0 && errno == EINTR);
  if (done != FPid) return false;
  FEnded = true;
  FEnding = ProgramEnding::FromWaitStatus(status);
  return true;
}

bool ChildProcess::Wait(DWORD milliseconds) {
  if (FEnded) return true;
  // INFINITE blocks in waitpid itself, with no polling.
  if (milliseconds == INFINITE) return Reap(0);
  // waitpid has no time-out: look in short steps.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!Reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Each step sleeps 2 ms, so a time-out or an end may be noticed up to about that much late.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
