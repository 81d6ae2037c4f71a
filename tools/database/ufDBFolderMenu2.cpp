/*
 * Supplies the storage-generation database's parts of the folder picker and adds an "HDD folder"
 * button that searches for the host drive's folder. The button shows only when a client is given.
 * UpdateActions enables it from FHDDFolderKnown, which the constructor sets by asking the client
 * once and HDDFolder refreshes on each click. Child images follow each folder's kind, and folder
 * details carry the last-modified time.
 */
#include "tools/database/ufDBFolderMenu2.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "common/ssComExt.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "tools/database/uDBWizardTypes.h"
#include "typelibs/KsDBClientIntf.h"

TfrmDBFolderMenu2::TfrmDBFolderMenu2(IDatabase* database, IDBClientClient3* client, qint32 rootId)
    : TDBFolderPickerOf(database, rootId), FClient(client) {
  setObjectName(QStringLiteral("frmDBFolderMenu2"));
  btHDDFolder = new QPushButton(QString::fromStdU16String(lngHDDFolder()), this);
  btHDDFolder->setObjectName(QStringLiteral("btHDDFolder"));
  // Without a client the button stays hidden, and FHDDFolderKnown stays false.
  btHDDFolder->setVisible(FClient != nullptr);
  ButtonRow()->insertWidget(0, btHDDFolder);
  connect(btHDDFolder, &QPushButton::clicked, this, [this] { Guarded([this] { HDDFolder(); }); });
  // The short-circuit keeps HDDFolderName, which calls through FClient, from running without a
  // client.
  FHDDFolderKnown = FClient && !HDDFolderName().empty();
}

TfrmDBFolderMenu2::~TfrmDBFolderMenu2() = default;

bool TfrmDBFolderMenu2::SelectFolder(IDatabase* database, IDBClientClient3* client, LONG& folderId,
                                     LONG rootId, const std::u16string& prompt,
                                     const std::u16string& caption) {
  TfrmDBFolderMenu2 form(database, client, rootId);
  qint32 chosen = folderId;
  if (!form.Run(chosen, prompt, caption)) return false;
  folderId = chosen;
  return true;
}

std::u16string TfrmDBFolderMenu2::HDDFolderName() const {
  BStr name;
  OleCheck(FClient->get_HDDFolderName(&name));
  return std::u16string(name.View());
}

void TfrmDBFolderMenu2::UpdateActions() {
  TfrmDBFolderPicker::UpdateActions();
  btHDDFolder->setEnabled(FHDDFolderKnown);
}

void TfrmDBFolderMenu2::HDDFolder() {
  // HDDFolder is public, so it checks the client itself rather than relying on the hidden button.
  if (!FClient) return;
  const std::u16string name = HDDFolderName();
  // An empty name disables the button at the next UpdateActions.
  FHDDFolderKnown = !name.empty();
  if (!FHDDFolderKnown) return;
  OleVariant found;
  {
    // The wait form lasts only for the search block and closes before the results are handled.
    TWaitFormW::SetCenterOnMainForm(true);
    const TWaitScopeW wait(lngSearchInProgress_10436());
    OleCheck(FDatabase->SearchFolders(RootId(), 3, 0, DateOfToday() + 1, BStr(name), found.Out()));
  }
  const std::vector<OleVariant> folders = ArrayItems(found);
  // Each found row is an array whose element 0 is taken as the folder id. Only the first row is
  // used, and with none found the tree stays where it is.
  if (!folders.empty()) GoToFolder(folders.front().ArrayGet(0).ToInt());
}

void TfrmDBFolderMenu2::FillRoot(QTreeWidgetItem& root) {
  // A rooted tree gives its root the image of folder kind 1.
  if (RootId()) return FillRootFolder(root, FolderKindImage(1));
  ComPtr<IDispatch> settings;
  OleCheck(FDatabase->get_Settings(&settings));
  BStr file;
  OleCheck(
      DatabaseObjectAs<IDatabaseSettings>(settings.Get(), "settings")->get_DatabaseFile(&file));
  // For the whole database, the root is captioned with the database file and carries id 0.
  SetNode(root, std::u16string(file.View()), 0, fiDatabase);
}

std::vector<TfrmDBFolderPicker::TChild> TfrmDBFolderMenu2::ChildFolders(qint32 folderId) {
  // Element 4 of each child row is the folder kind passed to FolderKindImage.
  return ChildFoldersBy(
      folderId, [](const OleVariant& item) { return FolderKindImage(item.ArrayGet(4).ToInt()); });
}

TfrmDBFolderPicker::TInfo TfrmDBFolderMenu2::FolderInfo(qint32 folderId) {
  const ComPtr<IDataFolder> folder = FolderOf(folderId);
  DATE modified = 0;
  OleCheck(folder->get_LastModified(&modified));
  return FolderInfoOf(*folder, DateTimeText(OleVariant::Date(modified)));
}
