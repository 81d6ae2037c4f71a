#include "tools/profiles/ufProfileCheck.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/ExceptionW.h"
#include "common/ssActions.h"
#include "common/ssDialogButtons.h"
#include "common/ssDirTreeW.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "common/ssStrProcsExt.h"
#include "common/ssSysExt.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Messages.h"
#include "tools/profiles/uProfileFolder.h"
#include "tools/profiles/uProfileForms.h"
#include "tools/profiles/ufKsProfileEdit.h"
#include "tools/profiles/ufProfileSearch.h"

namespace {

constexpr int kMemoHeight = 90;
enum TColumn { colFamily = 0, colName = 1, colCreated = 2, colUsed = 3 };

int CompareNoCase(const std::u16string& a, const std::u16string& b) {
  return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive);
}

// Where a profile's data may go: a folder that does not exist yet and is not inside the data.
void CheckDestination(const std::string& source, const std::string& target) {
  std::error_code error;
  if (std::filesystem::exists(target, error))
    throw Exception("Folder \"" + target + "\" already exists");
  const std::string from = std::filesystem::weakly_canonical(source, error).string() + "/";
  const std::string to = std::filesystem::weakly_canonical(target, error).string() + "/";
  if (to.starts_with(from))
    throw Exception("Folder \"" + target + "\" lies inside the profile folder \"" + source + "\"");
}

// Copies a profile's data into a new folder; a copy that is not complete is removed again.
void CopyProfileData(const std::string& source, const std::string& target) {
  FindExistingDir(true, target);
  if (!CopyDir(source, target)) {
    try {
      DeleteFolderTree(target);
    } catch (const std::exception&) {
      // The partial copy stays; the message below names it.
    }
    throw Exception("The profile data could not be copied completely to \"" + target + "\"");
  }
}

}  // namespace

std::u16string DefaultProfileName(IKsProfileClient* client) {
  using Getter = HRESULT (IKsProfileClient::*)(BSTR*);
  std::u16string name;
  for (Getter getter : {&IKsProfileClient::get_Vendor, &IKsProfileClient::get_Model,
                        &IKsProfileClient::get_Firmware, &IKsProfileClient::get_Serial}) {
    BStr text;
    OleCheck((client->*getter)(&text));
    const std::u16string part =
        Utf8ToWide(ReplaceBadFileChars(WideToUtf8(TrimW(text.Wide())), '-'));
    if (part.empty()) continue;
    if (!name.empty()) name += u'-';
    name += part;
  }
  return name;
}

