// TKsDefectsEdit: the KsDefectsEdit object through which a host embeds the defects editor. It
// owns at most one editor window, made by the first GetForm; releasing the object closes it.
#pragma once

#include <QPointer>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "tools/defects/ufDefectsWizard.h"
#include "typelibs/DefEditIntf.h"

class TKsDefectsEdit : public ComObject<TKsDefectsEdit, IKsDefectsEditExt> {
 public:
  ~TKsDefectsEdit() override;

  // Value: the window as a QWidget*, for the host to re-parent and show.
  HRESULT GetForm(IDefectEditClient* AClient, LONG_PTR* Value) override;
  HRESULT OpenFile(BSTR AFileName) override;
  HRESULT CheckChanges(VARIANT_BOOL* Value) override;
  HRESULT Lock() override;
  HRESULT Unlock() override;
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT DisplayDefects(IKsDefectList* ADefects, IDefectEditClient* AClient,
                         BSTR ACaption) override;
  // Kept before the window exists and handed to it when it is made.
  HRESULT get_ReadOnly(VARIANT_BOOL* Value) override;
  HRESULT put_ReadOnly(VARIANT_BOOL Value) override;
  HRESULT OpenList(IKsDefectList* ADefects, BSTR AFileName) override;

  TfrmDefectsWizardNew* Form() const { return FForm.data(); }

 private:
  QPointer<TfrmDefectsWizardNew> FForm;
  bool FReadOnly = false;
};

// The creatable classes of the editor, for the tools server's class table.
std::vector<ComClassInfo> DefectsEditClasses();
