/*
 * Runs the search dialog over a TFindData record. Execute builds the form, FillControls loads the
 * record into the inherited criteria pages, and after OK ReadControls writes the controls back.
 * The pages' controls come from TSearchCriteriaPages. This class adds the folder chosen through
 * Browse, kept in FFolder and shown by id and full name. It also adds the profile conditions, held
 * in a TDBSearchGrid over sgProfile and edited one at a time through TfrmDBPrfSearchEdit.
 * UpdateControls passes the condition count to the pages whenever the tab, a check box or a radio
 * button changes.
 */
#include "tools/database1/ufDBSearch.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/ufDBFolderMenu.h"
#include "tools/database1/uDBModuleKinds.h"
#include "tools/database1/ufDBPrfSearchEdit.h"
#include "tools/profiles/uProfileForms.h"

TfrmDBSearch::TfrmDBSearch(KsDataServerLib::IDatabase* database)
    : TAncCommonForm(MainForm()), FDatabase(database) {
  setObjectName(QStringLiteral("frmDBSearch"));
  setWindowTitle(QString::fromStdU16String(lngFindHDDResources()));
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  const auto page = [this](const char* name, const std::u16string& caption) {
    auto* tab = new QWidget(pcMain);
    tab->setObjectName(QString::fromLatin1(name));
    pcMain->addTab(tab, QString::fromStdU16String(caption));
    return tab;
  };
  // BuildNamePage returns the page's grid; its row 6 takes the spare height.
  BuildNamePage(page("tsName", lngNameAndPlacement()))->setRowStretch(6, 1);
  // The kind combo is created by BuildNamePage, so it can only be filled after that call.
  AddModuleKinds(*cbKind);
  // A failure while browsing is shown by RunShowingErrors instead of leaving the slot.
  connect(btBrowse, &QPushButton::clicked, this,
          [this] { RunShowingErrors([this] { Browse(); }); });
  BuildDatePage(page("tsDate", lngDate_10240()));
  BuildContentPage(page("tsContent", lngContent()));
  BuildProfilePage(
      this, page("tsProfile", lngProfile_10242()), [this] { AddCondition(); },
      [this] { EditCondition(); }, [this] { DeleteCondition(); });
  // The grid wraps the sgProfile table that BuildProfilePage made. The condition callbacks above
  // reach FConditions only when they run, which is after this line.
  FConditions = std::make_unique<uDBGridListA::TDBSearchGrid>(sgProfile);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcMain, 1);
  layout->addLayout(
      AddOkCancel(*this, QString::fromStdU16String(lngCancel()), QStringLiteral("Ok")).Row);
  connect(pcMain, &QTabWidget::currentChanged, this, [this] { UpdateControls(); });
  // Every check box and radio button present now refreshes the enabled states when clicked. The
  // buttons are looked up only once, here.
  for (QAbstractButton* button : findChildren<QAbstractButton*>())
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
      connect(button, &QAbstractButton::clicked, this, [this] { UpdateControls(); });
  resize(660, 440);
}

TfrmDBSearch::~TfrmDBSearch() = default;

void TfrmDBSearch::ShowLocation() {
  ComPtr<IDispatch> found;
  ComPtr<KsDataServerLib::IDataFolder> folder;
  BStr name;
  // The full name is shown only when a folder id above 0 is set and the lookup, the interface
  // query and the name read all succeed. Otherwise, for 0 (the whole database) or a folder the
  // database no longer has, the location is shown without a name and nothing raises.
  if (FFolder > 0 && FDatabase && SUCCEEDED(FDatabase->FolderById(FFolder, &found)) && found &&
      SUCCEEDED(found->QueryInterface(IidOf<KsDataServerLib::IDataFolder>(), folder.AsOut())) &&
      SUCCEEDED(folder->get_FullName(&name)))
    TSearchCriteriaPages::ShowLocation(FFolder, name.Wide());
  else
    TSearchCriteriaPages::ShowLocation(FFolder, std::nullopt);
}

