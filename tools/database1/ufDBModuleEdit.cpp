/*
 * Edits one first-generation module: its name, its kind, its data and its profile entries.
 * EditModule builds the form, takes the host's hex editor settings and clipboard, fills the
 * controls through ReadModule and runs the dialog; accept checks the name, writes back through
 * WriteModule and calls the store callback. The data sits on one of two pages: the text page for
 * the text kind, the hex editor for every other kind, and KindChanged carries the bytes across
 * when the kind moves between them. Profile rows are added and edited through TfrmDBProfileEdit,
 * and UpdateActions allows those commands only on the profile page of an editable form.
 */
#include "tools/database1/ufDBModuleEdit.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/ssActions.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "common/uHexEditSettingsTypes.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBFieldRefusal.h"
#include "tools/database/uDBNames.h"
#include "tools/database/uSearchControls.h"
#include "tools/database1/uDBModuleKinds.h"
#include "tools/database1/ufDBProfileEdit.h"
#include "tools/hexedit/fmHexEditor.h"
#include "typelibs/CollectionLib.h"

namespace {

// The lines of 8-bit text, split at CR LF, LF or CR.
QStringList TextLines(const std::vector<BYTE>& bytes) {
  QString text = QString::fromStdString(
      AnsiToUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  // E.g. bytes "a\r\nb\r\n" become "a\nb\n", which splits into "a", "b" and an empty item.
  QStringList lines = text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
                          .replace(QLatin1Char('\r'), QLatin1Char('\n'))
                          .split(QLatin1Char('\n'));
  // A line break ends the last line; it does not start another.
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

TfrmDBModuleEdit::TfrmDBModuleEdit(const std::u16string& caption, bool viewOnly)
    : TAncCommonForm(MainForm()), FViewOnly(viewOnly) {
  setObjectName(QStringLiteral("frmDBModuleEdit"));
  setWindowTitle(Q(caption));
  edName = Named(new QLineEdit(this), "edName");
  // The refusal label sits under the name edit and shows why accept turned a name down.
  lbNameRefused = new TDBFieldRefusal(*edName, "lbNameRefused");
  cbKind = Named(new QComboBox(this), "cbKind");
  // Each item's data is its kind number, which KindChanged and WriteModule read.
  AddModuleKinds(*cbKind);
  auto* fields = new QFormLayout;
  auto* nameField = new QVBoxLayout;
  nameField->addWidget(edName);
  nameField->addWidget(lbNameRefused);
  fields->addRow(Q(lngName_10222()), nameField);
  fields->addRow(Q(lngType_10223()), cbKind);

  pcMain = Named(new QTabWidget(this), "pcMain");
  // Created without a parent; addTab below gives it the tab widget as parent.
  pcData = Named(new QStackedWidget, "pcData");
  fmHexEditor = Named(new TframeHexEditor(pcData), "fmHexEditor");
  mmText = Named(new QPlainTextEdit(pcData), "mmText");
  mmText->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A tab advances three spaces' width.
  mmText->setTabStopDistance(mmText->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 3);
  pcData->addWidget(fmHexEditor);
  pcData->addWidget(mmText);
  pcMain->addTab(pcData, Q(lngData()));

  auto* tsProfile = Named(new QWidget, "tsProfile");
  sgProfile = Named(new QTableWidget(0, 2, tsProfile), "sgProfile");
  sgProfile->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgProfile->setSelectionMode(QAbstractItemView::SingleSelection);
  sgProfile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgProfile->verticalHeader()->hide();
  sgProfile->horizontalHeader()->setStretchLastSection(true);
  sgProfile->setContextMenuPolicy(Qt::ActionsContextMenu);
  AddActions(*this, {.AddTo = {sgProfile}, .Context = Qt::WidgetWithChildrenShortcut},
             {
                 {"actAdd", Q(lngAdd()), QKeySequence(Qt::Key_Insert), kNoActionIcon,
                  [this] { AddParameter(); }, &actAdd},
                 {"actEdit", Q(lngEdit_10015()), QKeySequence(Qt::Key_F2), kNoActionIcon,
                  [this] { EditParameter(); }, &actEdit},
                 {"actDel", Q(lngDel()), QKeySequence(Qt::Key_Delete), kNoActionIcon,
                  [this] { DeleteParameter(); }, &actDel},
             });
  auto* profileButtons = new QHBoxLayout;
  // Each button triggers its action and follows the action's enabled state, so UpdateActions
  // governs both.
  for (auto [action, name] : {std::pair{actAdd, "btAdd"}, {actEdit, "btEdit"}, {actDel, "btDel"}}) {
    auto* button = Named(new QPushButton(action->text(), tsProfile), name);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
    profileButtons->addWidget(button);
  }
  profileButtons->addStretch();
  auto* profileLayout = new QVBoxLayout(tsProfile);
  profileLayout->addWidget(sgProfile);
  profileLayout->addLayout(profileButtons);
  pcMain->addTab(tsProfile, Q(lngProfile_10225()));

  // Offered with their captions; the editor gives them nothing to do.
  actLoad = Named(new QAction(Q(lngLoad_10018()), this), "actLoad");
  actSave = Named(new QAction(Q(lngSave_10019()), this), "actSave");
  actLoad->setEnabled(!viewOnly);
  auto* actSwitchPage = Named(new QAction(this), "actSwitchPage");
  actSwitchPage->setShortcut(QKeySequence(Qt::Key_F6));
  connect(actSwitchPage, &QAction::triggered, this,
          [this] { pcMain->setCurrentIndex(1 - pcMain->currentIndex()); });
  addActions({actLoad, actSave, actSwitchPage});

  const TDialogButtons buttons =
      MakeOkCancel(*this, Q(viewOnly ? lngClose_10003() : lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  btOk->setVisible(!viewOnly);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(btOk);
  buttonRow->addWidget(btCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(pcMain, 1);
  layout->addLayout(buttonRow);
  resize(720, 520);

  fmHexEditor->SetReadOnly(viewOnly);
  mmText->setReadOnly(viewOnly);
  fmHexEditor->SetStatusPanels(TframeHexEditor::kPanelOffset | TframeHexEditor::kPanelMode |
                               TframeHexEditor::kPanelValues);
  fmHexEditor->UpdateStatus();
  FProfile = std::make_unique<uDBGridListA::TDBProfileGrid>(sgProfile);
  // The hex page is shown first; this needs btOk and btCancel, which it sets the default flags of.
  ShowDataPage(false);

  connect(cbKind, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
  connect(pcMain, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });
  connect(sgProfile, &QTableWidget::currentCellChanged, this, [this] { UpdateActions(); });
  connect(sgProfile, &QTableWidget::cellDoubleClicked, this, [this] {
    if (actEdit->isEnabled()) EditParameter();
  });
  UpdateActions();
}

TfrmDBModuleEdit::~TfrmDBModuleEdit() {
  // The clipboard belongs to the host; the editor lets go of it before the form goes.
  if (FClipboard) fmHexEditor->DetachClipboard();
}

void TfrmDBModuleEdit::AttachHost(IDBClientClient* client) {
  if (!client) return;
  // The host gives its settings and clipboard as addresses; a failed call or a zero address leaves
  // the editor's own.
  LONG_PTR settings = 0;
  if (SUCCEEDED(client->get_HESettings(&settings)) && settings)
    fmHexEditor->ApplySettings(*reinterpret_cast<const THexEditSettings*>(settings));
  LONG_PTR clipboard = 0;
  if (SUCCEEDED(client->get_HEClipboard(&clipboard)) && clipboard) {
    FClipboard = reinterpret_cast<TClipboardExt*>(clipboard);
    fmHexEditor->AttachClipboard(FClipboard);
  }
  fmHexEditor->UpdateStatus();
}

bool TfrmDBModuleEdit::TextPageShown() const { return pcData->currentWidget() == mmText; }

void TfrmDBModuleEdit::ShowDataPage(bool text) {
  pcData->setCurrentWidget(text ? static_cast<QWidget*>(mmText) : fmHexEditor);
  // In the text editor Enter breaks a line rather than closing the form.
  btOk->setDefault(!text);
  btOk->setAutoDefault(!text);
  btCancel->setAutoDefault(false);
}

void TfrmDBModuleEdit::KindChanged() {
  const bool text = cbKind->currentData().toInt() == kTextModuleKind;
  // A kind change that keeps the same page needs no conversion.
  if (text == TextPageShown()) return;
  // The data goes along to the other page, so that a change of kind loses none of it.
  if (text) {
    SetTextBytes(fmHexEditor->GetDataVariant().ToBytes());
  } else {
    const std::vector<BYTE> bytes = TextBytes();
    fmHexEditor->SetDataBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  ShowDataPage(text);
}

std::vector<BYTE> TfrmDBModuleEdit::TextBytes() const {
  // E.g. "a\nb" gives "a\r\nb\r\n", "a\n" gives "a\r\n", and an empty text gives no bytes.
  QStringList lines = mmText->toPlainText().split(QLatin1Char('\n'));
  if (lines.last().isEmpty()) lines.removeLast();
  // Every line ends with CR LF, the last one too.
  std::string text;
  for (const QString& line : lines) text += line.toStdString() + "\r\n";
  // The text is held as UTF-8 here and stored in the 8-bit code page.
  const std::string ansi = Utf8ToAnsi(text);
  return {ansi.begin(), ansi.end()};
}

void TfrmDBModuleEdit::SetTextBytes(const std::vector<BYTE>& bytes) {
  mmText->setPlainText(TextLines(bytes).join(QLatin1Char('\n')));
}

// Name, kind, data and profile are all read before any control changes, so a failing call leaves
// the form as it was.
void TfrmDBModuleEdit::ReadModule(KsDataServerLib::IDataModule& module) {
  BStr name;
  OleCheck(module.get_Name(&name));
  LONG kind = 0;
  OleCheck(module.get_Kind(&kind));
  OleVariant data;
  OleCheck(module.get_Data(data.Out()));
  ComPtr<IDispatch> profileObject;
  OleCheck(module.get_Profile(profileObject.GetAddressOf()));
  // The whole profile is read before the grid changes.
  std::vector<std::pair<std::u16string, OleVariant>> entries;
  // A profile that is not an IVBTable gives no entries.
  if (auto profile = profileObject.As<IVBTable>()) {
    LONG count = 0;
    OleCheck(profile->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      BStr entryName;
      OleCheck(profile->get_Names(i, &entryName));
      OleVariant value;
      OleCheck(profile->get_Values(i, value.Out()));
      entries.emplace_back(entryName.Wide(), std::move(value));
    }
  }

  edName->setText(Q(name.Wide()));
  {
    // Blocked so KindChanged does not carry the previous page's data over; ShowDataPage picks the
    // page directly.
    const QSignalBlocker quiet(cbKind);
    cbKind->setCurrentIndex(DBModuleKindIndex(*cbKind, kind));
  }
  ShowDataPage(kind == kTextModuleKind);
  // Data that is not an array leaves the chosen page empty.
  if (data.IsArray()) {
    if (TextPageShown())
      SetTextBytes(data.ToBytes());
    else
      fmHexEditor->SetDataVariant(data);
  }
  // The entries are appended to the grid as one update, in the module's order.
  FProfile->BeginUpdate();
  for (const auto& [entryName, value] : entries) FProfile->AddParam(entryName, value);
  FProfile->EndUpdate();
  UpdateActions();
}

void TfrmDBModuleEdit::WriteModule(KsDataServerLib::IDataModule& module) {
  // A module of a kind the box does not offer keeps its kind: nothing is written.
  if (cbKind->currentIndex() < 0) throw Exception("No module kind is chosen");
  // Name, kind and data are written before the profile, so a failure later leaves the earlier
  // values already in the module.
  OleCheck(module.put_Name(BStr(edName->text().toStdU16String()).Get()));
  OleCheck(module.put_Kind(cbKind->currentData().toInt()));
  OleVariant data;
  if (TextPageShown()) {
    const std::vector<BYTE> bytes = TextBytes();
    data = OleVariant::FromBytes(bytes.data(), bytes.size());
  } else {
    data = fmHexEditor->GetDataVariant();
  }
  OleCheck(module.put_Data(data));
  ComPtr<IDispatch> profileObject;
  OleCheck(module.get_Profile(profileObject.GetAddressOf()));
  auto profile = profileObject.As<IVBTable>();
  if (!profile) throw Exception("The module has no profile");
  // The profile is cleared and refilled in the grid's order, so deleted rows go and the grid's
  // order becomes the profile's.
  OleCheck(profile->Clear());
  for (int i = 0; i < FProfile->Count(); ++i) {
    const auto& row = FProfile->Items(i);
    OleCheck(profile->SetEntry(BStr::FromUtf8(row.NameText()).Get(), row.Value->Value));
  }
}

void TfrmDBModuleEdit::UpdateActions() {
  // Tab 1 is the profile page; a view-only form allows no profile commands.
  const bool onProfile = pcMain->currentIndex() == 1 && !FViewOnly;
  const bool hasRow = FProfile->Count() > 0 && FProfile->CurrentIndex() >= 0;
  actAdd->setEnabled(onProfile);
  actEdit->setEnabled(onProfile && hasRow);
  actDel->setEnabled(onProfile && hasRow);
}

void TfrmDBModuleEdit::AddParameter() {
  // The check also covers the shortcut and the double click, which reach here without the button.
  if (!actAdd->isEnabled()) return;
  // The new value stays owned here until AddRecord takes it; a cancel frees it, and the dialog
  // gets index -1 for a row that is not in the grid yet.
  auto value = std::make_unique<uDBGridListA::TDBProfileValue>();
  value->Value = OleVariant(u"");
  uDBGridListA::TDBProfileRecord row{};
  row.Value = value.get();
  if (!TfrmDBProfileEdit::Execute(Q(lngParameterAdditionIntoProfile()), *FProfile, row, -1)) return;
  const int index = FProfile->AddRecord(&row);
  value.release();  // the grid owns it now
  FProfile->SetCurrentIndex(index);
  UpdateActions();
}

void TfrmDBModuleEdit::EditParameter() {
  if (!actEdit->isEnabled()) return;
  const int index = FProfile->CurrentIndex();
  // The dialog works on a copy of the current record, given with its index, and SetCurrent stores
  // it only on OK.
  uDBGridListA::TDBProfileRecord row = FProfile->Items(index);
  if (!TfrmDBProfileEdit::Execute(Q(lngEditingProfileParameter()), *FProfile, row, index)) return;
  FProfile->SetCurrent(&row);
}

void TfrmDBModuleEdit::DeleteParameter() {
  if (!actDel->isEnabled()) return;
  // The name is held as UTF-8 and is converted for the question.
  const std::u16string name = Utf8ToWide(FProfile->Items(FProfile->CurrentIndex()).NameText());
  if (MessageDlgW(FormatW(lngDoYouWantToDeleteProfileParameter(), {name}), mtConfirmation,
                  MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbYes) != mrYes)
    return;
  FProfile->DeleteCurrent();
  UpdateActions();
}

bool TfrmDBModuleEdit::EditModule(const std::u16string& caption, IDBClientClient* client,
                                  bool viewOnly, KsDataServerLib::IDataModule* module,
                                  const TStore& store) {
  // A nil module raises before any form is built.
  if (!module) throw Exception("No module to edit");
  TfrmDBModuleEdit form(caption, viewOnly);
  form.AttachHost(client);
  form.ReadModule(*module);
  // The module and the store callback are set after the read, and accept writes only while FModule
  // is set.
  form.FModule = module;
  form.FStore = store;
  return form.exec() == QDialog::Accepted;
}

void TfrmDBModuleEdit::accept() {
  // A view-only form, or one with no module, simply closes.
  if (FModule && !FViewOnly) {
    // A missing name is shown under the edit and the dialog stays open.
    if (const std::u16string missing = DBModuleNameMissing(edName->text().toStdU16String());
        !missing.empty())
      return lbNameRefused->Refuse(missing);
    if (const std::u16string error = DBTextError(edName->text().toStdU16String(), u"module name");
        !error.empty()) {
      MessageDlgW(error, mtError, MsgDlgBtn(mbOK), mbOK);
      edName->setFocus();
      return;
    }
    // A failure in the write or in the store keeps the dialog open; the module may already hold
    // part of what was written.
    try {
      WriteModule(*FModule);
      if (FStore) FStore();
    } catch (const std::exception& error) {
      ShowDBFailure(
          error, FormatW(u"The module \"%s\" cannot be saved.", {edName->text().toStdU16String()}));
      return;
    }
  }
  TAncCommonForm::accept();
}
