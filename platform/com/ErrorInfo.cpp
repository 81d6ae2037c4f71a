#include "platform/com/ErrorInfo.h"

#include <cstdio>
#include <new>

#include "platform/com/ComObject.h"
#include "platform/com/ProcessState.h"

namespace {

// The error info object: what a failing method tells its caller.
class TErrorInfo : public ComObject<TErrorInfo, IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT GetGUID(GUID* guid) override { return Give(guid, FGuid); }
  HRESULT GetSource(BSTR* source) override { return GiveText(source, FSource); }
  HRESULT GetDescription(BSTR* description) override { return GiveText(description, FDescription); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return GiveText(helpFile, FHelpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override { return Give(helpContext, FHelpContext); }

  HRESULT SetGUID(REFGUID guid) override { return Take(FGuid, guid); }
  HRESULT SetSource(LPOLESTR source) override { return TakeText(FSource, source); }
  HRESULT SetDescription(LPOLESTR description) override {
    return TakeText(FDescription, description);
  }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return TakeText(FHelpFile, helpFile); }
  HRESULT SetHelpContext(DWORD helpContext) override { return Take(FHelpContext, helpContext); }

 private:
  template <class T>
  static HRESULT Give(T* out, const T& value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  template <class T>
  static HRESULT Take(T& field, const T& value) {
    field = value;
    return S_OK;
  }
  static HRESULT GiveText(BSTR* out, const std::u16string& text) {
    if (!out) return E_POINTER;
    *out = AllocBstr(text);
    return S_OK;
  }
  static HRESULT TakeText(std::u16string& field, LPOLESTR text) {
    field = text ? std::u16string(text) : std::u16string();
    return S_OK;
  }

  GUID FGuid{};
  std::u16string FSource;
  std::u16string FDescription;
  std::u16string FHelpFile;
  DWORD FHelpContext = 0;
};

std::string ErrorInfoText(IErrorInfo* info, HRESULT (IErrorInfo::*getter)(BSTR*)) {
  BStr text;
  if (FAILED((info->*getter)(&text))) return {};
  return text.Utf8();
}

}  // namespace

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  IErrorInfo*& slot = com_process::ThreadErrorInfo();
  if (info) info->AddRef();
  IErrorInfo* old = std::exchange(slot, info);
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = std::exchange(com_process::ThreadErrorInfo(), nullptr);
  return *info ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_POINTER;
  try {
    return MakeComObject<TErrorInfo>().As<ICreateErrorInfo>().CopyTo(info);
  } catch (const std::bad_alloc&) {
    *info = nullptr;
    return E_OUTOFMEMORY;
  }
}

void SetErrorInfoText(std::u16string_view description, std::u16string_view source) {
  ComPtr<ICreateErrorInfo> created;
  if (FAILED(CreateErrorInfo(&created))) return;
  const std::u16string descriptionText(description), sourceText(source);
  created->SetDescription(const_cast<LPOLESTR>(descriptionText.c_str()));
  created->SetSource(const_cast<LPOLESTR>(sourceText.c_str()));
  SetErrorInfo(0, created.As<IErrorInfo>().Get());
}

std::string OleErrorMessage(HRESULT hr) {
  struct Text {
    HRESULT code;
    const char* text;
  };
  static constexpr Text kTexts[] = {
      {E_UNEXPECTED, "Catastrophic failure"},
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_ABORT, "Operation aborted"},
      {E_FAIL, "Unspecified error"},
      {E_ACCESSDENIED, "Access is denied"},
      {E_OUTOFMEMORY, "Not enough storage is available to complete this operation"},
      {E_INVALIDARG, "The parameter is incorrect"},
      {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
      {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CO_E_CLASSSTRING, "Invalid class string"},
      {CO_E_DLLNOTFOUND, "DLL for class not found"},
      {CO_E_ERRORINDLL, "Error in the DLL"},
      {CO_E_NOTINITIALIZED, "CoInitialize has not been called"},
      {DISP_E_UNKNOWNINTERFACE, "Unknown interface"},
      {DISP_E_MEMBERNOTFOUND, "Member not found"},
      {DISP_E_PARAMNOTFOUND, "Parameter not found"},
      {DISP_E_TYPEMISMATCH, "Type mismatch"},
      {DISP_E_UNKNOWNNAME, "Unknown name"},
      {DISP_E_NONAMEDARGS, "No named arguments"},
      {DISP_E_BADVARTYPE, "Bad variable type"},
      {DISP_E_EXCEPTION, "Exception occurred"},
      {DISP_E_OVERFLOW, "Out of present range"},
      {DISP_E_BADINDEX, "Invalid index"},
      {DISP_E_ARRAYISLOCKED, "Memory is locked"},
      {DISP_E_BADPARAMCOUNT, "Invalid number of parameters"},
      {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional"},
      {DISP_E_DIVBYZERO, "Division by zero"},
      {TYPE_E_ELEMENTNOTFOUND, "Element not found"},
      {TYPE_E_LIBNOTREGISTERED, "Library not registered"},
  };
  for (const Text& t : kTexts)
    if (t.code == hr) return t.text;
  char text[32];
  std::snprintf(text, sizeof text, "OLE error %08X", static_cast<unsigned>(hr));
  return text;
}

HRESULT HandleSafeCallException() noexcept {
  try {
    throw;
  } catch (const EOleSysError& e) {
    SetErrorInfoText(Utf8ToUtf16(e.Message()));
    return FAILED(e.ErrorCode()) ? e.ErrorCode() : E_UNEXPECTED;
  } catch (const EVariantError& e) {
    SetErrorInfoText(Utf8ToUtf16(e.Message()));
    return FAILED(e.ErrorCode()) ? e.ErrorCode() : E_UNEXPECTED;
  } catch (const std::bad_alloc&) {
    SetErrorInfo(0, nullptr);
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    SetErrorInfoText(Utf8ToUtf16(e.what()));
    return E_UNEXPECTED;
  } catch (...) {
    SetErrorInfoText(u"Unknown exception");
    return E_UNEXPECTED;
  }
}

void OleError(HRESULT hr) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    std::string message = ErrorInfoText(info.Get(), &IErrorInfo::GetDescription);
    if (message.empty()) message = OleErrorMessage(hr);
    throw EOleException(std::move(message), hr, ErrorInfoText(info.Get(), &IErrorInfo::GetSource));
  }
  throw EOleSysError(OleErrorMessage(hr), hr);
}