TfrmProfileCheck::TfrmProfileCheck(IKsProfileClient* client, TUTLProfile& utility,
                                   THDDProfile& target)
    : TAncCommonWForm(MainForm()), FClient(client), FUtility(utility), FTarget(target) {
  setObjectName(QStringLiteral("frmProfileCheck"));
  setWindowTitle(Q(lngChooseCreateProfile()));
  FSearchParams = utility.SearchParams;

  AddActions(*this,
             {.AddTo = {this},
              .Tips = TActionTips::Tool,
              .Runner = [this](const std::function<void()>& run) { Guarded(run); }},
             {
                 {"actNew", Q(lngCreate_10061()), QKeySequence(Qt::CTRL | Qt::Key_N),
                  QStyle::SP_FileDialogNewFolder, [this] { CreateProfile(); }, &actNew},
                 {"actEdit", Q(lngEdit_10062()), QKeySequence(Qt::Key_F2),
                  QStyle::SP_FileDialogDetailedView, [this] { EditProfile(); }, &actEdit},
                 {"actCopy", Q(lngCopy()), QKeySequence(Qt::CTRL | Qt::Key_C),
                  QStyle::SP_DialogSaveButton, [this] { CopyProfile(); }, &actCopy},
                 {"actMove", Q(lngMove()), QKeySequence(Qt::CTRL | Qt::Key_X),
                  QStyle::SP_ArrowRight, [this] { MoveProfile(); }, &actMove},
                 {"actDel", Q(lngDelete()), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                  QStyle::SP_TrashIcon, [this] { DeleteProfile(); }, &actDel},
                 {"actSearch", Q(lngFind_10066()), QKeySequence(Qt::CTRL | Qt::Key_F),
                  QStyle::SP_FileDialogContentsView, [this] { FindProfile(false); }, &actSearch},
                 {"actSearchAgain", Q(lngFindNext()), QKeySequence(Qt::CTRL | Qt::Key_L),
                  QStyle::SP_ArrowForward, [this] { FindProfile(true); }, &actSearchAgain},
                 {"actShowDesc", Q(lngShowNotice()), QKeySequence(), QStyle::SP_FileDialogInfoView,
                  nullptr, &actShowDesc},
                 {"actShowRoot", Q(lngShowFolder()), QKeySequence(), QStyle::SP_DirIcon, nullptr,
                  &actShowRoot},
                 {"actExplore", Q(lngLaunchExplorer()), QKeySequence(Qt::CTRL | Qt::Key_E),
                  QStyle::SP_DirOpenIcon, [this] { ExploreProfile(); }, &actExplore},
                 {"actImport", Q(lngImportFromDirectory()), QKeySequence(),
                  QStyle::SP_DialogOpenButton, [this] { ImportProfiles(); }, &actImport},
             });
  auto* memoKind = new QActionGroup(this);
  for (QAction* action : {actShowDesc, actShowRoot}) {
    action->setCheckable(true);
    memoKind->addAction(action);
  }
  actShowDesc->setChecked(true);

  tbForm = new QToolBar(this);
  tbForm->setObjectName(QStringLiteral("tbForm"));
  tbForm->setIconSize(QSize(20, 20));
  tbForm->addActions({actNew, actEdit, actDel});
  tbForm->addSeparator();
  tbForm->addActions({actCopy, actMove});
  tbForm->addSeparator();
  tbForm->addActions({actSearch, actSearchAgain});
  tbForm->addSeparator();
  tbForm->addAction(actExplore);
  tbForm->addSeparator();
  tbForm->addAction(actImport);

  lbName = new QLabel(Q(lngProfileName_10056()), this);
  lbName->setObjectName(QStringLiteral("lbName"));
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  lbName->setBuddy(edName);

  lvProfiles = new QTreeWidget(this);
  lvProfiles->setObjectName(QStringLiteral("lvProfiles"));
  lvProfiles->setRootIsDecorated(false);
  lvProfiles->setSelectionMode(QAbstractItemView::SingleSelection);
  lvProfiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvProfiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvProfiles->setAllColumnsShowFocus(true);
  lvProfiles->setHeaderLabels(
      {Q(lngFamily()), Q(lngName_10058()), Q(lngCreated_10059()), Q(lngUsed_10060())});
  lvProfiles->header()->setSectionsClickable(true);
  lvProfiles->header()->setSortIndicatorShown(false);
  lvProfiles->setColumnWidth(colFamily, 90);
  lvProfiles->setColumnWidth(colName, 180);
  lvProfiles->setColumnWidth(colCreated, 165);

  pmProfile = new QMenu(this);
  pmProfile->setObjectName(QStringLiteral("pmProfile"));
  pmProfile->addActions({actNew, actEdit});
  pmProfile->addSeparator();
  pmProfile->addActions({actCopy, actMove, actDel, actImport});
  pmProfile->addSeparator();
  pmProfile->addActions({actSearch, actSearchAgain});
  pmProfile->addSeparator();
  pmProfile->addActions({actShowDesc, actShowRoot});
  pmProfile->addSeparator();
  pmProfile->addAction(actExplore);
  lvProfiles->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvProfiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmProfile->popup(lvProfiles->viewport()->mapToGlobal(at)); });

  lbDir = new QPlainTextEdit(this);
  lbDir->setObjectName(QStringLiteral("lbDir"));
  lbDir->setReadOnly(true);
  lbDir->setFixedHeight(kMemoHeight);

  btDesk = new QPushButton(this);
  btDesk->setObjectName(QStringLiteral("btDesk"));
  const TDialogButtons okCancel = MakeOkCancel(*this, Q(lngCancel()));
  btOk = okCancel.Ok;
  btCancel = okCancel.Cancel;

  auto* nameLine = new QHBoxLayout;
  nameLine->addWidget(lbName);
  nameLine->addWidget(edName, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btDesk);
  buttons->addStretch();
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tbForm);
  layout->addLayout(nameLine);
  layout->addWidget(lvProfiles, 1);
  layout->addWidget(lbDir);
  layout->addLayout(buttons);
  FMemoHeight = kMemoHeight + layout->spacing();
  setFixedSize(660, 480);

  connect(memoKind, &QActionGroup::triggered, this, [this] { UpdateMemo(); });
  connect(btDesk, &QPushButton::clicked, this, [this] { ToggleDescriptions(); });
  connect(edName, &QLineEdit::textEdited, this,
          [this](const QString& text) { ApplyNameRule(text); });
  connect(lvProfiles, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
  connect(lvProfiles, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
  connect(lvProfiles->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SortBy(column); });
  FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
}

