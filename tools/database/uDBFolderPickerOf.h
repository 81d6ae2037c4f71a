// TDBFolderPickerOf: the folder picker's road to a server whose database and folder interfaces
// carry the members both generations share (RootFolder, FolderById; Id, Name, Save, NewFolder,
// Path, FolderKey, ChildFolders); a generation adds its root node, images and folder details.
#pragma once

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"
#include "platform/win32/Exceptions.h"
#include "tools/database/uDBFolderPicker.h"
#include "tools/database/uDBVariants.h"

// The object as interface I; raises when the server handed out none.
template <class I>
ComPtr<I> DatabaseObjectAs(IDispatch* object, const char* what) {
  if (!object) throw Exception(std::string("The database gave no ") + what);
  ComPtr<I> result;
  OleCheck(object->QueryInterface(IidOf<I>(), result.AsOut()));
  return result;
}

template <class Database, class Folder>
class TDBFolderPickerOf : public TfrmDBFolderPicker {
 protected:
  TDBFolderPickerOf(Database* database, qint32 rootId)
      : TfrmDBFolderPicker(rootId), FDatabase(database) {
    if (!database) throw Exception("The folder picker needs a database");
  }

  // The folder of the id; the database root for 0.
  ComPtr<Folder> FolderOf(qint32 id) const {
    ComPtr<IDispatch> folder;
    if (id)
      OleCheck(FDatabase->FolderById(id, &folder));
    else
      OleCheck(FDatabase->get_RootFolder(&folder));
    return DatabaseObjectAs<Folder>(folder.Get(), "folder");
  }

  static std::u16string NameOf(Folder& folder) {
    BStr name;
    OleCheck(folder.get_Name(&name));
    return std::u16string(name.View());
  }
  static LONG IdOf(Folder& folder) {
    LONG id = 0;
    OleCheck(folder.get_Id(&id));
    return id;
  }

  // The root folder's name and id as the root node.
  void FillRootFolder(QTreeWidgetItem& root, int image) {
    const ComPtr<Folder> folder = FolderOf(RootId());
    SetNode(root, NameOf(*folder), IdOf(*folder), image);
  }

  // The children as [0] id, [1] name arrays with the image each one's item gives.
  template <class ImageOf>
  std::vector<TChild> ChildFoldersBy(qint32 folderId, ImageOf imageOf) {
    ComPtr<IDispatch> children;
    OleCheck(FolderOf(folderId)->get_ChildFolders(&children));
    std::vector<TChild> result;
    for (const OleVariant& item : CollectionItems(children.Get()))
      result.push_back({item.ArrayGet(0).ToInt(), item.ArrayGet(1).ToWide(), imageOf(item)});
    return result;
  }

  TInfo FolderInfoOf(Folder& folder, std::u16string lastModified) {
    BStr key;
    OleCheck(folder.get_FolderKey(&key));
    return {std::u16string(key.View()), NameOf(folder), std::move(lastModified)};
  }

  std::optional<std::vector<qint32>> FolderChain(qint32 folderId) override {
    ComPtr<IDispatch> found;
    if (FAILED(FDatabase->FolderById(folderId, &found)) || !found) return std::nullopt;
    const ComPtr<Folder> folder = DatabaseObjectAs<Folder>(found.Get(), "folder");
    OleVariant path;
    OleCheck(folder->get_Path(path.Out()));
    std::vector<qint32> chain;
    for (const OleVariant& id : ArrayItems(path)) chain.push_back(id.ToInt());
    chain.push_back(IdOf(*folder));
    return chain;
  }

  qint32 NewChildFolder(qint32 parentId, const std::u16string& name) override {
    ComPtr<IDispatch> created;
    OleCheck(FolderOf(parentId)->NewFolder(&created));
    const ComPtr<Folder> folder = DatabaseObjectAs<Folder>(created.Get(), "new folder");
    OleCheck(folder->put_Name(BStr(name)));
    OleCheck(folder->Save());
    return IdOf(*folder);
  }

  void SetFolderName(qint32 folderId, const std::u16string& name) override {
    const ComPtr<Folder> folder = FolderOf(folderId);
    OleCheck(folder->put_Name(BStr(name)));
    OleCheck(folder->Save());
  }

  ComPtr<Database> FDatabase;
};
