#include "setup/uSetup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/ssFSMemory.h"
#include "common/ssSysExt.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Modules.h"
#include "setup/uSetupPackage.h"

extern char** environ;

namespace {

HMODULE ProgramModule() { return nullptr; }

// String kProgressTextId with "%d" as the percent and "%%" as "%".
std::u16string ProgressText(std::int64_t percent) {
  const std::u16string format = LoadModuleStringW(ProgramModule, kProgressTextId);
  std::u16string text;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd') {
      text += Utf8ToWide(std::to_string(percent));
      ++i;
    } else if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'%') {
      text += u'%';
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

// A stream over a file descriptor it does not own.
class TDescriptorStream : public TStream {
 public:
  explicit TDescriptorStream(int descriptor) : FDescriptor(descriptor) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    ssize_t got;
    do got = read(FDescriptor, buffer, count);
    while (got < 0 && errno == EINTR);
    if (got < 0) RaiseLastOSError(Win32ErrorFromErrno(errno));
    return static_cast<std::size_t>(got);
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t put = write(FDescriptor, bytes + done, count - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) RaiseLastOSError(Win32ErrorFromErrno(put < 0 ? errno : ENOSPC));
      done += static_cast<std::size_t>(put);
    }
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t position = lseek(FDescriptor, offset, whence);
    if (position < 0) RaiseLastOSError(Win32ErrorFromErrno(errno));
    return position;
  }

 private:
  int FDescriptor;
};

[[noreturn]] void RaiseErrno() { RaiseLastOSError(Win32ErrorFromErrno(errno)); }

// Hands what arrives on the descriptor to `onLine` line by line until it is closed, keeping the
// application's windows drawn meanwhile.
void ReadLines(int descriptor, const std::function<void(const std::string& line)>& onLine) {
  std::string pending;
  std::array<char, 4096> buffer;
  for (;;) {
    pollfd wait{descriptor, POLLIN, 0};
    const int ready = poll(&wait, 1, 50);
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t got = read(descriptor, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
         pending.erase(0, end + 1))
      onLine(pending.substr(0, end));
  }
  if (!pending.empty()) onLine(pending);
}

// A folder this user owns and nobody else may write, opened without following a link; none
// when `path` is no such folder.
TFileDescriptor OpenPrivateFolder(const std::string& path) {
  TFileDescriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (folder.Valid() && fstat(folder.Get(), &info) == 0 && info.st_uid == geteuid() &&
      !(info.st_mode & (S_IWGRP | S_IWOTH)))
    return folder;
  return TFileDescriptor();
}

// Both ends of a pipe, closed on exec.
struct TPipe {
  TFileDescriptor Read;
  TFileDescriptor Write;
};

TPipe MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) RaiseErrno();
  return {TFileDescriptor(ends[0]), TFileDescriptor(ends[1])};
}

}  // namespace

TTempPackageFile::TTempPackageFile() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && runtime[0] == '/' ? runtime : "";
  if (!folder.empty()) FFolder = OpenPrivateFolder(folder);
  if (!FFolder.Valid()) {
    std::string temp(MAX_PATH, '\0');
    DWORD length = GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
    if (length >= temp.size()) {
      temp.resize(length);
      length = GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
    }
    if (length == 0 || length >= temp.size()) RaiseLastOSError();
    std::string pattern = IncludeBackslash(temp.substr(0, length)) + kTempFilePrefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) RaiseErrno();
    FFolderName = folder = pattern;
    FFolder = OpenPrivateFolder(folder);
    if (!FFolder.Valid()) {
      Release();
      throw Exception("The temporary folder \"" + FFolderName + "\" is not private to this user.");
    }
  }
  for (int attempt = 0; !FWriter.Valid(); ++attempt) {
    FFileName = kTempFilePrefix + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".sh";
    FWriter = TFileDescriptor(openat(FFolder.Get(), FFileName.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU));
    if (!FWriter.Valid() && (errno != EEXIST || attempt == 99)) {
      const int error = errno;
      FFileName.clear();
      Release();
      RaiseLastOSError(Win32ErrorFromErrno(error));
    }
  }
  FName = IncludeBackslash(folder) + FFileName;
  // Exactly 0700 whatever the file-creation mask holds.
  if (fchmod(FWriter.Get(), S_IRWXU) != 0) {
    const int error = errno;
    Release();
    RaiseLastOSError(Win32ErrorFromErrno(error));
  }
  FStream = std::make_unique<TDescriptorStream>(FWriter.Get());
}

