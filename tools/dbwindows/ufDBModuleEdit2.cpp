/*
 * Builds and runs a modal editor for one database module. The constructor lays out name, kind and
 * key fields above two tabs: a data page that stacks the hex editor frame and its tool bar over a
 * plain text editor, and a profile page with a parameter grid and Add/Edit/Delete commands.
 * EditModule constructs the form, fills it through LoadModule, then records the module and the
 * store callback. On OK, accept validates the fields, writes them back with StoreModule and runs
 * the callback before closing. Changing the kind carries the data between the hex and text pages,
 * and plug-in selections are kept per top-level folder in the host's storage.
 */
#include "tools/dbwindows/ufDBModuleEdit2.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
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
#include "tools/database/uDBGridListW.h"
#include "tools/database/uDBModuleData.h"
#include "tools/database/uDBNames.h"
#include "tools/dbwindows/ufDBProfileEdit2.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/uHEPlugins.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"
#include "typelibs/Prefstore.h"

namespace {

// Queries the object for interface I, with the result checked by OleCheck. A null object gives an
// empty pointer instead of a query.
template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> result;
  if (object) OleCheck(object->QueryInterface(IidOf<I>(), result.AsOut()));
  return result;
}

// The buddy ties the label's mnemonic to the field, so the label's shortcut focuses that field.
QLabel* NewLabel(QWidget& parent, const char* name, const std::u16string& text, QWidget* buddy) {
  auto* label = new QLabel(Q(text), &parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setBuddy(buddy);
  return label;
}

// The second "/"-separated part of a folder's full name.
std::u16string SecondPart(const std::u16string& fullName) {
  // For "Root/Menus/Main" the split gives Root, Menus, Main, and the result is "Menus". For "/A/B"
  // the first part is empty, so the result is "A". A name without any '/' gives an empty string.
  const QStringList parts = Q(fullName).split(QLatin1Char('/'));
  return parts.size() < 2 ? std::u16string() : parts[1].toStdU16String();
}

}  // namespace