TfrmProfileCheck::~TfrmProfileCheck() {
  // The children that go with the window move the focus; the window is no longer there to see it.
  disconnect(FFocusWatch);
}

// --- list ------------------------------------------------------------------------------------

THDDProfile* TfrmProfileCheck::Selected() const {
  QTreeWidgetItem* item = lvProfiles->currentItem();
  if (!item || !item->isSelected()) return nullptr;
  return reinterpret_cast<THDDProfile*>(item->data(0, Qt::UserRole).value<quintptr>());
}

QTreeWidgetItem* TfrmProfileCheck::ItemOf(const THDDProfile* profile) const {
  for (int i = 0; i < lvProfiles->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvProfiles->topLevelItem(i);
    if (item->data(0, Qt::UserRole).value<quintptr>() == reinterpret_cast<quintptr>(profile))
      return item;
  }
  return nullptr;
}

void TfrmProfileCheck::ShowItem(QTreeWidgetItem* item) {
  const auto* profile =
      reinterpret_cast<const THDDProfile*>(item->data(0, Qt::UserRole).value<quintptr>());
  item->setText(colFamily, QString::fromStdString(profile->FamDir));
  item->setText(colName, Q(profile->Name));
  item->setText(colCreated, ProfileDateText(profile->Created));
  item->setText(colUsed, ProfileDateText(profile->Accessed));
}

QTreeWidgetItem* TfrmProfileCheck::AddItem(THDDProfile* profile) {
  auto* item = new QTreeWidgetItem(lvProfiles);
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(profile)));
  ShowItem(item);
  return item;
}

void TfrmProfileCheck::FillList() {
  FUpdating = true;
  lvProfiles->clear();
  for (const auto& profile : FUtility) AddItem(profile.get());
  FUpdating = false;
  ApplySort();
}

void TfrmProfileCheck::SelectItem(QTreeWidgetItem* item) {
  if (!item) {
    lvProfiles->setCurrentItem(nullptr);
    lvProfiles->clearSelection();
    return;
  }
  lvProfiles->setCurrentItem(item);
  item->setSelected(true);
  lvProfiles->scrollToItem(item);
}

void TfrmProfileCheck::ApplyNameRule(const QString& text) {
  if (FUpdating) return;
  FUpdating = true;
  QTreeWidgetItem* found = nullptr;
  for (int i = 0; i < lvProfiles->topLevelItemCount() && !found; ++i)
    if (lvProfiles->topLevelItem(i)->text(colName).startsWith(text, Qt::CaseInsensitive))
      found = lvProfiles->topLevelItem(i);
  SelectItem(found);
  FUpdating = false;
  UpdateActions();
  UpdateMemo();
}

void TfrmProfileCheck::SelectionChanged() {
  if (!FUpdating) {
    if (const THDDProfile* profile = Selected()) {
      FUpdating = true;
      edName->setText(Q(profile->Name));
      FUpdating = false;
    }
  }
  UpdateActions();
  UpdateMemo();
}

void TfrmProfileCheck::UpdateActions() {
  const bool selected = Selected() != nullptr;
  for (QAction* action : {actEdit, actDel, actMove, actExplore}) action->setEnabled(selected);
  actCopy->setEnabled(selected && lvProfiles->hasFocus());
  actSearchAgain->setEnabled(FSearched);
}

void TfrmProfileCheck::UpdateMemo() {
  const THDDProfile* profile = Selected();
  if (!profile)
    lbDir->clear();
  else if (actShowRoot->isChecked())
    lbDir->setPlainText(QString::fromStdString(profile->Root));
  else
    lbDir->setPlainText(QString::fromStdString(profile->Description()));
}

