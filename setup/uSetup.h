// The setup launcher's work: it carries the installation package as a resource, asks for its
// license when it has terms, writes it to a temporary file, runs it with the launcher's own
// arguments showing what it does, deletes it again and says how the installation ended, one
// instance at a time.
#pragma once

#include <QDialog>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/ssDlgExtW.h"
#include "common/ssStreams.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Types.h"

inline constexpr int kSetupResourceId = 1000;
// "Completted %d %%": the percent copied.
inline constexpr int kProgressTextId = 1000;
inline constexpr char kTempFilePrefix[] = "_TempSetupFile";
inline constexpr char16_t kExtractingText[] = u"Extracting...";
inline constexpr char16_t kCheckingText[] = u"Checking the installation package...";
inline constexpr char16_t kInstallingText[] = u"Installing DriveBench...";
inline constexpr std::size_t kCopyChunk = 61440;
inline constexpr char kInstanceMutexSuffix[] = "_lock";

// Whether the program can show windows: a display of X11 or Wayland is named, or Qt is told to
// use a platform that needs neither (offscreen, as the tests run).
bool HasDisplay();
// The one line a program prints when it has no display.
std::string NoDisplayMessage(const std::string& program);

// Asks whether the user accepts the package's license text; true: accepted.
using TLicenseQuestion = std::function<bool(const std::string& license)>;
// The license window: the text, the question, and Yes (accept) and No (the default).
class TLicenseDialog : public QDialog {
 public:
  explicit TLicenseDialog(const std::string& license, QWidget* parent = nullptr);
};
// Shows the license in the launcher's license window; true when the user accepts it.
bool AskLicenseInWindow(const std::string& license);

// How a run of the installer ended: its exit code (128 + n when signal n ended it), the folder
// it installed into (empty when it installed nothing, as for --help), what it printed, and the
// signal that ended it (0: it ended by itself).
struct TSetupResult {
  int ExitCode = 0;
  std::string Folder;
  std::string Output;
  int Signal = 0;
};
// The message the launcher ends with: where the suite was installed, or why it was not.
struct TSetupMessage {
  TMsgDlgType Type = mtInformation;
  std::string Text;
};
TSetupMessage SetupOutcome(const TSetupResult& result);
// What a second launcher says while one runs.
inline constexpr char kSetupRunning[] =
    "DriveBench setup is running already. Finish that installation first; this one installs "
    "nothing.";

// Shows the launcher's messages to the user.
using TSetupReport = std::function<void(const TSetupMessage& message)>;
// Unless another instance of the program runs (then it says so and is done), extracts and runs
// the program's package resource with the arguments, the license asked in the launcher's window,
// and reports how the installation ended; returns the installer's exit code (0 for a second
// instance).
int RunSetup(int resourceId, const std::vector<std::string>& arguments, const TSetupReport& report);

// The arguments the installer runs with. The installer never asks for the license itself (it
// asks again and again when it can read no answer): when it would ask and the package names
// license terms, the launcher asks instead, and the installer is told that the license is
// accepted, or the launcher refuses with "License not accepted. Nothing is installed.". A
// package without terms is not asked about.
std::vector<std::string> LicensedArguments(std::span<const BYTE> package,
                                           std::vector<std::string> arguments,
                                           const TLicenseQuestion& askLicense);

// Writes the program's package resource to a temporary file, runs it with the arguments (see
// LicensedArguments) in the current folder, waits for it and deletes the file. The package is
// checked before it is written and the written file again before it runs: what fails either
// check is never run, and the temporary file is deleted in every case. The wait window says
// what is being done the whole time: checking, extracting (in percent), installing into the
// folder the installer names.
TSetupResult ExtractAndRun(int resourceId, const std::vector<std::string>& arguments,
                           const TLicenseQuestion& askLicense);

// Copies the resource stream from its start into the file in pieces of at most kCopyChunk
// bytes, showing the percent copied in the wait window after each and 100 at the end; returns
// the bytes copied. A short read raises.
std::int64_t CopyResourceToFile(TStream& resource, TStream& file);

// The package's temporary file. It is made (mode 0700, never over an existing name or a link)
// in a folder only this user can write: $XDG_RUNTIME_DIR when it is such a folder, else a
// private folder made for it in the temporary folder. It is written and read only through the
// descriptor that created it, never opened again by its name, so a name swapped meanwhile
// changes nothing. The file (and the private folder) go with the object.
class TTempPackageFile {
 public:
  TTempPackageFile();
  ~TTempPackageFile();
  TTempPackageFile(const TTempPackageFile&) = delete;
  TTempPackageFile& operator=(const TTempPackageFile&) = delete;

  const std::string& Name() const noexcept { return FName; }
  // Writes through the descriptor that created the file.
  TStream& Stream() noexcept { return *FStream; }
  // Ends the writing. The file must be this user's regular file that nobody else may change
  // and hold exactly the package with the digest; returns a read-only descriptor of it for
  // running, open as long as the object.
  int Finish(const std::string& digest);

 private:
  void Release() noexcept;

  TFileDescriptor FFolder;
  std::string FFolderName;  // when the folder is a private one, removed at the end
  std::string FFileName;    // in FFolder
  std::string FName;        // the whole path
  TFileDescriptor FWriter;
  TFileDescriptor FReader;
  std::unique_ptr<TStream> FStream;
};

// Runs the program file open at `program` (a descriptor, so that the file that was checked is
// the one that runs) with `name` as its own name and the arguments, each handed on unchanged,
// in `folder`; waits for it to end and returns how it ended. Raises when the program cannot be
// started. With `onLine`, what the program prints (output and errors) is handed over line by
// line, and the application's events are processed while it runs, so its windows stay drawn.
ProgramEnding RunProcess(int program, const std::string& name,
                         const std::vector<std::string>& arguments, const std::string& folder,
                         const std::function<void(const std::string& line)>& onLine = {});
