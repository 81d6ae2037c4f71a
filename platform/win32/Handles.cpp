#include "platform/win32/Handles.h"

#include <mutex>
#include <vector>

#include "platform/win32/Errors.h"
#include "platform/win32/ExchangeLock.h"

namespace {

// Handle values carry a slot index and the slot's generation, so a stale handle whose slot was
// reused is recognised instead of reaching another object.
constexpr UINT_PTR kSlotBits = 20;
constexpr UINT_PTR kSlotMask = (UINT_PTR{1} << kSlotBits) - 1;

struct Slot {
  std::shared_ptr<KernelObject> object;
  UINT_PTR generation = 1;
};

class HandleTable {
 public:
  HANDLE Insert(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(FLock);
    std::size_t index;
    if (!FFree.empty()) {
      index = FFree.back();
      FFree.pop_back();
    } else {
      index = FSlots.size();
      FSlots.emplace_back();
    }
    FSlots[index].object = std::move(object);
    return Encode(index, FSlots[index].generation);
  }

  std::shared_ptr<KernelObject> Find(HANDLE handle) {
    std::lock_guard lock(FLock);
    Slot* slot = Locate(handle);
    return slot ? slot->object : nullptr;
  }

  std::shared_ptr<KernelObject> Remove(HANDLE handle) {
    std::lock_guard lock(FLock);
    Slot* slot = Locate(handle);
    if (!slot) return nullptr;
    auto object = std::move(slot->object);
    slot->object.reset();
    ++slot->generation;
    FFree.push_back(static_cast<std::size_t>(slot - FSlots.data()));
    return object;
  }

 private:
  static HANDLE Encode(std::size_t index, UINT_PTR generation) {
    // Multiples of four, as handle values are; slot 0 would encode to a non-null value too.
    UINT_PTR value = ((generation << kSlotBits) | (index + 1)) << 2;
    return reinterpret_cast<HANDLE>(value);
  }

  Slot* Locate(HANDLE handle) {
    auto value = reinterpret_cast<UINT_PTR>(handle);
    if (value == 0 || (value & 3) != 0) return nullptr;
    value >>= 2;
    UINT_PTR index = (value & kSlotMask);
    if (index == 0 || index > FSlots.size()) return nullptr;
    Slot& slot = FSlots[index - 1];
    if (!slot.object || (value >> kSlotBits) != slot.generation) return nullptr;
    return &slot;
  }

  ExchangeLock FLock;  // every I/O call looks its handle up
  std::vector<Slot> FSlots;
  std::vector<std::size_t> FFree;
};

// Hot: every I/O call looks its handle up, and hot code lies together in few pages.
[[gnu::hot]] HandleTable& Table() {
  static HandleTable table;
  return table;
}

bool Refuse() {
  SetLastError(ERROR_INVALID_FUNCTION);
  return false;
}

}  // namespace

bool KernelObject::Read(void*, DWORD, DWORD*) { return Refuse(); }
bool KernelObject::Write(const void*, DWORD, DWORD*) { return Refuse(); }
bool KernelObject::Seek(LONGLONG, DWORD, LONGLONG*) { return Refuse(); }
bool KernelObject::Size(LONGLONG*) { return Refuse(); }
bool KernelObject::Flush() { return Refuse(); }
bool KernelObject::SetEnd() { return Refuse(); }
bool KernelObject::IoControl(DWORD, const void*, DWORD, void*, DWORD, DWORD*) { return Refuse(); }

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  return Table().Insert(std::move(object));
}

[[gnu::hot]] std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle) {
  auto object = Table().Find(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

void SetLastErrorInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

BOOL CloseHandle(HANDLE handle) {
  // The object itself goes when the last reference (a call still running on it) ends.
  if (!Table().Remove(handle)) return FailWith(ERROR_INVALID_HANDLE);
  return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  if (!target) return FailWith(ERROR_INVALID_PARAMETER);
  auto object = ReferenceHandle(source);
  if (!object) return FALSE;
  *target = InsertHandle(std::move(object));
  return TRUE;
}