void TfrmProfileCheck::ShowMemo(bool show) {
  if (lbDir->isVisibleTo(this) != show) {
    lbDir->setVisible(show);
    setFixedSize(width(), height() + (show ? FMemoHeight : -FMemoHeight));
  }
  btDesk->setText(Q(show ? lngHideDeskriptions() : lngDisplayDeskriptions()));
  btDesk->setIcon(style()->standardIcon(show ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
}

void TfrmProfileCheck::ToggleDescriptions() {
  ShowMemo(!lbDir->isVisibleTo(this));
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(x(), area.top() + (area.height() - frameGeometry().height()) / 2);
  }
}

bool TfrmProfileCheck::Compare(const THDDProfile* a, const THDDProfile* b) const {
  int order = 0;
  switch (FSortColumn) {
    case colFamily:
      order = QString::fromStdString(a->FamDir).compare(QString::fromStdString(b->FamDir),
                                                        Qt::CaseInsensitive);
      if (order == 0) order = CompareNoCase(a->Name, b->Name);
      break;
    case colName: order = CompareNoCase(a->Name, b->Name); break;
    case colCreated: order = a->Created < b->Created ? -1 : a->Created > b->Created ? 1 : 0; break;
    default: order = a->Accessed < b->Accessed ? -1 : a->Accessed > b->Accessed ? 1 : 0; break;
  }
  return FSortAscending ? order < 0 : order > 0;
}

void TfrmProfileCheck::SortBy(int column) {
  if (column < colFamily || column > colUsed) return;
  if (column == FSortColumn) {
    FSortAscending = !FSortAscending;
  } else {
    FSortColumn = column;
    FSortAscending = true;
  }
  ApplySort();
}

void TfrmProfileCheck::ApplySort() {
  if (FSortColumn >= 0) {
    THDDProfile* selected = Selected();
    std::vector<THDDProfile*> order;
    for (int i = 0; i < lvProfiles->topLevelItemCount(); ++i)
      order.push_back(reinterpret_cast<THDDProfile*>(
          lvProfiles->topLevelItem(i)->data(0, Qt::UserRole).value<quintptr>()));
    std::stable_sort(order.begin(), order.end(),
                     [this](const THDDProfile* a, const THDDProfile* b) { return Compare(a, b); });
    FUpdating = true;
    lvProfiles->clear();
    for (THDDProfile* profile : order) AddItem(profile);
    if (selected) SelectItem(ItemOf(selected));
    FUpdating = false;
    lvProfiles->header()->setSortIndicatorShown(true);
    lvProfiles->header()->setSortIndicator(
        FSortColumn, FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
  UpdateActions();
  UpdateMemo();
}

// --- commands --------------------------------------------------------------------------------

void TfrmProfileCheck::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
  }
  UpdateActions();
  UpdateMemo();
}

bool TfrmProfileCheck::CreateProfile() {
  auto profile = std::make_unique<THDDProfile>(FUtility, FUtility.NewProfileKey());
  profile->Name = edName->text().toStdU16String();
  profile->Root = ProfileRootFromName(edName->text().toStdString());
  if (FClient) {
    BStr dir;
    OleCheck(FClient->get_ProfileDir(&dir));
    profile->FamDir = SafeFolderName(dir.Utf8());
  }
  THDDProfile* chosen = nullptr;
  if (!ExecuteKsProfileEdit(Q(lngCreateProfile()), *profile, true, chosen)) return false;
  if (chosen) {
    chosen->Save();
    QTreeWidgetItem* item = ItemOf(chosen);
    if (item) ShowItem(item);
    SelectItem(item);
    return item != nullptr;
  }
  if (const ComPtr<IKsProfileClient2> client2 = FClient.As<IKsProfileClient2>()) {
    BStr drive;
    OleCheck(client2->get_Deskription(&drive));
    const std::string typed = profile->Description();
    profile->SetDescription(typed.empty() ? drive.Utf8() : typed + "\n\r" + drive.Utf8());
  }
  profile->CreateFolders();
  profile->Save();
  THDDProfile* added = profile.get();
  FUtility.Add(std::move(profile));
  FUpdating = true;
  SelectItem(AddItem(added));
  edName->setText(Q(added->Name));
  FUpdating = false;
  return true;
}

void TfrmProfileCheck::EditProfile() {
  THDDProfile* profile = Selected();
  if (!profile) return;
  // The copy is edited and saved, so that a cancel or a failed save leaves the list as it was.
  THDDProfile edited(*profile);
  THDDProfile* chosen = nullptr;
  if (!ExecuteKsProfileEdit(Q(lngEditProfile()), edited, false, chosen)) return;
  edited.Save();
  *profile = edited;
  ShowItem(ItemOf(profile));
  FUpdating = true;
  edName->setText(Q(profile->Name));
  FUpdating = false;
}

void TfrmProfileCheck::DeleteProfile() {
  THDDProfile* profile = Selected();
  if (!profile) return;
  if (MessageDlgW(FormatW(lngReallyDeleteProfile(), {profile->Name}), mtConfirmation,
                  MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
    return;
  QTreeWidgetItem* item = ItemOf(profile);
  FUtility.DeleteProfile(profile, TUTLProfile::dmDeleteFolder);
  FUpdating = true;
  delete item;
  SelectItem(nullptr);
  FUpdating = false;
}

std::string TfrmProfileCheck::DestinationFolder(const std::u16string& caption,
                                                const std::u16string& prompt) const {
  std::string folder = Selected()->Directory();
  if (!TDirTreeFormW::Execute(caption, prompt, folder, true)) return {};
  return folder;
}

void TfrmProfileCheck::CopyProfile() {
  const THDDProfile* profile = Selected();
  if (!profile) return;
  const std::string parent =
      DestinationFolder(lngCopyProfileData(), lngSelectTheDestinationFolderToCopyDataTo());
  if (parent.empty()) return;
  const std::string source = profile->Directory();
  const std::string target = IncludeBackslash(parent) + profile->Root;
  CheckDestination(source, target);
  const TWaitScopeW wait(lngCopyProfileData());
  CopyProfileData(source, target);
}

void TfrmProfileCheck::MoveProfile() {
  THDDProfile* profile = Selected();
  if (!profile) return;
  const std::string parent =
      DestinationFolder(lngMoveProfileData(), lngSelectTheDestinationFolderForTheData());
  if (parent.empty()) return;
  const std::string source = profile->Directory();
  const std::string target = IncludeBackslash(parent) + profile->Root;
  CheckDestination(source, target);
  // Only the profile's own folder is moved away; it is removed through what was checked here.
  const std::unique_ptr<TProfileFolder> own = FUtility.OwnFolder(*profile);
  // Copied first and removed only once the profile points at the copy: a failure at any step
  // leaves every file where the profile finds it.
  THDDProfile moved(*profile);
  moved.MakeExternal(parent);
  {
    const TWaitScopeW wait(lngMoveProfileData());
    CopyProfileData(source, target);
    try {
      moved.Save();
    } catch (...) {
      DeleteFolderTree(target);
      throw;
    }
  }
  *profile = moved;
  ShowItem(ItemOf(profile));
  try {
    if (own->Exists()) own->Remove();
  } catch (const std::exception& e) {
    throw Exception("The profile data is now in \"" + target +
                    "\", but the old folder could not be removed: " + e.what());
  }
}

void TfrmProfileCheck::ExploreProfile() {
  if (const THDDProfile* profile = Selected())
    ShellExec(profile->Directory(), "", "", SW_SHOW, "explore");
}

void TfrmProfileCheck::FindProfile(bool again) {
  int start = 0;
  if (!again) {
    if (!ExecuteProfileSearch(FClient.As<IKsProfileClient3>().Get(), FSearchParams)) return;
    FSearched = true;
    FUtility.SearchParams = FSearchParams;
  } else if (const THDDProfile* selected = Selected()) {
    start = lvProfiles->indexOfTopLevelItem(ItemOf(selected)) + 1;
  }
  const TDateTime now = ProfileNow();
  for (int i = start; i < lvProfiles->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvProfiles->topLevelItem(i);
    const auto* profile =
        reinterpret_cast<const THDDProfile*>(item->data(0, Qt::UserRole).value<quintptr>());
    if (ProfileMatches(*profile, FSearchParams, now)) {
      SelectItem(item);
      return;
    }
  }
  MessageDlgW(lngMatchingProfileNotFound(), mtWarning, MsgDlgBtn(mbOK), mbOK);
}

void TfrmProfileCheck::ImportProfiles() {
  FUtility.ImportFromDisk();
  FillList();
  ApplyNameRule(edName->text());
}

// --- choosing --------------------------------------------------------------------------------

void TfrmProfileCheck::accept() {
  Guarded([this] {
    THDDProfile* profile = Selected();
    if (!profile) {
      if (!CreateProfile()) return;
      profile = Selected();
      if (!profile) return;
    }
    THDDProfile chosen(*profile);
    chosen.Accessed = ProfileNow();
    chosen.Save();
    FTarget = chosen;
    TAncCommonWForm::accept();
  });
}

bool TfrmProfileCheck::Execute() {
  FillList();
  if (lvProfiles->topLevelItemCount() == 0 && FUtility.HasSubfolders() &&
      MessageDlgW(lngProfileListIsEmptyButCurrentUtility(), mtConfirmation,
                  MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbYes) == mrYes)
    Guarded([this] {
      FUtility.ImportFromDisk();
      FillList();
    });
  FSortColumn = colUsed;
  FSortAscending = false;
  ApplySort();
  actNew->setVisible(FClient != nullptr);
  if (FClient) {
    Guarded([this] { edName->setText(Q(DefaultProfileName(FClient.Get()))); });
    ApplyNameRule(edName->text());
  }
  UpdateActions();
  ShowMemo(false);
  return exec() == QDialog::Accepted;
}

bool ExecuteProfileCheck(IKsProfileClient* client, TUTLProfile& utility, THDDProfile& target) {
  TfrmProfileCheck form(client, utility, target);
  return form.Execute();
}
