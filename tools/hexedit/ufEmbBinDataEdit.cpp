/*
 * Hosts the binary-data editor as a frameless top-level window that deletes itself when closed and
 * follows its host's parent on change events. The constructor builds the frame, the open and save
 * file dialogs and the tool bar. Bind must then be called: it keeps the host's client, attaches
 * the shared clipboard, applies the client's settings and connects a settings store from which the
 * frame reads its template layout. Every own command runs through Guarded, which turns an
 * exception into an error box. The destructor detaches the clipboard and drops the store and the
 * client.
 */
#include "tools/hexedit/ufEmbBinDataEdit.h"

#include <QAction>
#include <QFileInfo>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ssActions.h"
#include "common/ssClipboard.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uEmbeddedForm.h"
#include "tools/hexedit/uHexEditorTexts.h"
#include "tools/hexedit/uHexFrameOps.h"
#include "typelibs/Prefstore.h"

TfrmEmbBinDataEdit::TfrmEmbBinDataEdit() : TAncCommonWForm(nullptr) {
  setObjectName(QStringLiteral("frmEmbBinDataEdit"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Closing frees the window, so no owner deletes it, and the close command's close() ends its
  // life.
  setAttribute(Qt::WA_DeleteOnClose);
  fmHexEditor = new TframeHexEditor(this);
  fmHexEditor->setObjectName(QStringLiteral("fmHexEditor"));
  fmHexEditor->SetNoSizeChange(true);
  fmHexEditor->SetStatusPanelWidths({80, 50, 350, 200});
  const QString filter = Q(DialogFilterText(hetFileFilter()));
  OD = new QFileDialog(this, Q(hetLoadFromFile()), {}, filter);
  OD->setObjectName(QStringLiteral("OD"));
  OD->setFileMode(QFileDialog::ExistingFile);
  SD = new QFileDialog(this, Q(hetSaveToFile()), {}, filter);
  SD->setObjectName(QStringLiteral("SD"));
  SD->setAcceptMode(QFileDialog::AcceptSave);

  // The own actions are kept in FActions by object name. Action searches only that map, while the
  // frame's actions are reached through the frame.
  const QList<QAction*> ownActions = AddActions(
      *this, {.Runner = [this](const std::function<void()>& run) { Guarded(run); }},
      {
          {"actClose", QStringLiteral("Close"), QKeySequence(), QStyle::SP_DialogCloseButton,
           [this] {
             // The host is told first. If its Close fails, OleCheck throws, Guarded shows the
             // message, and the window stays open because close() is never reached.
             if (FClient) OleCheck(FClient->Close());
             close();
           }},
          {"actFromFile", Q(hetLoadFromFile()), QKeySequence(), QStyle::SP_DialogOpenButton,
           [this] {
             // Only an accepted dialog with a selected file loads anything; a cancel does nothing.
             if (OD->exec() == QDialog::Accepted && !OD->selectedFiles().isEmpty())
               LoadFromFile(OD->selectedFiles().front());
           }},
          {"actToFile", Q(hetSaveToFile()), QKeySequence(), QStyle::SP_DriveFDIcon,
           [this] {
             if (SD->exec() == QDialog::Accepted && !SD->selectedFiles().isEmpty())
               SaveToFile(SD->selectedFiles().front());
           }},
      });
  for (QAction* action : ownActions) FActions[action->objectName().toStdString()] = action;

  tbForm = new QToolBar(this);
  tbForm->setObjectName(QStringLiteral("tbForm"));
  tbForm->setIconSize(QSize(16, 16));
  const auto frame = [this](const char* name) { return fmHexEditor->Action(name); };
  tbPlugins = new QToolButton(this);
  tbPlugins->setObjectName(QStringLiteral("tbPlugins"));
  tbPlugins->setText(QStringLiteral("Plugins"));
  // Unlike the modal editor's button, which reruns the last plug-in, this button only opens the
  // plug-in menu.
  tbPlugins->setPopupMode(QToolButton::InstantPopup);
  tbPlugins->setMenu(fmHexEditor->PluginsPopup());
  for (QAction* action : {Action("actClose"),
                          static_cast<QAction*>(nullptr),
                          Action("actFromFile"),
                          Action("actToFile"),
                          static_cast<QAction*>(nullptr),
                          frame("actCopy"),
                          frame("actPaste"),
                          static_cast<QAction*>(nullptr),
                          frame("actCompareWithClpbrd"),
                          static_cast<QAction*>(nullptr),
                          frame("actAddIns"),
                          frame("actFill"),
                          frame("actIntBits"),
                          static_cast<QAction*>(nullptr),
                          frame("actGotoOffset"),
                          static_cast<QAction*>(nullptr),
                          frame("actCHPrior"),
                          frame("actCHNext"),
                          static_cast<QAction*>(nullptr),
                          frame("actFind"),
                          frame("actFindAgain"),
                          static_cast<QAction*>(nullptr)}) {
    if (action)
      tbForm->addAction(action);
    else
      tbForm->addSeparator();
  }
  tbForm->addWidget(tbPlugins);
  tbForm->addSeparator();
  tbForm->addAction(frame("actTemplate"));
  tbForm->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The tool bar shows short names; menus keep the full captions.
  const std::pair<const char*, const char*> shortNames[] = {
      {"actCompareWithClpbrd", "Compare"}, {"actAddIns", "Add/Ins"},  {"actIntBits", "Bits"},
      {"actCHPrior", "Prior ch."},         {"actCHNext", "Next ch."}, {"actFindAgain", "Again"},
      {"actTemplate", "Template"}};
  for (const auto& [name, text] : shortNames) frame(name)->setIconText(QString::fromLatin1(text));
  // The own actions are not found through the frame, so their short tool bar names are set here
  // one by one.
  Action("actFromFile")->setIconText(QStringLiteral("Load"));
  Action("actToFile")->setIconText(QStringLiteral("Save"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbForm);
  layout->addWidget(fmHexEditor, 1);
  resize(900, 500);
}

// Detaches the clipboard only when Bind attached one, and clears the frame's reference to the
// store before releasing the form's own.
TfrmEmbBinDataEdit::~TfrmEmbBinDataEdit() {
  if (FClipboardAttached) fmHexEditor->DetachClipboard();
  fmHexEditor->SettingsStore = nullptr;
  FSettings = nullptr;
  FClient = nullptr;
}

QAction* TfrmEmbBinDataEdit::Action(const char* name) const {
  const auto found = FActions.find(name);
  return found == FActions.end() ? nullptr : found->second;
}

void TfrmEmbBinDataEdit::Bind(IKsBinDataEditClient* client, TClipboardExt* clipboard) {
  FClient = ComPtr<IKsBinDataEditClient>(client);
  if (clipboard) {
    fmHexEditor->AttachClipboard(clipboard);
    FClipboardAttached = true;
  }
  fmHexEditor->SetStatusPanels(TframeHexEditor::kPanelOffset | TframeHexEditor::kPanelMode |
                               TframeHexEditor::kPanelValues);
  // Without a client, no settings are applied. A failing get_Settings throws out of Bind before
  // the store is made.
  if (FClient) {
    LONG_PTR settings = 0;
    OleCheck(FClient->get_Settings(&settings));
    // A zero pointer value means the client has no settings, and the frame keeps its own.
    if (settings) fmHexEditor->ApplySettings(*reinterpret_cast<const THexEditSettings*>(settings));
  }
  // The store is made whether or not there is a client. A failing SetRoot throws out of Bind
  // before the frame gets the store.
  FSettings = CoPrefstoreObject::Create();
  OleCheck(FSettings->SetRoot(BStr(u"Software\\Marlow Lab\\Kestrel\\Settings\\")));
  fmHexEditor->SettingsStore = FSettings;
  fmHexEditor->LoadTemplateLayout(FSettings.Get());
}

void TfrmEmbBinDataEdit::LoadFromFile(const QString& fileName) {
  const QFileInfo file(fileName);
  // A missing path or a directory is refused before the frame is asked to load it.
  if (!file.isFile()) throw Exception("\"" + fileName.toStdString() + "\" is no file");
  fmHexEditor->LoadFile(fileName.toStdU16String());
  // The load is checked through the grid's file name afterwards: any name other than the requested
  // one means the file was not loaded.
  if (fmHexEditor->heMain()->FileName() != fileName.toStdString())
    throw Exception("\"" + fileName.toStdString() + "\" was not loaded");
}

void TfrmEmbBinDataEdit::SaveToFile(const QString& fileName) {
  THexEditor& grid = *fmHexEditor->heMain();
  // Saving may change the grid's modified flag, so the flag is read before saving.
  const bool changed = grid.Modified();
  const bool saved = grid.SaveToFile(fileName.toStdString());
  // Written to a file, the data is still unchanged only for the host.
  fmHexEditor->SetModified(changed);
  // A failed save throws with the grid's own message, or with a general one when the grid gives
  // none.
  if (!saved)
    throw Exception(grid.LastSaveError().empty() ? "The data was not saved" : grid.LastSaveError());
}

// The exception's UTF-8 message is converted for the message box. Exceptions not derived from
// std::exception are not caught here.
void TfrmEmbBinDataEdit::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& failure) {
    MessageDlgW(Utf8ToWide(failure.what()), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

void TfrmEmbBinDataEdit::changeEvent(QEvent* event) {
  TAncCommonWForm::changeEvent(event);
  // Runs after the base class has handled the event, so the window can follow its host's parent.
  FollowHostParent(*this, *event);
}
