/*
 * Turns a failed call's Win32 code into a thrown EOSError carrying the code and its system text.
 */
#include "platform/win32/Exceptions.h"

#include "platform/win32/Errors.h"

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void RaiseLastOSError(DWORD code) {
  // Zero has no failure text, so a generic message is used.
  if (code == ERROR_SUCCESS) {
    throw EOSError(code, "A call to an OS function failed");
  }
  throw EOSError(code,
                 "System Error.  Code: " + std::to_string(code) + ".\n" + SysErrorMessage(code));
}

BOOL Win32Check(BOOL result) {
  if (!result) RaiseLastOSError();
  return result;
}
