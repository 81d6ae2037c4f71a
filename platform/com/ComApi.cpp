#include "platform/com/ComApi.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>

#include "platform/com/ClassFactory.h"
#include "platform/com/ClassesRoot.h"
#include "platform/com/ProcessState.h"
#include "platform/com/ServerRegistration.h"
#include "platform/com/Streams.h"
#include "platform/win32/Modules.h"

namespace {

// Loads (once) the server library at path; CO_E_* when it is missing or no server.
HRESULT LoadServer(const std::string& path, com_process::LoadedServer*& server) {
  auto& servers = com_process::Servers().servers;
  auto it = servers.find(path);
  if (it == servers.end()) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    com_process::LoadedServer loaded{module, GetProcAddress(module, "DllGetClassObject"),
                                     GetProcAddress(module, "DllCanUnloadNow")};
    if (!loaded.getClassObject) {
      FreeLibrary(module);
      return CO_E_ERRORINDLL;
    }
    it = servers.emplace(path, loaded).first;
  }
  server = &it->second;
  return S_OK;
}

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void*, DWORD) {
  return com_process::ThreadInitCount()++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  int& count = com_process::ThreadInitCount();
  if (count > 0) --count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  const auto path = ReadClassesRootDefault("CLSID\\" + GuidToString(clsid) + "\\InprocServer32");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  auto& table = com_process::Servers();
  // Held while the server hands out its factory, so it cannot be unloaded meanwhile; the
  // factory then counts as one of the server's objects.
  std::lock_guard guard(table.lock);
  com_process::LoadedServer* server = nullptr;
  const HRESULT hr = LoadServer(*path, server);
  if (FAILED(hr)) return hr;
  return reinterpret_cast<DllGetClassObjectFunc>(server->getClassObject)(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  const HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.AsOut());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries() {
  auto& table = com_process::Servers();
  std::lock_guard guard(table.lock);
  for (auto it = table.servers.begin(); it != table.servers.end();) {
    const auto canUnload = reinterpret_cast<DllCanUnloadNowFunc>(it->second.canUnloadNow);
    if (canUnload && canUnload() == S_OK) {
      FreeLibrary(it->second.module);
      it = table.servers.erase(it);
    } else {
      ++it;
    }
  }
}

bool CoIsServerLoaded(const std::string& path) {
  auto& table = com_process::Servers();
  std::lock_guard guard(table.lock);
  return table.servers.count(path) != 0;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  const std::string name = Utf16ToUtf8(progId);
  if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  const auto text = ReadClassesRootDefault(name + "\\CLSID");
  const auto guid = text ? StringToGuid(*text) : std::nullopt;
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  const auto text = ReadClassesRootDefault("CLSID\\" + GuidToString(clsid) + "\\ProgID");
  if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
  *progId = CoTaskMemAllocString(Utf8ToUtf16(*text));
  return *progId ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  if (text[0] == u'{') {
    const auto guid = WideToGuid(text);
    *clsid = guid.value_or(GUID_NULL);
    return guid ? S_OK : CO_E_CLASSSTRING;
  }
  return CLSIDFromProgID(text, clsid);
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_POINTER;
  std::random_device random;
  const auto word = [&] { return static_cast<DWORD>(random()); };
  guid->Data1 = word();
  const DWORD middle = word();
  guid->Data2 = static_cast<WORD>(middle);
  guid->Data3 = static_cast<WORD>(((middle >> 16) & 0x0FFF) | 0x4000);  // version 4
  const DWORD low = word(), high = word();
  for (int i = 0; i < 4; ++i) {
    guid->Data4[i] = static_cast<BYTE>(low >> (8 * i));
    guid->Data4[4 + i] = static_cast<BYTE>(high >> (8 * i));
  }
  guid->Data4[0] = static_cast<BYTE>((guid->Data4[0] & 0x3F) | 0x80);  // the RFC 4122 variant
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
  const std::u16string text = GuidToWide(guid);
  if (!buffer || size < static_cast<int>(text.size()) + 1) return 0;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}

void* CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

LPOLESTR CoTaskMemAllocString(std::u16string_view text) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream) {
  if (!object || !stream) return E_INVALIDARG;
  *stream = nullptr;
  void* reference = nullptr;
  HRESULT hr = object->QueryInterface(iid, &reference);
  if (FAILED(hr)) return hr;
  // One process, one address space: the stream carries the reference itself.
  ComPtr<IStream> carrier = ComPtr<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
  if (!carrier) {
    static_cast<IUnknown*>(reference)->Release();
    return E_OUTOFMEMORY;
  }
  hr = carrier->Write(&reference, sizeof reference, nullptr);
  LARGE_INTEGER start{};
  if (SUCCEEDED(hr)) hr = carrier->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) {
    static_cast<IUnknown*>(reference)->Release();
    return hr;
  }
  *stream = carrier.Detach();
  return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object) {
  if (!stream || !object) return E_INVALIDARG;
  *object = nullptr;
  void* reference = nullptr;
  ULONG read = 0;
  HRESULT hr = stream->Read(&reference, sizeof reference, &read);
  stream->Release();
  if (FAILED(hr) || read != sizeof reference || !reference) return E_INVALIDARG;
  auto* unknown = static_cast<IUnknown*>(reference);
  hr = unknown->QueryInterface(iid, object);
  unknown->Release();  // the reference the stream carried
  return hr;
}

void CheckCreated(HRESULT hr, REFCLSID clsid, std::string_view library) {
  if (hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL)
    throw EOleSysError(DescribeCreateFailure(clsid, hr, library), hr);
  OleCheck(hr);
}

ComPtr<IUnknown> CreateComObject(REFCLSID clsid) {
  ComPtr<IUnknown> result;
  CheckCreated(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IUnknown, result.AsOut()),
               clsid);
  return result;
}

ComPtr<IDispatch> CreateOleObject(std::string_view progId) {
  CLSID clsid;
  OleCheck(CLSIDFromProgID(Utf8ToUtf16(progId).c_str(), &clsid));
  ComPtr<IDispatch> result;
  CheckCreated(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IDispatch, result.AsOut()),
               clsid);
  return result;
}
