#include "setup/uSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <filesystem>

#include "common/ssFSMemory.h"
#include "common/ssStream64.h"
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

// The temporary file: deleted when the scope ends, whatever became of it.
class TTempFile {
 public:
  explicit TTempFile(std::string name) : FName(std::move(name)) {}
  ~TTempFile() { unlink(FName.c_str()); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Name() const noexcept { return FName; }

 private:
  std::string FName;
};

// A read-only stream over a file descriptor it does not own.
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
  std::size_t Write(const void*, std::size_t) override { RaiseLastOSError(ERROR_ACCESS_DENIED); }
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

// The written package opened again for reading and running. It must be this user's regular
// file that nobody else may change and must hold exactly the carried package; then it is made
// executable. What runs is this descriptor's file, so nothing put in its place runs.
class TWrittenPackage {
 public:
  TWrittenPackage(const std::string& fileName, const std::string& digest)
      : FDescriptor(open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
    if (FDescriptor < 0) RaiseLastOSError(Win32ErrorFromErrno(errno));
    struct stat info {};
    if (fstat(FDescriptor, &info) != 0) RaiseLastOSError(Win32ErrorFromErrno(errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)))
      throw ESetupPackageError("The extracted installation package \"" + fileName +
                               "\" may be changed by others; it is not run.");
    TDescriptorStream stream(FDescriptor);
    if (PackageDigest(stream) != digest)
      throw ESetupPackageError("The extracted installation package \"" + fileName +
                               "\" differs from the carried one; it is not run.");
    if (fchmod(FDescriptor, S_IRWXU) != 0) RaiseLastOSError(Win32ErrorFromErrno(errno));
  }
  ~TWrittenPackage() { close(FDescriptor); }
  TWrittenPackage(const TWrittenPackage&) = delete;
  TWrittenPackage& operator=(const TWrittenPackage&) = delete;
  int Descriptor() const noexcept { return FDescriptor; }

 private:
  int FDescriptor;
};

}  // namespace

void RunSetup(int resourceId, const std::vector<std::string>& arguments) {
  const std::string name = std::filesystem::path(ModuleFileName(nullptr)).filename().string();
  TInstanceManager instance(name, kInstanceMutexSuffix);
  HWND firstWindow = nullptr;
  if (instance.FindFirstInstance(WindowHandle(QCoreApplication::instance()), firstWindow)) return;
  ExtractAndRun(resourceId, arguments);
}

int ExtractAndRun(int resourceId, const std::vector<std::string>& arguments) {
  const TPackageResource package = FindPackageResource(nullptr, resourceId);
  const TTempFile file(MakeTempFileName(kTempFilePrefix));
  {
    const TWaitScopeW wait(kExtractingText);
    CheckPackage(package.Bytes, package.Digest);
    TReadOnlyMemoryStream resource(package.Bytes.data(), package.Bytes.size());
    TFileStream64 target(file.Name(), TFileStream64::fmCreate);
    CopyResourceToFile(resource, target);
  }
  const TWrittenPackage written(file.Name(), package.Digest);
  return RunProcess(written.Descriptor(), file.Name(), arguments,
                    std::filesystem::current_path().string());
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

std::string MakeTempFileName(const std::string& prefix) {
  std::string folder(256, '\0');
  DWORD length = GetTempPathA(static_cast<DWORD>(folder.size()), folder.data());
  if (length >= folder.size()) {
    folder.resize(length);
    length = GetTempPathA(static_cast<DWORD>(folder.size()), folder.data());
  }
  if (length == 0 || length >= folder.size()) RaiseLastOSError();
  folder = IncludeBackslash(folder.substr(0, length));
  char name[MAX_PATH];
  if (GetTempFileNameA(folder.c_str(), prefix.c_str(), 0, name) == 0) RaiseLastOSError();
  return name;
}

int RunProcess(int program, const std::string& name, const std::vector<std::string>& arguments,
               const std::string& folder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed start through the pipe; a start closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) RaiseLastOSError(Win32ErrorFromErrno(errno));
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    // A script reads itself through its descriptor, which must stay open in it.
    if (chdir(folder.c_str()) == 0 && fcntl(program, F_SETFD, 0) == 0)
      fexecve(program, argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = write(report[1], &error, sizeof error);
    _exit(127);
  }
  const int forkError = errno;
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    RaiseLastOSError(Win32ErrorFromErrno(forkError));
  }
  int startError = 0;
  ssize_t got;
  do got = read(report[0], &startError, sizeof startError);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == sizeof startError)
    throw EOSError(Win32ErrorFromErrno(startError),
                   "Cannot start the installation package: " +
                       SysErrorMessage(Win32ErrorFromErrno(startError)));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