// The fields, grid and hex frame stay empty until LoadModule fills them.
TfrmDBModuleEdit2::TfrmDBModuleEdit2(const QString& caption, IDBClientClient2* client,
                                     bool viewOnly)
    : TAncCommonWForm(MainForm()), FClient(client), FViewOnly(viewOnly) {
  setObjectName(QStringLiteral("frmDBModuleEdit2"));
  setWindowTitle(caption);
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  lbNameRefused = new TDBFieldRefusal(*edName, "lbNameRefused");
  cbKind = new QComboBox(this);
  cbKind->setObjectName(QStringLiteral("cbKind"));
  // Each item's data holds a kind number, which KindChanged and StoreModule read back through
  // currentData().
  AddDBModuleKinds(*cbKind);
  edKey = new QLineEdit(this);
  edKey->setObjectName(QStringLiteral("edKey"));

  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  // The data page is tab 0 and the profile page is tab 1. The F6 shortcut and
  // UpdateProfileCommands rely on these indices.
  pcMain->addTab(CreateDataPage(), Q(lngData()));
  pcMain->addTab(CreateProfilePage(), Q(lngProfile_10225()));
  const TDialogButtons buttons =
      AddOkCancel(*this, Q(viewOnly ? lngClose_10003() : lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  btOk->setVisible(!viewOnly);

  auto* fields = new QGridLayout;
  fields->addWidget(NewLabel(*this, "lbName", lngName_10222(), edName), 0, 0);
  fields->addWidget(edName, 0, 1);
  fields->addWidget(NewLabel(*this, "lbKind", lngType_10223(), cbKind), 0, 2);
  fields->addWidget(cbKind, 0, 3);
  // The refusal label sits in its own row under the name, spanning the remaining three columns.
  fields->addWidget(lbNameRefused, 1, 1, 1, 3);
  fields->addWidget(NewLabel(*this, "lbKey", lngSearchKey_10392(), edKey), 2, 0);
  fields->addWidget(edKey, 2, 1, 1, 3);
  fields->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(pcMain, 1);
  layout->addLayout(buttons.Row);
  resize(820, 520);

  auto* switchPage = new QShortcut(QKeySequence(Qt::Key_F6), this);
  connect(switchPage, &QShortcut::activated, this,
          [this] { pcMain->setCurrentIndex(1 - pcMain->currentIndex()); });
  // Profile commands are enabled only while the profile tab is current, so every tab switch
  // re-evaluates them.
  connect(pcMain, &QTabWidget::currentChanged, this, [this] { UpdateProfileCommands(); });
  connect(cbKind, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
  if (viewOnly) {
    // The text editor was already made read-only in CreateDataPage through FViewOnly. Here the hex
    // frame and its Load command are locked.
    fmHexEditor->SetReadOnly(true);
    Action("actLoad")->setEnabled(false);
  }
  // Qt actions start enabled, so this first call puts Add, Edit and Delete into the state the
  // opening tab calls for.
  UpdateProfileCommands();
}

TfrmDBModuleEdit2::~TfrmDBModuleEdit2() {
  // The clipboard is detached only when LoadModule attached one.
  if (FClipboardAttached) fmHexEditor->DetachClipboard();
  // The list lets go of the grid before the grid goes with the form.
  FProfile.reset();
}

QWidget* TfrmDBModuleEdit2::CreateDataPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsData"));
  // The frame, tool bar and text editor are created without a parent. They are reparented when the
  // layouts below take them.
  fmHexEditor = new TframeHexEditor;
  fmHexEditor->setObjectName(QStringLiteral("fmHexEditor"));
  fmHexEditor->Platform = GetPlatformName();

  tbPlugins = new QToolButton;
  tbPlugins->setObjectName(QStringLiteral("tbPlugins"));
  tbPlugins->setText(QStringLiteral("Plugins"));
  tbPlugins->setPopupMode(QToolButton::MenuButtonPopup);
  // The button's arrow opens the frame's plug-in menu, and its main part goes to PluginsClicked.
  tbPlugins->setMenu(fmHexEditor->PluginsPopup());
  connect(tbPlugins, &QToolButton::clicked, this, [this] { PluginsClicked(); });
  tbHex = new QToolBar;
  tbHex->setObjectName(QStringLiteral("tbHex"));
  tbHex->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (const char* name :
       {"actLoad", "actSave", "", "actCopy", "actPaste", "", "actCompareWithClpbrd", "actAddIns",
        "actFill", "actIntBits", "", "actGotoOffset", "", "actFind", "actFindAgain", "",
        "actSelectPlugins"}) {
    // An empty name in the list stands for a separator.
    if (*name)
      tbHex->addAction(fmHexEditor->Action(name));
    else
      tbHex->addSeparator();
  }
  tbHex->addWidget(tbPlugins);
  // The tool bar shows short names; the frame's menus keep the full captions.
  const std::pair<const char*, const char*> shortNames[] = {
      {"actLoad", "Load"},
      {"actSave", "Save"},
      {"actCompareWithClpbrd", "Compare"},
      {"actAddIns", "Add/Ins"},
      {"actIntBits", "Bits"},
      {"actFindAgain", "Again"},
      {"actSelectPlugins", "Select plug-ins"}};
  for (const auto& [name, text] : shortNames)
    fmHexEditor->Action(name)->setIconText(QString::fromLatin1(text));
  // Runs after the frame's own dialog.
  connect(fmHexEditor->Action("actSelectPlugins"), &QAction::triggered, this,
          [this] { StorePluginSelection(); });

  auto* hexPage = new QWidget;
  hexPage->setObjectName(QStringLiteral("tsHex"));
  auto* hexLayout = new QVBoxLayout(hexPage);
  hexLayout->setContentsMargins(0, 0, 0, 0);
  hexLayout->setSpacing(0);
  hexLayout->addWidget(tbHex);
  hexLayout->addWidget(fmHexEditor, 1);
  meText = new QPlainTextEdit;
  meText->setObjectName(QStringLiteral("meText"));
  meText->setLineWrapMode(QPlainTextEdit::NoWrap);
  meText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  meText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  meText->setReadOnly(FViewOnly);
  // The stack holds the hex page at index 0 and the text editor at index 1. ShowDataPage chooses
  // between them.
  pcData = new QStackedWidget;
  pcData->setObjectName(QStringLiteral("pcData"));
  pcData->addWidget(hexPage);
  pcData->addWidget(meText);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pcData);
  return page;
}

QWidget* TfrmDBModuleEdit2::CreateProfilePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsProfile"));
  // The grid has two columns and starts with no rows.
  sgProfile = new QTableWidget(0, 2, page);
  sgProfile->setObjectName(QStringLiteral("sgProfile"));
  sgProfile->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgProfile->setSelectionMode(QAbstractItemView::SingleSelection);
  sgProfile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgProfile->verticalHeader()->hide();
  sgProfile->horizontalHeader()->setHighlightSections(false);
  sgProfile->horizontalHeader()->setStretchLastSection(true);
  sgProfile->setColumnWidth(0, 240);
  // Every profile read or change in this form goes through FProfile, not through the table widget
  // directly.
  FProfile = std::make_unique<TDBProfileGrid>(sgProfile);

  // Builds one profile command as an action and a button that triggers it. The action's shortcut
  // works only within the page and its children, and the button follows the action's enabled
  // state. name + 3 skips the "act" prefix, so "actAdd" gives the button name "btAdd".
  const auto command = [this, page](const char* name, const std::u16string& caption,
                                    QKeySequence key, void (TfrmDBModuleEdit2::*run)()) {
    auto* action = new QAction(Q(caption), page);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, [this, run] { (this->*run)(); });
    page->addAction(action);
    // Adding the action to the table as well puts it in the table's context menu, which is set to
    // show its actions below.
    sgProfile->addAction(action);
    auto* button = new QPushButton(Q(caption), page);
    button->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name + 3));
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button,
            [action, button] { button->setEnabled(action->isEnabled()); });
    return std::pair{action, button};
  };
  const auto [add, btAdd] =
      command("actAdd", lngAdd(), Qt::Key_Insert, &TfrmDBModuleEdit2::AddParameter);
  const auto [edit, btEdit] =
      command("actEdit", lngEdit_10015(), Qt::Key_F2, &TfrmDBModuleEdit2::EditParameter);
  const auto [del, btDel] =
      command("actDel", lngDel(), Qt::Key_Delete, &TfrmDBModuleEdit2::DeleteParameter);
  actAdd = add, actEdit = edit, actDel = del;
  sgProfile->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(sgProfile, &QTableWidget::currentCellChanged, this, [this] { UpdateProfileCommands(); });
  // A double-click edits only when Edit is enabled, which already excludes view-only mode and an
  // empty grid.
  connect(sgProfile, &QTableWidget::cellDoubleClicked, this, [this] {
    if (actEdit->isEnabled()) EditParameter();
  });

  auto* commands = new QVBoxLayout;
  for (QPushButton* button : {btAdd, btEdit, btDel}) commands->addWidget(button);
  commands->addStretch();
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(sgProfile, 1);
  layout->addLayout(commands);
  return page;
}

