// Copying a server's stream into a file: chunking to the end, and no truncated file on failure.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/ssStreams.h"
#include "tests/support/FailureOf.h"
#include "tools/database/uDBStreamCopy.h"

namespace {

namespace fs = std::filesystem;

// i * 7 wraps modulo 256, and i / 251 shifts that cycle every 251 bytes, so the sequence does not
// simply repeat every 256 bytes. For example, byte 251 is (1757 + 1) mod 256 = 222.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A file that cannot be opened yields an empty range and so an empty vector, which compares
// unequal to any non-empty pattern.
std::vector<std::uint8_t> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A memory stream that breaks after a number of bytes.
class TBreakingStream : public TMemoryStream {
 public:
  TBreakingStream(std::vector<std::uint8_t> data, std::size_t breakAt)
      : TMemoryStream(std::move(data)), FBreakAt(breakAt) {}
  // Throws as soon as a read would end past FBreakAt; a read ending exactly at FBreakAt still
  // succeeds. With FBreakAt at two chunks, the first two chunk reads pass and the third throws.
  std::size_t Read(void* buffer, std::size_t count) override {
    if (static_cast<std::size_t>(Position()) + count > FBreakAt)
      throw std::runtime_error("connection lost");
    return TMemoryStream::Read(buffer, count);
  }

 private:
  std::size_t FBreakAt;
};

class DBStreamCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    FFolder = fs::temp_directory_path() / ("dbcopy-" + std::to_string(::getpid()));
    fs::create_directories(FFolder);
  }
  void TearDown() override { fs::remove_all(FFolder); }
  fs::path FFolder;
};

TEST_F(DBStreamCopy, CopiesEveryByteInChunksWhateverTheSize) {
  // The sizes are empty, less than a chunk, exactly one chunk, a whole multiple of chunks, and one
  // byte past a multiple.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{100}, std::size_t{kDBCopyChunk}, std::size_t{kDBCopyChunk * 3},
        std::size_t{kDBCopyChunk * 2 + 1}}) {
    TMemoryStream source(Pattern(size));
    int steps = 0;
    const fs::path target = FFolder / "Kestrel_2026-12-14.bkf";
    // steps counts calls of the progress callback: size / kDBCopyChunk + 1. For kDBCopyChunk * 2 +
    // 1 that is 3 (two full chunks and one byte); for size 0 it is 1.
    EXPECT_EQ(CopyStreamToFile(*MakeStreamAdapter(source), target.string(), [&] { ++steps; }),
              static_cast<std::int64_t>(size));
    EXPECT_EQ(FileBytes(target), Pattern(size)) << size;
    // A size of whole chunks ends with one empty read.
    EXPECT_EQ(steps, static_cast<int>(size / kDBCopyChunk) + 1) << size;
  }
}

TEST_F(DBStreamCopy, AFailedCopyLeavesTheOlderFileAndNoTemporaryOne) {
  const fs::path target = FFolder / "old.bkf";
  const std::string older = "the older backup";
  std::ofstream(target, std::ios::binary) << older;
  // The source holds four chunks but fails on the read after the second, so the copy fails partway
  // through.
  TBreakingStream source(Pattern(kDBCopyChunk * 4), kDBCopyChunk * 2);
  EXPECT_NE(FailureOf([&] { CopyStreamToFile(*MakeStreamAdapter(source), target.string()); }),
            "(no failure)");
  EXPECT_EQ(FileBytes(target), std::vector<std::uint8_t>(older.begin(), older.end()));
  // old.bkf is the only entry left in the folder, so the failed copy left no partial file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()), 1);

  const fs::path fresh = FFolder / "new.bkf";
  // This source fails after one chunk, with no file at the target yet; the failure must not create
  // one.
  TBreakingStream again(Pattern(kDBCopyChunk * 4), kDBCopyChunk);
  EXPECT_NE(FailureOf([&] { CopyStreamToFile(*MakeStreamAdapter(again), fresh.string()); }),
            "(no failure)");
  EXPECT_FALSE(fs::exists(fresh));
}

}  // namespace
