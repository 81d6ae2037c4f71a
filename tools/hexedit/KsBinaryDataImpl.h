// The binary-data objects of the hex editor: TKsBinaryDataEditor (the embeddable editor of a
// host's block of bytes), THEClipboardHost (the holder of the shared binary clipboard) and
// TKsImageManager (keeps a database, offers no images).
#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsBinaryDataIntf.h"
#include "typelibs/KsDataStorageLib.h"

class THEClipboard;

// The category names of a Variant array of strings; nothing for any other value.
std::optional<std::vector<std::string>> PluginCategoryNames(const VARIANT& value);
class TfrmEmbBinDataEdit;

class TKsBinaryDataEditor : public ComObject<TKsBinaryDataEditor, IKsBinaryDataEditor> {
 public:
  // The window stays with its host when the object goes.
  ~TKsBinaryDataEditor() override;

  HRESULT Init(LONG_PTR AAppHandle, LONG_PTR AClipboard, IKsBinDataEditClient* AClient,
               LONG_PTR* Value) override;
  HRESULT Close() override;
  HRESULT SetData(LONG_PTR AData, LONG ASize) override;
  HRESULT GetData(LONG_PTR AData, LONG ASize, LONG AOffset) override;
  HRESULT SelectData(LONG ASelStart, LONG ASelSize) override;
  HRESULT ApplyPlugins(BSTR APluginCategory) override;
  HRESULT ApplyPluginsExt(VARIANT ACategories) override;
  HRESULT get_DisplayToolbar(VARIANT_BOOL* Value) override;
  HRESULT put_DisplayToolbar(VARIANT_BOOL Value) override;
  HRESULT get_Changed(VARIANT_BOOL* Value) override;
  HRESULT FlushChanged() override;
  HRESULT get_FixedSize(VARIANT_BOOL* Value) override;
  HRESULT put_FixedSize(VARIANT_BOOL Value) override;
  HRESULT get_DataSize(LONG* Value) override;
  HRESULT get_CanBeClosed(VARIANT_BOOL* Value) override;
  HRESULT put_CanBeClosed(VARIANT_BOOL Value) override;
  HRESULT get_Msg4(BSTR* Value) override;
  HRESULT put_Msg4(BSTR Value) override;
  HRESULT get_SelStart(LONG* Value) override;
  HRESULT get_SelSize(LONG* Value) override;

  TfrmEmbBinDataEdit* Form() const;

 private:
  // The window; raises "Missig call Init method!" without one.
  TfrmEmbBinDataEdit& Window() const;

  QPointer<TfrmEmbBinDataEdit> FForm;
};

class THEClipboardHost : public ComObject<THEClipboardHost, IHEClipboardHost> {
 public:
  THEClipboardHost();
  ~THEClipboardHost() override;
  HRESULT get_Clipboard(LONG_PTR* Value) override;

 private:
  std::unique_ptr<THEClipboard> FClipboard;
};

class TKsImageManager : public ComObject<TKsImageManager, IKsImageManager> {
 public:
  HRESULT Init(LONG_PTR AAppHandle, IDispatch* ADatabase) override;
  HRESULT ObtainImages(BSTR AUtlId, BSTR AFamilyId, IImages** Value) override;

 private:
  ComPtr<IDatabase> FDatabase;
};

// The creatable classes of the hex editing and sector tools, for the tools server's table.
std::vector<ComClassInfo> HexEditClasses();