// Looks first among this form's child objects by object name, such as the profile commands, then
// falls back to the hex frame's actions. For example, "actAdd" comes from the form and "actLoad"
// from the frame.
QAction* TfrmDBModuleEdit2::Action(const char* name) const {
  if (auto* own = findChild<QAction*>(QString::fromLatin1(name))) return own;
  return fmHexEditor->Action(name);
}

bool TfrmDBModuleEdit2::TextPageShown() const { return pcData->currentWidget() == meText; }

void TfrmDBModuleEdit2::ShowDataPage(bool text) {
  // Widget 0 of the stack is the hex page.
  pcData->setCurrentWidget(text ? static_cast<QWidget*>(meText) : pcData->widget(0));
  // In the text, Enter starts a new line instead of confirming.
  btOk->setDefault(!text);
  btOk->setAutoDefault(!text);
}

void TfrmDBModuleEdit2::KindChanged() {
  // Only kDBTextDataKind is shown as text; every other kind uses the hex page.
  const bool text = cbKind->currentData().toInt() == kDBTextDataKind;
  // Moving between two kinds that use the same page leaves that page and its data untouched.
  if (text == TextPageShown()) return;
  // The data goes along to the page shown, so that a change of the kind loses none of it.
  if (text) {
    // The hex bytes are decoded into text for the text editor.
    meText->setPlainText(Q(DecodeModuleText(fmHexEditor->GetDataVariant().ToBytes())));
  } else {
    const std::vector<std::uint8_t> bytes =
        EncodeModuleText(meText->toPlainText().toStdU16String());
    // The typed text is encoded back into bytes, and its length is passed to the frame as a signed
    // 64-bit count.
    fmHexEditor->SetDataBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  ShowDataPage(text);
}

void TfrmDBModuleEdit2::UpdateProfileCommands() {
  // Index 1 is the profile tab, so on the data tab or in view-only mode all three commands are
  // off. Edit and Delete also need a current row, and CurrentIndex() is negative when there is
  // none.
  const bool usable = !FViewOnly && pcMain->currentIndex() == 1;
  const bool hasRow = FProfile->CurrentIndex() >= 0;
  actAdd->setEnabled(usable);
  actEdit->setEnabled(usable && hasRow);
  actDel->setEnabled(usable && hasRow);
}

void TfrmDBModuleEdit2::AddParameter() {
  // Each command rechecks its action because it is also public and can be called directly.
  if (!actAdd->isEnabled()) return;
  // A new parameter starts as an empty string value. The unique_ptr frees it if the dialog is
  // cancelled.
  auto value = std::make_unique<TDBProfileValue>(TDBProfileValue{OleVariant(u"")});
  TDBProfileRecord row{};
  row.Value = value.get();
  // Index -1 tells the dialog the row has no place yet, so a match with any existing name counts
  // as a clash.
  if (!TfrmDBProfileEdit2::Execute(Q(lngParameterAdditionIntoProfile()), *FProfile, row, -1))
    return;
  const int index = FProfile->AddRecord(&row);
  value.release();  // the list owns it now
  FProfile->SetCurrentIndex(index);
  // A row now exists and is current, so Edit and Delete come on.
  UpdateProfileCommands();
}

void TfrmDBModuleEdit2::EditParameter() {
  if (!actEdit->isEnabled()) return;
  TDBProfileRecord row{};
  // The current record is read into row. Its index goes to the dialog, so keeping the same name is
  // not taken as a clash with itself.
  FProfile->GetCurrent(&row);
  // The dialog writes the value object only on OK.
  if (!TfrmDBProfileEdit2::Execute(Q(lngEditingProfileParameter()), *FProfile, row,
                                   FProfile->CurrentIndex()))
    return;
  FProfile->SetCurrent(&row);
}

void TfrmDBModuleEdit2::DeleteParameter() {
  if (!actDel->isEnabled()) return;
  // The name is read before the prompt for the confirmation text. NameText is UTF-8, hence the
  // conversion.
  const std::u16string name = Utf8ToWide(FProfile->Items(FProfile->CurrentIndex()).NameText());
  // No is the default button, so pressing Enter keeps the parameter.
  if (MessageDlgW(FormatW(lngDoYouWantToDeleteProfileParameter(), {name}), mtConfirmation,
                  MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
    return;
  FProfile->DeleteCurrent();
  UpdateProfileCommands();
}

ComPtr<IPrefstoreObject> TfrmDBModuleEdit2::PluginSettings() const {
  ComPtr<IDispatch> storage;
  // Every call binds a fresh settings object to the host's storage under the Database\Plugins
  // node.
  OleCheck(FClient->get_Storage(&storage));
  ComPtr<IPrefstoreObject> settings = CoPrefstoreObject::Create();
  OleCheck(settings->SetStorage(storage.Get(), 0, BStr(u"Database\\Plugins").Get()));
  return settings;
}

void TfrmDBModuleEdit2::SetPlugins(const OleVariant& context) {
  // An array context fixes the plug-in categories to its strings and hides the selection command,
  // instead of loading the stored selection.
  if (context.IsArray()) {
    std::vector<std::string> categories;
    // Array bounds are inclusive and need not start at 0, hence the loop from low to high with <=.
    // For example, bounds 1..3 give three categories.
    for (LONG i = context.ArrayLowBound(), high = context.ArrayHighBound(); i <= high; ++i)
      categories.push_back(context.ArrayGet(i).ToString());
    fmHexEditor->SetPluginCategories(categories, OleVariant(0));
    fmHexEditor->Action("actSelectPlugins")->setVisible(false);
    return;
  }
  // Otherwise every plug-in for the platform is loaded. When the module's folder gave a section
  // name, that section's saved selection is applied, and then the menu is rebuilt.
  fmHexEditor->PluginManager().LoadPlugins(fmHexEditor->Platform);
  if (!FPluginSection.empty()) fmHexEditor->LoadPluginSelection(FPluginSection, *PluginSettings());
  fmHexEditor->RebuildPluginMenu();
}

void TfrmDBModuleEdit2::StorePluginSelection() {
  // Without a section there is no name to store the selection under.
  if (FPluginSection.empty()) return;
  try {
    fmHexEditor->SavePluginSelection(FPluginSection, *PluginSettings());
  } catch (const std::exception& failure) {
    MessageDlgW(ExceptMessageW(failure), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

void TfrmDBModuleEdit2::PluginsClicked() {
  // The button's main part reruns the plug-in used last, and opens the menu when none has run yet.
  if (QAction* last = fmHexEditor->LastPluginAction)
    fmHexEditor->RunPlugin(last);
  else
    tbPlugins->showMenu();
}

void TfrmDBModuleEdit2::LoadModule(IDataModule* module, const OleVariant& context) {
  // The host passes its hex editor settings and clipboard as raw addresses. A zero value skips
  // that step.
  LONG_PTR settings = 0;
  OleCheck(FClient->get_HESettings(&settings));
  if (settings) fmHexEditor->ApplySettings(*reinterpret_cast<const THexEditSettings*>(settings));
  LONG_PTR clipboard = 0;
  OleCheck(FClient->get_HEClipboard(&clipboard));
  if (clipboard) {
    fmHexEditor->AttachClipboard(reinterpret_cast<TClipboardExt*>(clipboard));
    // Remembered so the destructor detaches only what was attached.
    FClipboardAttached = true;
  }
  fmHexEditor->SetStatusPanels(TframeHexEditor::kPanelOffset | TframeHexEditor::kPanelMode |
                               TframeHexEditor::kPanelValues);

  BStr name, key;
  LONG kind = 0;
  OleCheck(module->get_Name(&name));
  OleCheck(module->get_Key(&key));
  OleCheck(module->get_Kind(&kind));
  DBModuleKindText(kind);  // refuses a kind the list does not hold
  edName->setText(Q(name.Wide()));
  edKey->setText(Q(key.Wide()));
  {
    // Signals are blocked so that setting the kind does not run KindChanged, which would carry
    // still-empty data between pages. The page is chosen directly below instead.
    const QSignalBlocker quiet(cbKind);
    cbKind->setCurrentIndex(DBModuleKindIndex(*cbKind, kind));
  }
  const bool text = kind == kDBTextDataKind;
  ShowDataPage(text);
  OleVariant data;
  OleCheck(module->get_Data(data.Out()));
  // Data that is not an array leaves both pages empty. Text data is decoded into the editor, and
  // any other kind goes to the hex frame as is.
  if (data.IsArray()) {
    if (text)
      meText->setPlainText(Q(DecodeModuleText(data.ToBytes())));
    else
      fmHexEditor->SetDataVariant(data);
  }

  ComPtr<IDispatch> profile;
  OleCheck(module->get_Profile(&profile));
  // The profile is read as a table of name/value pairs by position.
  const ComPtr<IVBTable> table = As<IVBTable>(profile.Get());
  LONG count = 0;
  OleCheck(table->get_Count(&count));
  // The grid is refilled between BeginUpdate and EndUpdate, and Clear drops any rows it held
  // before.
  FProfile->BeginUpdate();
  FProfile->Clear();
  for (LONG i = 0; i < count; ++i) {
    BStr entry;
    OleVariant value;
    OleCheck(table->get_Names(i, &entry));
    OleCheck(table->get_Values(i, value.Out()));
    FProfile->AddParam(entry.Wide(), value);
  }
  FProfile->EndUpdate();
  UpdateProfileCommands();

  ComPtr<IDispatch> folder;
  OleCheck(module->get_Folder(&folder));
  // A module that is not in a folder leaves FPluginSection unchanged, which is empty on a new
  // form.
  if (const ComPtr<IDataFolder> owner = As<IDataFolder>(folder.Get())) {
    BStr fullName;
    OleCheck(owner->get_FullName(&fullName));
    FPluginSection = SecondPart(fullName.Wide());
  }
  SetPlugins(context);
}

void TfrmDBModuleEdit2::StoreModule(IDataModule* module) {
  OleCheck(module->put_Name(BStr(edName->text().toStdU16String()).Get()));
  OleCheck(module->put_Key(BStr(edKey->text().toStdU16String()).Get()));
  OleCheck(module->put_Kind(cbKind->currentData().toInt()));
  // The data format follows the page shown: text from the text page is encoded into bytes, and
  // otherwise the hex frame's buffer is written.
  if (TextPageShown()) {
    const std::vector<std::uint8_t> bytes =
        EncodeModuleText(meText->toPlainText().toStdU16String());
    OleCheck(module->put_Data(OleVariant::FromBytes(bytes.data(), bytes.size())));
  } else {
    OleCheck(module->put_Data(fmHexEditor->GetDataVariant()));
  }
  ComPtr<IDispatch> profile;
  OleCheck(module->get_Profile(&profile));
  const ComPtr<IVBTable> table = As<IVBTable>(profile.Get());
  // The table is emptied and refilled in grid order, so deletions and renames made in the grid
  // reach the module.
  OleCheck(table->Clear());
  for (int i = 0; i < FProfile->Count(); ++i) {
    const TDBProfileRecord& row = FProfile->Items(i);
    OleCheck(table->SetEntry(BStr(Utf8ToWide(row.NameText())).Get(), row.Value->Value));
  }
}

void TfrmDBModuleEdit2::accept() {
  // Without a module, or in view-only mode, OK only closes the form.
  if (FModule && !FViewOnly) {
    // The checks run in order: a missing name, then name or key text the database cannot keep. The
    // first failure is shown, and the form stays open.
    if (const std::u16string missing = DBModuleNameMissing(edName->text().toStdU16String());
        !missing.empty())
      return lbNameRefused->Refuse(missing);
    for (const auto& [edit, what] :
         {std::pair{edName, u"module name"}, std::pair{edKey, u"search key"}}) {
      if (const std::u16string error = DBTextError(edit->text().toStdU16String(), what);
          !error.empty()) {
        MessageDlgW(error, mtError, MsgDlgBtn(mbOK), mbOK);
        // Focus goes to the field that failed the check.
        edit->setFocus();
        return;
      }
    }
    try {
      StoreModule(FModule);
      // The store runs only after StoreModule succeeds. A failure in either step is shown with the
      // typed name, and the form stays open.
      if (FStore) FStore();
    } catch (const std::exception& error) {
      ShowDBFailure(
          error, FormatW(u"The module \"%s\" cannot be saved.", {edName->text().toStdU16String()}));
      return;
    }
  }
  TAncCommonWForm::accept();
}

bool TfrmDBModuleEdit2::EditModule(const std::u16string& caption, IDBClientClient2* client,
                                   const OleVariant& context, bool viewOnly, IDataModule* module,
                                   const TStore& store) {
  // The form lives on the stack for the modal run. FModule is set after LoadModule because only
  // accept uses it.
  TfrmDBModuleEdit2 form(Q(caption), client, viewOnly);
  form.LoadModule(module, context);
  form.FModule = module;
  form.FStore = store;
  return form.exec() == QDialog::Accepted;
}
