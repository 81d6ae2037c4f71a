// The setup launcher: the package it carries is checked, written to a temporary file, run with
// the launcher's arguments and deleted; the launcher itself installs the suite.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/ssFSMemory.h"
#include "common/ssWaitTypesW.h"
#include "harness/TempFolder.h"
#include "platform/win32/FileIo.h"
#include "setup/uSetup.h"
#include "setup/uSetupPackage.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Watchdog.h"

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("setupTests"));

constexpr int kIntactPackage = 1000;
constexpr int kDamagedPackage = 1001;
constexpr int kForeignPackage = 1002;
constexpr char kNoFailure[] = "(no failure)";
constexpr char kNotAccepted[] = "License not accepted. Nothing is installed.";

// For runs whose arguments settle the license: asking fails the test.
bool NoQuestion(const std::string&) {
  ADD_FAILURE() << "the license was asked";
  return false;
}

// The standard input of this process (and so of the programs it starts) comes from /dev/null
// while the object lives: no terminal to answer a question.
class TNoTerminal {
 public:
  TNoTerminal() : FSaved(dup(STDIN_FILENO)) {
    dup2(TFileDescriptor(open("/dev/null", O_RDONLY | O_CLOEXEC)).Get(), STDIN_FILENO);
  }
  ~TNoTerminal() { dup2(FSaved.Get(), STDIN_FILENO); }
  TNoTerminal(const TNoTerminal&) = delete;
  TNoTerminal& operator=(const TNoTerminal&) = delete;

 private:
  TFileDescriptor FSaved;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

QString WaitText() {
  TWaitFormW* form = TWaitFormW::Instance();
  return form ? form->findChild<QLabel*>("WaitLabel")->text() : QString();
}

// Each test gets a temporary folder and a runtime folder of its own, which must be empty again
// afterwards, and a folder to install into.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(FTemp);
    fs::create_directories(FRuntime);
    fs::permissions(FRuntime, fs::perms::owner_all);
  }
  void TearDown() override {
    EXPECT_TRUE(Entries(FTemp).empty()) << "a temporary file was left";
    EXPECT_TRUE(Entries(FRuntime).empty()) << "a runtime file was left";
  }

  TempFolder FFolder;
  const std::string FTemp = FFolder / "tmp";
  ScopedVariable FTempVariable{"TMPDIR", FTemp};
  const std::string FRuntime = FFolder / "runtime";
  ScopedVariable FRuntimeVariable{"XDG_RUNTIME_DIR", FRuntime};
  const std::string FTarget = FFolder / "Drive Bench";
  const std::string FMark = FFolder / "mark";
  ScopedVariable FMarkVariable{"SETUP_TEST_MARK", FMark};
};

