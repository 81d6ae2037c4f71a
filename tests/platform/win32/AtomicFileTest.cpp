// The one way to save a user's file: the file a link names gets the bytes, a file with other
// hard links keeps them, files named like its temporaries are left alone, savers in several
// processes leave one whole version, and no child program inherits the file being written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileGate.h"
#include "tests/support/FileText.h"
#include "tests/support/ReadOnlyFileSystem.h"

namespace {

namespace fs = std::filesystem;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Every name under the folder, folders and links included, relative to it and sorted.
std::vector<std::string> NamesUnder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(entry.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The failure a save raises, "" when it goes through.
std::string SaveFailure(const std::string& file, const std::string& bytes) {
  try {
    WriteFileAtomically(file, bytes);
    return "";
  } catch (const EOSError& e) {
    return e.Message();
  }
}

class AtomicFile : public ::testing::Test {
 protected:
  TempFolder FFolder;
};

// A save through a symbolic link writes the file the link names, with that file's mode, and
// leaves the link a link: absolute and relative links, chains through other folders, and a
// dangling link, whose file is made.
TEST_F(AtomicFile, ASaveReachesTheFileALinkNames) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it holds, in order
    std::string target;                                      // the file at the chain's end
    bool exists;
  } cases[] = {
      {"absolute", {{"report.txt", "@/real/report.txt"}}, "real/report.txt", true},
      {"relative", {{"report.txt", "real/report.txt"}}, "real/report.txt", true},
      {"relative from its own folder",
       {{"sub/report.txt", "../real/report.txt"}},
       "real/report.txt",
       true},
      {"chain",
       {{"report.txt", "sub/second.txt"},
        {"sub/second.txt", "../real/third.txt"},
        {"real/third.txt", "@/real/report.txt"}},
       "real/report.txt",
       true},
      {"dangling", {{"report.txt", "real/made.txt"}}, "real/made.txt", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const TempFolder folder;
    fs::create_directories(folder / "real");
    fs::create_directories(folder / "sub");
    const std::string target = folder / test.target;
    if (test.exists) {
      WriteFileText(target, "ORIGINAL");
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    }
    for (const auto& [link, holds] : test.links) {
      const std::string to = holds.front() == '@' ? folder.Path() + holds.substr(1) : holds;
      fs::create_symlink(to, folder / link);
    }
    const std::vector<std::string> names = NamesUnder(folder.Path());
    const std::string saved = folder / test.links.front().first;

    WriteFileAtomically(saved, "new content");

    EXPECT_EQ(FileText(target), "new content");
    EXPECT_EQ(StatOf(target).st_mode & 0777, test.exists ? 0640u : 0644u);
    for (const auto& [link, holds] : test.links) {
      ASSERT_TRUE(fs::is_symlink(folder / link)) << link << " is no link any more";
      EXPECT_EQ(fs::read_symlink(folder / link).string(),
                holds.front() == '@' ? folder.Path() + holds.substr(1) : holds);
    }
    std::vector<std::string> expected = names;
    if (!test.exists) expected.push_back(test.target);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesUnder(folder.Path()), expected) << "a temporary file was left";
  }
}

// A loop of links reaches no file: the save says so, naming the file, and changes nothing.
TEST_F(AtomicFile, ALoopOfLinksIsRefusedNamingTheFile) {
  const std::string first = FFolder / "first.txt", second = FFolder / "second.txt";
  fs::create_symlink("second.txt", first);
  fs::create_symlink("first.txt", second);
  EXPECT_EQ(SaveFailure(first, "new"), "Cannot write file \"" + first +
                                           "\": The name of the file cannot be resolved by the "
                                           "system.");
  EXPECT_EQ(fs::read_symlink(first), "second.txt");
  EXPECT_EQ(NamesUnder(FFolder.Path()), (std::vector<std::string>{"first.txt", "second.txt"}));
}

