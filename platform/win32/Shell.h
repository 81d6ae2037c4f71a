// Opening documents, folders and addresses with the desktop's programs, and starting programs.
// Nothing here goes through a command shell: programs get their arguments as a vector, so no
// character of a file name or argument can change what runs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/FileIo.h"
#include "platform/win32/Types.h"

// ShellExecuteA results up to 32 are errors.
constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;
constexpr DWORD STILL_ACTIVE = 259;

// Hands a file, folder or address to the desktop's default program (xdg-open) with the verbs
// "open" and "explore" (nullptr or "" mean "open"); other verbs have no program here. A relative
// file name is taken from `folder`, else from the current folder. Parameters apply to programs
// only, and this never starts a program itself (see ChildProcess). Returns a value above 32
// when the desktop's program was started; whether it could open the file is not awaited (the
// suite's windows open through OpenWithDesktop, which tells the user). parent and showCommand
// have no effect.
HINSTANCE ShellExecuteA(HWND parent, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                        INT showCommand);

// The end of a program that a launcher started: waits for it (as long as the program runs) and
// gives its exit code.
using ProgramEnd = std::function<DWORD()>;
// Starts a desktop program: arguments[0] is the program, looked for on PATH. Returns the wait
// for its end, or an empty one with the last error set when it could not start. Tests replace it
// so that no desktop program runs.
using DesktopLauncher = std::function<ProgramEnd(const std::vector<std::string>& arguments)>;
// Returns the launcher it replaces; an empty one restores the default.
DesktopLauncher SetDesktopLauncher(DesktopLauncher launcher);
// What a test's launcher answers for a program that ended with `exitCode`.
ProgramEnd ProgramEndedWith(DWORD exitCode);
// Starts a desktop program (arguments[0], a path or a name on PATH) through the launcher, as
// the opener is started: the wait for its end, or empty with the last error set. Dropping the
// wait leaves the program running.
ProgramEnd LaunchDesktopProgram(const std::vector<std::string>& arguments);

// The desktop's opener, xdg-open.
// The target as the opener takes it: an address ("scheme:...") unchanged, a file or folder as its
// absolute path (a relative name taken from `folder`, else from the current folder), so that no
// name can pass for an option of the opener. Empty when the file or folder does not exist.
std::string DesktopOpenerTarget(const std::string& file, const std::string& folder = {});
// Starts the opener on a target of DesktopOpenerTarget through the launcher.
ProgramEnd StartDesktopOpener(const std::string& target);
// Why the opener did not open its target: from its exit code ("" for 0), or from the last error
// when it could not start. Each completes "Cannot open "<target>": ...".
std::string DesktopOpenerFailure(DWORD exitCode);
std::string DesktopOpenerStartFailure(DWORD error);
// The reason for a target that is not there.
constexpr const char* kDesktopTargetMissing = "the file does not exist";

// How a program ended: its exit code (128 + n for a program that signal n ended, as a shell
// tells it) and that signal, 0 when it ended by itself.
struct ProgramEnding {
  DWORD ExitCode = STILL_ACTIVE;
  int Signal = 0;

  // From the status that waitpid gives for a program that ended.
  static ProgramEnding FromWaitStatus(int status);
  // How it ended, as a message goes on after "ended ": "with exit code 2", or "on signal 11
  // (Segmentation fault)".
  std::string Text() const;
};

// Where a started program's error output goes: this process's own, or kept for the caller
// (ChildProcess::ErrorOutput).
enum class ChildErrors { Inherited, Kept };

// A program started with its arguments; the object owns the wait for its end. Destroying it
// does not stop the program: one still running is reaped in the background when it ends.
class ChildProcess {
 public:
  // Starts `program` (a path, or a name looked for on PATH) with `arguments` after it, in
  // `folder` unless empty. nullptr with the last error set when it cannot start.
  static std::unique_ptr<ChildProcess> Start(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             const std::string& folder = {},
                                             ChildErrors errors = ChildErrors::Inherited);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  DWORD ProcessId() const { return static_cast<DWORD>(FPid); }
  // Waits up to `milliseconds` (INFINITE: without limit); true once the program has ended.
  bool Wait(DWORD milliseconds = INFINITE);
  // STILL_ACTIVE while it runs; a program ended by signal n gives 128 + n.
  DWORD ExitCode() const { return FEnding.ExitCode; }
  // How it ended; its exit code STILL_ACTIVE and no signal while it runs.
  const ProgramEnding& Ending() const { return FEnding; }
  // With ChildErrors::Kept: the end of what the program (and what it started) wrote to its
  // error output so far, at most `limit` bytes, from the start of a line where one begins in
  // them, without the last line break. Empty otherwise.
  std::string ErrorOutput(std::size_t limit) const;

 private:
  ChildProcess(pid_t pid, TFileDescriptor errors) : FPid(pid), FErrors(std::move(errors)) {}
  bool Reap(int options);

  pid_t FPid;
  TFileDescriptor FErrors;  // the file its error output goes to (ChildErrors::Kept)
  bool FEnded = false;
  ProgramEnding FEnding;
};

// The interpreter that the "#!" line of a script names when that interpreter is not there (a
// program that fails to start with ERROR_FILE_NOT_FOUND although it exists); empty otherwise.
std::string MissingInterpreter(const std::string& program);
