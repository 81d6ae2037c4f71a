#include "tools/hexedit/KsSectorViewImpl.h"

#include "platform/com/ErrorInfo.h"
#include "tools/hexedit/ufSectorView.h"

TKsSectorView::~TKsSectorView() {
  if (FForm) FForm->ReleaseFromOwner();
}

HRESULT TKsSectorView::GetForm(IKsSectorViewClient* AClient, LONG_PTR* Value) {
  return SafeCall([&] {
    *Value = 0;
    if (!FForm) FForm = TfrmSectorView::CreateView(AClient, &FForm);
    *Value = reinterpret_cast<LONG_PTR>(static_cast<QWidget*>(FForm));
  });
}

HRESULT TKsSectorView::ApplySettings(LONG_PTR ASettings) {
  return SafeCall([&] {
    if (FForm && ASettings)
      FForm->ApplySettings(*reinterpret_cast<const THexEditSettings*>(ASettings));
  });
}

HRESULT TKsSectorView::Lock() {
  return SafeCall([&] {
    if (FForm) FForm->Lock();
  });
}

HRESULT TKsSectorView::Unlock() {
  return SafeCall([&] {
    if (FForm) FForm->Unlock();
  });
}
