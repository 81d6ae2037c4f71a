/*
 * This is the database search dialog. It builds the shared criteria pages, then adds a search-key
 * box, a grouping check box and a condition grid wrapped by TDBSearchGrid. FillControls and
 * ReadControls move a TFindData between the controls and the dialog. The folder is kept in FFolder
 * rather than in a control. Loading and saving go through request files. "Search as" asks one of
 * the host's searches for criteria, and the drive-information button adds an equality condition.
 * Execute fills the dialog from the caller's data and, on OK, returns what accept read.
 */
#include "tools/dbsearch/ufDBSearch2.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uDBSearchGrid.h"
#include "tools/database/uSearchControls.h"
#include "tools/database/ufDBFolderMenu2.h"
#include "tools/dbsearch/ufDBPrfSearchEdit2.h"
#include "tools/foundation/uUnkeptText.h"
#include "tools/profiles/uProfileForms.h"
#include "tools/profiles/ufDBSearchInfo.h"
#include "typelibs/ArborLib.h"

namespace {

// The module kinds by number, as the database window names them.
std::u16string ModuleKindName(int kind) {
  // Kinds 0 to 6 have their own names; any other number, such as kind 7 in the kind box, gets the
  // internal-data name.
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

}  // namespace

TfrmDBSearch2::TfrmDBSearch2(IDatabase* database, IDBClientClient3* client)
    : TAncCommonWForm(MainForm()), FDatabase(database), FClient(client) {
  setObjectName(QStringLiteral("frmDBSearch2"));
  setWindowTitle(Q(lngFindHDDResources()));

  // Tabs are added in this order, so index 0 is the name page that Execute opens on.
  pcMain = Named(new QTabWidget(this), "pcMain");
  auto* tsName = Named(new QWidget(pcMain), "tsName");
  auto* tsDate = Named(new QWidget(pcMain), "tsDate");
  auto* tsContent = Named(new QWidget(pcMain), "tsContent");
  auto* tsProfile = Named(new QWidget(pcMain), "tsProfile");
  pcMain->addTab(tsName, Q(lngNameAndPlacement()));
  pcMain->addTab(tsDate, Q(lngDate_10240()));
  pcMain->addTab(tsContent, Q(lngContent()));
  pcMain->addTab(tsProfile, Q(lngProfile_10242()));
  BuildNameRows(tsName);
  BuildDatePage(tsDate);
  connect(cbDateAction, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  BuildContentPage(tsContent);
  QHBoxLayout* profileButtons = BuildProfilePage(
      this, tsProfile, [this] { AddCondition(); }, [this] { EditCondition(); },
      [this] { DeleteCondition(); });
  // The wrapper needs sgProfile, so it can only be made after BuildProfilePage.
  FConditions = std::make_unique<TDBSearchGrid>(sgProfile);
  btHDDInfo = NewButton(tsProfile, "btHDDInfo", lngHDDInformation());
  connect(btHDDInfo, &QPushButton::clicked, this,
          [this] { RunShowingErrors([this] { AddHDDInfo(); }); });
  profileButtons->addWidget(btHDDInfo);

  auto* btLoadParams = NewButton(this, "btLoadParams", lngLoad_10262());
  auto* btSaveParams = NewButton(this, "btSaveParams", lngSave_10263());
  btSearchAs = NewButton(this, "btSearchAs", lngSearchAs());
  connect(btLoadParams, &QPushButton::clicked, this,
          [this] { RunShowingErrors([this] { LoadParams(); }); });
  connect(btSaveParams, &QPushButton::clicked, this,
          [this] { RunShowingErrors([this] { SaveParams(); }); });

  // The host's searches, each an item of the "Search as" menu tagged with its index.
  ComPtr<IDBClientClient4> client4;
  // The "Search as" button is shown only when the client supports IDBClientClient4 and its
  // searches support IVBCollection.
  if (FClient && SUCCEEDED(FClient->QueryInterface(IidOf<IDBClientClient4>(), client4.AsOut())) &&
      client4) {
    ComPtr<IDispatch> searches;
    if (SUCCEEDED(client4->get_ResourceSearches(&searches)) && searches)
      searches->QueryInterface(IidOf<IVBCollection>(), FSearches.AsOut());
  }
  btSearchAs->setVisible(FSearches != nullptr);
  if (FSearches) {
    auto* menu = Named(new QMenu(btSearchAs), "pmSearchAs");
    LONG count = 0;
    // A failing count or item query throws out of the constructor.
    OleCheck(FSearches->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      OleVariant item;
      OleCheck(FSearches->get_Items(i, item.Out()));
      ComPtr<IResourceSearch> search;
      BStr about;
      // An item that is no resource search still gets a menu entry, so action positions keep
      // matching collection indices.
      if (item.Dispatch() &&
          SUCCEEDED(item.Dispatch()->QueryInterface(IidOf<IResourceSearch>(), search.AsOut())))
        search->get_About(&about);
      QAction* action = menu->addAction(Q(std::u16string(about.View())));
      action->setData(static_cast<int>(i));
      connect(action, &QAction::triggered, this,
              [this, i] { RunShowingErrors([this, i] { SearchAs(i); }); });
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
  // Every check box and radio button, including those the shared pages built, refreshes the
  // enabling when clicked.
  for (QAbstractButton* button : findChildren<QAbstractButton*>())
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
      connect(button, &QAbstractButton::clicked, this, [this] { UpdateControls(); });
  btHDDInfo->setEnabled(FClient != nullptr);
  resize(660, 440);
}

TfrmDBSearch2::~TfrmDBSearch2() = default;

void TfrmDBSearch2::BuildNameRows(QWidget* page) {
  QGridLayout* grid = BuildNamePage(page);
  for (int kind = 0; kind <= 7; ++kind) cbKind->addItem(Q(ModuleKindName(kind)), kind);
  connect(btBrowse, &QPushButton::clicked, this,
          [this] { RunShowingErrors([this] { Browse(); }); });
  cbKey = Named(new TDropDownComboBox(page), "cbKey");
  cbKey->setEditable(true);
  cbKey->setInsertPolicy(QComboBox::NoInsert);
  cbKey->OnDropDown = [this] { RunShowingErrors([this] { LoadKeys(); }); };
  chGroup = Named(new QCheckBox(Q(lngGroupResults()), page), "chGroup");
  grid->addWidget(NewLabel(page, "lbKey", lngSearchKey_10261(), cbKey), 6, 0);
  grid->addWidget(cbKey, 6, 1);
  grid->addWidget(chGroup, 7, 1);
  grid->setRowStretch(8, 1);
}

void TfrmDBSearch2::showEvent(QShowEvent* event) {
  // Row height is scaled once, by logical DPI over 96: at 144 dpi, a 30-pixel default becomes 45.
  if (!FRowHeightScaled) {
    FRowHeightScaled = true;
    QHeaderView* rows = sgProfile->verticalHeader();
    rows->setDefaultSectionSize(rows->defaultSectionSize() * logicalDpiY() / 96);
  }
  TAncCommonWForm::showEvent(event);
}

// Gives null for a missing database, a folder id of 0 or below, or a failed lookup. The pointer
// stays valid only while holder keeps its reference.
IDataFolder* TfrmDBSearch2::Folder(LONG folderId, ComPtr<IDataFolder>& holder) const {
  holder = nullptr;
  ComPtr<IDispatch> found;
  if (FDatabase && folderId > 0 && SUCCEEDED(FDatabase->FolderById(folderId, &found)) && found)
    found->QueryInterface(IidOf<IDataFolder>(), holder.AsOut());
  return holder.Get();
}

void TfrmDBSearch2::SetFolder(LONG folderId) {
  // A new folder drops the cached parameter names and search keys, so both are fetched again for
  // it. Choosing the same folder keeps them.
  if (folderId != FFolder) {
    FNameCache.clear();
    cbKey->clear();
    FKeysLoaded = false;
  }
  FFolder = folderId;
  ShowLocation();
}

void TfrmDBSearch2::ShowLocation() {
  ComPtr<IDataFolder> folder;
  BStr name;
  if (Folder(FFolder, folder) && SUCCEEDED(folder->get_FullName(&name)))
    TSearchCriteriaPages::ShowLocation(FFolder, std::u16string(name.View()));
  else
    TSearchCriteriaPages::ShowLocation(FFolder, std::nullopt);
}

void TfrmDBSearch2::LoadKeys() {
  if (FKeysLoaded || !FDatabase) return;
  // The flag is set before OleCheck, so a failed query is shown once and not repeated until the
  // folder changes.
  FKeysLoaded = true;
  BStr keys;
  {
    const TWaitCursor wait;
    OleCheck(FDatabase->FolderKeys(OleVariant(FFolder), &keys));
  }
  // The typed text is restored after clear() and the reload.
  const QString typed = cbKey->currentText();
  cbKey->clear();
  cbKey->addItems(Q(std::u16string(keys.View())).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
  cbKey->setEditText(typed);
}

void TfrmDBSearch2::FillControls(const TFindData& data, const std::u16string& searchKey) {
  cbKey->setEditText(Q(searchKey));
  FillCriteria(data);
  SetFolder(data.Folder);
  chGroup->setChecked(data.GroupResults);

  // Grid rows are replaced only when the data has profile conditions; otherwise the existing rows
  // stay.
  if (data.ProfileFlag) {
    const OleVariant conditions =
        CheckedProfileData(data.ProfileData);  // zero-based [name, operator, value]
    FConditions->BeginUpdate();
    FConditions->Clear();
    if (conditions.IsArray())
      for (LONG i = 0; i <= conditions.ArrayHighBound(); ++i) {
        const OleVariant condition = conditions.ArrayGet(i);
        FConditions->AddCondition(condition.ArrayGet(0).ToWide(), condition.ArrayGet(1).ToInt(),
                                  condition.ArrayGet(2));
      }
    FConditions->EndUpdate();
  }
  UpdateControls();
}

TFindData TfrmDBSearch2::ReadControls() const {
  TFindData data;
  ReadCriteria(data);
  data.Folder = FFolder;
  data.GroupResults = chGroup->isChecked();
  // The profile flag follows the grid: an empty grid saves no conditions.
  data.ProfileFlag = FConditions->Count() > 0;
  if (data.ProfileFlag) data.ProfileData = FConditions->Conditions();
  return data;
}

std::u16string TfrmDBSearch2::SearchKey() const { return cbKey->currentText().toStdU16String(); }

void TfrmDBSearch2::UpdateControls() { UpdateCriteria(FConditions->Count()); }

void TfrmDBSearch2::AddCondition() {
  // A new condition starts with an empty string value. The record points at this local value,
  // which the editor writes through.
  TDBProfileValue value{OleVariant(std::u16string())};
  TDBProfileRecord record{};
  record.Value = &value;
  if (!TfrmDBPrfSearchEdit2::Execute(Q(lngAddParameterIntoTheSearchList()), FFolder, record,
                                     FNameCache, FDatabase))
    return;
  // The added row becomes current.
  FConditions->SetCurrentIndex(FConditions->AddCondition(
      QString::fromUtf8(record.Name).toStdU16String(), value.Operator, value.Value));
  UpdateControls();
}

void TfrmDBSearch2::EditCondition() {
  const int index = FConditions->CurrentIndex();
  if (index < 0) return;
  // The dialog works on a copy of the value: a cancelled edit changes nothing.
  TDBProfileRecord record = FConditions->Items(index);
  TDBProfileValue* owned = record.Value;
  TDBProfileValue value = *owned;
  record.Value = &value;
  if (!TfrmDBPrfSearchEdit2::Execute(Q(lngEditParameterInTheSearchList()), FFolder, record,
                                     FNameCache, FDatabase))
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

void TfrmDBSearch2::AddHDDInfo() {
  if (!FClient) return;
  ComPtr<IDispatch> info;
  OleCheck(FClient->get_HDDInfo(&info));
  ComPtr<IVBTable> table;
  // Without a table the dialog shows this error and stays open.
  if (!info || FAILED(info->QueryInterface(IidOf<IVBTable>(), table.AsOut())))
    throw Exception("The host offers no drive information");
  std::string name;
  OleVariant value;
  // A cancelled information dialog adds nothing.
  if (!ExecuteSearchInfo(table.Get(), name, value)) return;
  FConditions->SetCurrentIndex(
      FConditions->AddCondition(QString::fromStdString(name).toStdU16String(), soEqual, value));
  UpdateControls();
}

QString TfrmDBSearch2::ChooseRequestFile(bool save, const QString& title) {
  QFileDialog dialog(this, title);
  dialog.setObjectName(save ? QStringLiteral("sdParams") : QStringLiteral("odParams"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(kRequestFilter);
  dialog.setDefaultSuffix(QStringLiteral("rrf"));
  // Cancel or no selection gives an empty name, which callers take as "do nothing".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TfrmDBSearch2::SaveParams() {
  // The controls are read before the file prompt, so a read error stops the command before any
  // file is chosen.
  const TFindData data = ReadControls();
  const QString file = ChooseRequestFile(true, QStringLiteral("Save search params"));
  if (file.isEmpty()) return;
  ComPtr<IDataFolder> folder;
  BStr key;
  // Without a known folder the folder key stays empty.
  if (Folder(FFolder, folder)) OleCheck(folder->get_FolderKey(&key));
  const std::u16string folderKey(key.View()), searchKey = SearchKey();
  // The data is first saved into an in-memory document for TUnkeptText to check. The file is
  // written only if AgreeToWriteUnkept returns true.
  const ComPtr<IArborData> written = CoArborData::Create();
  SaveFindData(data, folderKey, searchKey, written.Get());
  TUnkeptText unkept;
  unkept.CheckDocument(*written);
  if (!AgreeToWriteUnkept(unkept, file.toStdU16String())) return;
  SaveRequestFile(file.toStdU16String(), data, folderKey, searchKey);
}

void TfrmDBSearch2::LoadParams() {
  const QString file = ChooseRequestFile(false, QStringLiteral("Load search params"));
  if (file.isEmpty()) return;
  TFindData data;
  std::u16string folderKey, searchKey;
  LoadRequestFile(file.toStdU16String(), data, folderKey, searchKey);
  ComPtr<IDispatch> found;
  // The saved folder is found by key. An empty or unknown key, or a missing database, leaves the
  // id at 0.
  if (FDatabase && !folderKey.empty())
    OleCheck(FDatabase->FindFolder(BStr(folderKey).Get(), &found));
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
  if (!item.Dispatch() ||
      FAILED(item.Dispatch()->QueryInterface(IidOf<IResourceSearch>(), search.AsOut())))
    throw Exception("The host's search " + std::to_string(index) + " is no resource search");
  ComPtr<IDispatch> criteria;
  VARIANT_BOOL confirmed = VARIANT_FALSE;
  // The host asks the user for parameters; if they are not confirmed, nothing changes.
  OleCheck(search->AskParams(&criteria, &confirmed));
  if (confirmed == VARIANT_FALSE) return;
  ComPtr<IVBCollection> collection;
  if (!criteria || FAILED(criteria->QueryInterface(IidOf<IVBCollection>(), collection.AsOut())))
    throw Exception("The host's search gave no criteria");
  TFindData data;
  FindDataFromCollection(collection.Get(), data);
  // The current folder and the typed search key are kept, and only the criteria come from the
  // host.
  data.Folder = FFolder;
  FillControls(data, SearchKey());
}

void TfrmDBSearch2::Browse() {
  LONG folder = FFolder;
  if (TfrmDBFolderMenu2::SelectFolder(FDatabase, FClient.Get(), folder, 0, u"",
                                      lngSearchFolder_10236()))
    SetFolder(folder);
}

void TfrmDBSearch2::accept() {
  try {
    // If ReadControls throws, the message is shown and the dialog stays open.
    FResult = ReadControls();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
    return;
  }
  TAncCommonWForm::accept();
}

bool TfrmDBSearch2::Execute(IDatabase* database, IDBClientClient3* client,
                            std::u16string& searchKey, TFindData& data) {
  TfrmDBSearch2 form(database, client);
  form.pcMain->setCurrentIndex(0);
  form.FillControls(data, searchKey);
  if (form.exec() != QDialog::Accepted) return false;
  // The caller's data and key change only on OK.
  data = form.FResult;
  searchKey = form.SearchKey();
  return true;
}
