/*
 * Tests the file-system routines against real files. A fixture gives each test a fresh folder
 * named after the process and the test, and helpers write, read and list files in it. The tests
 * cover mask matching, TStringsFinder listings by mode, and ClearDir, DeleteDir, CopyDir and
 * MoveDir over trees holding dot names and symbolic links. They also cover a TCopyFinder run whose
 * callbacks a subclass records, and CopyFileProgress with its progress calls, a shrinking source,
 * stops, failures and a full disk. FindExistingDir, separators and version resources come last.
 */
#include "common/ssSysExt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ssStream64.h"
#include "platform/win32/Errors.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileSizeBound.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class SysExtTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs apart, and removing first clears anything an earlier
    // run left.
    FRoot =
        fs::temp_directory_path() / ("ssSysExt-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FRoot);
    fs::create_directories(FRoot);
  }
  void TearDown() override {
    // The error_code form keeps cleanup from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(FRoot, ignored);
  }

  std::string Path(const std::string& relative) const { return (FRoot / relative).string(); }
  void Write(const std::string& relative, const std::string& text) const {
    fs::create_directories(fs::path(Path(relative)).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << text;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream file(Path(relative), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& relative) const {
    // symlink_status does not follow links, so a link counts by itself, whatever it points to.
    return fs::exists(fs::symlink_status(Path(relative)));
  }
  // Every entry below a folder, relative and sorted.
  std::vector<std::string> Tree(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Path(relative)))
      names.push_back(fs::relative(entry.path(), Path(relative)).string());
    // Sorting makes the list independent of directory order.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path FRoot;
};

std::vector<std::string> Texts(const TStringLines& lines) {
  std::vector<std::string> texts;
  for (const TStringLine& line : lines) texts.push_back(line.Text);
  return texts;
}

using Names = std::vector<std::string>;

TEST(FileMasks, TurnIntoPatterns) {
  // The dot is quoted, '?' becomes '.', and '*' followed by more '*' or '?' collapses to one '*'.
  EXPECT_EQ(FileMaskToGrep("*.txt"), "*\".\"txt");
  EXPECT_EQ(FileMaskToGrep("**?a"), "*a");
  EXPECT_EQ(FileMaskToGrep("a?b"), "a.b");
}

TEST(FileMasks, MatchFromTheFirstCharacter) {
  const struct {
    const char* name;
    const char* include;
    const char* exclude;
    bool fits;
  } cases[] = {
      {"A.TXT", "*.TXT;*.LOG", "", true},
      {"B.LOG", " *.TXT ; *.LOG ", "", true},
      {"A.TXT.BAK", "*.TXT", "", true},  // the match need not reach the end
      {"C.DAT", "*.TXT;*.LOG", "", false},
      {"XA.TXT", "A*", "", false},
      {"README", "", "", true},
      {"README", "*.*", "", true},
      {"A.TXT", "*.*", "*.TXT", false},
      {"A.TXT", "(;*.TXT", "", true},  // a piece that does not compile is left out
      {"A.TXT", "(", "", false},
  };
  // Masks are split at ';' and trimmed, and an empty include list admits all. Matching starts at
  // the first character but need not reach the end, a match on the exclude list rejects, and a
  // list whose only piece fails to compile admits nothing.
  for (const auto& c : cases)
    EXPECT_EQ(MatchFileMasks(c.name, c.include, c.exclude), c.fits)
        << c.name << " " << c.include << " " << c.exclude;
}

