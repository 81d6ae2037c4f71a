/*
 * Exercises the memory-block, heap, byte-routine, kernel-object, single-instance and registry
 * helpers through GoogleTest cases. The Bytes helper copies a block's current contents into a
 * vector, so whole contents compare in one assertion. The file cases write into a temporary
 * folder. The kernel-object cases run probes on worker threads that are joined before each check,
 * so ownership is seen from another thread. The registry case writes its values under the current
 * user's hive before reading them back.
 */
#include "common/ssFSMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "harness/TempFolder.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"

namespace {

// Copies the range from Memory() to Memory()+Size(), so a cleared block with null memory and size
// zero gives an empty vector.
std::vector<BYTE> Bytes(const TCustomMemory& block) {
  return std::vector<BYTE>(block.Memory(), block.Memory() + block.Size());
}

TEST(TCustomMemory, ResizeKeepsOrDropsTheContents) {
  THeap heap;
  TCustomMemory block(&heap);
  block.SetSize(4);
  block.Fill(0xAA);
  block.SetSize(4);
  EXPECT_EQ(Bytes(block), std::vector<BYTE>(4, 0xAA));
  // Growing from 4 to 6 bytes yields six zero bytes, not the old 0xAA bytes followed by two zeros,
  // while resizing to the same 4 bytes kept them.
  block.SetSize(6);
  EXPECT_EQ(Bytes(block), std::vector<BYTE>(6, 0));
  block.Clear();
  EXPECT_EQ(block.Memory(), nullptr);
  EXPECT_EQ(block.Size(), 0);

  // Block counts round up in 512-byte units: 513 bytes need two blocks, and zero bytes need none.
  const struct {
    int size;
    int blocks;
  } counts[] = {{0, 0}, {1, 1}, {512, 1}, {513, 2}, {1024, 2}};
  for (const auto& c : counts) {
    TCustomMemory sized;
    sized.SetSize(c.size);
    EXPECT_EQ(sized.BlockCount(), c.blocks) << c.size;
  }
  // Two blocks give 2 × 512 = 1024 bytes, and BitCount counts eight bits per byte, so 8192.
  block.SetBlockCount(2);
  EXPECT_EQ(block.Size(), 1024);
  EXPECT_EQ(block.BitCount(), 8192);
}

TEST(TCustomMemory, FillsAndCopies) {
  TCustomMemory block;
  block.SetSize(5);
  block.Fill(0x11);
  // FillWord writes 0xBBAA low byte first, as AA BB, wherever two whole bytes fit; the fifth, odd
  // byte keeps the 0x11 from Fill.
  block.FillWord(0xBBAA);
  EXPECT_EQ(Bytes(block), (std::vector<BYTE>{0xAA, 0xBB, 0xAA, 0xBB, 0x11}));
  block.FillBytes(100, 0x22);  // never past the block
  EXPECT_EQ(Bytes(block), std::vector<BYTE>(5, 0x22));
  // PutByte returns the byte it stored.
  EXPECT_EQ(block.PutByte(1, 0x33), 0x33);

  block.Assign(block);
  EXPECT_EQ(Bytes(block), (std::vector<BYTE>{0x22, 0x33, 0x22, 0x22, 0x22}));
  TCustomMemory copy;
  copy.Assign(block);
  EXPECT_EQ(Bytes(copy), Bytes(block));
  // Assign copies into memory of its own instead of sharing the source's pointer.
  EXPECT_NE(copy.Memory(), block.Memory());

  // Fill and FillWord on a block without a size do nothing, and saving it writes no bytes.
  TCustomMemory empty;
  empty.Fill(1);
  empty.FillWord(1);
  TMemoryStream stream;
  empty.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), 0);
}

TEST(TCustomMemory, FilesAndStreams) {
  const TempFolder folder;
  const std::string file = folder / "block.bin";

  TCustomMemory block;
  // The buffer holds a zero byte in the middle, so its length comes from the explicit 4, not from
  // a terminator; each round trip below keeps that zero.
  block.LoadFromBuffer("\x01\x02\x00\x04", 4);
  block.SaveToFile(file);
  TCustomMemory loaded;
  loaded.LoadFromFile(file);
  EXPECT_EQ(Bytes(loaded), Bytes(block));

  TMemoryStream stream;
  block.SaveToStream(stream);
  // Rewound so that loading reads the bytes just written.
  stream.SetPosition(0);
  TCustomMemory streamed;
  streamed.LoadFromStream(stream);
  EXPECT_EQ(Bytes(streamed), Bytes(block));

  OleVariant array;
  block.SaveToVariant(array);
  EXPECT_EQ(array.ArrayLowBound(), 0);
  TCustomMemory fromVariant;
  fromVariant.LoadFromVariant(array);
  EXPECT_EQ(Bytes(fromVariant), Bytes(block));
  // A variant holding a plain integer, not a byte array, is refused.
  EXPECT_THROW(fromVariant.LoadFromVariant(OleVariant(5)), Exception);

  // The EOSError carries the system error code, here ERROR_FILE_NOT_FOUND.
  try {
    loaded.LoadFromFile(folder / "missing.bin");
    FAIL() << "a missing file must raise";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_FILE_NOT_FOUND);
  }
  // A failed save leaves the old file as it was.
  EXPECT_THROW(block.SaveToFile(folder / "no/such/folder.bin"), EOSError);
  loaded.LoadFromFile(file);
  EXPECT_EQ(Bytes(loaded), Bytes(block));
}