TTempPackageFile::~TTempPackageFile() { Release(); }

void TTempPackageFile::Release() noexcept {
  FReader.Close();
  FWriter.Close();
  // The file goes by its name in the folder still open, the folder once it is closed.
  if (FFolder.Valid() && !FFileName.empty()) unlinkat(FFolder.Get(), FFileName.c_str(), 0);
  FFolder.Close();
  if (!FFolderName.empty()) rmdir(FFolderName.c_str());
  FFileName.clear();
  FFolderName.clear();
}

int TTempPackageFile::Finish(const std::string& digest) {
  // A read-only descriptor of the very file written (the writer's own, not its name): a
  // program that is open for writing cannot run.
  const std::string self = "/proc/self/fd/" + std::to_string(FWriter.Get());
  FReader = TFileDescriptor(open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (!FReader.Valid()) RaiseErrno();
  struct stat written {
  }, info{};
  if (fstat(FWriter.Get(), &written) != 0 || fstat(FReader.Get(), &info) != 0) RaiseErrno();
  FWriter.Close();
  if (info.st_dev != written.st_dev || info.st_ino != written.st_ino || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)))
    throw ESetupPackageError("The extracted installation package \"" + FName +
                             "\" may be changed by others; it is not run.");
  TDescriptorStream stream(FReader.Get());
  if (PackageDigest(stream) != digest)
    throw ESetupPackageError("The extracted installation package \"" + FName +
                             "\" differs from the carried one; it is not run.");
  return FReader.Get();
}

bool HasDisplay() {
  const auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
  };
  if (named("DISPLAY") || named("WAYLAND_DISPLAY")) return true;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view chosen = platform ? platform : "";
  return !chosen.empty() && chosen.find("xcb") == chosen.npos &&
         chosen.find("wayland") == chosen.npos;
}

std::string NoDisplayMessage(const std::string& program) {
  return program +
         " needs a graphical display (X11 or Wayland), but DISPLAY and WAYLAND_DISPLAY are unset.";
}

TLicenseDialog::TLicenseDialog(const std::string& license, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("DriveBench setup"));
  const bool blank = QString::fromStdString(license).trimmed().isEmpty();
  auto* text = new QPlainTextEdit(
      blank ? QStringLiteral("(The installation package names no license terms.)")
            : QString::fromStdString(license),
      this);
  text->setObjectName("LicenseText");
  text->setReadOnly(true);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* question = new QLabel(QStringLiteral("Do you accept the license?"), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
  buttons->button(QDialogButtonBox::No)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(question);
  layout->addWidget(buttons);
  resize(600, 420);
}

bool AskLicenseInWindow(const std::string& license) {
  TLicenseDialog dialog(license);
  return dialog.exec() == QDialog::Accepted;
}

int RunSetup(int resourceId, const std::vector<std::string>& arguments,
             const TSetupReport& report) {
  const std::string name = std::filesystem::path(ModuleFileName(nullptr)).filename().string();
  TInstanceManager instance(name, kInstanceMutexSuffix);
  HWND firstWindow = nullptr;
  if (instance.FindFirstInstance(WindowHandle(QCoreApplication::instance()), firstWindow)) {
    report({mtInformation, kSetupRunning});
    return 0;
  }
  const TSetupResult result = ExtractAndRun(resourceId, arguments, AskLicenseInWindow);
  report(SetupOutcome(result));
  return result.ExitCode;
}

TSetupMessage SetupOutcome(const TSetupResult& result) {
  // The installer's last lines say why it failed.
  std::string output = result.Output;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  std::size_t start = output.size();
  for (int lines = 0; lines < 6 && start > 0; ++lines) {
    const std::size_t end = output.rfind('\n', start - 1);
    start = end == std::string::npos ? 0 : end;
  }
  const std::string tail = output.substr(start + (start > 0 ? 1 : 0));
  if (result.ExitCode != 0) {
    const std::string where = result.Folder.empty() ? "" : " into \"" + result.Folder + "\"";
    const ProgramEnding ending{static_cast<DWORD>(result.ExitCode), result.Signal};
    return {mtError, "The installation" + where + " failed: the installer ended " + ending.Text() +
                         (tail.empty() ? "." : ":\n" + tail)};
  }
  if (result.Folder.empty())
    return {mtInformation, tail.empty() ? "The installer installed nothing." : tail};
  return {mtInformation, "DriveBench was installed in \"" + result.Folder +
                             "\". Its programs are DriveBench and DriveBenchCFG in that folder."};
}

