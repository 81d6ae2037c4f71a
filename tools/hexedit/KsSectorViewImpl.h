// TKsSectorView: the automation object of the sector view. It owns at most one window, made by
// the first GetForm; releasing the object closes the window, which is gone when the release
// returns (or, when it waits for a transfer, as soon as the transfer has ended).
#pragma once

#include "platform/com/ComObject.h"
#include "typelibs/KsSectorViewIntf.h"

class TfrmSectorView;

class TKsSectorView : public ComObject<TKsSectorView, IKsSectorView> {
 public:
  ~TKsSectorView() override;

  HRESULT GetForm(IKsSectorViewClient* AClient, LONG_PTR* Value) override;
  HRESULT ApplySettings(LONG_PTR ASettings) override;
  HRESULT Lock() override;
  HRESULT Unlock() override;

  TfrmSectorView* Form() const noexcept { return FForm; }

 private:
  TfrmSectorView* FForm = nullptr;  // cleared by the window when it goes
};
