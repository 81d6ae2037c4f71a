/*
 * Shows a caller's byte buffer in a modal hex editor and copies the edited bytes back when the
 * user accepts. Execute builds the form, applies the client's hex editor settings, sets up the
 * plug-in button and hands the buffer to the frame. The first show attaches the client's
 * clipboard, which the destructor detaches again. The file commands ask the data requester for a
 * name and let the grid load or save. Every command runs through a runner that turns a thrown
 * exception into an error box, and the frame's status reports drive RefreshState.
 */
#include "tools/hexedit/ufBinaryDataEdit.h"

#include <QAction>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ssActions.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uHEPlugins.h"
#include "typelibs/KsDataRequesterIntf.h"

TfrmBinaryDataEdit::TfrmBinaryDataEdit(IKsDataRequester* requester, IRequesterClient2* client)
    : TAncCommonWForm(MainForm()), FRequester(requester), FClient(client) {
  setObjectName(QStringLiteral("frmBinaryDataEdit"));
  fmHexEditor = new TframeHexEditor(this);
  fmHexEditor->setObjectName(QStringLiteral("fmHexEditor"));
  fmHexEditor->SetNoSizeChange(true);
  fmHexEditor->Platform = GetPlatformName();
  // Every status report of the frame refreshes the form's state, and the four texts themselves are
  // ignored. The destructor clears this callback so it cannot reach a form being destroyed.
  fmHexEditor->OnStatusText = [this](const std::u16string&, const std::u16string&,
                                     const std::u16string&,
                                     const std::u16string&) { RefreshState(); };

  AddActions(*this,
             {.Runner =
                  [](const std::function<void()>& run) {
                    // A failing command shows its exception's message in an error box instead of
                    // letting it leave the action's slot. Whatever the command did before the
                    // throw stays done.
                    try {
                      run();
                    } catch (const std::exception& failure) {
                      MessageDlgW(Utf8ToWide(failure.what()), mtError, MsgDlgBtn(mbOK), mbOK);
                    }
                  }},
             {
                 {"actToFile", Q(lngSave_10019()), QKeySequence(), QStyle::SP_DriveFDIcon,
                  [this] { ToFile(); }, &actToFile},
                 {"actFromFile", Q(lngLoad_10018()), QKeySequence(), QStyle::SP_DialogOpenButton,
                  [this] { FromFile(); }, &actFromFile},
             });

  tbPlugins = new QToolButton(this);
  tbPlugins->setObjectName(QStringLiteral("tbPlugins"));
  tbPlugins->setText(QStringLiteral("Plugins"));
  tbPlugins->setPopupMode(QToolButton::MenuButtonPopup);
  tbPlugins->setMenu(fmHexEditor->PluginsPopup());
  connect(tbPlugins, &QToolButton::clicked, this, [this] { PluginsClicked(); });

  tbForm = new QToolBar(this);
  tbForm->setObjectName(QStringLiteral("tbForm"));
  tbForm->setToolButtonStyle(Qt::ToolButtonTextOnly);
  const auto frame = [this](const char* name) { return fmHexEditor->Action(name); };
  // A null entry stands for a separator. The other entries are this form's two file actions and
  // actions taken from the frame by name.
  for (QAction* action :
       {actToFile, actFromFile, static_cast<QAction*>(nullptr), frame("actCopy"), frame("actPaste"),
        static_cast<QAction*>(nullptr), frame("actCompareWithClpbrd"),
        static_cast<QAction*>(nullptr), frame("actFill"), frame("actIntBits"),
        static_cast<QAction*>(nullptr), frame("actGotoOffset"), static_cast<QAction*>(nullptr),
        frame("actFind"), frame("actFindAgain"), static_cast<QAction*>(nullptr)}) {
    if (action)
      tbForm->addAction(action);
    else
      tbForm->addSeparator();
  }
  // This returned action, not the button itself, is what SetPlugins hides or shows later, because
  // a tool bar shows its widgets through their actions.
  tbPluginsItem = tbForm->addWidget(tbPlugins);
  // The tool bar shows short names; the frame's menus keep the full captions.
  const std::pair<const char*, const char*> shortNames[] = {
      {"actCompareWithClpbrd", "Compare"}, {"actIntBits", "Bits"}, {"actFindAgain", "Again"}};
  for (const auto& [name, text] : shortNames) frame(name)->setIconText(QString::fromLatin1(text));

  const TDialogButtons buttons = AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->setSpacing(0);
  layout->addWidget(tbForm);
  layout->addWidget(fmHexEditor, 1);
  buttons.Row->setContentsMargins(6, 6, 6, 0);
  layout->addLayout(buttons.Row);
  resize(760, 420);
}

TfrmBinaryDataEdit::~TfrmBinaryDataEdit() {
  if (FClipboardAttached) fmHexEditor->DetachClipboard();
  fmHexEditor->OnStatusText = nullptr;
}

