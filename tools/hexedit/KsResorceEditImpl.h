// TKsResorceEdit: the resource editor object. It makes the window on Init; the window stays
// with its host when the object goes and frees itself when closed.
#pragma once

#include <QPointer>
#include <memory>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsResorceEditIntf.h"

class TfrmResourceEdit;
class TResourceTransfers;

class TKsResorceEdit : public ComObject<TKsResorceEdit, IKsResorceEdit> {
 public:
  ~TKsResorceEdit() override;

  HRESULT Init(IResourceEditClient* AClient, LONG_PTR* Value) override;
  HRESULT ViewResource(VARIANT ARecourceInfo, VARIANT APlugins, VARIANT_BOOL AReadOnly) override;
  HRESULT ApplySettings() override;
  HRESULT Lock() override;
  HRESULT Unlock() override;
  HRESULT SetResourceData(LONG_PTR AData, LONG ADataSize, BSTR AMsg3, BSTR AMsg4,
                          VARIANT_BOOL AReadOnly) override;
  HRESULT GetResourceData(LONG_PTR AData, LONG ADataSize) override;
  HRESULT get_TBVisible(VARIANT_BOOL* Value) override;
  HRESULT put_TBVisible(VARIANT_BOOL Value) override;
  HRESULT get_SBVisible(VARIANT_BOOL* Value) override;
  HRESULT put_SBVisible(VARIANT_BOOL Value) override;
  HRESULT get_CanDataResize(VARIANT_BOOL* Value) override;
  HRESULT put_CanDataResize(VARIANT_BOOL Value) override;
  HRESULT get_DataSize(LONG* Value) override;
  HRESULT get_DataChanged(VARIANT_BOOL* Value) override;
  HRESULT get_SaveAction(BSTR* Value) override;
  HRESULT put_SaveAction(BSTR Value) override;
  HRESULT get_SaveActionAvl(VARIANT_BOOL* Value) override;
  HRESULT put_SaveActionAvl(VARIANT_BOOL Value) override;

  TfrmResourceEdit* Form() const;

 private:
  // The window; raises "Missing call "Init"" without one.
  TfrmResourceEdit& Window() const;
  // Through the window's transfer road; nothing before Init.
  HRESULT Transfer(struct TResourceTransfer& transfer);

  QPointer<TfrmResourceEdit> FForm;
  // Set once by Init on the main thread; read by hosts' worker threads.
  std::shared_ptr<TResourceTransfers> FTransfers;
};

ComClassInfo ResorceEditClass();