// A file with other hard links cannot be replaced whole without splitting it from them: its
// bytes are replaced where it stands, so every name of it reads the new content, longer or
// shorter than the old, and its mode stays. The writer, the set and a save through a symbolic
// link to one of its names reach it alike.
TEST_F(AtomicFile, AFileWithOtherHardLinksKeepsThemAndItsMode) {
  const std::string file = FFolder / "defects.txt", other = FFolder / "other name.txt";
  const std::string link = FFolder / "link.txt";
  WriteFileText(file, std::string(5000, 'o'));
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
  fs::create_symlink("other name.txt", link);
  const ino_t inode = StatOf(file).st_ino;

  const struct {
    const char* road;
    std::string bytes;
    std::function<void(const std::string& bytes)> save;
  } roads[] = {
      {"longer, whole", std::string(3 << 20, 'L'),
       [&](const std::string& bytes) { WriteFileAtomically(file, bytes); }},
      {"shorter, a set through the link", "short",
       [&](const std::string& bytes) {
         TAtomicFileSet set;
         set.Add(link, bytes);
         set.Commit();
       }},
      {"a copy into the writer", std::string(70000, 'c'),
       [&](const std::string& bytes) {
         const TempFolder elsewhere;
         const std::string source = elsewhere / "source";
         WriteFileText(source, bytes);
         const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
         TAtomicFileWriter writer(other);
         EXPECT_EQ(writer.CopyFrom(from, static_cast<std::int64_t>(bytes.size()), 4096, {}).error,
                   0);
         writer.Commit();
         ::close(from);
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    road.save(road.bytes);
    EXPECT_TRUE(FileText(file) == road.bytes);
    EXPECT_TRUE(FileText(other) == road.bytes);
    const struct stat info = StatOf(file);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_EQ(info.st_mode & 0777, 0604u);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(NamesUnder(FFolder.Path()),
              (std::vector<std::string>{"defects.txt", "link.txt", "other name.txt"}));
  }
}

// On a disk without room for the new content beside the old, a file with other hard links keeps
// every byte, and the failure says why.
TEST_F(AtomicFile, AFileWithOtherHardLinksOnAFullDiskKeepsItsBytes) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string file = FFolder / "defects.txt", other = FFolder / "other.txt";
  const std::string refused = RunOnSmallFileSystem(FFolder.Path(), "64k", [&] {
    WriteFileText(file, std::string(8 << 10, 'o'));
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    // Room for the new content once, not for the file's own copy of it as well.
    EXPECT_EQ(SaveFailure(file, std::string(36 << 10, 'n')),
              "Cannot write file \"" + file + "\": There is not enough space on the disk.");
    EXPECT_TRUE(FileText(file) == std::string(8 << 10, 'o'));
    EXPECT_EQ(StatOf(other).st_nlink, 2u);
    EXPECT_EQ(NamesUnder(FFolder.Path()), (std::vector<std::string>{"defects.txt", "other.txt"}));
  });
  EXPECT_EQ(refused, "");
}

// The user's files named as a temporary file might be are left alone, a set holding a file
// under two names (a link and its file) writes it once per name in order, and namesakes in two
// folders are two files.
TEST_F(AtomicFile, FilesNamedLikeItsTemporariesAndNamesakesAreLeftApart) {
  fs::create_directories(FFolder / "a");
  fs::create_directories(FFolder / "b");
  const std::string file = FFolder / "a/page.htm";
  const std::vector<std::string> users = {"a/page.htm.tmp", "a/page.htm.XXXXXX",
                                          "a/page.htm.000001"};
  for (const std::string& name : users) WriteFileText(FFolder / name, "the user's " + name);
  fs::create_symlink("a/page.htm", FFolder / "link.htm");

  TAtomicFileSet set;
  set.Add(file, "first");
  set.Add(FFolder / "link.htm", "second");
  set.Add(FFolder / "b/page.htm", "in b");
  set.Commit();

  EXPECT_EQ(FileText(file), "second");
  EXPECT_EQ(FileText(FFolder / "b/page.htm"), "in b");
  EXPECT_TRUE(fs::is_symlink(FFolder / "link.htm"));
  for (const std::string& name : users) EXPECT_EQ(FileText(FFolder / name), "the user's " + name);
  EXPECT_EQ(NamesUnder(FFolder.Path()),
            (std::vector<std::string>{"a", "a/page.htm", "a/page.htm.000001", "a/page.htm.XXXXXX",
                                      "a/page.htm.tmp", "b", "b/page.htm", "link.htm"}));
}

// Several processes saving one file at once, each through another of its names, leave it
// holding one of their versions whole, its names as they were and no temporary file; with a
// second hard link (the bytes replaced in place) as without.
TEST_F(AtomicFile, SeveralProcessesSavingOneFileLeaveOneWholeVersion) {
  constexpr int kProcesses = 4, kSaves = 25;
  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "with a hard link" : "through links");
    const TempFolder folder;
    const std::string file = folder / "list.txt";
    WriteFileText(file, "original");
    std::vector<std::string> names = {file};
    fs::create_symlink("list.txt", folder / "link.txt");
    names.push_back(folder / "link.txt");
    if (hardLinked) {
      ASSERT_EQ(::link(file.c_str(), (folder / "hard.txt").c_str()), 0);
      names.push_back(folder / "hard.txt");
    }
    const auto version = [](int process) {
      return std::string(static_cast<std::size_t>(1000 + 70000 * process),
                         static_cast<char>('a' + process));
    };
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        int failures = 0;
        for (int save = 0; save < kSaves; ++save) {
          const std::string& name = names[static_cast<std::size_t>(save + process) % names.size()];
          if (!SaveFailure(name, version(process)).empty()) ++failures;
        }
        ::_exit(failures == 0 ? 0 : 1);
      }
      children.push_back(child);
    }
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const std::string left = FileText(file);
    bool whole = false;
    for (int process = 0; process < kProcesses; ++process)
      whole = whole || left == version(process);
    EXPECT_TRUE(whole) << "the file holds " << left.size() << " bytes of no one version";
    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
    EXPECT_EQ(StatOf(file).st_nlink, hardLinked ? 2u : 1u);
    EXPECT_EQ(NamesUnder(folder.Path()).size(), names.size()) << "a temporary file was left";
  }
}

