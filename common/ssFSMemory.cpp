/*
 * Gives the shared library its owners of kernel handles (event, mutex, shared mapping), a registry
 * string reader, a private pool heap and the TCustomMemory byte block. A block takes its storage
 * from a THeap when one is given, or else from its own array. Every loader (buffer, file, variant,
 * stream, Assign) goes through SetSize first and then copies in. A size change drops the old
 * contents before the new storage is taken, and an unchanged size keeps them. Heap blocks carry
 * their size in a header, so Clear can hand a block back with its address alone.
 */
#include "common/ssFSMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/win32/AtomicFile.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/ScopeExit.h"
#include "platform/win32/SharedMemory.h"
#include "platform/win32/Sync.h"

namespace {

// Each block carries its size in front, so FreeBlock needs only the address.
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

// The check comes before the old handle is closed, so a failed create or open raises and leaves
// the handle already held in place.
void THandledObject::SetHandle(HANDLE handle) {
  if (!handle) RaiseLastOSError();
  CloseObjectHandle();
  FHandle = handle;
}

void THandledObject::CloseObjectHandle() {
  if (FHandle) CloseHandle(FHandle);
  FHandle = nullptr;
}

TEvent::TEvent(const std::string& name, bool manualReset) {
  // An empty name gives an unnamed event; FALSE makes it start unsignalled.
  SetHandle(CreateEventA(nullptr, manualReset, FALSE, name.empty() ? nullptr : name.c_str()));
}

bool TEvent::SetEvent() { return ::SetEvent(Handle()); }

bool TEvent::ResetEvent() { return ::ResetEvent(Handle()); }

bool TEvent::WaitFor(DWORD milliseconds) {
  return WaitForSingleObject(Handle(), milliseconds) == WAIT_OBJECT_0;
}

TMutex::TMutex(const std::string& name) {
  SetHandle(CreateMutexA(nullptr, FALSE, name.empty() ? nullptr : name.c_str()));
}

void TMutex::Open(const std::string& name) {
  SetHandle(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str()));
}

