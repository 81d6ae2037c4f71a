#include "tools/hexedit/ufPasswordEnterExt.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uHEPlugins.h"
#include "typelibs/KsSectorViewIntf.h"

TfrmPasswordEnterExt::TfrmPasswordEnterExt(IRequesterClient2* client)
    : TAncCommonWForm(MainForm()), FClient(client), rgMaster(*this) {
  setObjectName(QStringLiteral("frmPasswordEnterExt"));
  frHexEdit = new TframeHexEditor(this);
  frHexEdit->setObjectName(QStringLiteral("frHexEdit"));
  const TDialogButtons buttons =
      AddOkCancel(*this, QString::fromStdU16String(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frHexEdit, 1);
  layout->addWidget(rgMaster.Box());
  layout->addLayout(buttons.Row);
  resize(520, 260);
}

TfrmPasswordEnterExt::~TfrmPasswordEnterExt() {
  if (FClipboardAttached) frHexEdit->DetachClipboard();
  FClient = nullptr;
}

void TfrmPasswordEnterExt::showEvent(QShowEvent* event) {
  TAncCommonWForm::showEvent(event);
  if (FPrepared) return;
  FPrepared = true;
  frHexEdit->SetStatusPanels(TframeHexEditor::kPanelOffset | TframeHexEditor::kPanelMode |
                             TframeHexEditor::kPanelValues);
  LONG_PTR clipboard = 0;
  if (SUCCEEDED(FClient->get_Clipboard(&clipboard)) && clipboard) {
    frHexEdit->AttachClipboard(reinterpret_cast<TClipboardExt*>(clipboard));
    FClipboardAttached = true;
  }
  LONG_PTR settings = 0;
  if (SUCCEEDED(FClient->get_HESettings(&settings)) && settings) {
    THexEditSettings copy = *reinterpret_cast<const THexEditSettings*>(settings);
    copy.BytePerRow = 8;
    frHexEdit->ApplySettings(copy);
  }
  frHexEdit->heMain()->SetBytesPerLine(8);  // four rows: the whole password at once
  frHexEdit->SetNoSizeChange(true);
  frHexEdit->PluginManager().LoadPlugins({});
}

bool TfrmPasswordEnterExt::Execute(IRequesterClient2* client, const std::u16string& caption,
                                   TPasswordData& data) {
  TfrmPasswordEnterExt form(client);
  form.setWindowTitle(QString::fromStdU16String(caption));
  TPasswordGrid grid(*form.frHexEdit->heMain());
  grid.Load(data);
  form.rgMaster.Show(data.Master);
  if (form.exec() != QDialog::Accepted) return false;
  data.Master = form.rgMaster.Master();
  grid.Read(data);
  return true;
}