TEST_F(SysExtTest, FindToListFollowsModeAndDirsToo) {
  Write("a.txt", "1");
  Write("b.LOG", "2");
  Write("sub/c.log", "3");
  fs::create_directories(Path("empty"));
  const struct {
    BYTE mode;
    bool dirsToo;
    const char* mask;
    Names names;
  } cases[] = {
      {TFileFinder::fmNoDescend, false, "*.*", {"a.txt", "b.LOG", "empty", "sub"}},
      {TFileFinder::fmReportThenDescend, false, "*.log", {"b.LOG", "sub", "sub/c.log"}},
      {TFileFinder::fmReportThenDescend, true, "*.log", {"b.LOG", "empty", "sub", "sub/c.log"}},
      {TFileFinder::fmDescendThenReport,
       true,
       "*.*",
       {"a.txt", "b.LOG", "empty", "sub/c.log", "sub"}},
  };
  // Names are case-blind here ("*.log" finds b.LOG). With "*.log" and no DirsToo, the folder sub
  // is listed but empty is not, and DirsToo adds empty. DescendThenReport lists a folder after its
  // contents.
  for (const auto& c : cases) {
    // The stale line shows that the list is cleared first.
    TStringLines lines{{"stale", 0}};
    TStringsFinder::FindToList(lines, {.Root = FRoot.string(),
                                       .Mask = c.mask,
                                       .Mode = c.mode,
                                       .DirsToo = c.dirsToo,
                                       .RelativeNames = true});
    EXPECT_EQ(Texts(lines), c.names) << int(c.mode) << c.dirsToo << c.mask;
  }
}

