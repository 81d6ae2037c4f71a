/*
 * Shows a tabbed dialog that edits the criteria of a module search in a database, with pages for
 * name and placement, date, content bytes and profile conditions. Execute builds the form, loads
 * the caller's TFindData and search key through FillControls, and on OK returns what ReadControls
 * produced in accept. FFolder holds the chosen folder id; SetFolder clears the name cache and the
 * key list when that id changes. Request files save and load the criteria, and when the host's
 * client offers searches, the Search as menu lets one of them refill the controls. Commands run
 * inside Guarded, which turns any std::exception into an error box.
 */
#include "tools/database/ufDBSearch2.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ColorBox.h"
#include "common/ExceptionW.h"
#include "common/NDateEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssStreams.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uDBSearchGrid.h"
#include "tools/database/uSearchControls.h"
#include "tools/database/ufDBFolderMenu2.h"
#include "tools/database/ufDBPrfSearchEdit2.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/profiles/uProfileForms.h"
#include "tools/profiles/ufDBSearchInfo.h"

namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The module kinds by number, as the database window names them.
std::u16string ModuleKindName(int kind) {
  // Kinds 0 to 6 each have their own name. Any other number, including 7 and negative values, gets
  // the internal-data name.
  switch (kind) {
    case 0: return lngCustomData();
    case 1: return lngMicrocode();
    case 2: return lngRAMDump();
    case 3: return lngROMDump();
    case 4: return lngAdaptiveData();
    case 5: return lngTracks();
    case 6: return lngTextData();
    default: return lngInternalDBData();
  }
}

// The request files' filter "Kestrel Request files *.rrf|*.rrf" as the file dialog names it.
const QString kRequestFilter = QStringLiteral("Kestrel Request files *.rrf (*.rrf)");

// An edit that takes input shows the window colour, a disabled one the button face.
void Enable(QWidget* widget, bool enabled) {
  widget->setEnabled(enabled);
  SetFieldColor(widget, enabled);
}

}  // namespace

