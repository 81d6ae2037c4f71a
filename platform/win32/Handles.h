// The process handle table: kernel objects reached through opaque HANDLE values.
#pragma once

#include <memory>

#include "platform/win32/Types.h"

// A kernel object that a HANDLE names. File-like objects (files, devices) override the I/O
// operations; the defaults refuse with ERROR_INVALID_FUNCTION. Waitable objects derive from
// Waitable in Sync.h.
class KernelObject {
 public:
  virtual ~KernelObject() = default;

  virtual bool Read(void* buffer, DWORD size, DWORD* transferred);
  virtual bool Write(const void* buffer, DWORD size, DWORD* transferred);
  // method: FILE_BEGIN, FILE_CURRENT or FILE_END.
  virtual bool Seek(LONGLONG distance, DWORD method, LONGLONG* newPosition);
  virtual bool Size(LONGLONG* size);
  virtual bool Flush();
  virtual bool SetEnd();
  virtual bool IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned);
};

// Adds an object to the table and returns its handle (never nullptr nor INVALID_HANDLE_VALUE).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object a handle names, or nullptr with ERROR_INVALID_HANDLE for a closed, stale or
// foreign handle. The reference keeps the object alive while a call on it runs.
std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> ReferenceHandleAs(HANDLE handle);

BOOL CloseHandle(HANDLE handle);
// A second handle on the same object.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD desiredAccess, BOOL inherit, DWORD options);
// The pseudo handle of the calling process, for DuplicateHandle.
HANDLE GetCurrentProcess();

void SetLastErrorInvalidHandle();

template <class T>
std::shared_ptr<T> ReferenceHandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(ReferenceHandle(handle));
  if (!object) SetLastErrorInvalidHandle();
  return object;
}
