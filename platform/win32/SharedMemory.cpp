/*
 * Implements file mappings as memory descriptors. CreateFileMappingA backs an unnamed mapping with
 * an anonymous memfd and a named one with a SharedSegment found through the process's named-object
 * table, then returns a handle to the FileMapping. MapViewOfFile mmaps that descriptor and records
 * the view, with a shared_ptr to its FileMapping, in a process-wide table. The mapping and its
 * descriptor therefore outlive a closed handle until UnmapViewOfFile removes the last view. The
 * table keys on the start address and keeps the size, because munmap needs the length the view was
 * mapped with.
 */
#include "platform/win32/SharedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/win32/Errors.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Handles.h"
#include "platform/win32/NamedObjects.h"
#include "platform/win32/SharedObjects.h"

namespace {

// Memory that views map: a shared segment when named, a memory file of this process when not.
class FileMapping : public KernelObject {
 public:
  // The size comes from the segment, not from the caller's request.
  FileMapping(std::unique_ptr<SharedSegment> segment, bool writable)
      : FSegment(std::move(segment)), FSize(FSegment->Size()), FWritable(writable) {}
  FileMapping(TFileDescriptor privateFd, std::size_t size, bool writable)
      : FPrivateFd(std::move(privateFd)), FSize(size), FWritable(writable) {}

  // Exactly one of FSegment and FPrivateFd is set, chosen by the constructor.
  int Descriptor() const { return FSegment ? FSegment->Descriptor() : FPrivateFd.Get(); }
  std::size_t Bytes() const { return FSize; }
  bool Writable() const { return FWritable; }
  // An unnamed mapping never reports that it existed.
  bool Existed() const { return FSegment && FSegment->Existed(); }

 private:
  std::unique_ptr<SharedSegment> FSegment;
  TFileDescriptor FPrivateFd;
  std::size_t FSize;
  bool FWritable;
};

// The views of the process, each holding its mapping.
class Views {
 public:
  void Add(void* address, std::size_t size, std::shared_ptr<FileMapping> mapping) {
    std::lock_guard lock(FLock);
    FViews.emplace(address, View{size, std::move(mapping)});
  }

  bool Remove(const void* address) {
    std::unique_lock lock(FLock);
    auto found = FViews.find(address);
    if (found == FViews.end()) return false;
    // The view is moved out and the lock released before munmap, so the unmap, and the
    // FileMapping's destruction if this was its last reference, happen outside the lock.
    View view = std::move(found->second);
    FViews.erase(found);
    lock.unlock();
    munmap(const_cast<void*>(address), view.size);
    return true;
  }

 private:
  struct View {
    std::size_t size;
    std::shared_ptr<FileMapping> mapping;
  };
  std::mutex FLock;
  std::map<const void*, View> FViews;
};

Views& ProcessViews() {
  static Views views;
  return views;
}

std::shared_ptr<FileMapping> OpenNamedMapping(const std::string& name, std::size_t size,
                                              SharedSegment::Mode mode, bool writable,
                                              bool* existed) {
  // A FileMapping already live in this process is returned before SharedSegment::Open runs and
  // sets *existed; a name held by another object type fails with ERROR_INVALID_HANDLE.
  return ProcessNamedObjects().FindOrAdd<FileMapping>(
      name,
      [&]() -> std::shared_ptr<FileMapping> {
        auto segment = SharedSegment::Open("mapping", name, size, mode);
        if (!segment) return nullptr;
        return std::make_shared<FileMapping>(std::move(segment), writable);
      },
      existed);
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, void*, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) return FailWithNull(ERROR_NOT_SUPPORTED);
  if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
    return FailWithNull(ERROR_INVALID_PARAMETER);
  }
  // High and low words combine: high 1, low 0 gives 4 GiB; size 0 is refused even for a name that
  // exists.
  std::size_t size = (std::size_t{maximumSizeHigh} << 32) | maximumSizeLow;
  if (size == 0) return FailWithNull(ERROR_INVALID_PARAMETER);
  bool writable = protect == PAGE_READWRITE;
  if (!name || !*name) {
    // ftruncate gives the memfd its size as zero-filled bytes; MFD_CLOEXEC keeps the descriptor
    // out of programs this process execs.
    TFileDescriptor fd(memfd_create("mapping", MFD_CLOEXEC));
    if (!fd.Valid() || ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) {
      FailFromErrno();
      return nullptr;
    }
    // Set explicitly so that a caller checking for ERROR_ALREADY_EXISTS does not see a stale
    // value.
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<FileMapping>(std::move(fd), size, writable));
  }
  bool existedHere = false;
  auto mapping =
      OpenNamedMapping(name, size, SharedSegment::Mode::CreateOrOpen, writable, &existedHere);
  if (!mapping) return nullptr;
  // The mapping exists already when this process held it live or another process had created the
  // segment.
  SetLastError(existedHere || mapping->Existed() ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return InsertHandle(std::move(mapping));
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name) {
  if (!name || !*name) return FailWithNull(ERROR_INVALID_PARAMETER);
  bool existed = false;
  bool writable = (access & FILE_MAP_WRITE) != 0;
  // Size 0 with OpenExisting takes the segment's own size; any access without FILE_MAP_WRITE opens
  // it read-only.
  auto mapping = OpenNamedMapping(name, 0, SharedSegment::Mode::OpenExisting, writable, &existed);
  return mapping ? InsertHandle(std::move(mapping)) : nullptr;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
  auto object = ReferenceHandleAs<FileMapping>(mapping);
  if (!object) return nullptr;
  bool write = (access & FILE_MAP_WRITE) != 0;
  // FILE_MAP_COPY alone maps MAP_PRIVATE and writable, so writes stay in this view; combined with
  // FILE_MAP_WRITE, the shared write wins.
  bool copy = (access & FILE_MAP_COPY) != 0 && !write;
  if (write && !object->Writable()) return FailWithNull(ERROR_ACCESS_DENIED);
  std::size_t offset = (std::size_t{offsetHigh} << 32) | offsetLow;
  // The offset must be a page multiple: with 4096-byte pages, 6000 fails and 8192 passes.
  if (offset % static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) != 0) {
    return FailWithNull(ERROR_MAPPED_ALIGNMENT);
  }
  if (offset >= object->Bytes()) return FailWithNull(ERROR_INVALID_PARAMETER);
  // Bytes 0 maps to the end: a 16384-byte mapping at offset 4096 gives 12288.
  if (bytes == 0) bytes = object->Bytes() - offset;
  if (bytes > object->Bytes() - offset) return FailWithNull(ERROR_INVALID_PARAMETER);
  int protection = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void* address = mmap(nullptr, bytes, protection, copy ? MAP_PRIVATE : MAP_SHARED,
                       object->Descriptor(), static_cast<off_t>(offset));
  if (address == MAP_FAILED) {
    FailFromErrno();
    return nullptr;
  }
  // The view's entry holds the FileMapping, keeping its descriptor open.
  ProcessViews().Add(address, bytes, std::move(object));
  return address;
}

BOOL UnmapViewOfFile(LPCVOID address) {
  // Only an address MapViewOfFile returned matches; an address inside a view fails.
  if (!ProcessViews().Remove(address)) return FailWith(ERROR_INVALID_ADDRESS);
  return TRUE;
}