// The four pages are built before the signal hookup below, which finds every check box and radio
// button among the children. btHDDInfo, used at the end, is created by BuildProfilePage.
TfrmDBSearch2::TfrmDBSearch2(IDatabase* database, IDBClientClient3* client)
    : TAncCommonWForm(MainForm()), FDatabase(database), FClient(client) {
  setObjectName(QStringLiteral("frmDBSearch2"));
  setWindowTitle(Q(lngFindHDDResources()));

  pcMain = Named(new QTabWidget(this), "pcMain");
  auto* tsName = Named(new QWidget(pcMain), "tsName");
  auto* tsDate = Named(new QWidget(pcMain), "tsDate");
  auto* tsContent = Named(new QWidget(pcMain), "tsContent");
  auto* tsProfile = Named(new QWidget(pcMain), "tsProfile");
  pcMain->addTab(tsName, Q(lngNameAndPlacement()));
  pcMain->addTab(tsDate, Q(lngDate_10240()));
  pcMain->addTab(tsContent, Q(lngContent()));
  pcMain->addTab(tsProfile, Q(lngProfile_10242()));
  BuildNamePage(tsName);
  BuildDatePage(tsDate);
  BuildContentPage(tsContent);
  BuildProfilePage(tsProfile);

  auto* btLoadParams = NewButton(this, "btLoadParams", lngLoad_10262());
  auto* btSaveParams = NewButton(this, "btSaveParams", lngSave_10263());
  btSearchAs = NewButton(this, "btSearchAs", lngSearchAs());
  connect(btLoadParams, &QPushButton::clicked, this, [this] { Guarded([this] { LoadParams(); }); });
  connect(btSaveParams, &QPushButton::clicked, this, [this] { Guarded([this] { SaveParams(); }); });

  // The host's searches, each an item of the "Search as" menu tagged with its index.
  ComPtr<IDBClientClient4> client4;
  // Asks the client for the newer interface that lists the host's searches. With no client, or a
  // failed query, FSearches stays null and the Search as button is hidden.
  if (FClient && SUCCEEDED(FClient->QueryInterface(IidOf<IDBClientClient4>(), client4.AsOut())) && client4) {
    ComPtr<IDispatch> searches;
    if (SUCCEEDED(client4->get_ResourceSearches(&searches)) && searches)
      searches->QueryInterface(IidOf<IVBCollection>(), FSearches.AsOut());
  }
  btSearchAs->setVisible(FSearches != nullptr);
  if (FSearches) {
    auto* menu = Named(new QMenu(btSearchAs), "pmSearchAs");
    LONG count = 0;
    OleCheck(FSearches->get_Count(&count));
    // Each menu entry captures its index, and SearchAs fetches the search again by that index when
    // the entry is clicked.
    for (LONG i = 0; i < count; ++i) {
      OleVariant item;
      OleCheck(FSearches->get_Items(i, item.Out()));
      ComPtr<IResourceSearch> search;
      BStr about;
      if (item.Dispatch() && SUCCEEDED(item.Dispatch()->QueryInterface(IidOf<IResourceSearch>(), search.AsOut())))
        search->get_About(&about);
      QAction* action = menu->addAction(Q(std::u16string(about.View())));
      action->setData(static_cast<int>(i));
      connect(action, &QAction::triggered, this, [this, i] { Guarded([this, i] { SearchAs(i); }); });
    }
    btSearchAs->setMenu(menu);
  }

  const TDialogButtons buttons = MakeOkCancel(*this, Q(lngCancel()));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btLoadParams);
  bottom->addWidget(btSaveParams);
  bottom->addWidget(btSearchAs);
  bottom->addStretch();
  bottom->addWidget(buttons.Ok);
  bottom->addWidget(buttons.Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcMain, 1);
  layout->addLayout(bottom);

  connect(pcMain, &QTabWidget::currentChanged, this, [this] { UpdateControls(); });
  // The handlers react to clicked, which setChecked does not emit. That is why FillControls calls
  // UpdateControls itself after loading values.
  for (QAbstractButton* button : findChildren<QAbstractButton*>())
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
      connect(button, &QAbstractButton::clicked, this, [this] { UpdateControls(); });
  // Drive information comes from the client, so the button is disabled without one.
  btHDDInfo->setEnabled(FClient != nullptr);
  resize(660, 440);
}

TfrmDBSearch2::~TfrmDBSearch2() = default;

