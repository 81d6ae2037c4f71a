#include "tools/defects/DefectsEditImpl.h"

#include "platform/com/Bstr.h"
#include "tools/defects/ufDefectsWizardModal.h"

TKsDefectsEdit::~TKsDefectsEdit() {
  // The window frees itself once closed; it may be inside one of its own commands now.
  if (FForm) FForm->close();
}

HRESULT TKsDefectsEdit::GetForm(IDefectEditClient* AClient, LONG_PTR* Value) {
  return SafeCall([&] {
    if (!FForm) {
      auto* form = new TfrmDefectsWizardNew(AClient);
      form->SetViewMode(vmNone);
      form->SetReadOnly(FReadOnly);
      FForm = form;
    }
    *Value = reinterpret_cast<LONG_PTR>(static_cast<QWidget*>(FForm.data()));
  });
}

HRESULT TKsDefectsEdit::OpenFile(BSTR AFileName) {
  return SafeCall([&] {
    if (FForm) FForm->OpenFile(BStr(AFileName).Utf8());
  });
}

HRESULT TKsDefectsEdit::CheckChanges(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(!FForm || FForm->CheckSave()); });
}

HRESULT TKsDefectsEdit::Lock() {
  return SafeCall([&] {
    if (FForm) FForm->Lock();
  });
}

HRESULT TKsDefectsEdit::Unlock() {
  return SafeCall([&] {
    if (FForm) FForm->Unlock();
  });
}

HRESULT TKsDefectsEdit::Run() {
  return SafeCall([&] {
    if (FForm) FForm->BeginRun();
  });
}

HRESULT TKsDefectsEdit::Stop() {
  return SafeCall([&] {
    if (FForm) FForm->EndRun();
  });
}

HRESULT TKsDefectsEdit::DisplayDefects(IKsDefectList* ADefects, IDefectEditClient* AClient,
                                       BSTR ACaption) {
  return SafeCall([&] {
    TfrmDefectsWizardModalNew::Display(ADefects, AClient,
                                       QString::fromStdU16String(BStr(ACaption).Wide()));
  });
}

HRESULT TKsDefectsEdit::get_ReadOnly(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(FForm ? FForm->ReadOnly() : FReadOnly); });
}

HRESULT TKsDefectsEdit::put_ReadOnly(VARIANT_BOOL Value) {
  return SafeCall([&] {
    FReadOnly = Value != VARIANT_FALSE;
    if (FForm) FForm->SetReadOnly(FReadOnly);
  });
}

HRESULT TKsDefectsEdit::OpenList(IKsDefectList* ADefects, BSTR AFileName) {
  return SafeCall([&] {
    if (FForm) FForm->OpenList(ADefects, BStr(AFileName).Utf8());
  });
}

std::vector<ComClassInfo> DefectsEditClasses() {
  return {{CLASS_KsDefectsEdit, kKsDefectsEditProgId, "Defects editor",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsDefectsEdit>()->Identity()); }}};
}
