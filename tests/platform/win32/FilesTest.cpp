/*
 * Exercises the Win32 file emulation of the platform layer inside a temporary folder. It covers
 * CreateFileA dispositions, sharing and errors; 64-bit seeks and sizes; device paths sent to an
 * installed opener; FindFirstFileA masks and attributes; and the copy, move and delete rules. It
 * also covers atomic whole-file writes, temporary names, and the block copier CopyFileData with
 * holes, shrinking sources and non-blocking sources. Each test gets its own TempFolder from the
 * Files fixture and checks GetLastError right after the call it concerns. A final test checks that
 * the named-file readers refuse anything that is not a regular file and name its kind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "tests/support/FileText.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ReadOnlyFileSystem.h"

namespace {

// Reads the size through GetFileSizeEx. If the call fails, the test is marked failed without
// stopping and 0 comes back from the zero-initialised value.
LONGLONG SizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  return size.QuadPart;
}

// Fixture that gives each test a folder of its own. The tests join names onto it with operator/,
// which yields a std::string path.
class Files : public ::testing::Test {
 protected:
  TempFolder FFolder;
};

TEST_F(Files, CreationDispositionsOpenCreateAndTruncateExactly) {
  // The size column doubles as a failure flag. A negative size means the call must return
  // INVALID_HANDLE_VALUE and leave any existing file with its three bytes, or leave no file at
  // all.
  const struct {
    DWORD disposition;
    bool exists;
    DWORD error;    // last error after the call
    LONGLONG size;  // -1: the call fails
  } cases[] = {
      {CREATE_NEW, false, ERROR_SUCCESS, 0},
      {CREATE_NEW, true, ERROR_FILE_EXISTS, -1},
      {CREATE_ALWAYS, false, ERROR_SUCCESS, 0},
      {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
      {OPEN_EXISTING, true, ERROR_SUCCESS, 3},
      {OPEN_ALWAYS, false, ERROR_SUCCESS, 0},
      {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 3},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
      {TRUNCATE_EXISTING, true, ERROR_SUCCESS, 0},
  };
  const std::string path = FFolder / "file.bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    // Each case starts from a known state: the file is removed, then written with three bytes only
    // when the case wants it to exist. That is how CREATE_ALWAYS and TRUNCATE_EXISTING show a cut
    // from 3 bytes to 0.
    std::remove(path.c_str());
    if (c.exists) WriteFileText(path, "abc");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // The last error is checked even on success, because CREATE_ALWAYS and OPEN_ALWAYS report
    // ERROR_ALREADY_EXISTS while still returning a handle.
    EXPECT_EQ(GetLastError(), c.error);
    if (c.size < 0) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      // A failing call must not create the file, so a case that starts without one must still read
      // as empty text.
      EXPECT_EQ(FileText(path), c.exists ? "abc" : "");
      continue;
    }
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SizeOf(file), c.size);
    CloseHandle(file);
  }
}

// A missing folder along the path gives ERROR_PATH_NOT_FOUND rather than file-not-found. Opening a
// folder as a file gives ERROR_ACCESS_DENIED. A handle opened with no sharing makes a second
// writer fail with a sharing violation, and that writer does not truncate.
TEST_F(Files, OpenErrorsTellMissingFoldersAndRefuseExclusiveSharing) {
  std::string inMissing = FFolder / "missing/file.bin";
  EXPECT_EQ(CreateFileA(inMissing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateFileA(FFolder.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  std::string path = FFolder / "held.bin";
  WriteFileText(path, "keep");
  HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
      INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(FileText(path), "keep");
  CloseHandle(exclusive);
}

// 5 << 30 is 5 GiB, past the 32-bit range. GetFileSize must split 5 GiB + 3 into a low part of 1
// GiB + 3 and a high part of 1, since 5 GiB = 4 GiB + 1 GiB.
TEST_F(Files, ReadWriteSeekAndTruncateBeyond4GiB) {
  std::string path = FFolder / "sparse.bin";
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER far{};
  far.QuadPart = 5LL << 30;
  LARGE_INTEGER position{};
  ASSERT_TRUE(SetFilePointerEx(file, far, &position, FILE_BEGIN));
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "xyz", 3, &done, nullptr));
  EXPECT_EQ(SizeOf(file), (5LL << 30) + 3);
  DWORD high = 0;
  EXPECT_EQ(GetFileSize(file, &high), (1u << 30) + 3);
  EXPECT_EQ(high, 1u);

  // Seeking -2 from the end lands on 'y'. The read returns "yz", and the next read returns 0 bytes
  // at end of file rather than failing.
  LARGE_INTEGER back{};
  back.QuadPart = -2;
  ASSERT_TRUE(SetFilePointerEx(file, back, &position, FILE_END));
  char buffer[8] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "yz");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u);

  // A seek to -1 from the start must fail. LARGE_INTEGER{{1, 0}} sets the low part to 1 and the
  // high part to 0, which is offset 1, where SetEndOfFile then cuts the file.
  back.QuadPart = -1;
  EXPECT_FALSE(SetFilePointerEx(file, back, nullptr, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  ASSERT_TRUE(SetFilePointerEx(file, LARGE_INTEGER{{1, 0}}, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(SizeOf(file), 1);
  // A plain file rejects this control code with ERROR_INVALID_FUNCTION, while FakeDevice below
  // answers the same code.
  EXPECT_FALSE(DeviceIoControl(file, 0x2D1400, nullptr, 0, nullptr, 0, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(file);
  // After CloseHandle the value no longer names an object, so a read through it fails with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A device the storage layer would hand out: answers reads and one control code.
struct FakeDevice : KernelObject {
  // Fills the whole buffer with 0xA5 and reports every byte as read, so a read of any size
  // succeeds.
  bool Read(void* buffer, DWORD size, DWORD* transferred) override {
    std::memset(buffer, 0xA5, size);
    *transferred = size;
    return true;
  }
  // Answers only the one code and only when there is room for four bytes. Any other code, or a
  // smaller output buffer, fails through FailWith with ERROR_INVALID_PARAMETER.
  bool IoControl(DWORD code, const void*, DWORD, void* out, DWORD outSize,
                 DWORD* returned) override {
    if (code != 0x2D1400 || outSize < 4) return FailWith(ERROR_INVALID_PARAMETER);
    std::memcpy(out, "INFO", 4);
    *returned = 4;
    return true;
  }
};

// The path the last call to OpenFakeDevice received, kept so the test can compare it with the
// narrow form of the name it opened.
std::string openedDevice;

// Opener for device-namespace paths. It ignores access, share and disposition, and returns a
// handle that InsertHandle makes for a new FakeDevice.
HANDLE OpenFakeDevice(const std::string& path, DWORD, DWORD, DWORD) {
  openedDevice = path;
  return InsertHandle(std::make_shared<FakeDevice>());
}

// With no opener installed, a device path fails as not found. With one installed, CreateFileW
// passes the name to it in narrow form. The opener is removed right after the open, and the handle
// already made still answers reads and the control code.
TEST_F(Files, DevicePathsGoToTheInstalledOpener) {
  const char* drive = "\\\\.\\PhysicalDrive0";
  SetDeviceNamespaceOpener(nullptr);
  EXPECT_EQ(CreateFileA(drive, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  SetDeviceNamespaceOpener(OpenFakeDevice);
  HANDLE device = CreateFileW(u"\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  SetDeviceNamespaceOpener(nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(openedDevice, drive);
  unsigned char sector[4] = {};
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(device, sector, 4, &done, nullptr));
  EXPECT_EQ(sector[3], 0xA5);
  char reply[4];
  ASSERT_TRUE(DeviceIoControl(device, 0x2D1400, nullptr, 0, reply, 4, &done, nullptr));
  EXPECT_EQ(std::string(reply, done), "INFO");
  CloseHandle(device);
}

// Five files of 5 bytes and one folder. Matching ignores case, so B.TXT fits *.txt and SUB finds
// sub. Names come back in case-insensitive order, with "." and ".." included for *.*.
TEST_F(Files, FindListsFittingNamesWithAttributes) {
  for (const char* name : {"a.txt", "B.TXT", "c.log", "a.txt.bak", ".hidden"}) {
    WriteFileText(FFolder / name, "12345");
  }
  ASSERT_TRUE(CreateDirectoryA((FFolder / "sub").c_str(), nullptr));

  // Collects every name a mask yields. The loop ends only when FindNextFileA fails, and that
  // failure must be ERROR_NO_MORE_FILES. A mask with no match gives an empty list.
  auto find = [&](const std::string& mask) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA((FFolder / mask).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.emplace_back(data.cFileName);
    while (FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(find("*.txt"), (Names{"a.txt", "B.TXT"}));
  EXPECT_EQ(find("?.log"), (Names{"c.log"}));
  EXPECT_EQ(find("a*"), (Names{"a.txt", "a.txt.bak"}));
  EXPECT_EQ(find("*.*"),
            (Names{".", "..", ".hidden", "a.txt", "a.txt.bak", "B.TXT", "c.log", "sub"}));
  EXPECT_EQ(find("SUB"), (Names{"sub"}));

  WIN32_FIND_DATAA data{};
  // No match in an existing folder is ERROR_FILE_NOT_FOUND, while a missing folder inside the mask
  // is ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(FindFirstFileA((FFolder / "*.doc").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA((FFolder / "none/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  HANDLE search = FindFirstFileA((FFolder / "s*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The folder reports the directory attribute. The dot-file reports ARCHIVE and HIDDEN, its
  // 5-byte size and a nonzero write time.
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(search);
  search = FindFirstFileA((FFolder / ".h*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_TRUE(FindClose(search));
  // Closing the same search handle a second time fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A copy with failIfExists set to TRUE and a move with no flags both refuse an existing target and
// leave it as it was, though they report different codes. Only a copy with FALSE or a move with
// MOVEFILE_REPLACE_EXISTING overwrites.
TEST_F(Files, CopyMoveAndDeleteKeepTargetsUnlessAllowed) {
  std::string source = FFolder / "source.txt", target = FFolder / "target.txt";
  WriteFileText(source, "new");
  WriteFileText(target, "old");

  EXPECT_FALSE(CopyFileA(source.c_str(), target.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(FileText(target), "old");
  EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(FileText(target), "old");

  ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE));
  EXPECT_EQ(FileText(target), "new");
  std::string moved = FFolder / "moved.txt";
  ASSERT_TRUE(MoveFileExA(source.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFileAttributesA(source.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The move took the source away, so copying it again fails because the source is missing.
  EXPECT_FALSE(CopyFileA(source.c_str(), target.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // Read-only files stay until the attribute is cleared.
  ASSERT_TRUE(SetFileAttributesA(moved.c_str(), FILE_ATTRIBUTE_READONLY));
  // Setting READONLY alone still reads back with ARCHIVE, the attribute these regular files
  // report.
  EXPECT_EQ(GetFileAttributesA(moved.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFileA(moved.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SetFileAttributesA(moved.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(moved.c_str()));

  std::string folder = FFolder / "folder";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA((FFolder / "no/such").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  WriteFileText(folder + "/inside", "x");
  EXPECT_FALSE(RemoveDirectoryA(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // DeleteFileA refuses a folder with ERROR_ACCESS_DENIED, and RemoveDirectoryA refuses one that
  // still has entries; both succeed once the inner file is gone.
  EXPECT_FALSE(DeleteFileA(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileA((folder + "/inside").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}

// WriteFileAtomically replaces the whole file and keeps its permission bits, 0640 here. When a
// folder blocks the rename, it throws an EOSError whose message names the path.
TEST_F(Files, WholeFileWritesReplaceKeepingTheModeOrLeaveTheOldFile) {
  const std::string path = FFolder / "settings.ini";
  WriteFileText(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::string big(300000, 'x');  // more than one write call may take
  WriteFileAtomically(path, big);
  EXPECT_EQ(FileText(path), big);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A folder in the way of the rename: the error names the file, nothing is left behind.
  const std::string blocked = FFolder / "blocked";
  ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr));
  WriteFileText(blocked + "/inside", "kept");
  try {
    WriteFileAtomically(blocked, "new");
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_NE(e.Message().find(blocked), std::string::npos) << e.Message();
  }
  EXPECT_EQ(FileText(blocked + "/inside"), "kept");
  // Only the two names the test made may remain. A temporary file left beside them by the failed
  // write would show up here.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"blocked", "settings.ini"}));
}

// A file whose name is as long as a folder entry may be is written as any other: the temporary
// file beside it takes a shorter name.
TEST_F(Files, WholeFileWritesTakeTheLongestNames) {
  // NAME_MAX characters is the longest entry name, so a temporary name made longer than it could
  // not exist. Writing twice covers both creating and replacing, and a single entry afterwards
  // shows the temporary file is gone.
  const std::string path = FFolder / std::string(NAME_MAX, 'n');
  WriteFileAtomically(path, "first");
  WriteFileAtomically(path, "second");
  EXPECT_EQ(FileText(path), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 1);
}

// A save onto a read-only file system says so: "Access is denied" would send the user looking
// at the file's permissions, which no change can mend.
TEST_F(Files, WritesOntoAReadOnlyFileSystemSaySo) {
  // Mounting needs root, so other users skip the test. The write must fail with
  // ERROR_WRITE_PROTECT and a message that says the file system is read-only. The test requires an
  // empty result from RunOnReadOnlyFileSystem.
  if (!IsRoot()) GTEST_SKIP() << "mounting a read-only file system needs root";
  const std::string file = FFolder / "Defects.txt";
  const std::string refused = RunOnReadOnlyFileSystem(FFolder.Path(), [&] {
    try {
      WriteFileAtomically(file, "LBA 4660\r\n");
      ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.Message(), "Cannot write file \"" + file + "\": The file system is read-only.");
      EXPECT_EQ(e.ErrorCode(), ERROR_WRITE_PROTECT);
    }
    // A plain CreateFileA for writing fails the same way, with ERROR_WRITE_PROTECT.
    EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
  });
  EXPECT_EQ(refused, "");
}

// With unique set to 0, GetTempFileNameA makes a new file and returns its number. The name keeps
// the first three prefix characters and writes the number in at least four upper-case hex digits,
// so 0x1A gives MPH001A.TMP. The file gets mode 0600, and a missing folder fails with
// ERROR_DIRECTORY.
TEST_F(Files, TemporaryNamesAreNewPrivateFiles) {
  char first[MAX_PATH], second[MAX_PATH];
  UINT number = GetTempFileNameA(FFolder.Path().c_str(), "MPHT", 0, first);
  ASSERT_NE(number, 0u);
  ASSERT_NE(GetTempFileNameA(FFolder.Path().c_str(), "MPHT", 0, second), 0u);
  EXPECT_STRNE(first, second);
  char expected[16];
  std::snprintf(expected, sizeof expected, "/MPH%.4X.TMP", number);
  EXPECT_EQ(std::string(first), FFolder.Path() + expected);
  struct stat info {};
  ASSERT_EQ(stat(first, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(GetTempFileNameA((FFolder / "missing").c_str(), "x", 0, first), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);

  char small[2];
  // A buffer that is too small returns the size needed, counting the NUL. Given that size, the
  // call returns the length without the NUL, so the last character, at needed - 2, is the closing
  // '/'.
  DWORD needed = GetTempPathA(sizeof small, small);
  ASSERT_GT(needed, 2u);
  std::string path(needed, '\0');
  EXPECT_EQ(GetTempPathA(needed, path.data()), needed - 1);
  EXPECT_EQ(path[needed - 2], '/');
}

// Bytes that are never zero, unlike a hole.
std::string PatternText(std::size_t size) {
  // Each byte is 1 + i % 251, so values run from 1 to 251 and repeat: byte 0 is 1, byte 250 is
  // 251, byte 251 is 1 again.
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(1 + i % 251);
  return text;
}

// A copy holds what its source held: one that shrinks while it is copied (after the first block
// here) ends the copy where it ends, holes to that end included, and a hole up to the end of a
// source that keeps its size stays in the copy.
TEST_F(Files, CopyOfAShrinkingFileHoldsWhatTheFileHeld) {
  // kBlock is 64 KiB. In "shrinks into a hole", data lies at [0, 64K) and [192K, 256K), and the
  // source is cut to 128K after the first block, so the copy must hold 64K of data followed by 64K
  // of hole.
  constexpr std::int64_t kBlock = 64 * 1024;
  const struct {
    const char* Name;
    std::vector<std::pair<std::int64_t, std::int64_t>> Data;  // pieces of data; the rest holes
    std::int64_t Size, ShrinksTo;                             // -1: it keeps its size
  } cases[] = {
      {"shrinks inside its data", {{0, 3 * kBlock}}, 3 * kBlock, kBlock * 3 / 2},
      {"shrinks into a hole", {{0, kBlock}, {3 * kBlock, 4 * kBlock}}, 4 * kBlock, 2 * kBlock},
      {"shrinks to the end of its data",
       {{0, kBlock}, {3 * kBlock, 4 * kBlock}},
       4 * kBlock,
       kBlock},
      {"keeps a hole up to its end", {{0, kBlock}}, 3 * kBlock, -1},
  };
  const std::string source = FFolder / "source.bin", dest = FFolder / "dest.bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // The source is written piece by piece at each offset, and ftruncate then fixes its size.
      // The gaps between pieces, and any gap up to the end, stay holes.
      const TFileDescriptor file(::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      for (const auto& [begin, end] : c.Data) {
        const std::string bytes = PatternText(static_cast<std::size_t>(end - begin));
        ASSERT_EQ(WriteFully(file.Get(), bytes.data(), bytes.size(), begin).error, 0);
      }
      ASSERT_EQ(::ftruncate(file.Get(), c.Size), 0);
    }
    const TFileDescriptor from(::open(source.c_str(), O_RDONLY));
    const TFileDescriptor to(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    std::vector<std::int64_t> steps;
    // The callback receives the bytes done so far. It cuts the source only on its first call and
    // returns true each time, so the copy goes on.
    const FdCopy copy = CopyFileData(from.Get(), to.Get(), c.Size, kBlock, [&](std::int64_t done) {
      if (steps.empty() && c.ShrinksTo >= 0) {
        EXPECT_EQ(::truncate(source.c_str(), c.ShrinksTo), 0);
      }
      steps.push_back(done);
      return true;
    });
    // held is what the source holds when the copy ends: the size it was cut to, or its full size
    // when it keeps it, e.g. 3 * 64 KiB for the case whose hole runs to its end.
    const std::int64_t held = c.ShrinksTo >= 0 ? c.ShrinksTo : c.Size;
    EXPECT_EQ(copy.error, 0);
    EXPECT_EQ(copy.done, held);
    EXPECT_EQ(steps.back(), held);
    EXPECT_EQ(std::filesystem::file_size(dest), static_cast<std::uintmax_t>(held));
    EXPECT_TRUE(FileText(dest) == FileText(source));  // the bytes, holes as zeros
  }
}

// A source read without waiting gives what it has, then EAGAIN: the bytes of the last read,
// short of a block, are in the copy when it ends with that failure.
TEST_F(Files, CopyOfAnUnsizedSourceKeepsWhatItGaveBeforeItHadToWait) {
  // The pipe is non-blocking and its writer stays open, so once the given bytes are read a read
  // fails with EAGAIN instead of reaching end of file. A size of -1 passes no length to
  // CopyFileData. lastBlock is the size of the final read: 4096 + 904 bytes given leaves 904.
  constexpr std::size_t kBlock = 4096;
  const std::string dest = FFolder / "dest.bin";
  for (const std::size_t given : {std::size_t{100}, kBlock + 904}) {
    SCOPED_TRACE(given);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    const TFileDescriptor reader(ends[0]), writer(ends[1]);
    const std::string bytes = PatternText(given);
    ASSERT_EQ(WriteFully(writer.Get(), bytes.data(), bytes.size()).error, 0);
    const TFileDescriptor to(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    const FdCopy copy = CopyFileData(reader.Get(), to.Get(), -1, kBlock, nullptr);
    EXPECT_EQ(copy.error, EAGAIN);
    EXPECT_EQ(copy.done, static_cast<std::int64_t>(given));
    EXPECT_EQ(copy.lastBlock, given % kBlock);
    EXPECT_EQ(FileText(dest), bytes);
  }
}

// A missing last component gives ERROR_FILE_NOT_FOUND. A missing folder before it gives
// ERROR_PATH_NOT_FOUND.
TEST_F(Files, CurrentDirectoryErrorsTellFileFromFolder) {
  EXPECT_FALSE(SetCurrentDirectoryA((FFolder / "missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryA((FFolder / "missing/deeper").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace

namespace {

// OpenRegularFile and ReadRegularFile must both fail on a missing name, a folder, a character
// device and each FIFO that SpecialFiles offers, naming the kind in the message. A limit of 9
// refuses the ten-byte file with a message that names the limit.
TEST_F(Files, NamedFileReadersRefuseWhatIsNotARegularFilePromptly) {
  const std::string regular = FFolder / "regular.txt";
  WriteFileText(regular, "0123456789");
  EXPECT_EQ(ReadRegularFile(regular), "0123456789");

  std::vector<std::pair<std::string, std::string>> cases = {
      {FFolder / "missing.txt", "Cannot open file"},
      {FFolder.Path(), "It is a folder, not a regular file"},
      {"/dev/zero", "It is a character device, not a regular file"},
  };
  for (const std::string& special : SpecialFiles(FFolder.Path()))
    if (special.ends_with(".fifo")) cases.emplace_back(special, "It is a FIFO, not a regular file");
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    EXPECT_NE(FailureWithin(name, [&] { OpenRegularFile(name); }).find(message), std::string::npos);
    EXPECT_NE(FailureWithin(name, [&] { ReadRegularFile(name); }).find(message), std::string::npos);
  }
  EXPECT_NE(FailureOf([&] { ReadRegularFile(regular, 9); }).find("more than the 9 a reader takes"),
            std::string::npos);
}

}  // namespace