void TfrmDBSearch2::BuildNamePage(QWidget* page) {
  cbKind = Named(new QComboBox(page), "cbKind");
  // The "[All]" entry carries kAnyModuleKind. Kinds 0..7 follow, each carrying its own number, so
  // FillControls can find them with findData.
  cbKind->addItem(QStringLiteral("[") + Q(lngAll()) + QStringLiteral("]"), kAnyModuleKind);
  for (int kind = 0; kind <= 7; ++kind) cbKind->addItem(Q(ModuleKindName(kind)), kind);
  edName = Named(new QLineEdit(page), "edName");
  cbNameMode = Named(new QComboBox(page), "cbNameMode");
  cbNameMode->addItems({Q(lngEquals_10244()), Q(lngContains_10245()), Q(lngBegins_10246()), Q(lngEndsWith_10247())});
  chCase = Named(new QCheckBox(Q(lngCaseSensitive_10258()), page), "chCase");
  edLocation = Named(new QLineEdit(page), "edLocation");
  // Read-only: the location changes only through Browse, LoadParams, SearchAs or FillControls, all
  // of which go through SetFolder.
  edLocation->setReadOnly(true);
  btBrowse = NewButton(page, "btBrowse", lngBrowse());
  connect(btBrowse, &QPushButton::clicked, this, [this] { Guarded([this] { Browse(); }); });
  chNested = Named(new QCheckBox(Q(lngIncludeSubfolders()), page), "chNested");
  cbKey = Named(new TDropDownComboBox(page), "cbKey");
  cbKey->setEditable(true);
  // Typed keys are not added to the list, and the key list is loaded the first time it drops down.
  cbKey->setInsertPolicy(QComboBox::NoInsert);
  cbKey->OnDropDown = [this] { Guarded([this] { LoadKeys(); }); };
  chGroup = Named(new QCheckBox(Q(lngGroupResults()), page), "chGroup");

  auto* location = new QHBoxLayout;
  location->addWidget(edLocation, 1);
  location->addWidget(btBrowse);
  auto* grid = new QGridLayout(page);
  grid->addWidget(NewLabel(page, "lbKind", lngType_10025(), cbKind), 0, 0);
  grid->addWidget(cbKind, 0, 1);
  grid->addWidget(NewLabel(page, "lbName", lngName_10024(), edName), 1, 0);
  grid->addWidget(edName, 1, 1);
  grid->addWidget(NewLabel(page, "lbNameMode", lngSearchMethod(), cbNameMode), 2, 0);
  grid->addWidget(cbNameMode, 2, 1);
  grid->addWidget(chCase, 3, 1);
  grid->addWidget(NewLabel(page, "lbLocation", lngSearchFolder_10248(), edLocation), 4, 0);
  grid->addLayout(location, 4, 1);
  grid->addWidget(chNested, 5, 1);
  grid->addWidget(NewLabel(page, "lbKey", lngSearchKey_10261(), cbKey), 6, 0);
  grid->addWidget(cbKey, 6, 1);
  grid->addWidget(chGroup, 7, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(8, 1);
}

void TfrmDBSearch2::BuildDatePage(QWidget* page) {
  rbAllModules = Named(new QRadioButton(Q(lngAllModules()), page), "rbAllModules");
  rbFindModules = Named(new QRadioButton(Q(lngFindModules()), page), "rbFindModules");
  // Two separate button groups keep the all/find choice and the between/months/days choice
  // independent of each other.
  auto* which = new QButtonGroup(page);
  which->addButton(rbAllModules);
  which->addButton(rbFindModules);
  cbDateAction = Named(new QComboBox(page), "cbDateAction");
  cbDateAction->addItems({Q(lngCreated_10251()), Q(lngModified_10252())});
  connect(cbDateAction, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });

  rbBetween = Named(new QRadioButton(Q(lngBetween_10253()), page), "rbBetween");
  dtBeg = Named(new QDateEdit(page), "dtBeg");
  dtEnd = Named(new QDateEdit(page), "dtEnd");
  for (QDateEdit* edit : {dtBeg, dtEnd}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(ShortDateFormat());
  }
  rbMonths = Named(new QRadioButton(Q(lngInLast_10254()), page), "rbMonths");
  seMonths = Named(new QSpinBox(page), "seMonths");
  rbDays = Named(new QRadioButton(Q(lngInLast_10254()), page), "rbDays");
  seDays = Named(new QSpinBox(page), "seDays");
  // Values below 1 or above 9999 passed in by FillControls are clamped to this range.
  for (QSpinBox* counter : {seMonths, seDays}) counter->setRange(1, 9999);
  auto* range = new QButtonGroup(page);
  for (QRadioButton* button : {rbBetween, rbMonths, rbDays}) range->addButton(button);

  auto* grid = new QGridLayout;
  grid->addWidget(rbBetween, 0, 0);
  grid->addWidget(dtBeg, 0, 1);
  grid->addWidget(dtEnd, 0, 2);
  grid->addWidget(rbMonths, 1, 0);
  grid->addWidget(seMonths, 1, 1);
  grid->addWidget(NewLabel(page, "lbMonths", lngMonths_10255(), seMonths), 1, 2);
  grid->addWidget(rbDays, 2, 0);
  grid->addWidget(seDays, 2, 1);
  grid->addWidget(NewLabel(page, "lbDays", lngDays_10256(), seDays), 2, 2);
  grid->setColumnStretch(3, 1);
  auto* action = new QHBoxLayout;
  action->addWidget(rbFindModules);
  action->addWidget(cbDateAction);
  action->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(rbAllModules);
  layout->addLayout(action);
  layout->addLayout(grid);
  layout->addStretch();
}

