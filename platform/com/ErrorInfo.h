// Error info and the safecall rule: an exception inside a server method becomes a failing
// HRESULT with its message in the thread's error info (SafeCall); the caller raises it again
// as an exception with the same message (OleCheck).
//
//   HRESULT TFoo::Bar(LONG x) { return SafeCall([&] { DoBar(x); }); }   // server
//   OleCheck(foo->Bar(5));                                              // client
#pragma once

#include <exception>
#include <string>
#include <type_traits>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/win32/Exceptions.h"

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};
COM_INTERFACE(IErrorInfo, IUnknown, "{1CF2B120-547D-101B-8E65-08002B2BD119}")

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};
COM_INTERFACE(ICreateErrorInfo, IUnknown, "{22F03340-547D-101B-8E65-08002B2BD119}")

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};
COM_INTERFACE(ISupportErrorInfo, IUnknown, "{DF0B3D60-548F-101B-8E65-08002B2BD119}")

// The calling thread's error info, one slot per thread for the whole process.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Takes the thread's error info out of its slot; S_FALSE and null when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Sets the thread's error info to a description (and source, when given).
void SetErrorInfoText(std::u16string_view description, std::u16string_view source = {});

// A failing HRESULT as an exception.
class EOleSysError : public Exception {
 public:
  EOleSysError(std::string message, HRESULT errorCode)
      : Exception(std::move(message)), FErrorCode(errorCode) {}
  HRESULT ErrorCode() const noexcept { return FErrorCode; }

 private:
  HRESULT FErrorCode;
};

// A failing HRESULT that came with error info from a server.
class EOleException : public EOleSysError {
 public:
  EOleException(std::string message, HRESULT errorCode, std::string source)
      : EOleSysError(std::move(message), errorCode), FSource(std::move(source)) {}
  const std::string& Source() const noexcept { return FSource; }

 private:
  std::string FSource;
};

// The system's text for an HRESULT ("Unspecified error", "No such interface supported", ...).
std::string OleErrorMessage(HRESULT hr);

// For a catch block in a server method: stores the current exception's message as the
// thread's error info and gives the HRESULT to return (an EOleSysError keeps its code,
// anything else gives E_UNEXPECTED; out of memory gives E_OUTOFMEMORY).
HRESULT HandleSafeCallException() noexcept;

// Runs a server method's body; returns S_OK (or the body's own HRESULT when it returns one),
// or the failure of an escaping exception with its message in the error info.
template <class Body>
HRESULT SafeCall(Body&& body) noexcept {
  try {
    SetErrorInfo(0, nullptr);  // no stale message from an earlier call on this thread
    if constexpr (std::is_same_v<std::invoke_result_t<Body>, HRESULT>) {
      return body();
    } else {
      body();
      return S_OK;
    }
  } catch (...) {
    return HandleSafeCallException();
  }
}

// The caller's slot for a method's result. A null slot raises E_POINTER, so a server method
// that writes every result through this inside SafeCall answers E_POINTER for it. Check the
// slot before making what goes into it: in `OutSlot(out) = Make()` Make runs first.
template <class T>
T& OutSlot(T* slot) {
  if (!slot) throw EOleSysError(OleErrorMessage(E_POINTER), E_POINTER);
  return *slot;
}

// A property read: the slot is checked, then what the body returns goes into it.
template <class T, class Body>
HRESULT SafeGet(T* out, Body&& body) noexcept {
  return SafeCall([&] {
    T& slot = OutSlot(out);
    slot = body();
  });
}

// Raises a failing HRESULT as an exception: EOleException with the error info's message
// when the thread has error info, EOleSysError with the code's text otherwise.
[[noreturn]] void OleError(HRESULT hr);
inline HRESULT OleCheck(HRESULT hr) {
  if (FAILED(hr)) OleError(hr);
  return hr;
}