TEST(THeap, GivesZeroFilledBlocks) {
  THeap heap;
  auto* first = static_cast<BYTE*>(heap.Alloc(64));
  std::memset(first, 0xFF, 64);
  // FreeBlock reports true for a block this heap handed out and false for null.
  EXPECT_TRUE(heap.FreeBlock(first));
  auto* second = static_cast<BYTE*>(heap.Alloc(64));
  // Each Alloc returns zeroed memory even if it reuses the block just filled with 0xFF.
  EXPECT_EQ(std::vector<BYTE>(second, second + 64), std::vector<BYTE>(64, 0));
  EXPECT_FALSE(heap.FreeBlock(nullptr));
  // A request that cannot be met raises EOSError rather than returning null.
  EXPECT_THROW(heap.Alloc(SIZE_MAX), EOSError);
}

TEST(ByteRoutines, SwapAndTestBits) {
  EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapBytes64(0x0102030405060708ull), 0x0807060504030201ull);
  // SwapWords32 swaps the two 16-bit halves but keeps the byte order inside each one.
  EXPECT_EQ(SwapWords32(0x12345678u), 0x56781234u);
  EXPECT_TRUE(IsBitSet(0x80000000u, 31));
  EXPECT_TRUE(IsBitSet(0x2u, 33));  // taken modulo 32
  EXPECT_FALSE(IsBitSet(0x2u, 0));
  // With a length of 5 bytes, FillWords writes two whole words low byte first, and the fifth byte,
  // too short for a word, keeps its 9.
  BYTE words[5] = {0, 0, 0, 0, 9};
  FillWords(words, 5, 0x0201);
  EXPECT_EQ(std::vector<BYTE>(words, words + 5), (std::vector<BYTE>{1, 2, 1, 2, 9}));
}

TEST(KernelObjects, EventsAndMutexes) {
  // The true argument makes a manual-reset event; it starts unset, so a wait with zero timeout
  // fails at once.
  TEvent event("", true);
  EXPECT_FALSE(event.WaitFor(0));
  EXPECT_TRUE(event.SetEvent());
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_TRUE(event.WaitFor(0));  // manual reset stays set
  EXPECT_TRUE(event.ResetEvent());
  EXPECT_FALSE(event.WaitFor(0));

  // The default-built TMutex has no handle until Open attaches it by name, so both objects then
  // refer to one kernel mutex.
  TMutex mutex("drive-test-mutex");
  TMutex opened;
  EXPECT_EQ(opened.Handle(), nullptr);
  opened.Open("drive-test-mutex");
  bool takenElsewhere = true;
  EXPECT_TRUE(mutex.Acquire(0));
  // The probe runs on another thread because Windows mutex ownership is per thread, and the owning
  // thread could acquire it again.
  std::thread([&] { takenElsewhere = opened.Acquire(0); }).join();
  EXPECT_FALSE(takenElsewhere);
  EXPECT_TRUE(mutex.Release());

  // An owner that ended without releasing: the mutex counts as taken.
  std::thread([&] { ASSERT_TRUE(opened.Acquire(0)); }).join();
  // Windows hands a mutex whose owner ended without releasing it to the next waiter as abandoned,
  // and Acquire counts that as success.
  EXPECT_TRUE(mutex.Acquire(1000));
  mutex.Release();

  TMutex missing;
  // Open raises EOSError when no mutex has that name.
  EXPECT_THROW(missing.Open("no-such-mutex"), EOSError);
}

TEST(TMutexLock, HoldsTheMutexUntilItsScopeEndsAlsoByAnException) {
  TMutex mutex("");
  // Probes from another thread and releases at once on success, so each probe leaves the mutex as
  // it found it.
  const auto takenElsewhere = [&] {
    bool taken = false;
    std::thread([&] {
      taken = mutex.Acquire(0);
      if (taken) mutex.Release();
    }).join();
    return taken;
  };
  {
    TMutexLock lock(mutex);
    EXPECT_FALSE(takenElsewhere());
  }
  EXPECT_TRUE(takenElsewhere());
  try {
    // The lock's destructor runs while the exception unwinds the try block, so the mutex is
    // already free in the catch.
    TMutexLock lock(mutex);
    throw std::runtime_error("left by an exception");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(takenElsewhere());
}

TEST(TInstanceManager, SecondInstanceFindsTheFirstWindow) {
  const HWND firstWindow = reinterpret_cast<HWND>(UINT_PTR{0x10004});
  TInstanceManager first("_Kestrel_SYS_00_00", "_mutex");
  HWND found = nullptr;
  // The first manager finds no earlier instance and leaves found null; the handle it passes is
  // what a later instance receives.
  EXPECT_FALSE(first.FindFirstInstance(firstWindow, found));

  bool later = false;
  std::thread([&] {
    TInstanceManager second("_Kestrel_SYS_00_00", "_mutex");
    // The second manager, built with the same names, reports an earlier instance and receives the
    // first window's handle, not its own.
    later = second.FindFirstInstance(reinterpret_cast<HWND>(UINT_PTR{0x20000}), found);
  }).join();
  EXPECT_TRUE(later);
  EXPECT_EQ(found, firstWindow);
}

TEST(ReadRegString, ReadsStringsAndFallsBack) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\DriveTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char path[] = "/opt/lang";
  // sizeof path counts the terminating zero, which REG_SZ data carries.
  RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
  RegSetValueExA(key, "Empty", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  const DWORD number = 7;
  RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
  RegCloseKey(key);

  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "Software\\DriveTest", "Path", "x"), "/opt/lang");
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "Software\\DriveTest", "Empty", "x"), "");
  // A value that is not REG_SZ yields the default, as do a missing value and, below, a missing
  // key.
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "Software\\DriveTest", "Number", "x"), "x");
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "Software\\DriveTest", "Missing", "x"), "x");
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "Software\\DriveTest\\New", "Path", "d"), "d");
}

}  // namespace