void TfrmDBSearch2::BuildContentPage(QWidget* page) {
  chContent = Named(new QCheckBox(Q(lngSearchContent()), page), "chContent");
  heContent = Named(new THexEditor(page), "heContent");
  btLoadContent = NewButton(page, "btLoadContent", lngLoad_10018());
  connect(btLoadContent, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("odContent"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The chosen path is passed to the hex editor as a UTF-8 std::string.
    heContent->LoadFromFile(dialog.selectedFiles().first().toStdString());
  });
  auto* top = new QHBoxLayout;
  top->addWidget(chContent);
  top->addStretch();
  top->addWidget(btLoadContent);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(heContent, 1);
}

void TfrmDBSearch2::BuildProfilePage(QWidget* page) {
  sgProfile = Named(new QTableWidget(page), "sgProfile");
  sgProfile->setColumnCount(3);
  sgProfile->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgProfile->setSelectionMode(QAbstractItemView::SingleSelection);
  sgProfile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgProfile->verticalHeader()->hide();
  sgProfile->horizontalHeader()->setStretchLastSection(true);
  sgProfile->setColumnWidth(0, 160);
  // All reads and edits of the conditions go through FConditions, which wraps the table.
  FConditions = std::make_unique<TDBSearchGrid>(sgProfile);

  // Each action runs its command inside Guarded and is reached from the tool buttons, the
  // right-click menu and, for edit, a double-click.
  const auto newAction = [this](const char* name, const std::u16string& text, std::function<void()> command) {
    auto* action = Named(new QAction(Q(text), this), name);
    action->setToolTip(Q(text));
    connect(action, &QAction::triggered, this, [this, command = std::move(command)] { Guarded(command); });
    return action;
  };
  actAdd = newAction("actAdd", lngAdd(), [this] { AddCondition(); });
  actEdit = newAction("actEdit", lngEdit_10015(), [this] { EditCondition(); });
  actDel = newAction("actDel", lngDel(), [this] { DeleteCondition(); });
  sgProfile->setContextMenuPolicy(Qt::ActionsContextMenu);
  sgProfile->addActions({actAdd, actEdit, actDel});
  connect(sgProfile, &QTableWidget::cellDoubleClicked, this, [this] {
    // A double-click edits only while the edit action is enabled, that is on the profile page with
    // at least one condition.
    if (actEdit->isEnabled()) actEdit->trigger();
  });
  btHDDInfo = NewButton(page, "btHDDInfo", lngHDDInformation());
  connect(btHDDInfo, &QPushButton::clicked, this, [this] { Guarded([this] { AddHDDInfo(); }); });

  auto* buttons = new QHBoxLayout;
  for (QAction* action : {actAdd, actEdit, actDel}) {
    auto* button = new QToolButton(page);
    // The button name comes from the action's name: "actAdd" gives "btAdd".
    button->setObjectName(QStringLiteral("bt") + action->objectName().mid(3));
    button->setDefaultAction(action);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  buttons->addWidget(btHDDInfo);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(buttons);
  layout->addWidget(sgProfile, 1);
}

void TfrmDBSearch2::showEvent(QShowEvent* event) {
  // The flag makes the scaling happen on the first show only; without it each later show would
  // enlarge the rows again.
  if (!FRowHeightScaled) {
    FRowHeightScaled = true;
    QHeaderView* rows = sgProfile->verticalHeader();
    // Scales the row height by the logical DPI relative to 96: at 144 dpi a 30-pixel row becomes
    // 45.
    rows->setDefaultSectionSize(rows->defaultSectionSize() * logicalDpiY() / 96);
  }
  TAncCommonWForm::showEvent(event);
}

// Only std::exception is caught; any other thrown type passes through to the caller.
void TfrmDBSearch2::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

// Returns a pointer owned by holder, so the caller keeps holder alive while using it. Returns null
// when there is no database, when the id is 0 or negative, or when the lookup fails.
IDataFolder* TfrmDBSearch2::Folder(LONG folderId, ComPtr<IDataFolder>& holder) const {
  holder = nullptr;
  ComPtr<IDispatch> found;
  if (FDatabase && folderId > 0 && SUCCEEDED(FDatabase->FolderById(folderId, &found)) && found)
    found->QueryInterface(IidOf<IDataFolder>(), holder.AsOut());
  return holder.Get();
}

void TfrmDBSearch2::SetFolder(LONG folderId) {
  // The name cache and key list belong to one folder, so they are cleared only when the id
  // actually changes. Setting the same id keeps them.
  if (folderId != FFolder) {
    FNameCache.clear();
    cbKey->clear();
    FKeysLoaded = false;
  }
  FFolder = folderId;
  ShowLocation();
}

void TfrmDBSearch2::ShowLocation() {
  // Any id of 0 or below is shown as the root.
  if (FFolder <= 0) return edLocation->setText(QStringLiteral("<root>"));
  ComPtr<IDataFolder> folder;
  BStr name;
  // When the lookup or the name fails, the text falls back to "Unknown folder 7" for id 7.
  if (Folder(FFolder, folder) && SUCCEEDED(folder->get_FullName(&name)))
    edLocation->setText(Q(std::u16string(name.View())));
  else
    edLocation->setText(QStringLiteral("Unknown folder %1").arg(FFolder));
}

void TfrmDBSearch2::LoadKeys() {
  // FKeysLoaded is set before the database call, so a failed load is not retried until SetFolder
  // resets the flag.
  if (FKeysLoaded || !FDatabase) return;
  FKeysLoaded = true;
  BStr keys;
  {
    const TWaitCursor wait;
    OleCheck(FDatabase->FolderKeys(OleVariant(FFolder), &keys));
  }
  // The key the user typed is kept across the reload. Keys arrive as one newline-separated text,
  // and empty lines are dropped.
  const QString typed = cbKey->currentText();
  cbKey->clear();
  cbKey->addItems(Q(std::u16string(keys.View())).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
  cbKey->setEditText(typed);
}

void TfrmDBSearch2::FillControls(const TFindData& data, const std::u16string& searchKey) {
  cbKey->setEditText(Q(searchKey));
  // Unknown values fall back: a ModuleKind not in the list selects "[All]", and a NameMode above 3
  // selects the first mode.
  const int kind = cbKind->findData(data.ModuleKind);
  cbKind->setCurrentIndex(kind >= 0 ? kind : 0);
  edName->setText(Q(data.NameText));
  cbNameMode->setCurrentIndex(data.NameMode <= 3 ? data.NameMode : 0);
  chCase->setChecked(data.NameCaseSensetive);
  chNested->setChecked(data.NestedFlag);
  // Goes through SetFolder so that a change of folder also clears the cached names and keys.
  SetFolder(data.Folder);

  (data.DateFlag ? rbFindModules : rbAllModules)->setChecked(true);
  cbDateAction->setCurrentIndex(data.DateSearchKind == 1 ? 1 : 0);
  // Defaults are set first, so editors not used by the loaded kind show the last 30 days and a
  // count of 1.
  const QDate today = QDate::currentDate();
  dtBeg->setDate(today.addDays(-30));
  dtEnd->setDate(today);
  seMonths->setValue(1);
  seDays->setValue(1);
  for (QRadioButton* button : {rbBetween, rbMonths, rbDays}) {
    // An exclusive group will not let its checked button be unchecked, so exclusivity is turned
    // off just long enough to clear all three. A DateValueKind other than 1 to 3 leaves none of
    // them checked.
    button->group()->setExclusive(false);
    button->setChecked(false);
    button->group()->setExclusive(true);
  }
  switch (data.DateValueKind) {
    case 1:
      rbBetween->setChecked(true);
      dtBeg->setDate(DateFromDateTime(data.DateBeg));
      dtEnd->setDate(DateFromDateTime(data.DateEnd));
      break;
    case 2:
      rbMonths->setChecked(true);
      seMonths->setValue(data.DateLastMons);
      break;
    case 3:
      rbDays->setChecked(true);
      seDays->setValue(data.DateLastDays);
      break;
    default: break;
  }

  chContent->setChecked(data.ContentFlag);
  // The hex editor is loaded only when the flag is set and the data is an array; otherwise it
  // keeps its previous bytes.
  if (data.ContentFlag && data.ContentData.IsArray()) {
    TMemoryStream stream(data.ContentData.ToBytes());
    heContent->LoadFromStream(stream);
  }
  chGroup->setChecked(data.GroupResults);

  // The conditions are replaced only when ProfileFlag is set; otherwise the grid keeps what it
  // held. BeginUpdate and EndUpdate wrap the whole refill.
  if (data.ProfileFlag) {
    const OleVariant conditions = CheckedProfileData(data.ProfileData);  // zero-based [name, operator, value]
    FConditions->BeginUpdate();
    FConditions->Clear();
    if (conditions.IsArray())
      for (LONG i = 0; i <= conditions.ArrayHighBound(); ++i) {
        const OleVariant condition = conditions.ArrayGet(i);
        FConditions->AddCondition(condition.ArrayGet(0).ToWide(), condition.ArrayGet(1).ToInt(), condition.ArrayGet(2));
      }
    FConditions->EndUpdate();
  }
  // Needed because the setChecked calls above do not emit clicked, so enabling would otherwise lag
  // behind the loaded values.
  UpdateControls();
}

// ReadControls does the reverse of FillControls. It throws when the content bytes cannot be read;
// accept reports that error.
TFindData TfrmDBSearch2::ReadControls() const {
  TFindData data;
  data.NameText = edName->text().toStdU16String();
  data.NameMode = static_cast<std::uint8_t>(cbNameMode->currentIndex());
  data.NameCaseSensetive = chCase->isChecked();
  data.DateFlag = rbFindModules->isChecked();
  data.DateSearchKind = static_cast<std::uint8_t>(cbDateAction->currentIndex());
  data.Folder = FFolder;
  data.NestedFlag = chNested->isChecked();
  // When none of the three range buttons is checked, DateValueKind and its values keep TFindData's
  // defaults.
  if (rbBetween->isChecked()) {
    data.DateValueKind = 1;
    data.DateBeg = DateTimeFromDate(dtBeg->date());
    data.DateEnd = DateTimeFromDate(dtEnd->date());
  } else if (rbMonths->isChecked()) {
    data.DateValueKind = 2;
    data.DateLastMons = seMonths->value();
  } else if (rbDays->isChecked()) {
    data.DateValueKind = 3;
    data.DateLastDays = seDays->value();
  }
  data.ContentFlag = chContent->isChecked();
  if (data.ContentFlag) {
    TMemoryStream stream;
    if (!heContent->SaveToStream(stream)) throw Exception("The content to search for cannot be read");
    data.ContentData = OleVariant::FromBytes(stream.Bytes().data(), stream.Bytes().size());
  }
  data.GroupResults = chGroup->isChecked();
  // ProfileFlag is not a control; it is set whenever the grid holds at least one condition.
  data.ProfileFlag = FConditions->Count() > 0;
  if (data.ProfileFlag) data.ProfileData = FConditions->Conditions();
  // "[All]" yields kAnyModuleKind; any other entry yields its kind number.
  data.ModuleKind = cbKind->currentData().toInt();
  return data;
}

std::u16string TfrmDBSearch2::SearchKey() const { return cbKey->currentText().toStdU16String(); }

// Date controls work only under "find modules", and each date editor only with its own range
// button. The content editor and its load button follow the content check. The profile actions
// work only on the profile tab, and edit and delete also need a condition.
void TfrmDBSearch2::UpdateControls() {
  const bool dated = rbFindModules->isChecked();
  Enable(cbDateAction, dated);
  for (QWidget* button : {rbBetween, rbMonths, rbDays}) button->setEnabled(dated);
  Enable(dtBeg, dated && rbBetween->isChecked());
  Enable(dtEnd, dated && rbBetween->isChecked());
  Enable(seMonths, dated && rbMonths->isChecked());
  Enable(seDays, dated && rbDays->isChecked());
  const bool content = chContent->isChecked();
  heContent->setEnabled(content);
  // The background uses the palette's Base colour when enabled and Button when disabled, matching
  // the colouring that Enable gives the plain edits.
  heContent->Colors().Set(TColors::Background,
                          TColorFromColor(style()->standardPalette().color(content ? QPalette::Base : QPalette::Button)));
  btLoadContent->setEnabled(content);
  // Index 3 is the profile page, the fourth tab added in the constructor.
  const bool profilePage = pcMain->currentIndex() == 3;
  actAdd->setEnabled(profilePage);
  actEdit->setEnabled(profilePage && FConditions->Count() > 0);
  actDel->setEnabled(profilePage && FConditions->Count() > 0);
}

void TfrmDBSearch2::AddCondition() {
  // The value lives on this stack frame and record.Value points to it while the dialog fills in
  // the name, operator and value. On cancel nothing is added.
  TDBProfileValue value{OleVariant(std::u16string())};
  TDBProfileRecord record{};
  record.Value = &value;
  if (!TfrmDBPrfSearchEdit2::Execute(Q(lngAddParameterIntoTheSearchList()), FFolder, record, FNameCache, FDatabase))
    return;
  // The record's name is taken as UTF-8, and the new condition becomes current.
  FConditions->SetCurrentIndex(FConditions->AddCondition(QString::fromUtf8(record.Name).toStdU16String(),
                                                         value.Operator, value.Value));
  UpdateControls();
}

void TfrmDBSearch2::EditCondition() {
  const int index = FConditions->CurrentIndex();
  if (index < 0) return;
  // The dialog works on a copy of the value: a cancelled edit changes nothing.
  TDBProfileRecord record = FConditions->Items(index);
  TDBProfileValue* owned = record.Value;
  // The dialog edits a stack copy; only after OK is the copy written into the grid's value, and
  // the record is handed back so the grid takes the edited name too.
  TDBProfileValue value = *owned;
  record.Value = &value;
  if (!TfrmDBPrfSearchEdit2::Execute(Q(lngEditParameterInTheSearchList()), FFolder, record, FNameCache, FDatabase))
    return;
  *owned = value;
  record.Value = owned;
  FConditions->SetCurrent(&record);
}

void TfrmDBSearch2::DeleteCondition() {
  if (FConditions->CurrentIndex() < 0) return;
  FConditions->DeleteCurrent();
  UpdateControls();
}

// Gets the host's drive information table, lets ExecuteSearchInfo pick a name and value, and adds
// them as an equality condition. Throws when the host's object is not a table.
void TfrmDBSearch2::AddHDDInfo() {
  if (!FClient) return;
  ComPtr<IDispatch> info;
  OleCheck(FClient->get_HDDInfo(&info));
  ComPtr<IVBTable> table;
  if (!info || FAILED(info->QueryInterface(IidOf<IVBTable>(), table.AsOut())))
    throw Exception("The host offers no drive information");
  std::string name;
  OleVariant value;
  if (!ExecuteSearchInfo(table.Get(), name, value)) return;
  FConditions->SetCurrentIndex(FConditions->AddCondition(QString::fromStdString(name).toStdU16String(), soEqual, value));
  UpdateControls();
}

// Returns an empty string on cancel, which both callers treat as "do nothing". The rrf suffix is
// appended when the user types none.
QString TfrmDBSearch2::ChooseRequestFile(bool save, const QString& title) {
  QFileDialog dialog(this, title);
  dialog.setObjectName(save ? QStringLiteral("sdParams") : QStringLiteral("odParams"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(kRequestFilter);
  dialog.setDefaultSuffix(QStringLiteral("rrf"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TfrmDBSearch2::SaveParams() {
  // The controls are read before the file dialog opens, so unreadable content bytes stop the save
  // before any file is chosen.
  const TFindData data = ReadControls();
  const QString file = ChooseRequestFile(true, QStringLiteral("Save search params"));
  if (file.isEmpty()) return;
  ComPtr<IDataFolder> folder;
  BStr key;
  // The folder is stored by its key, and LoadParams resolves that key back with FindFolder. For
  // the root, or an unknown id, the key stays empty.
  if (Folder(FFolder, folder)) OleCheck(folder->get_FolderKey(&key));
  SaveRequestFile(file.toStdU16String(), data, std::u16string(key.View()), SearchKey());
}

void TfrmDBSearch2::LoadParams() {
  const QString file = ChooseRequestFile(false, QStringLiteral("Load search params"));
  if (file.isEmpty()) return;
  TFindData data;
  std::u16string folderKey, searchKey;
  LoadRequestFile(file.toStdU16String(), data, folderKey, searchKey);
  ComPtr<IDispatch> found;
  // A missing key, or a key that FindFolder does not find, leaves id at 0, so the loaded search
  // starts at the root.
  if (FDatabase && !folderKey.empty()) OleCheck(FDatabase->FindFolder(BStr(folderKey).Get(), &found));
  ComPtr<IDataFolder> folder;
  if (found) OleCheck(found->QueryInterface(IidOf<IDataFolder>(), folder.AsOut()));
  LONG id = 0;
  if (folder) OleCheck(folder->get_Id(&id));
  data.Folder = id;
  FillControls(data, searchKey);
}

void TfrmDBSearch2::SearchAs(int index) {
  OleVariant item;
  OleCheck(FSearches->get_Items(index, item.Out()));
  ComPtr<IResourceSearch> search;
  if (!item.Dispatch() || FAILED(item.Dispatch()->QueryInterface(IidOf<IResourceSearch>(), search.AsOut())))
    throw Exception("The host's search " + std::to_string(index) + " is no resource search");
  ComPtr<IDispatch> criteria;
  VARIANT_BOOL confirmed = VARIANT_FALSE;
  // The host's search asks the user for its own parameters. If it is not confirmed, the controls
  // are left as they were.
  OleCheck(search->AskParams(&criteria, &confirmed));
  if (confirmed == VARIANT_FALSE) return;
  ComPtr<IVBCollection> collection;
  if (!criteria || FAILED(criteria->QueryInterface(IidOf<IVBCollection>(), collection.AsOut())))
    throw Exception("The host's search gave no criteria");
  TFindData data;
  FindDataFromCollection(collection.Get(), data);
  // The criteria keep the current folder, and the search key as currently typed is passed back in
  // unchanged.
  data.Folder = FFolder;
  FillControls(data, SearchKey());
}

void TfrmDBSearch2::Browse() {
  LONG folder = FFolder;
  // The folder changes only when the selection dialog returns true.
  if (TfrmDBFolderMenu2::SelectFolder(FDatabase, FClient.Get(), folder, 0, u"", lngSearchFolder_10236()))
    SetFolder(folder);
}

void TfrmDBSearch2::accept() {
  try {
    // If reading the controls fails, the error is shown and the dialog stays open instead of
    // closing with partial data.
    FResult = ReadControls();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
    return;
  }
  TAncCommonWForm::accept();
}

bool TfrmDBSearch2::Execute(IDatabase* database, IDBClientClient3* client, std::u16string& searchKey, TFindData& data) {
  TfrmDBSearch2 form(database, client);
  // Starts on the first tab. On cancel, data and searchKey are left untouched; on OK both are
  // replaced.
  form.pcMain->setCurrentIndex(0);
  form.FillControls(data, searchKey);
  if (form.exec() != QDialog::Accepted) return false;
  data = form.FResult;
  searchKey = form.SearchKey();
  return true;
}