void TfrmDBSearch::Browse() {
  LONG folder = FFolder;
  // The choice goes into a copy, so FFolder changes only when the folder dialog is confirmed.
  // FRootFolder keeps the choice inside the window's root.
  if (!TfrmDBFolderMenu::SelectFolder(FDatabase.Get(), lngSearchFolder_10236(), folder, FRootFolder,
                                      u""))
    return;
  FFolder = folder;
  ShowLocation();
}

void TfrmDBSearch::FillControls(const TFindData& data) {
  FillCriteria(data);
  FFolder = data.Folder;
  ShowLocation();
  // Conditions are loaded only when the profile flag is set and the data is an array. Each element
  // is itself an array, read from its own low bound as name, operator and value; for example,
  // bounds 0..2 give the name at 0, the operator at 1 and the value at 2.
  if (data.ProfileFlag && data.ProfileData.IsArray()) {
    FConditions->BeginUpdate();
    FConditions->Clear();
    for (LONG i = data.ProfileData.ArrayLowBound(); i <= data.ProfileData.ArrayHighBound(); ++i) {
      const OleVariant condition = data.ProfileData.ArrayGet(i);
      const LONG low = condition.ArrayLowBound();
      FConditions->AddCondition(condition.ArrayGet(low).ToWide(),
                                condition.ArrayGet(low + 1).ToInt(), condition.ArrayGet(low + 2));
    }
    FConditions->EndUpdate();
  }
  UpdateControls();
}

void TfrmDBSearch::ReadControls(TFindData& data) const {
  ReadCriteria(data);
  data.Folder = FFolder;
  // The flag follows the grid: no conditions give a false flag and Null data.
  data.ProfileFlag = FConditions->Count() > 0;
  data.ProfileData = data.ProfileFlag ? FConditions->Conditions() : OleVariant::Null();
}

void TfrmDBSearch::UpdateControls() { UpdateCriteria(FConditions->Count()); }

void TfrmDBSearch::AddCondition() {
  // Each condition command does nothing while its action is off.
  if (!actAdd->isEnabled()) return;
  // The new value starts as an empty string, so the editor preselects the string type. The
  // unique_ptr frees it if the dialog is cancelled.
  auto value = std::make_unique<uDBGridListA::TDBProfileValue>();
  value->Value = OleVariant(u"");
  uDBGridListA::TDBProfileRecord condition{};
  condition.Value = value.get();
  if (!TfrmDBPrfSearchEdit::Execute(lngAddParameterIntoTheSearchList(), condition)) return;
  // release comes only after AddRecord has returned, so a raise inside AddRecord still frees the
  // value here.
  const int index = FConditions->AddRecord(&condition);
  value.release();  // the grid owns it now
  FConditions->SetCurrentIndex(index);
  UpdateControls();
}

void TfrmDBSearch::EditCondition() {
  const int index = FConditions->CurrentIndex();
  if (!actEdit->isEnabled() || index < 0) return;
  // The dialog works on this record, and only OK reaches SetCurrent, which puts it back at the
  // current row.
  uDBGridListA::TDBProfileRecord condition = FConditions->Items(index);
  if (!TfrmDBPrfSearchEdit::Execute(lngEditParameterInTheSearchList(), condition)) return;
  FConditions->SetCurrent(&condition);
}

void TfrmDBSearch::DeleteCondition() {
  // Without a current row there is nothing to delete.
  if (!actDel->isEnabled() || FConditions->CurrentIndex() < 0) return;
  FConditions->DeleteCurrent();
  UpdateControls();
}

bool TfrmDBSearch::Execute(KsDataServerLib::IDatabase* database, TFindData& data, LONG rootFolder) {
  TfrmDBSearch form(database);
  // The root is set before the controls are filled, so Browse is limited from the first click. The
  // record is read back only after OK.
  form.FRootFolder = rootFolder;
  form.FillControls(data);
  if (form.exec() != QDialog::Accepted) return false;
  form.ReadControls(data);
  return true;
}
