#include "tools/hexedit/KsResorceEditImpl.h"

#include <QAction>
#include <QToolBar>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/ufResourceEdit.h"

TKsResorceEdit::~TKsResorceEdit() = default;

TfrmResourceEdit* TKsResorceEdit::Form() const { return FForm.data(); }

TfrmResourceEdit& TKsResorceEdit::Window() const {
  if (!FForm) throw Exception("Missing call \"Init\"");
  return *FForm;
}

HRESULT TKsResorceEdit::Init(IResourceEditClient* AClient, LONG_PTR* Value) {
  return SafeCall([&] {
    if (FForm) throw Exception("Init was called already");
    auto form = std::make_unique<TfrmResourceEdit>();
    form->Bind(AClient);
    FTransfers = form->Transfers();
    FForm = form.release();
    *Value = reinterpret_cast<LONG_PTR>(static_cast<QWidget*>(FForm.data()));
  });
}

HRESULT TKsResorceEdit::ViewResource(VARIANT ARecourceInfo, VARIANT APlugins,
                                     VARIANT_BOOL AReadOnly) {
  return SafeCall([&] {
    Window().ViewResource(OleVariant(ARecourceInfo), OleVariant(APlugins),
                          AReadOnly != VARIANT_FALSE);
  });
}

HRESULT TKsResorceEdit::ApplySettings() {
  return SafeCall([&] {
    if (FForm) FForm->ApplyClientSettings();
  });
}

HRESULT TKsResorceEdit::Lock() {
  return SafeCall([&] {
    if (FForm) FForm->Lock();
  });
}

HRESULT TKsResorceEdit::Unlock() {
  return SafeCall([&] {
    if (FForm) FForm->Unlock();
  });
}

HRESULT TKsResorceEdit::Transfer(TResourceTransfer& transfer) {
  return SafeCall([&] {
    if (FTransfers) FTransfers->Run(transfer);
  });
}

HRESULT TKsResorceEdit::SetResourceData(LONG_PTR AData, LONG ADataSize, BSTR AMsg3, BSTR AMsg4,
                                        VARIANT_BOOL AReadOnly) {
  TResourceTransfer transfer{false,
                             reinterpret_cast<void*>(AData),
                             ADataSize,
                             std::u16string(BstrView(AMsg3)),
                             std::u16string(BstrView(AMsg4)),
                             AReadOnly != VARIANT_FALSE};
  return Transfer(transfer);
}

HRESULT TKsResorceEdit::GetResourceData(LONG_PTR AData, LONG ADataSize) {
  TResourceTransfer transfer{true, reinterpret_cast<void*>(AData), ADataSize, {}, {}, false};
  return Transfer(transfer);
}

HRESULT TKsResorceEdit::get_TBVisible(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(!Window().ToolBar()->isHidden()); });
}

HRESULT TKsResorceEdit::put_TBVisible(VARIANT_BOOL Value) {
  return SafeCall([&] { Window().ToolBar()->setVisible(Value != VARIANT_FALSE); });
}

HRESULT TKsResorceEdit::get_SBVisible(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(!Window().StatusBar()->isHidden()); });
}

HRESULT TKsResorceEdit::put_SBVisible(VARIANT_BOOL Value) {
  return SafeCall([&] { Window().StatusBar()->setVisible(Value != VARIANT_FALSE); });
}

HRESULT TKsResorceEdit::get_CanDataResize(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(!Window().Frame()->GetNoSizeChange()); });
}

HRESULT TKsResorceEdit::put_CanDataResize(VARIANT_BOOL Value) {
  return SafeCall([&] { Window().Frame()->SetNoSizeChange(Value == VARIANT_FALSE); });
}

HRESULT TKsResorceEdit::get_DataSize(LONG* Value) {
  return SafeCall([&] { *Value = static_cast<LONG>(Window().Frame()->heMain()->GetDataSize()); });
}

HRESULT TKsResorceEdit::get_DataChanged(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(FForm && FForm->Frame()->IsModified()); });
}

HRESULT TKsResorceEdit::get_SaveAction(BSTR* Value) {
  return SafeCall([&] {
    *Value =
        BStr(FForm ? FForm->Action("actSave")->text().toStdU16String() : std::u16string()).Detach();
  });
}

HRESULT TKsResorceEdit::put_SaveAction(BSTR Value) {
  return SafeCall([&] {
    if (FForm) FForm->SetSaveAction(QString::fromStdU16String(std::u16string(BstrView(Value))));
  });
}

HRESULT TKsResorceEdit::get_SaveActionAvl(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(FForm && FForm->SaveActionAvl()); });
}

HRESULT TKsResorceEdit::put_SaveActionAvl(VARIANT_BOOL Value) {
  return SafeCall([&] {
    if (FForm) FForm->SetSaveActionAvl(Value != VARIANT_FALSE);
  });
}

ComClassInfo ResorceEditClass() {
  return {CLASS_KsResorceEdit, kKsResorceEditProgId, "Resource editor",
          [] { return ComPtr<IUnknown>(MakeComObject<TKsResorceEdit>()->Identity()); }};
}