TEST_F(SysExtTest, FindToListGivesFullNamesAndAttributes) {
  Write("a.txt", "1");
  fs::create_directories(Path("sub"));
  TStringLines lines;
  TStringsFinder::FindToList(
      lines,
      {.Root = FRoot.string(), .Mask = "*.*", .Mode = TFileFinder::fmNoDescend, .NoDirs = true});
  // Without RelativeNames the full path is given, and Object holds the entry's attributes.
  ASSERT_EQ(Texts(lines), Names{Path("a.txt")});
  EXPECT_FALSE(lines[0].Object & FILE_ATTRIBUTE_DIRECTORY);

  TStringsFinder::FindToList(lines, {.Root = FRoot.string(),
                                     .Mask = "*.*",
                                     .Mode = TFileFinder::fmNoDescend,
                                     .Attributes = FILE_ATTRIBUTE_DIRECTORY});
  // Asking for the directory attribute leaves only the folder.
  ASSERT_EQ(Texts(lines), Names{Path("sub")});
  EXPECT_TRUE(lines[0].Object & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SysExtTest, DotNamesAreNeverVisited) {
  Write(".hidden", "1");
  Write(".git/config", "2");
  Write("sub/.keep", "3");
  Write("sub/x.txt", "4");
  TStringLines lines;
  TStringsFinder::FindToList(
      lines, {.Root = FRoot.string(), .Mask = "*.*", .DirsToo = true, .RelativeNames = true});
  // Names starting with a dot are skipped, and a skipped folder is not entered.
  EXPECT_EQ(Texts(lines), (Names{"sub", "sub/x.txt"}));
}

TEST_F(SysExtTest, ClearDirDeletesDeepestFirstAndKeepsTheFolder) {
  Write("top/a.txt", "1");
  Write("top/one/two/b.txt", "2");
  fs::create_directories(Path("top/one/empty"));
  // Everything below, empty folders too, is removed while top itself stays.
  ClearDir(Path("top"));
  EXPECT_TRUE(fs::is_directory(Path("top")));
  EXPECT_TRUE(Tree("top").empty());
}

TEST_F(SysExtTest, ClearDirLeavesDotFilesAndSaysWhichFolderStayed) {
  Write("top/sub/.keep", "1");
  Write("top/sub/a.txt", "2");
  try {
    ClearDir(Path("top"));
    FAIL() << "no error";
  } catch (const EOSError& error) {
    // The dot file stays, so sub cannot be removed; the error gives the system's not-empty text
    // and that folder's path, and the other file is still deleted.
    EXPECT_EQ(error.Message(), SysErrorMessage(ERROR_DIR_NOT_EMPTY) + " " + Path("top/sub"));
  }
  EXPECT_EQ(Read("top/sub/.keep"), "1");
  EXPECT_FALSE(Exists("top/sub/a.txt"));
}

TEST_F(SysExtTest, DeletingNeverFollowsLinksOutOfTheFolder) {
  Write("outside/keep.txt", "precious");
  Write("top/a.txt", "1");
  fs::create_directory_symlink(Path("outside"), Path("top/linkdir"));
  fs::create_symlink(Path("outside/keep.txt"), Path("top/linkfile"));
  fs::create_directory_symlink(Path("top"), Path("top/loop"));
  // Links are removed as links: neither the outside folder, the linked file nor the loop back to
  // top is followed.
  DeleteDir(Path("top"));
  EXPECT_FALSE(Exists("top"));
  EXPECT_EQ(Read("outside/keep.txt"), "precious");
}

TEST_F(SysExtTest, DeleteDirKeepsTheCurrentFolder) {
  Write("top/a/b.txt", "1");
  const fs::path before = fs::current_path();
  DeleteDir(Path("top"));
  EXPECT_FALSE(Exists("top"));
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_THROW(DeleteDir(Path("top")), EInOutError);
}

TEST_F(SysExtTest, CopyDirCopiesTheTreeWithoutDotNames) {
  Write("src/a.txt", "alpha");
  Write("src/sub/deeper/b.bin", std::string("\0\1\2", 3));
  Write("src/.hidden", "x");
  fs::create_directories(Path("src/empty"));
  fs::create_directories(Path("dst"));
  // Empty folders and binary contents are copied, dot names are left out, and the source stays.
  EXPECT_TRUE(CopyDir(Path("src"), Path("dst")));
  EXPECT_EQ(Tree("dst"), (Names{"a.txt", "empty", "sub", "sub/deeper", "sub/deeper/b.bin"}));
  EXPECT_EQ(Read("dst/sub/deeper/b.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(Read("src/a.txt"), "alpha");
}

TEST_F(SysExtTest, CopyDirDoesNotFollowAFolderLink) {
  Write("src/a.txt", "alpha");
  fs::create_directory_symlink(Path("src"), Path("src/loop"));
  fs::create_directories(Path("dst"));
  EXPECT_FALSE(CopyDir(Path("src"), Path("dst")));  // the link could not be copied as a file
  // The rest of the tree is still copied, and the loop is not entered.
  EXPECT_EQ(Tree("dst"), Names{"a.txt"});
}

// Records what a copy run asks and reports.
class RecordingCopy : public TCopyFinder {
 public:
  using TCopyFinder::TCopyFinder;
  std::vector<int> Answers;  // AskOverwrite answers, used in turn
  // Returned for every failure reported to OnError.
  int ErrorAnswer = ceGoOn;
  Names Asked, Skipped, Failed, Events;

 protected:
  void BeginCopy() override { Events.push_back("begin"); }
  void EndCopy() override { Events.push_back("end"); }
  void OnSkip(const std::string& src, const std::string&) override { Skipped.push_back(src); }
  int OnError(const std::string& src, const std::string&, const std::exception&) override {
    Failed.push_back(src);
    return ErrorAnswer;
  }
  int AskOverwrite(const std::string& src, const std::string&) override {
    Asked.push_back(src);
    // Once the answers run out, each further question gets owCopy.
    const int answer = Answers.empty() ? owCopy : Answers.front();
    if (!Answers.empty()) Answers.erase(Answers.begin());
    return answer;
  }
};

// A whole-tree run: every name, folders included, recursively.
TCopySettings WholeTree(const std::string& src, const std::string& dst) {
  return {.SrcRoot = src, .DstRoot = dst, .Mask = "*.*", .DirsToo = true, .Recurse = true};
}

TEST_F(SysExtTest, CopyRunFollowsOverwriteAnswers) {
  const struct {
    std::vector<int> answers;
    bool result;
    const char* a;  // dst contents afterwards
    const char* b;
    Names asked;
  } cases[] = {
      {{owCopy, owSkip}, true, "new a", "old b", {"a.txt", "b.txt"}},
      {{owCopyAll | 0x80}, true, "new a", "new b", {"a.txt"}},  // only the low seven bits count
      {{owSkipAll}, true, "old a", "old b", {"a.txt"}},
      {{owCancel}, false, "old a", "old b", {"a.txt"}},
  };
  // Files are written again for each case, so every case starts from the same old and new
  // contents.
  for (const auto& c : cases) {
    Write("src/a.txt", "new a");
    Write("src/b.txt", "new b");
    Write("dst/a.txt", "old a");
    Write("dst/b.txt", "old b");
    RecordingCopy run(Path("src"), Path("dst"));
    run.Answers = c.answers;
    // owCopy and owSkip answer one file each, while owCopyAll and owSkipAll answer once for the
    // rest. owCancel stops the run, which returns false and sets Aborted. BeginCopy and EndCopy
    // are called once each either way.
    EXPECT_EQ(run.Run(WholeTree(Path("src"), Path("dst")), 0), c.result);
    EXPECT_EQ(run.Aborted, !c.result);
    EXPECT_EQ(Read("dst/a.txt"), c.a);
    EXPECT_EQ(Read("dst/b.txt"), c.b);
    Names asked;
    for (const std::string& path : run.Asked) asked.push_back(fs::path(path).filename());
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(run.Events, (Names{"begin", "end"}));
  }
}

TEST_F(SysExtTest, CopyRunBelowAMissingFolderFailsAtItsFirstFolder) {
  Write("src/a.txt", "1");
  Write("src/sub/b.txt", "2");
  RecordingCopy run(Path("src"), Path("missing/dst"));
  // Copying a.txt fails and is reported to OnError, whose default answer goes on; the run raises
  // EInOutError, still calls EndCopy, and creates nothing under missing.
  EXPECT_THROW(run.Run(WholeTree(Path("src"), Path("missing/dst")), 0), EInOutError);
  EXPECT_EQ(run.Failed, Names{Path("src/a.txt")});
  EXPECT_EQ(run.Events, (Names{"begin", "end"}));
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(SysExtTest, CopyRunAbortsOnAnErrorWhenAsked) {
  Write("src/a.txt", "1");
  RecordingCopy run(Path("src"), Path("missing/dst"));
  run.ErrorAnswer = ceAbort;
  // With ceAbort the failure stops the run, which returns false instead of raising.
  EXPECT_FALSE(run.Run(WholeTree(Path("src"), Path("missing/dst")), 0));
  EXPECT_TRUE(run.Aborted);
}

TEST_F(SysExtTest, MoveDirMovesEverythingAndRemovesTheSource) {
  Write("src/a.txt", "alpha");
  Write("src/sub/b.txt", "beta");
  Write("dst/a.txt", "replaced");
  // An existing file in the target is replaced, and the emptied source is removed.
  EXPECT_TRUE(MoveDir(Path("src"), Path("dst")));
  EXPECT_FALSE(Exists("src"));
  EXPECT_EQ(Read("dst/a.txt"), "alpha");
  EXPECT_EQ(Read("dst/sub/b.txt"), "beta");
}

TEST_F(SysExtTest, MoveDirKeepsTheSourceWhenAFileCouldNotMove) {
  Write("src/a.txt", "alpha");
  Write("src/b.txt", "beta");
  Write("dst/b.txt/blocker", "a folder where the file should go");
  // A folder where b.txt should go blocks that one file: a.txt still moves, while b.txt and src
  // stay.
  EXPECT_FALSE(MoveDir(Path("src"), Path("dst")));
  EXPECT_EQ(Read("dst/a.txt"), "alpha");
  EXPECT_EQ(Read("src/b.txt"), "beta");
}

TEST_F(SysExtTest, CopyFileProgressReportsEachBlock) {
  std::string data(100000, '\0');
  // The byte pattern varies with position, so a block copied to the wrong place would show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Write("source.bin", data);
  std::vector<std::pair<int, std::int64_t>> calls;
  std::string firstName;
  int context = 0;
  const bool copied = CopyFileProgress(
      Path("source.bin"), Path("dest.bin"),
      [&](const std::string& name, int kind, void* userData, std::int64_t value) {
        if (kind == 0) firstName = name;
        EXPECT_EQ(userData, &context);
        calls.emplace_back(kind, value);
        return true;
      },
      &context);
  EXPECT_TRUE(copied);
  EXPECT_EQ(firstName, Path("dest.bin"));
  // Kind 0 comes first with the size and target name, kind 1 after each 49152-byte block with the
  // bytes copied so far, and kind 2 last; its 1696 matches the final block, 100000 - 2 × 49152.
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::int64_t>>{
                       {0, 100000}, {1, 49152}, {1, 98304}, {1, 100000}, {2, 1696}}));
  EXPECT_EQ(Read("dest.bin"), data);
  // The new file is readable by others.
  EXPECT_EQ(fs::status(Path("dest.bin")).permissions() & fs::perms::others_read,
            fs::perms::others_read);
}

// A file that shrinks while it is copied is copied as it ends, though its size said more: here
// into a hole, which its copy would otherwise fill with zeros up to the size it had.
TEST_F(SysExtTest, CopyFileProgressOfAShrinkingFileHoldsWhatTheFileHeld) {
  constexpr std::int64_t kBlock = 49152;
  Write("source.bin", std::string(kBlock, 'a'));
  {
    // A hole of two blocks, then a block of data.
    std::fstream file(Path("source.bin"), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(3 * kBlock);
    file << std::string(kBlock, 'b');
  }
  std::vector<std::pair<int, std::int64_t>> calls;
  const bool copied = CopyFileProgress(
      Path("source.bin"), Path("dest.bin"),
      [&](const std::string&, int kind, void*, std::int64_t value) {
        // The file is cut to two blocks during the first block's report, while the copy still
        // expects four.
        if (kind == 1 && calls.size() == 1) fs::resize_file(Path("source.bin"), 2 * kBlock);
        calls.emplace_back(kind, value);
        return true;
      },
      nullptr);
  EXPECT_TRUE(copied);
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::int64_t>>{
                       {0, 4 * kBlock}, {1, kBlock}, {1, 2 * kBlock}, {2, kBlock}}));
  // The copy stops where the source now ends: one block of 'a' and the zeros of the hole, 2 ×
  // 49152 bytes in all.
  const std::string copy = Read("dest.bin");
  EXPECT_EQ(copy.size(), 2 * kBlock);
  EXPECT_TRUE(copy == std::string(kBlock, 'a') + std::string(kBlock, '\0'));
}

TEST_F(SysExtTest, StoppedOrFailedCopyLeavesTheTargetAsItWas) {
  Write("source.bin", std::string(100000, 'n'));
  Write("dest.bin", "old contents");
  for (const int stopAt : {0, 1}) {
    const bool copied = CopyFileProgress(
        Path("source.bin"), Path("dest.bin"),
        [&](const std::string&, int kind, void*, std::int64_t) { return kind != stopAt; }, nullptr);
    EXPECT_FALSE(copied) << stopAt;
    EXPECT_EQ(Read("dest.bin"), "old contents") << stopAt;
  }
  EXPECT_THROW(CopyFileProgress(Path("missing.bin"), Path("dest.bin"), nullptr, nullptr),
               EFOpenError);
  EXPECT_EQ(Read("dest.bin"), "old contents");
  EXPECT_EQ(Tree(""), (Names{"dest.bin", "source.bin"}));  // no temporary file stays
}

// A copy onto a file takes that file's mode; a copy that the disk cannot hold leaves the file,
// or the lack of one, as it was, and its progress still hears of its end.
TEST_F(SysExtTest, CopyFileProgressKeepsTheTargetsModeAndOnAFullDiskTheTarget) {
  Write("source.bin", std::string(100000, 'n'));
  Write("private.bin", "old contents");
  fs::permissions(Path("private.bin"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(CopyFileProgress(Path("source.bin"), Path("private.bin"), nullptr, nullptr));
  EXPECT_EQ(Read("private.bin"), std::string(100000, 'n'));
  EXPECT_EQ(fs::status(Path("private.bin")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  Write("dest.bin", "old contents");
  for (const char* target : {"dest.bin", "new.bin"}) {
    SCOPED_TRACE(target);
    std::vector<int> phases;
    std::string failure;
    {
      // Files are bounded to 16 << 10 = 16384 bytes while fullDisk lives, so the 100000-byte copy
      // fails partway.
      const TFileSizeBound fullDisk(16 << 10);
      failure = FailureOf([&] {
        CopyFileProgress(
            Path("source.bin"), Path(target),
            [&](const std::string&, int phase, void*, std::int64_t) {
              phases.push_back(phase);
              return true;
            },
            nullptr);
      });
    }
    // The failure names the target, and the last progress call is still kind 2.
    EXPECT_NE(failure.find(Path(target)), std::string::npos) << failure;
    EXPECT_EQ(phases.back(), 2);
  }
  // The old dest.bin is untouched, and new.bin was never left behind.
  EXPECT_EQ(Read("dest.bin"), "old contents");
  EXPECT_EQ(Tree(""), (Names{"dest.bin", "private.bin", "source.bin"}));
}

TEST_F(SysExtTest, FindExistingDirCreatesOrFindsTheNearestFolder) {
  EXPECT_EQ(FindExistingDir(false, ""), "");
  // Without creating, the nearest existing folder above the path is returned; an empty path, or a
  // relative one with no existing part, gives an empty string.
  EXPECT_EQ(FindExistingDir(false, Path("a/b/c")), FRoot.string());
  EXPECT_EQ(FindExistingDir(false, "no-such-folder/below"), "");
  // With creating, every missing level is made; below a plain file, creation raises EOSError.
  EXPECT_EQ(FindExistingDir(true, Path("a/b/c")), Path("a/b/c"));
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  EXPECT_EQ(FindExistingDir(false, Path("a/b/c")), Path("a/b/c"));
  Write("file", "x");
  EXPECT_THROW(FindExistingDir(true, Path("file/sub")), EOSError);
}

TEST(IncludeBackslash, AddsOneSeparator) {
  // A '/' is added only when missing, and never to an empty string.
  EXPECT_EQ(IncludeBackslash(""), "");
  EXPECT_EQ(IncludeBackslash("a"), "a/");
  EXPECT_EQ(IncludeBackslash("a/"), "a/");
  EXPECT_EQ(IncludeBackslashW(u"a"), u"a/");
  EXPECT_EQ(IncludeBackslashW(u""), u"");
}

TEST(VersionResource, ReadsTheStringsOfTheFirstTranslation) {
  // The test reads its own executable's version data.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  TStringLines lines{{"stale", 0}};
  GetVersionStrings(self, lines);
  // A name missing from the table holds the system's not-found text as its value, and the stale
  // line is gone.
  EXPECT_EQ(
      Texts(lines),
      (Names{"CompanyName=Marlow Lab", "FileDescription=File routines test", "FileVersion=2.1.0.7",
             "InternalName=ssSysExtTest", "LegalCopyright=(c) Marlow Lab",
             "LegalTrademarks=" + SysErrorMessage(ERROR_RESOURCE_NAME_NOT_FOUND),
             "OriginalFilename=commonPatternFileTests", "ProductName=KestrelSys",
             "ProductVersion=2.1", "Comments=none"}));
  WORD language = 0;
  WORD codePage = 0;
  GetVersionTranslation(self, language, codePage);
  // The language and code page of the first translation.
  EXPECT_EQ(language, 0x0409);
  EXPECT_EQ(codePage, 0x04E4);
}

TEST_F(SysExtTest, FileWithoutVersionDataRaises) {
  Write("plain.bin", "no version here");
  TStringLines lines;
  EXPECT_THROW(GetVersionStrings(Path("plain.bin"), lines), EOSError);
  WORD language = 0;
  WORD codePage = 0;
  EXPECT_THROW(GetVersionTranslation(Path("plain.bin"), language, codePage), EOSError);
}

}  // namespace