// The file being written is not handed to a program started meanwhile.
TEST_F(AtomicFile, AChildProgramInheritsNoTemporaryFile) {
  const std::string file = FFolder / "settings.ini";
  TAtomicFileWriter writer(file);
  writer.Write("[Section]\n");
  // The child lists where its descriptors lead.
  FILE* child = ::popen("for fd in /proc/$$/fd/*; do readlink \"$fd\"; done; true", "r");
  ASSERT_NE(child, nullptr);
  std::string open;
  char line[4096];
  while (std::fgets(line, sizeof line, child)) open += line;
  EXPECT_EQ(::pclose(child), 0);
  EXPECT_EQ(open.find(FFolder.Path()), std::string::npos) << open;
  writer.Commit();
  EXPECT_EQ(FileText(file), "[Section]\n");
}

// A save onto a database that a session of this process holds is refused, whichever name
// reaches it, and the file keeps its bytes and its name.
TEST_F(AtomicFile, ASaveOntoAFileASessionHoldsIsRefusedByEveryName) {
  const std::string file = FFolder / "held.kdb";
  WriteFileText(file, "DATABASE");
  ASSERT_EQ(::symlink(file.c_str(), (FFolder / "held.link").c_str()), 0);
  ASSERT_EQ(::link(file.c_str(), (FFolder / "held.hard").c_str()), 0);
  const struct stat before = StatOf(file);
  const TFileHold hold(
      file, [] {}, std::chrono::milliseconds(0), [] {});
  for (const char* name : {"held.kdb", "held.link", "held.hard"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(SaveFailure(FFolder / name, "REPORT").find("a database that this program has open"),
              std::string::npos);
    EXPECT_EQ(FileText(file), "DATABASE");
    EXPECT_EQ(StatOf(file).st_ino, before.st_ino);
  }
  EXPECT_EQ(NamesUnder(FFolder.Path()),
            (std::vector<std::string>{"held.hard", "held.kdb", "held.link"}));
}

}  // namespace
