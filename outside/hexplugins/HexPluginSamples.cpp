// The sample plug-in server library: its three classes, their plug-in registry entries and the
// server's exports.
#include "outside/hexplugins/HexPluginSamples.h"

#include <cstring>
#include <numeric>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/HexEditorPluginIntf.h"

namespace {

// What the three samples share: they keep the context they were given and answer their options.
template <class Derived, LONG Options>
class TSamplePlugin : public ComObject<Derived, IHexEditorPlugin> {
 public:
  HRESULT Initialize(LONG_PTR, VARIANT AContext) override {
    return SafeCall([&] { OleCheck(VariantCopy(&FContext, &AContext)); });
  }
  HRESULT GetOptions(LONG* AOptions) override {
    if (!AOptions) return E_POINTER;
    *AOptions = Options;
    return S_OK;
  }

 protected:
  OleVariant FContext;
};

// Reads the whole data (a checksum nobody is shown) and changes nothing.
class TSummaryPlugin : public TSamplePlugin<TSummaryPlugin, 0> {
 public:
  HRESULT Process(LONG_PTR AData, LONG ASize, VARIANT_BOOL* AChanged) override {
    return SafeCall([&] {
      const auto* data = reinterpret_cast<const BYTE*>(AData);
      FSum = std::accumulate(data, data + ASize, std::uint64_t{0});
      *AChanged = VARIANT_FALSE;
    });
  }

 private:
  std::uint64_t FSum = 0;
};

// Inverts every selected byte.
class TInvertPlugin : public TSamplePlugin<TInvertPlugin, hpoFromSelection | hpoSelectionOnly> {
 public:
  HRESULT Process(LONG_PTR AData, LONG ASize, VARIANT_BOOL* AChanged) override {
    return SafeCall([&] {
      auto* data = reinterpret_cast<BYTE*>(AData);
      for (LONG i = 0; i < ASize; ++i) data[i] = static_cast<BYTE>(~data[i]);
      *AChanged = ASize > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    });
  }
};

// Fails every run after writing into the block, as a broken plug-in may.
class TFailingPlugin : public TSamplePlugin<TFailingPlugin, hpoFromSelection> {
 public:
  HRESULT Process(LONG_PTR AData, LONG ASize, VARIANT_BOOL*) override {
    return SafeCall([&] {
      if (ASize > 0)
        std::memset(reinterpret_cast<BYTE*>(AData), 0xEE, static_cast<std::size_t>(ASize));
      throw Exception("The sample plug-in failed on purpose");
    });
  }
};

const ComClassRegistration<TSummaryPlugin> gSummary{
    CLASS_HexSampleSummary, "HexPluginSamples.Summary", "Sample hex-editor plug-in: data summary"};
const ComClassRegistration<TInvertPlugin> gInvert{
    CLASS_HexSampleInvert, "HexPluginSamples.Invert",
    "Sample hex-editor plug-in: invert the selection"};
const ComClassRegistration<TFailingPlugin> gFailing{
    CLASS_HexSampleFailing, "HexPluginSamples.Failing", "Sample hex-editor plug-in that fails"};

struct TPluginEntry {
  CLSID ClassId;
  const char* Caption;
  const char* CategoryExt;
  LONG Options;
  LONG Index;
};
const TPluginEntry kEntries[] = {
    {CLASS_HexSampleSummary, "Data summary", "", 0, 1},
    {CLASS_HexSampleInvert, "Invert selection", "Samples\\Selection",
     hpoFromSelection | hpoSelectionOnly, 2},
    {CLASS_HexSampleFailing, "Failing sample", "", hpoFromSelection, 3},
};

std::string CategoryKey() { return std::string(kHexEditorPluginsKey) + kHexSampleCategory; }

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID iid,
                                                                            void** object) {
  return ComServerGetClassObject(clsid, iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return ComServerCanUnloadNow();
}

// The classes, then their plug-in entries.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  const HRESULT registered = ComServerRegister();
  if (FAILED(registered)) return registered;
  return SafeCall([] {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    for (const TPluginEntry& entry : kEntries) {
      if (!registry.OpenKey("\\" + CategoryKey() + "\\" + GuidToString(entry.ClassId), true))
        throw Exception("Cannot create the plug-in key of " + GuidToString(entry.ClassId));
      registry.WriteString("Caption", entry.Caption);
      registry.WriteString("CategoryExt", entry.CategoryExt);
      registry.WriteString("Options", std::to_string(entry.Options));
      registry.WriteString("Index", std::to_string(entry.Index));
    }
  });
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  SafeCall([] {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    registry.DeleteKey("\\" + CategoryKey());
  });
  return ComServerUnregister();
}
