// The COM runtime calls of a client: initialisation per thread, creating objects of
// registered in-process servers (by CLSID or ProgID), unloading idle servers, and handing
// an interface to another thread of the process.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"

struct IStream;
struct IDispatch;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

// Counted per thread: the first call on a thread gives S_OK, later ones S_FALSE; each must
// be paired with CoUninitialize.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// Finds the server of the class under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loads it
// once (it stays loaded until CoFreeUnusedLibraries finds it idle) and asks its
// DllGetClassObject. REGDB_E_CLASSNOTREG when the class is not registered, CO_E_DLLNOTFOUND
// when its library cannot be loaded, CO_E_ERRORINDLL when it is no server.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid,
                         void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Unloads every loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// True while the server library at this absolute path is loaded by the runtime.
bool CoIsServerLoaded(const std::string& path);

// The class of a ProgID (HKEY_CLASSES_ROOT\<ProgID>\CLSID); CO_E_CLASSSTRING when unknown.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The ProgID of a class; REGDB_E_CLASSNOTREG when it has none. Free with CoTaskMemFree.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// A "{...}" text or a ProgID.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// Writes the braced text with its terminating zero; returns the characters written (39),
// 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
// A new random identifier (version 4); E_POINTER without a target.
HRESULT CoCreateGuid(GUID* guid);

void* CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(void* block);
// A zero-terminated copy of the text for a caller to free with CoTaskMemFree; null when out of
// memory.
LPOLESTR CoTaskMemAllocString(std::u16string_view text);

// Puts a reference to the object's interface into a new stream for another thread of this
// process; that thread takes it out with CoGetInterfaceAndReleaseStream and gets the same
// object.
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream);
HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object);

// A creation that failed because the server could not be found or loaded; raises
// EOleSysError naming the server library (file name, when known) and the cause. Any other
// failure raises as OleCheck does.
void CheckCreated(HRESULT hr, REFCLSID clsid, std::string_view library = {});

// The class library's creators: raise EOleSysError (with the failure's text) when the
// object cannot be created.
ComPtr<IUnknown> CreateComObject(REFCLSID clsid);
ComPtr<IDispatch> CreateOleObject(std::string_view progId);
// Creates the class of the server library (its file name) and queries interface I; raises
// when either fails.
template <class I>
ComPtr<I> CreateComObjectAs(REFCLSID clsid, std::string_view library = {}) {
  ComPtr<I> result;
  CheckCreated(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IidOf<I>(), result.AsOut()),
               clsid, library);
  return result;
}