// Remembers the wait window's text at each write.
class TWatchedFile : public TMemoryStream {
 public:
  std::size_t Write(const void* buffer, std::size_t count) override {
    Seen.push_back(WaitText().toStdString());
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<std::string> Seen;
};

TEST_F(SetupTest, CopyShowsThePercentAfterEachPieceAnd100AtTheEnd) {
  struct Case {
    std::size_t size;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {kCopyChunk * 2 + 1, {"Extracting...", "Completted 49 %", "Completted 99 %"}},
      {kCopyChunk, {"Extracting..."}},
      {0, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.size);
    std::vector<std::uint8_t> bytes(test.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    TMemoryStream resource(bytes);
    resource.SetPosition(resource.Size());  // the copy starts at the beginning all the same
    TWatchedFile file;
    TWaitFormW::ShowWait(kExtractingText);
    EXPECT_EQ(CopyResourceToFile(resource, file), static_cast<std::int64_t>(test.size));
    EXPECT_EQ(file.Seen, test.seen);
    EXPECT_EQ(WaitText(), "Completted 100 %");
    EXPECT_EQ(file.Bytes(), bytes);
  }
  SaveScreenshot(*TWaitFormW::Instance(), "SetupWait");
  TWaitFormW::HideWait();
}

TEST_F(SetupTest, RunsThePackageWithItsArgumentsInTheCurrentFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string folder;  // the current folder
    int exitCode;
    std::string installed;  // the file the package extracted, "" for none
    std::string target;     // the folder the installer named
  };
  const std::string here = FFolder / "here";
  const Case cases[] = {
      {"a prefix with a blank",
       {"--prefix=" + FTarget, "--skip-license", "--exclude-subdir"},
       FFolder.Path(),
       0,
       FTarget + "/readme.txt",
       FTarget},
      {"into the current folder",
       {"--skip-license", "--exclude-subdir"},
       here,
       0,
       here + "/readme.txt",
       here},
      {"the package's own exit code", {"--version"}, here, 2, "", ""},
  };
  const fs::path before = fs::current_path();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(FTarget);
    fs::remove_all(here);
    fs::create_directories(FTarget);
    fs::create_directories(here);
    fs::current_path(test.folder);
    TSetupResult result{-1, "", ""};
    EXPECT_EQ(
        FailureOf([&] { result = ExtractAndRun(kIntactPackage, test.arguments, NoQuestion); }),
        kNoFailure);
    fs::current_path(before);
    EXPECT_EQ(result.ExitCode, test.exitCode);
    EXPECT_EQ(result.Folder, test.target);
    // The wait window said last where the suite was going.
    if (!test.target.empty()) {
      EXPECT_EQ(WaitText().toStdString(), "Installing DriveBench into \"" + test.target + "\"...");
      SaveScreenshot(*TWaitFormW::Instance(), "SetupInstalling");
    }
    // What the installer printed comes back to the launcher.
    EXPECT_NE(result.Output.find(test.target.empty() ? "DriveBench Installer Version: "
                                                     : "Unpacking finished successfully"),
              std::string::npos)
        << result.Output;
    if (!test.installed.empty()) {
      std::ifstream installed(test.installed);
      std::string line;
      EXPECT_TRUE(std::getline(installed, line));
      EXPECT_EQ(line, "The one file of the test installer.");
    }
    EXPECT_EQ(Entries(FTarget).size() + Entries(here).size(), test.installed.empty() ? 0u : 1u);
    EXPECT_EQ(TWaitFormW::Instance()->isVisible(), false);
  }
}

