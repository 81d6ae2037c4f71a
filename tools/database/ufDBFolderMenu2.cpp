#include "tools/database/ufDBFolderMenu2.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>

#include "common/ssComExt.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tools/database/uDBVariants.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"

namespace {

template <class I>
ComPtr<I> As(IDispatch* object, const char* what) {
  if (!object) throw Exception(std::string("The database gave no ") + what);
  ComPtr<I> result;
  OleCheck(object->QueryInterface(IidOf<I>(), result.AsOut()));
  return result;
}

std::u16string Wide(const BStr& text) { return std::u16string(text.View()); }

}  // namespace

TfrmDBFolderMenu2::TfrmDBFolderMenu2(IDatabase* database, IDBClientClient3* client, qint32 rootId)
    : TfrmDBFolderPicker(rootId), FDatabase(database), FClient(client) {
  if (!database) throw Exception("The folder picker needs a database");
  setObjectName(QStringLiteral("frmDBFolderMenu2"));
  btHDDFolder = new QPushButton(QString::fromStdU16String(lngHDDFolder()), this);
  btHDDFolder->setObjectName(QStringLiteral("btHDDFolder"));
  btHDDFolder->setVisible(FClient != nullptr);
  ButtonRow()->insertWidget(0, btHDDFolder);
  connect(btHDDFolder, &QPushButton::clicked, this, [this] { Guarded([this] { HDDFolder(); }); });
  FHDDFolderKnown = FClient && !HDDFolderName().empty();
}

TfrmDBFolderMenu2::~TfrmDBFolderMenu2() = default;

bool TfrmDBFolderMenu2::SelectFolder(IDatabase* database, IDBClientClient3* client, LONG& folderId, LONG rootId,
                                     const std::u16string& prompt, const std::u16string& caption) {
  TfrmDBFolderMenu2 form(database, client, rootId);
  qint32 chosen = folderId;
  if (!form.Run(chosen, prompt, caption)) return false;
  folderId = chosen;
  return true;
}

std::u16string TfrmDBFolderMenu2::HDDFolderName() const {
  BStr name;
  OleCheck(FClient->get_HDDFolderName(&name));
  return Wide(name);
}

void TfrmDBFolderMenu2::UpdateActions() {
  TfrmDBFolderPicker::UpdateActions();
  btHDDFolder->setEnabled(FHDDFolderKnown);
}

void TfrmDBFolderMenu2::HDDFolder() {
  if (!FClient) return;
  const std::u16string name = HDDFolderName();
  FHDDFolderKnown = !name.empty();
  if (!FHDDFolderKnown) return;
  OleVariant found;
  {
    TWaitFormW::SetCenterOnMainForm(true);
    const TWaitScopeW wait(lngSearchInProgress_10436());
    OleCheck(FDatabase->SearchFolders(RootId(), 3, 0, DateOfToday() + 1, BStr(name), found.Out()));
  }
  const std::vector<OleVariant> folders = ArrayItems(found);
  if (!folders.empty()) GoToFolder(folders.front().ArrayGet(0).ToInt());
}

ComPtr<IDataFolder> TfrmDBFolderMenu2::Folder(qint32 id) const {
  ComPtr<IDispatch> folder;
  if (id)
    OleCheck(FDatabase->FolderById(id, &folder));
  else
    OleCheck(FDatabase->get_RootFolder(&folder));
  return As<IDataFolder>(folder.Get(), "folder");
}

void TfrmDBFolderMenu2::FillRoot(QTreeWidgetItem& root) {
  if (RootId()) {
    const ComPtr<IDataFolder> folder = Folder(RootId());
    BStr name;
    OleCheck(folder->get_Name(&name));
    LONG id = 0;
    OleCheck(folder->get_Id(&id));
    root.setText(0, QString::fromStdU16String(Wide(name)));
    root.setData(0, Qt::UserRole, id);
    root.setIcon(0, FolderImage(FolderKindImage(1)));
    return;
  }
  ComPtr<IDispatch> settings;
  OleCheck(FDatabase->get_Settings(&settings));
  BStr file;
  OleCheck(As<IDatabaseSettings>(settings.Get(), "settings")->get_DatabaseFile(&file));
  root.setText(0, QString::fromStdU16String(Wide(file)));
  root.setIcon(0, FolderImage(fiDatabase));
}

std::vector<TfrmDBFolderPicker::TChild> TfrmDBFolderMenu2::ChildFolders(qint32 folderId) {
  ComPtr<IDispatch> children;
  OleCheck(Folder(folderId)->get_ChildFolders(&children));
  std::vector<TChild> result;
  for (const OleVariant& item : CollectionItems(children.Get()))
    result.push_back({item.ArrayGet(0).ToInt(), item.ArrayGet(1).ToWide(), FolderKindImage(item.ArrayGet(4).ToInt())});
  return result;
}

std::optional<std::vector<qint32>> TfrmDBFolderMenu2::FolderChain(qint32 folderId) {
  ComPtr<IDispatch> found;
  if (FAILED(FDatabase->FolderById(folderId, &found)) || !found) return std::nullopt;
  const ComPtr<IDataFolder> folder = As<IDataFolder>(found.Get(), "folder");
  OleVariant path;
  OleCheck(folder->get_Path(path.Out()));
  std::vector<qint32> chain;
  for (const OleVariant& id : ArrayItems(path)) chain.push_back(id.ToInt());
  LONG id = 0;
  OleCheck(folder->get_Id(&id));
  chain.push_back(id);
  return chain;
}

TfrmDBFolderPicker::TInfo TfrmDBFolderMenu2::FolderInfo(qint32 folderId) {
  const ComPtr<IDataFolder> folder = Folder(folderId);
  BStr key, name;
  OleCheck(folder->get_FolderKey(&key));
  OleCheck(folder->get_Name(&name));
  DATE modified = 0;
  OleCheck(folder->get_LastModified(&modified));
  return {Wide(key), Wide(name), Utf8ToWide(DateTimeText(modified))};
}

qint32 TfrmDBFolderMenu2::NewChildFolder(qint32 parentId, const std::u16string& name) {
  ComPtr<IDispatch> created;
  OleCheck(Folder(parentId)->NewFolder(&created));
  const ComPtr<IDataFolder> folder = As<IDataFolder>(created.Get(), "new folder");
  OleCheck(folder->put_Name(BStr(name)));
  OleCheck(folder->Save());
  LONG id = 0;
  OleCheck(folder->get_Id(&id));
  return id;
}

void TfrmDBFolderMenu2::SetFolderName(qint32 folderId, const std::u16string& name) {
  const ComPtr<IDataFolder> folder = Folder(folderId);
  OleCheck(folder->put_Name(BStr(name)));
  OleCheck(folder->Save());
}