std::vector<std::string> LicensedArguments(std::span<const BYTE> package,
                                           std::vector<std::string> arguments,
                                           const TLicenseQuestion& askLicense) {
  if (InstallerAsksForLicense(arguments)) {
    const std::string license = PackageLicense(package);
    const bool hasTerms = !QString::fromStdString(license).trimmed().isEmpty();
    if (hasTerms && !askLicense(license))
      throw Exception("License not accepted. Nothing is installed.");
  }
  arguments.emplace_back("--skip-license");
  return arguments;
}

TSetupResult ExtractAndRun(int resourceId, const std::vector<std::string>& arguments,
                           const TLicenseQuestion& askLicense) {
  const TPackageResource package = FindPackageResource(nullptr, resourceId);
  {
    const TWaitScopeW wait(kCheckingText);
    CheckPackage(package.Bytes, package.Digest);
  }
  const std::vector<std::string> installerArguments =
      LicensedArguments(package.Bytes, arguments, askLicense);
  TTempPackageFile file;
  const TWaitScopeW wait(kExtractingText);
  {
    TReadOnlyMemoryStream resource(package.Bytes.data(), package.Bytes.size());
    CopyResourceToFile(resource, file.Stream());
  }
  const int program = file.Finish(package.Digest);
  // The installer names the folder it installs into before it unpacks.
  constexpr std::string_view kTarget = "Using target directory: ";
  TSetupResult result;
  TWaitFormW::ShowWait(kInstallingText);
  const ProgramEnding ending = RunProcess(
      program, file.Name(), installerArguments, std::filesystem::current_path().string(),
      [&result, kTarget](const std::string& line) {
        result.Output += line + "\n";
        if (!line.starts_with(kTarget)) return;
        result.Folder = line.substr(kTarget.size());
        TWaitFormW::ShowWait(Utf8ToWide("Installing DriveBench into \"" + result.Folder + "\"..."));
      });
  result.ExitCode = static_cast<int>(ending.ExitCode);
  result.Signal = ending.Signal;
  return result;
}

std::int64_t CopyResourceToFile(TStream& resource, TStream& file) {
  resource.SetPosition(0);
  const std::int64_t total = resource.Size();
  std::vector<BYTE> buffer(static_cast<std::size_t>(std::min<std::int64_t>(total, kCopyChunk)));
  std::int64_t copied = 0;
  while (copied < total) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::int64_t>(buffer.size(), total - copied));
    resource.ReadBuffer(buffer.data(), count);
    file.WriteBuffer(buffer.data(), count);
    copied += static_cast<std::int64_t>(count);
    TWaitFormW::ShowWait(ProgressText(copied * 100 / total));
  }
  TWaitFormW::ShowWait(ProgressText(100));
  return total;
}

ProgramEnding RunProcess(int program, const std::string& name,
                         const std::vector<std::string>& arguments, const std::string& folder,
                         const std::function<void(const std::string& line)>& onLine) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed start through the pipe; a start closes it unwritten.
  TPipe report = MakePipe();
  // What it prints comes through a second pipe when it is asked for.
  std::optional<TPipe> output;
  if (onLine) output = MakePipe();
  const pid_t child = fork();
  if (child == 0) {
    if (output && (dup2(output->Write.Get(), STDOUT_FILENO) < 0 ||
                   dup2(output->Write.Get(), STDERR_FILENO) < 0))
      _exit(127);
    // A script reads itself through its descriptor, which must stay open in it.
    if (chdir(folder.c_str()) == 0 && fcntl(program, F_SETFD, 0) == 0)
      fexecve(program, argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = write(report.Write.Get(), &error, sizeof error);
    _exit(127);
  }
  const int forkError = errno;
  report.Write.Close();
  if (child < 0) RaiseLastOSError(Win32ErrorFromErrno(forkError));
  int startError = 0;
  ssize_t got;
  do got = read(report.Read.Get(), &startError, sizeof startError);
  while (got < 0 && errno == EINTR);
  if (output) {
    output->Write.Close();
    ReadLines(output->Read.Get(), onLine);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == sizeof startError)
    throw EOSError(Win32ErrorFromErrno(startError),
                   "Cannot start the installation package: " +
                       SysErrorMessage(Win32ErrorFromErrno(startError)));
  return ProgramEnding::FromWaitStatus(status);
}