TEST_F(SetupTest, ADamagedOrForeignPackageIsRefusedAndNothingRuns) {
  // The foreign script does leave its mark when it runs.
  const TFileDescriptor script(open(FOREIGN_SCRIPT, O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(script.Valid());
  EXPECT_EQ(RunProcess(script.Get(), FOREIGN_SCRIPT, {}, FFolder.Path()).ExitCode, 0u);
  ASSERT_TRUE(fs::exists(FMark));
  fs::remove(FMark);

  EXPECT_EQ(FailureOf([] { ExtractAndRun(kDamagedPackage, {"--skip-license"}, NoQuestion); }),
            "The installation package is damaged: its checksum is wrong.");
  EXPECT_EQ(FailureOf([] { ExtractAndRun(kForeignPackage, {}, NoQuestion); }),
            "The installation package is not a DriveBench installer: it extracts no archive.");
  EXPECT_EQ(
      FailureOf([] { ExtractAndRun(1234, {}, NoQuestion); }),
      "System Error.  Code: 1814.\nThe specified resource name cannot be found in the image file.");
  EXPECT_FALSE(fs::exists(FMark));
  EXPECT_FALSE(TWaitFormW::Instance() && TWaitFormW::Instance()->isVisible());
}

TEST_F(SetupTest, ChecksTheInstallerAndTheArchiveItExtracts) {
  const TPackageResource package = FindPackageResource(nullptr, kIntactPackage);
  const std::string intact(reinterpret_cast<const char*>(package.Bytes.data()),
                           package.Bytes.size());
  const std::size_t archive = intact.find("\n\x1f\x8b") + 1;
  ASSERT_GT(archive, 1000u);
  auto changed = [&](const std::function<void(std::string&)>& change) {
    std::string bytes = intact;
    change(bytes);
    return bytes;
  };
  auto check = [](const std::string& bytes, const std::string& digest) {
    const std::span<const BYTE> span(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    return FailureOf([&] { digest.empty() ? CheckInstaller(span) : CheckPackage(span, digest); });
  };
  const std::string notOurs = "The installation package is not a DriveBench installer: ";
  const std::string flipped = changed([&](std::string& b) { b[(archive + b.size()) / 2] ^= 0x20; });

  EXPECT_EQ(check(intact, package.Digest), kNoFailure);
  EXPECT_EQ(check(flipped, package.Digest),
            "The installation package is damaged: its checksum is wrong.");
  // What the digest does not catch, the installer's own form does.
  struct Case {
    const char* name;
    std::string bytes;
    std::string failure;
  };
  const Case cases[] = {
      {"a changed archive", flipped, notOurs + "its archive is damaged ("},
      {"a cut archive", intact.substr(0, intact.size() - 100),
       notOurs + "its archive is cut short."},
      {"data after the archive", intact + "echo more\n", notOurs + "data follows its archive."},
      {"another product",
       changed([](std::string& b) { b.replace(b.find("DriveBench Installer"), 10, "Other"); }),
       notOurs + "it installs another product."},
      {"an archive line inside the script",
       changed([](std::string& b) { b.replace(b.find(" +150 \"$0\" | gunzip") + 2, 3, "100"); }),
       notOurs + "its archive begins inside its script."},
      {"a program",
       "\x7f"
       "ELF\x02\x01\x01",
       notOurs + "it does not begin as an installer script."},
      {"nothing", "", notOurs + "it does not begin as an installer script."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(check(test.bytes, "").substr(0, test.failure.size()), test.failure);
  }
}

TEST_F(SetupTest, TheLauncherAsksForLicenseTermsAndTheInstallerNeverAsks) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool asked;
  };
  const Case cases[] = {
      {"no arguments", {}, true},
      {"only a prefix", {"--prefix=/opt/x"}, true},
      {"accepted already", {"--skip-license"}, false},
      {"a folder layout", {"--exclude-subdir"}, false},
      {"the version", {"--version"}, false},
      {"the help", {"--help"}, false},
  };
  // The text the installer would show before its question.
  const auto bytes = [](const std::string& text) {
    return std::span<const BYTE>(reinterpret_cast<const BYTE*>(text.data()), text.size());
  };
  const std::string withTerms =
      "#!/bin/sh\n    more << '____cpack__here_doc____'\nTerms\nof use\n____cpack__here_doc____\n";
  const std::span<const BYTE> package = bytes(withTerms);
  EXPECT_EQ(PackageLicense(package), "Terms\nof use");
  EXPECT_EQ(FailureOf([&] { PackageLicense(bytes("#!/bin/sh\necho\n")); }),
            "The installation package holds no license text.");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (const bool accept : {true, false}) {
      std::vector<std::string> licenses;
      const auto answer = [&](const std::string& license) {
        licenses.push_back(license);
        return accept;
      };
      std::vector<std::string> expected = test.arguments;
      expected.push_back("--skip-license");
      std::vector<std::string> arguments;
      const std::string failure =
          FailureOf([&] { arguments = LicensedArguments(package, test.arguments, answer); });
      EXPECT_EQ(licenses.size(), test.asked ? 1u : 0u);
      if (test.asked) {
        EXPECT_EQ(licenses.front(), "Terms\nof use");
      }
      EXPECT_EQ(failure, test.asked && !accept ? kNotAccepted : kNoFailure);
      if (failure == kNoFailure) {
        EXPECT_EQ(arguments, expected);
      }
    }
  }
}

// The suite's package names no license terms: nobody is asked, and without a terminal the
// installer could read no answer either; the run installs at once.
TEST_F(SetupTest, APackageWithoutLicenseTermsInstallsWithoutAQuestion) {
  const TPackageResource package = FindPackageResource(nullptr, kIntactPackage);
  EXPECT_EQ(QString::fromStdString(PackageLicense(package.Bytes)).trimmed(), "");
  const std::string here = FFolder / "here";
  const fs::path before = fs::current_path();
  fs::create_directories(here);
  fs::current_path(here);
  TSetupResult result{-1, "", ""};
  std::string failure;
  {
    const TNoTerminal noTerminal;
    failure = FailureOf([&] { result = ExtractAndRun(kIntactPackage, {}, NoQuestion); });
  }
  fs::current_path(before);
  EXPECT_EQ(failure, kNoFailure);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(Entries(here), std::vector<std::string>{"readme.txt"});
}

// An installer that a signal ends is told by that signal, not by the code a shell makes of it:
// here the installer's "mkdir" ends it.
TEST_F(SetupTest, AnInstallerEndedByASignalIsToldSo) {
  const std::string tools = FFolder / "tools";
  fs::create_directories(tools);
  std::ofstream(tools + "/mkdir") << "#!/bin/sh\nkill -s SEGV $PPID\n";
  fs::permissions(tools + "/mkdir", fs::perms::owner_all);
  const ScopedVariable path("PATH", tools + ":" + std::getenv("PATH"));
  const fs::path before = fs::current_path();
  fs::current_path(FFolder.Path());  // where a core dump of the installer would go
  TSetupResult result{-1, "", ""};
  EXPECT_EQ(FailureOf([&] {
              result = ExtractAndRun(kIntactPackage,
                                     {"--prefix=" + FTarget, "--skip-license", "--include-subdir"},
                                     NoQuestion);
            }),
            kNoFailure);
  fs::current_path(before);
  EXPECT_EQ(result.ExitCode, 139);
  EXPECT_EQ(result.Signal, SIGSEGV);
  const std::string said = SetupOutcome(result).Text;
  EXPECT_TRUE(
      said.starts_with("The installation failed: the installer ended on signal 11 "
                       "(Segmentation fault):\n"))
      << said;
}

TEST(SetupOutcome, SaysWhereTheSuiteWentOrWhyNot) {
  struct Case {
    const char* name;
    TSetupResult result;
    TMsgDlgType type;
    std::string text;
  };
  const Case cases[] = {
      {"installed",
       {0, "/opt/drivebench",
        "Using target directory: /opt/drivebench\nUnpacking finished successfully\n"},
       mtInformation,
       "DriveBench was installed in \"/opt/drivebench\". Its programs are DriveBench and "
       "DriveBenchCFG in that folder."},
      {"failed",
       {1, "/opt/drivebench",
        "Using target directory: /opt/drivebench\ntar: readme.txt: Cannot open: Permission "
        "denied\n"},
       mtError,
       "The installation into \"/opt/drivebench\" failed: the installer ended with exit code 1:\n"
       "Using target directory: /opt/drivebench\ntar: readme.txt: Cannot open: Permission denied"},
      {"failed before a folder",
       {2, "", ""},
       mtError,
       "The installation failed: the installer ended with exit code 2."},
      {"ended by a signal",
       {139, "", "", SIGSEGV},
       mtError,
       "The installation failed: the installer ended on signal 11 (Segmentation fault)."},
      {"only the version",
       {0, "", "DriveBench Installer Version: 4.0.0, Copyright (c) Marlow Lab\n"},
       mtInformation,
       "DriveBench Installer Version: 4.0.0, Copyright (c) Marlow Lab"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const TSetupMessage message = SetupOutcome(test.result);
    EXPECT_EQ(message.Type, test.type);
    EXPECT_EQ(message.Text, test.text);
  }
}

TEST_F(SetupTest, TheLicenseWindowShowsTheTextAndTakesTheAnswer) {
  struct Case {
    std::string license;
    QDialogButtonBox::StandardButton button;
    std::string shown;
  };
  const std::string terms = "LICENSE\n=======\n\nThe suite may be used to examine disks.";
  const Case cases[] = {
      {terms, QDialogButtonBox::Yes, terms},
      {"", QDialogButtonBox::No, "(The installation package names no license terms.)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.shown);
    QTimer::singleShot(0, [&test] {
      auto* dialog = dynamic_cast<TLicenseDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("LicenseText")->toPlainText().toStdString(),
                test.shown);
      if (test.button == QDialogButtonBox::Yes) SaveScreenshot(*dialog, "SetupLicense");
      dialog->findChild<QDialogButtonBox*>()->button(test.button)->click();
    });
    EXPECT_EQ(AskLicenseInWindow(test.license), test.button == QDialogButtonBox::Yes);
  }
}

// The package's file lies in a folder only this user can write, is this user's program alone,
// and goes with its folder when the run ends.
TEST_F(SetupTest, ThePackageFileIsPrivate) {
  const std::string shared = FFolder / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  struct Case {
    const char* name;
    std::optional<std::string> runtime;
    std::string folder;  // where the file lies, "" for a private folder in the temporary folder
  };
  const Case cases[] = {
      {"the runtime folder", FRuntime, FRuntime},
      {"a runtime folder others may write", shared, ""},
      {"a relative runtime folder", "runtime", ""},
      {"no runtime folder", std::nullopt, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ScopedVariable runtime("XDG_RUNTIME_DIR");
    if (test.runtime)
      runtime.Set(*test.runtime);
    else
      unsetenv("XDG_RUNTIME_DIR");
    {
      TTempPackageFile file;
      const fs::path folder = fs::path(file.Name()).parent_path();
      if (test.folder.empty()) {
        EXPECT_EQ(folder.parent_path(), FTemp);
        EXPECT_EQ(ModeOf(folder), 0700u);
      } else {
        EXPECT_EQ(folder, test.folder);
      }
      EXPECT_EQ(ModeOf(file.Name()), 0700u);
    }
    EXPECT_TRUE(Entries(FTemp).empty());
    EXPECT_TRUE(Entries(FRuntime).empty());
    EXPECT_TRUE(Entries(shared).empty());
  }
}

// A name swapped for a link while the package is written changes nothing: it is written
// through the descriptor that made the file, and that file runs.
TEST_F(SetupTest, ThePackageFileSwappedForALinkIsNeitherWrittenThroughNorRun) {
  const TPackageResource package = FindPackageResource(nullptr, kIntactPackage);
  const std::string canary = FFolder / "canary.sh";
  std::ofstream(canary) << "#!/bin/sh\ntouch \"$SETUP_TEST_MARK\"\n";
  fs::permissions(canary, fs::perms::owner_all);
  const std::string moved = FFolder / "moved";
  {
    TTempPackageFile file;
    fs::rename(file.Name(), moved);
    fs::create_symlink(canary, file.Name());
    TReadOnlyMemoryStream resource(package.Bytes.data(), package.Bytes.size());
    CopyResourceToFile(resource, file.Stream());
    TWaitFormW::HideWait();
    const int program = file.Finish(package.Digest);
    EXPECT_EQ(ReadFile(canary), "#!/bin/sh\ntouch \"$SETUP_TEST_MARK\"\n");
    fs::create_directories(FTarget);
    EXPECT_EQ(
        RunProcess(program, file.Name(),
                   {"--prefix=" + FTarget, "--skip-license", "--exclude-subdir"}, FFolder.Path())
            .ExitCode,
        0u);
  }
  EXPECT_FALSE(fs::exists(FMark));
  EXPECT_TRUE(fs::is_regular_file(FTarget + "/readme.txt"));
  EXPECT_TRUE(fs::is_regular_file(canary));
  fs::remove(moved);
}

TEST_F(SetupTest, AProgramThatCannotStartIsReported) {
  const std::string text = FFolder / "notes.txt";
  std::ofstream(text) << "no program\n";
  const TFileDescriptor file(open(text.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.Valid());
  const std::string reported = "Cannot start the installation package: ";
  EXPECT_EQ(FailureOf([&] {
              RunProcess(file.Get(), text, {}, FFolder.Path());
            }).substr(0, reported.size()),
            reported);
}

// The launcher program with the suite's installer, in a process of its own; its windows keep
// their runtime files in `runtime`. The launcher ends with a message that waits for the user;
// it also prints it, and once it is printed the launcher is stopped. Returns the message (the
// first line of the launcher's own, which begin with "DriveBench"), or what went wrong.
std::string RunLauncher(const QStringList& arguments, const std::string& runtime) {
  QProcess launcher;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
  launcher.setProcessEnvironment(environment);
  launcher.setProcessChannelMode(QProcess::MergedChannels);
  launcher.start(SETUP_LAUNCHER, arguments);
  launcher.closeWriteChannel();
  // A bound on a launcher that never says anything; installing takes seconds.
  std::string message = "(no message)";
  const QDeadlineTimer deadline(300000);
  while (!deadline.hasExpired()) {
    if (!launcher.canReadLine() && !launcher.waitForReadyRead(1000)) {
      if (launcher.state() == QProcess::NotRunning) break;
      continue;
    }
    const std::string line = launcher.readLine().trimmed().toStdString();
    if (line.starts_with("DriveBench")) {
      message = line;
      break;
    }
  }
  launcher.kill();
  launcher.waitForFinished();
  return message;
}

TEST_F(SetupTest, TheLauncherInstallsTheSuiteAndSaysWhere) {
  fs::create_directories(FTarget);
  EXPECT_EQ(RunLauncher({QString::fromStdString("--prefix=" + FTarget), "--skip-license",
                         "--exclude-subdir"},
                        FFolder.Path()),
            "DriveBench was installed in \"" + FTarget +
                "\". Its programs are DriveBench and DriveBenchCFG in that folder.");
  for (const char* name : {"DriveBench", "DriveBenchCFG", "RegServer", "DriveBench.chm/index.htm",
                           "DriveBench.chm/Settings.htm", "DriveBench.chm/Testing.htm"})
    EXPECT_TRUE(fs::is_regular_file(FTarget + "/" + name)) << name;
  // Every server and library the suite builds: the resource databases and the sample plug-ins
  // among them.
  std::ifstream libraries(SUITE_LIBRARIES);
  std::vector<std::string> names;
  for (std::string name; std::getline(libraries, name);)
    if (!name.empty()) names.push_back(name);
  for (const char* name :
       {"libKsDataStorage.so", "libKsDataServer.so", "libHexPluginSamples.so", "libKsHDDTools.so"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
        << name << " is not in " << SUITE_LIBRARIES;
  for (const std::string& name : names)
    EXPECT_TRUE(fs::is_regular_file(FTarget + "/" + name)) << name;
  EXPECT_NE(fs::status(FTarget + "/DriveBenchCFG").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST_F(SetupTest, WithoutADisplayTheLauncherSaysSoInOneLine) {
  for (const char* platform : {"", "xcb", "wayland"}) {
    SCOPED_TRACE(platform);
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", platform);
    launcher.setProcessEnvironment(environment);
    launcher.setStandardInputFile(QProcess::nullDevice());
    launcher.start(SETUP_LAUNCHER,
                   {QString::fromStdString("--prefix=" + FTarget), "--skip-license"});
    ASSERT_TRUE(launcher.waitForFinished(kWatchdogMs));
    EXPECT_EQ(launcher.exitCode(), 1);
    EXPECT_EQ(launcher.readAllStandardError().toStdString(),
              "DriveBenchSetup needs a graphical display (X11 or Wayland), but DISPLAY and "
              "WAYLAND_DISPLAY are unset.\n");
    EXPECT_TRUE(launcher.readAllStandardOutput().isEmpty());
  }
  EXPECT_FALSE(fs::exists(FTarget));
}

TEST_F(SetupTest, ASecondLauncherSaysOneIsRunningAndRunsNothing) {
  TInstanceManager first(fs::path(SETUP_LAUNCHER).filename().string(), kInstanceMutexSuffix);
  HWND firstWindow = nullptr;
  ASSERT_FALSE(first.FindFirstInstance(nullptr, firstWindow));
  fs::create_directories(FTarget);
  EXPECT_EQ(RunLauncher({QString::fromStdString("--prefix=" + FTarget), "--skip-license",
                         "--exclude-subdir"},
                        FFolder.Path()),
            kSetupRunning);
  EXPECT_TRUE(Entries(FTarget).empty());
}

}  // namespace
