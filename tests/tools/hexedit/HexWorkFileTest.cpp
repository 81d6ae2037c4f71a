#include "tools/hexedit/uHexWorkFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "tests/support/HostileFiles.h"
#include "tests/tools/hexedit/HexTestSupport.h"

namespace {

std::vector<BYTE> Contents(THexWorkFile& work) {
  std::vector<BYTE> bytes;
  work.ReadAll(
      [&](const BYTE* data, std::size_t count) { bytes.insert(bytes.end(), data, data + count); });
  return bytes;
}

TEST(HexWorkFile, IsAPrivateFileOfItsOwnThatGoesWithTheObject) {
  std::string name;
  {
    THexWorkFile work;
    EXPECT_FALSE(work.IsOpen());
    work.Open();
    name = work.FileName();
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::filesystem::path(name).extension(), ".MPHT");
    THexWorkFile other;
    other.Open();
    EXPECT_NE(other.FileName(), name);
  }
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(HexWorkFile, TailMovesSpanSeveralBlocks) {
  // The tail is longer than one move block, so inserts and removals move it piecewise.
  const std::vector<BYTE> data = PatternBytes(3 * 1024 * 1024 + 77);
  THexWorkFile work;
  work.Write(0, data.data(), data.size());
  std::vector<BYTE> expected = data;

  const BYTE inserted[] = {0xAA, 0xBB, 0xCC};
  work.Insert(5, inserted, sizeof inserted);
  expected.insert(expected.begin() + 5, std::begin(inserted), std::end(inserted));
  EXPECT_EQ(Contents(work), expected);

  work.Remove(1, 1 + 2 * 1024 * 1024);
  expected.erase(expected.begin() + 1, expected.begin() + 1 + 2 * 1024 * 1024);
  EXPECT_EQ(Contents(work), expected);
  EXPECT_EQ(work.Size(), static_cast<std::int64_t>(expected.size()));

  const BYTE longer[] = {1, 2, 3, 4, 5, 6};
  work.Replace(10, 2, longer, sizeof longer);
  expected.erase(expected.begin() + 10, expected.begin() + 12);
  expected.insert(expected.begin() + 10, std::begin(longer), std::end(longer));
  EXPECT_EQ(Contents(work), expected);
}

TEST(HexWorkFile, WindowCoversTheAskedRowWithOneRead) {
  const std::vector<BYTE> data = PatternBytes(200000);
  THexWorkFile work;
  work.Write(0, data.data(), data.size());
  int available = 0;
  const BYTE* row = work.Window(100000, 16, available);
  ASSERT_EQ(available, 16);
  EXPECT_EQ(row[0], data[100000]);
  EXPECT_EQ(work.WindowBytesRead(), THexWorkFile::kWindowSize);
  work.Window(100000 - 30000, 16, available);  // inside the same window
  EXPECT_EQ(work.WindowBytesRead(), THexWorkFile::kWindowSize);
  work.WriteByte(100001, 0x5A);  // a typed byte lands in the window too
  EXPECT_EQ(work.Window(100000, 16, available)[1], 0x5A);
  EXPECT_EQ(work.WindowBytesRead(), THexWorkFile::kWindowSize);
  work.Window(199990, 16, available);
  EXPECT_EQ(available, 10);  // the end of the data
}

TEST(HexWorkFile, StoppedLoadKeepsTheDataAndFailedLoadRaises) {
  const ScratchFolder folder("workfile");
  const std::string source = folder.File("source.bin");
  WriteFileBytes(source, PatternBytes(5 * 1024 * 1024));
  THexWorkFile work;
  const BYTE old[] = {9, 8, 7};
  work.Write(0, old, sizeof old);
  const std::string oldName = work.FileName();

  for (const std::int64_t required : {std::int64_t{-1}, std::int64_t{5 * 1024 * 1024}}) {
    int steps = 0;
    EXPECT_FALSE(work.LoadFromFile(
        source,
        [&](const std::string&, int phase, std::int64_t) { return phase != 1 || ++steps < 2; },
        required));
    EXPECT_EQ(Contents(work), std::vector<BYTE>(std::begin(old), std::end(old)));
    EXPECT_EQ(work.FileName(), oldName);
    EXPECT_EQ(folder.WorkFileCount(), 1);  // the stopped copy left nothing behind
  }

  EXPECT_THROW(work.LoadFromFile(folder.File("missing.bin"), {}), std::exception);
  EXPECT_EQ(Contents(work), std::vector<BYTE>(std::begin(old), std::end(old)));

  // A FIFO would block the open, a device would be copied until the disk is full.
  for (const std::string& special : SpecialFiles(folder.File(""))) {
    EXPECT_NE(
        FailureWithin(special, [&] { work.LoadFromFile(special, {}); }).find("not a regular file"),
        std::string::npos);
    EXPECT_EQ(Contents(work), std::vector<BYTE>(std::begin(old), std::end(old)));
    EXPECT_EQ(folder.WorkFileCount(), 1);
  }
}

// The kernel's files state no size: they give what they hold, and one that never ends is
// refused at a bound with the data as it was. An empty file stays an empty file.
TEST(HexWorkFile, FilesWithoutASizeGiveWhatTheyHoldWithinABound) {
  const ScratchFolder folder("workfile");
  THexWorkFile work;
  ASSERT_TRUE(work.LoadFromFile("/proc/self/status", {}));
  const std::vector<BYTE> status = Contents(work);
  EXPECT_EQ(std::string(status.begin(), status.end()).rfind("Name:", 0), 0u);

  EXPECT_EQ(FailureWithin("pagemap", [&] { work.LoadFromFile("/proc/self/pagemap", {}); }),
            "Cannot read file \"/proc/self/pagemap\". It states no size and gives more than the "
            "67108864 bytes the editor takes");
  EXPECT_EQ(Contents(work), status);
  EXPECT_EQ(folder.WorkFileCount(), 1);

  WriteFileBytes(folder.File("empty.bin"), {});
  ASSERT_TRUE(work.LoadFromFile(folder.File("empty.bin"), {}));
  EXPECT_EQ(work.Size(), 0);
}

// A file gives what it holds whatever size it states: a /sys attribute states a page and gives
// a line, and a file that shrinks or grows once its size was read gives what it has by then.
// Data of a required size refuses a file that gives another size, and stays as it was.
TEST(HexWorkFile, FilesThatStateAnotherSizeGiveWhatTheyHold) {
  const ScratchFolder folder("workfile");
  THexWorkFile work;
  const std::string attribute = "/sys/devices/system/cpu/online";  // wherever sysfs is
  const std::vector<BYTE> line = ReadFileBytes(attribute);
  struct stat info {};
  ASSERT_EQ(::stat(attribute.c_str(), &info), 0);
  ASSERT_GT(info.st_size, static_cast<off_t>(line.size()));
  EXPECT_EQ(FailureWithin(attribute, [&] { work.LoadFromFile(attribute, {}); }), "(no failure)");
  EXPECT_EQ(Contents(work), line);
  EXPECT_FALSE(line.empty());

  const std::string source = folder.File("changing.bin");
  constexpr std::size_t kStated = 3 * 1024 * 1024 + 11;
  const std::string sizeFixed = "The file \"" + source + "\" holds ";
  const struct {
    const char* Name;
    std::size_t Given;
    std::int64_t Required;
    std::string Failure = "(no failure)";
  } cases[] = {
      {"shrinks", 1024 * 1024 + 5, -1},
      {"grows", kStated + 4099, -1},
      {"shrinks, of a required size", 1024 * 1024 + 5, kStated,
       sizeFixed + "1 048 581 bytes, the data 3 145 739 bytes, and its size cannot change: "
                   "nothing was loaded"},
      {"grows, of a required size", kStated + 4099, kStated,
       sizeFixed + "more than 3 145 739 bytes, the data 3 145 739 bytes, and its size cannot "
                   "change: nothing was loaded"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(source, PatternBytes(kStated));
    const std::vector<BYTE> before = Contents(work);
    EXPECT_EQ(FailureOf([&] {
                work.LoadFromFile(
                    source,
                    [&](const std::string&, int phase, std::int64_t) {
                      if (phase == 0) WriteFileBytes(source, PatternBytes(c.Given));
                      return true;
                    },
                    c.Required);
              }),
              c.Failure)
        << c.Name;
    EXPECT_EQ(Contents(work), c.Required < 0 ? PatternBytes(c.Given) : before) << c.Name;
    EXPECT_EQ(folder.WorkFileCount(), 1) << c.Name;
  }
}

TEST(HexWorkFile, LoadKeepsHolesAndReportsProgressToTheEnd) {
  ScratchFolder folder("workfile");
  const std::string source = folder.File("sparse.bin");
  const std::int64_t size = std::int64_t{64} * 1024 * 1024;
  {
    std::ofstream out(source, std::ios::binary);
    out.seekp(size - 3);
    out.write("END", 3);
  }
  THexWorkFile work;
  std::int64_t announced = -1, last = -1;
  ASSERT_TRUE(
      work.LoadFromFile(source, [&](const std::string& name, int phase, std::int64_t value) {
        if (phase == 0) {
          announced = value;
          EXPECT_FALSE(name.empty());
        }
        if (phase == 1) last = value;
        return true;
      }));
  EXPECT_EQ(announced, size);
  EXPECT_EQ(last, size);
  EXPECT_EQ(work.Size(), size);
  BYTE tail[3];
  ASSERT_EQ(work.Read(size - 3, tail, 3), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tail), 3), "END");
  struct stat info {};
  ASSERT_EQ(::stat(work.FileName().c_str(), &info), 0);
  EXPECT_LT(info.st_blocks * 512, 1024 * 1024);  // the hole was not written out
}

}  // namespace