// The form's own direct child actions are searched first, so its file actions win over a frame
// action of the same name. Any other name is looked up in the frame.
QAction* TfrmBinaryDataEdit::Action(const char* name) const {
  if (QAction* own = findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
    return own;
  return fmHexEditor->Action(name);
}

void TfrmBinaryDataEdit::SetPlugins(const OleVariant& plugins) {
  std::vector<std::string> categories;
  // Only an array counts: each element from the low to the high bound becomes a category name. Any
  // other variant leaves the list empty, which hides the button.
  if (plugins.IsArray())
    for (LONG i = plugins.ArrayLowBound(), high = plugins.ArrayHighBound(); i <= high; ++i)
      categories.push_back(plugins.ArrayGet(i).ToString());
  tbPluginsItem->setVisible(
      !categories.empty());  // a tool bar shows its widgets through their actions
  if (!categories.empty()) fmHexEditor->SetPluginCategories(categories, OleVariant(0));
}

void TfrmBinaryDataEdit::showEvent(QShowEvent* event) {
  TAncCommonWForm::showEvent(event);
  // Runs only on the first show. Without this guard, a later show after hiding would attach the
  // clipboard a second time.
  if (FPrepared) return;
  FPrepared = true;
  LONG_PTR clipboard = 0;
  // The client passes the clipboard as a pointer-sized integer. A failed call or a zero leaves the
  // frame without the shared clipboard, and FClipboardAttached records whether the destructor must
  // detach it.
  if (SUCCEEDED(FClient->get_Clipboard(&clipboard)) && clipboard) {
    fmHexEditor->AttachClipboard(reinterpret_cast<TClipboardExt*>(clipboard));
    FClipboardAttached = true;
  }
  fmHexEditor->SetStatusPanels(TframeHexEditor::kPanelOffset | TframeHexEditor::kPanelMode |
                               TframeHexEditor::kPanelValues);
}

void TfrmBinaryDataEdit::RefreshState() {
  // This flag stops a status report raised during the refresh from running the body again.
  if (FRefreshing) return;
  FRefreshing = true;
  for (QAction* action : {actFromFile, actToFile, fmHexEditor->Action("actFind"),
                          fmHexEditor->Action("actFindAgain")})
    if (action) action->setEnabled(true);
  fmHexEditor->heMain()->setEnabled(true);
  tbPlugins->setEnabled(true);
  fmHexEditor->SetReadOnly(FReadOnly);
  fmHexEditor->SetPanelText(3, {});
  FRefreshing = false;
}

void TfrmBinaryDataEdit::PluginsClicked() {
  // Once a plug-in has been run, the button's main part runs that same plug-in again. Before any
  // has run, the button opens the menu instead.
  if (QAction* last = fmHexEditor->LastPluginAction)
    fmHexEditor->RunPlugin(last);
  else
    tbPlugins->showMenu();
}

std::u16string TfrmBinaryDataEdit::AskFileName(bool toSave, const std::u16string& caption) {
  BStr fileName;  // no name at first
  VARIANT_BOOL chosen = VARIANT_FALSE;
  // The requester shows the dialog, and a failed call throws through OleCheck. The name is used
  // only when the user chose one, so a cancel gives an empty string and the callers do nothing.
  OleCheck(FRequester->RequestFileName(ToVariantBool(toSave), PIK_DATA, BStr(caption),
                                       BStr(lngBinaryFileAnyFile()), BStr(u""), BStr(u""),
                                       &fileName, &chosen));
  return chosen != VARIANT_FALSE ? fileName.Wide() : std::u16string();
}

void TfrmBinaryDataEdit::ToFile() {
  const std::u16string fileName = AskFileName(true, lngDataSaving());
  if (fileName.empty()) return;
  THexEditor& grid = *fmHexEditor->heMain();
  // Saving may change the grid's modified flag, so the flag is read before saving and put back
  // afterwards.
  const bool changed = grid.Modified();
  const bool saved = grid.SaveToFile(WideToUtf8(fileName));
  fmHexEditor->SetModified(changed);  // saved to a file, the data is still the caller's to take
  // A failed save throws, so the action runner shows the grid's own message, or a general one when
  // the grid gives none.
  if (!saved)
    throw Exception(grid.LastSaveError().empty() ? "The data was not saved" : grid.LastSaveError());
}

void TfrmBinaryDataEdit::FromFile() {
  const std::u16string fileName = AskFileName(false, lngDataLoading());
  if (fileName.empty()) return;
  fmHexEditor->LoadFile(fileName);
  fmHexEditor->heMain()->setFocus();
}

bool TfrmBinaryDataEdit::Execute(IKsDataRequester* requester, IRequesterClient2* client,
                                 const std::u16string& caption, BYTE* data, LONG size,
                                 const OleVariant& plugins) {
  // A negative size is refused before any window is made. A size of zero is accepted, and then
  // nothing is copied back.
  if (size < 0)
    throw Exception("The data cannot have a size of " + std::to_string(size) + " bytes");
  TfrmBinaryDataEdit form(requester, client);
  form.setWindowTitle(Q(caption));
  LONG_PTR settings = 0;
  // The settings also arrive as a pointer-sized integer. A zero value or a failed call keeps the
  // frame's own settings.
  if (SUCCEEDED(client->get_HESettings(&settings)) && settings)
    form.fmHexEditor->ApplySettings(*reinterpret_cast<const THexEditSettings*>(settings));
  form.SetPlugins(plugins);
  form.FReadOnly = false;
  form.fmHexEditor->SetReadOnly(false);
  // The frame gets the caller's buffer and its size, and the form is writable.
  form.fmHexEditor->SetDataBuffer(data, size);
  // Cancel returns false without copying anything back.
  if (form.exec() != QDialog::Accepted) return false;
  // Copies back the smaller of the two sizes. For example, a 16-byte buffer after a 10-byte file
  // was loaded takes 10 bytes, and its last 6 are not written here. A 40-byte file gives only its
  // first 16 bytes.
  const std::int64_t count =
      std::min<std::int64_t>(size, form.fmHexEditor->heMain()->GetDataSize());
  if (count > 0) form.fmHexEditor->ReadData(data, count, 0);
  return true;
}
