// Memory and kernel-object owners of the shared library: a private heap, the byte block that
// carries sector, IDENTIFY and INQUIRY data, and the small byte and bit routines.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>

#include "common/ssInstanceChannel.h"
#include "common/ssStreams.h"
#include "platform/com/Variant.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Types.h"

// Owns one kernel handle and closes it when freed.
class THandledObject {
 public:
  THandledObject() = default;
  THandledObject(const THandledObject&) = delete;
  THandledObject& operator=(const THandledObject&) = delete;
  virtual ~THandledObject() { CloseObjectHandle(); }

  HANDLE Handle() const noexcept { return FHandle; }

 protected:
  // Takes the handle of a create or open call; a null handle raises the last Win32 error.
  void SetHandle(HANDLE handle);
  void CloseObjectHandle();

 private:
  HANDLE FHandle = nullptr;
};

// An event, named when the name is not empty; initially not signalled.
class TEvent : public THandledObject {
 public:
  TEvent(const std::string& name, bool manualReset);
  bool SetEvent();
  bool ResetEvent();
  // True only when the event was signalled in time; a time-out or a failure gives false.
  bool WaitFor(DWORD milliseconds);
};

// A mutex, named when the name is not empty; not initially owned.
class TMutex : public THandledObject {
 public:
  explicit TMutex(const std::string& name);
  // An empty mutex holds no handle until Open.
  TMutex() = default;
  void Open(const std::string& name);
  // True when taken, also from an owner that ended without releasing it; false on a time-out;
  // a failed wait raises the Win32 error.
  bool Acquire(DWORD timeout);
  bool Release();
};

// Holds a TMutex from its construction to the end of its scope, however the scope is left.
class TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) : FMutex(mutex) { FMutex.Acquire(INFINITE); }
  ~TMutexLock() { FMutex.Release(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TMutex& FMutex;
};

// A named block of memory on the paging file, mapped for writing.
class TSharedMem {
 public:
  TSharedMem(const std::string& name, DWORD size);
  TSharedMem(const TSharedMem&) = delete;
  TSharedMem& operator=(const TSharedMem&) = delete;
  ~TSharedMem();

  const std::string& Name() const noexcept { return FName; }
  DWORD Size() const noexcept { return FSize; }
  void* Buffer() const noexcept { return FBuffer; }

 private:
  std::string FName;
  DWORD FSize;
  void* FBuffer = nullptr;
  HANDLE FMapping = nullptr;
};

// One instance per name: the first process takes a named mutex and publishes its window in
// four bytes of named shared memory; later ones find that window there. A window handle names a
// window of its own process only, so the first instance also listens on a channel named after
// the guard (ssInstanceChannel), through which a later one brings it to the front.
class TInstanceManager {
 public:
  TInstanceManager(const std::string& name, const std::string& mutexSuffix);
  ~TInstanceManager();

  // False for the first instance, which publishes ownWindow, keeps the mutex while this object
  // lives and, when the process runs an application, opens the channel; true for a later one,
  // with the first instance's window.
  bool FindFirstInstance(HWND ownWindow, HWND& firstWindow);
  // Brings the first instance's window to the front; false when it does not answer.
  bool ActivateInstance(HWND window);

 private:
  std::string FName;
  // The mapping first, so the mutex goes before it.
  TSharedMem FMemory;
  TMutex FMutex;
  std::unique_ptr<TInstanceChannel> FChannel;
};

// A private heap; what it hands out is zero-filled and goes back to it with FreeBlock.
// Everything still allocated is released with the heap.
class THeap {
 public:
  THeap() = default;
  THeap(const THeap&) = delete;
  THeap& operator=(const THeap&) = delete;

  // Raises an EOSError (ERROR_NOT_ENOUGH_MEMORY) when the heap cannot give the block.
  void* Alloc(std::size_t size);
  // False for a null block.
  bool FreeBlock(void* block);

 private:
  std::pmr::synchronized_pool_resource FPool;
};

// A byte block in 512-byte blocks, from a given heap or else from the ordinary allocator;
// every resize to another size discards the contents.
class TCustomMemory {
 public:
  static constexpr int BlockSize = 512;

  // The heap, when given, must outlive the block.
  explicit TCustomMemory(THeap* heap = nullptr) : FHeap(heap) {}
  TCustomMemory(const TCustomMemory&) = delete;
  TCustomMemory& operator=(const TCustomMemory&) = delete;
  virtual ~TCustomMemory() { Clear(); }

  BYTE* Memory() noexcept { return FData; }
  const BYTE* Memory() const noexcept { return FData; }
  int Size() const noexcept { return FSize; }
  int BitCount() const noexcept { return FSize * 8; }
  int BlockCount() const noexcept { return (FSize + BlockSize - 1) / BlockSize; }

  // A new size gives a zero-filled block; the same size keeps the contents.
  void SetSize(int size);
  void SetBlockCount(int count) { SetSize(count * BlockSize); }
  void Clear();

  void LoadFromBuffer(const void* buffer, int size);
  void LoadFromFile(const std::string& fileName);
  // Writes a temporary file beside the target and renames it, so a failure leaves the old
  // file as it was.
  void SaveToFile(const std::string& fileName) const;
  // A variant byte array (lower bound 0) holding a copy of the block.
  virtual void SaveToVariant(OleVariant& v) const;
  // Raises EVariantError when the variant is no byte array.
  virtual void LoadFromVariant(const OleVariant& v);
  virtual void SaveToStream(TStream& stream) const;
  // Takes the stream's size, then reads that many bytes from its position.
  virtual void LoadFromStream(TStream& stream);
  virtual void Assign(const TCustomMemory& source);

  void Fill(BYTE value);
  // The first count bytes, at most the whole block.
  void FillBytes(int count, BYTE value);
  // size div 2 copies of the value; an odd last byte stays.
  void FillWord(WORD value);
  // The offset is the caller's to keep inside the block.
  BYTE PutByte(int offset, BYTE value) { return FData[offset] = value; }

 private:
  BYTE* FData = nullptr;
  int FSize = 0;
  THeap* FHeap;
  std::unique_ptr<BYTE[]> FOwnData;  // the block when no heap is given
};

// A REG_SZ value of a key that is created when missing; the default when the key cannot be
// opened or the value is missing or of another type.
std::string ReadRegString(HKEY root, const std::string& key, const std::string& valueName,
                          const std::string& defaultValue);

// Count bytes of the run-time library's pseudo-random generator.
void FillRandomBytes(void* buffer, int count);
void FillWords(void* buffer, int size, WORD value);
constexpr WORD SwapBytes16(WORD v) { return static_cast<WORD>((v >> 8) | (v << 8)); }
constexpr DWORD SwapBytes32(DWORD v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr std::uint64_t SwapBytes64(std::uint64_t v) {
  return (static_cast<std::uint64_t>(SwapBytes32(static_cast<DWORD>(v))) << 32) |
         SwapBytes32(static_cast<DWORD>(v >> 32));
}
constexpr DWORD SwapWords32(DWORD v) { return (v >> 16) | (v << 16); }
constexpr bool IsBitSet(DWORD value, int n) { return (value >> (n & 31)) & 1u; }