bool TMutex::Acquire(DWORD timeout) {
  const DWORD result = WaitForSingleObject(Handle(), timeout);
  if (result == WAIT_FAILED) RaiseLastOSError();
  // WAIT_ABANDONED still hands ownership to this caller, so it counts as taken.
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

bool TMutex::Release() { return ReleaseMutex(Handle()); }

TSharedMem::TSharedMem(const std::string& name, DWORD size) : FName(name), FSize(size) {
  FMapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  if (!FMapping) RaiseLastOSError();
  FBuffer = MapViewOfFile(FMapping, FILE_MAP_WRITE, 0, 0, size);
  if (!FBuffer) {
    // The error is saved first because CloseHandle may change the last error. The mapping is
    // closed here because the destructor does not run when the constructor throws.
    const DWORD error = GetLastError();
    CloseHandle(FMapping);
    RaiseLastOSError(error);
  }
}

TSharedMem::~TSharedMem() {
  if (FBuffer) UnmapViewOfFile(FBuffer);
  if (FMapping) CloseHandle(FMapping);
}

std::string ReadRegString(HKEY root, const std::string& key, const std::string& valueName,
                          const std::string& defaultValue) {
  HKEY handle = nullptr;
  // This opens the key, or creates it when missing, for reading only.
  if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return defaultValue;
  // The key is closed on every return below.
  const TScopeExit closer([handle] { RegCloseKey(handle); });
  DWORD type = 0;
  // The first query passes no buffer and gets only the type and the byte size, terminating zero
  // included.
  DWORD size = 0;
  if (RegQueryValueExA(handle, valueName.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return defaultValue;
  std::string value(size, '\0');
  if (size > 0 && RegQueryValueExA(handle, valueName.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
    return defaultValue;
  // The second read may report fewer bytes than the first. A stored "abc\0" gives size 4 and ends
  // as "abc" once the zeros are stripped.
  value.resize(std::min<size_t>(size, value.size()));
  // Without its terminating zero.
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

// The pool gets size + kHeader bytes, aligned to kHeader, with the size in front. The caller's
// block starts kHeader bytes in, so it keeps the same alignment: a 100-byte request takes 100 +
// kHeader bytes.
void* THeap::Alloc(std::size_t size) {
  // The size header must not wrap the request round to a small block.
  if (size > std::numeric_limits<std::size_t>::max() - kHeader)
    RaiseLastOSError(ERROR_NOT_ENOUGH_MEMORY);
  void* raw = nullptr;
  try {
    raw = FPool.allocate(size + kHeader, kHeader);
  } catch (const std::bad_alloc&) {
    // bad_alloc from the pool becomes the EOSError that callers expect.
    RaiseLastOSError(ERROR_NOT_ENOUGH_MEMORY);
  }
  std::memcpy(raw, &size, sizeof size);
  void* block = static_cast<BYTE*>(raw) + kHeader;
  std::memset(block, 0, size);
  return block;
}

bool THeap::FreeBlock(void* block) {
  if (!block) return false;
  // The block must come from this heap's Alloc: the size read back gives deallocate the same size
  // and alignment that allocate had.
  BYTE* raw = static_cast<BYTE*>(block) - kHeader;
  std::size_t size;
  std::memcpy(&size, raw, sizeof size);
  FPool.deallocate(raw, size + kHeader, kHeader);
  return true;
}

void TCustomMemory::SetSize(int size) {
  if (size == FSize) return;
  // Any other size releases the old storage first, so the contents never carry over.
  Clear();
  if (size <= 0) return;
  if (FHeap) {
    FData = static_cast<BYTE*>(FHeap->Alloc(static_cast<std::size_t>(size)));
  } else {
    // make_unique of an array value-initialises it, so own storage is zero-filled like a heap
    // block.
    FOwnData = std::make_unique<BYTE[]>(static_cast<std::size_t>(size));
    FData = FOwnData.get();
  }
  FSize = size;
}

void TCustomMemory::Clear() {
  if (FHeap && FData) FHeap->FreeBlock(FData);
  FOwnData.reset();
  FData = nullptr;
  FSize = 0;
}

void TCustomMemory::LoadFromBuffer(const void* buffer, int size) {
  SetSize(size);
  if (FSize > 0) std::memmove(FData, buffer, static_cast<std::size_t>(FSize));
}

void TCustomMemory::LoadFromFile(const std::string& fileName) {
  // The block's size is an int.
  const std::string bytes = ReadRegularFile(fileName, INT32_MAX);
  // The whole file is wrapped as a stream so the size check and read of LoadFromStream apply.
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  LoadFromStream(stream);
}

void TCustomMemory::SaveToFile(const std::string& fileName) const {
  WriteFileAtomically(
      fileName, std::string_view(reinterpret_cast<const char*>(FData), static_cast<size_t>(FSize)));
}

void TCustomMemory::SaveToVariant(OleVariant& v) const { v = OleVariant::FromBytes(FData, FSize); }

void TCustomMemory::LoadFromVariant(const OleVariant& v) {
  const std::vector<BYTE> bytes = v.ToBytes();
  // The check comes before narrowing to int, so an array that is too large raises and leaves the
  // block as it was.
  if (bytes.size() > INT32_MAX) throw EStreamError("Array too large for a memory block");
  LoadFromBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

void TCustomMemory::SaveToStream(TStream& stream) const {
  // An empty block writes nothing.
  if (FData) stream.WriteBuffer(FData, static_cast<std::size_t>(FSize));
}

void TCustomMemory::LoadFromStream(TStream& stream) {
  const std::int64_t size = stream.Size();
  // This raises before SetSize, so the block keeps its contents when the stream is too large.
  if (size > INT32_MAX) throw EStreamError("Stream too large for a memory block");
  SetSize(static_cast<int>(size));
  if (FSize > 0) stream.ReadBuffer(FData, static_cast<std::size_t>(FSize));
}

void TCustomMemory::Assign(const TCustomMemory& source) {
  // Assigning a block to itself changes nothing.
  if (&source != this) LoadFromBuffer(source.FData, source.FSize);
}

void TCustomMemory::Fill(BYTE value) { FillBytes(FSize, value); }

void TCustomMemory::FillBytes(int count, BYTE value) {
  // The count is clamped to the block: 1000 on a 512-byte block fills 512 bytes.
  if (FData && count > 0)
    std::memset(FData, value, static_cast<std::size_t>(std::min(count, FSize)));
}

void TCustomMemory::FillWord(WORD value) {
  if (FData) FillWords(FData, FSize, value);
}

void FillRandomBytes(void* buffer, int count) {
  // The generator is seeded once per thread from random_device. Each output gives one byte, its
  // low eight bits.
  thread_local std::minstd_rand generator{std::random_device{}()};
  auto* bytes = static_cast<BYTE*>(buffer);
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(generator() & 0xFF);
}

void FillWords(void* buffer, int size, WORD value) {
  auto* bytes = static_cast<BYTE*>(buffer);
  // Words are written in the machine's byte order. With size 5 they go to offsets 0 and 2, and
  // byte 4 stays as it was.
  for (int i = 0; i + 1 < size; i += 2) std::memcpy(bytes + i, &value, sizeof value);
}
