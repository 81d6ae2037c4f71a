/*
 * Wraps the database server's calls. Every HRESULT goes through OleCheck, which raises on failure,
 * and every object handed back is turned into the wanted interface by Required, which raises when
 * the object is missing. Collections are read by index from 0 to Count minus 1, and variant arrays
 * from their own lower bound to their upper bound, inclusive. Folder and module accessors each
 * read one property and convert it.
 */
#include "tools/database/uDBObjects.h"

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/CollectionLib.h"

namespace {

template <class I>
ComPtr<I> Required(IDispatch* object, const char* what) {
  // An empty result raises with the name of what was asked for, so callers never receive a null
  // folder or module from this helper.
  ComPtr<I> result = ComPtr<IDispatch>(object).As<I>();
  if (!result) throw Exception(std::string("The database server handed out no ") + what);
  return result;
}

}  // namespace

ComPtr<IDataFolder> AsFolder(IDispatch* object) { return Required<IDataFolder>(object, "folder"); }
ComPtr<IDataModule> AsModule(IDispatch* object) { return Required<IDataModule>(object, "module"); }

ComPtr<IDataFolder> DBFolderById(IDatabase& database, qint32 id) {
  ComPtr<IDispatch> folder;
  // Id 0 asks for the root folder instead of looking up an id.
  OleCheck(id == 0 ? database.get_RootFolder(&folder) : database.FolderById(id, &folder));
  return AsFolder(folder.Get());
}

ComPtr<IDataModule> DBModuleById(IDatabase& database, qint32 id) {
  ComPtr<IDispatch> module;
  OleCheck(database.ModuleById(id, &module));
  return AsModule(module.Get());
}

ComPtr<IDataModule> DBModuleInfo(IDatabase& database, qint32 id) {
  OleVariant info;
  OleCheck(database.ModuleInfoById(id, info.Out()));
  // The info arrives as a variant, and the IDispatch it carries is converted.
  return AsModule(info.Dispatch());
}

std::vector<OleVariant> CollectionItems(IDispatch* collection) {
  std::vector<OleVariant> items;
  // A nil collection gives an empty list without raising. A non-nil one that is not an
  // IVBCollection raises.
  if (!collection) return items;
  ComPtr<IVBCollection> list = Required<IVBCollection>(collection, "collection");
  LONG count = 0;
  OleCheck(list->get_Count(&count));
  // Elements are sized first and then filled in place through Out().
  items.resize(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; ++i)
    OleCheck(list->get_Items(i, items[static_cast<std::size_t>(i)].Out()));
  return items;
}

std::vector<OleVariant> ArrayItems(const OleVariant& array) {
  std::vector<OleVariant> items;
  if (!array.IsArray()) return items;
  // Both bounds are inclusive: lower bound 1 and upper bound 3 give three elements.
  for (LONG i = array.ArrayLowBound(); i <= array.ArrayHighBound(); ++i)
    items.push_back(array.ArrayGet(i));
  return items;
}

OleVariant ArrayElement(const OleVariant& array, int index) {
  if (!array.IsArray()) return {};
  // The index counts from the lower bound. With lower bound 1, index 0 reads element 1, and an
  // index past the upper bound gives an Empty variant.
  const LONG at = array.ArrayLowBound() + index;
  return at <= array.ArrayHighBound() ? array.ArrayGet(at) : OleVariant();
}

qint32 FolderId(IDataFolder& folder) {
  LONG id = 0;
  OleCheck(folder.get_Id(&id));
  return id;
}

std::u16string FolderName(IDataFolder& folder) {
  BStr name;
  OleCheck(folder.get_Name(&name));
  return std::u16string(name.View());
}

std::u16string FolderFullName(IDataFolder& folder) {
  BStr name;
  OleCheck(folder.get_FullName(&name));
  return std::u16string(name.View());
}

std::vector<qint32> FolderPath(IDataFolder& folder) {
  OleVariant path;
  OleCheck(folder.get_Path(path.Out()));
  std::vector<qint32> ids;
  for (const OleVariant& id : ArrayItems(path)) ids.push_back(id.ToInt());
  return ids;
}

ComPtr<IDataFolder> FolderParent(IDataFolder& folder) {
  ComPtr<IDispatch> parent;
  OleCheck(folder.get_Parent(&parent));
  // A nil parent gives a null pointer instead of raising. Callers must test the result.
  return parent ? AsFolder(parent.Get()) : nullptr;
}

std::vector<OleVariant> FolderChildren(IDataFolder& folder) {
  ComPtr<IDispatch> children;
  OleCheck(folder.get_ChildFolders(&children));
  return CollectionItems(children.Get());
}

std::vector<OleVariant> FolderModules(IDataFolder& folder) {
  ComPtr<IDispatch> modules;
  OleCheck(folder.get_Modules(&modules));
  return CollectionItems(modules.Get());
}

qint32 ModuleId(IDataModule& module) {
  LONG id = 0;
  OleCheck(module.get_Id(&id));
  return id;
}

std::u16string ModuleName(IDataModule& module) {
  BStr name;
  OleCheck(module.get_Name(&name));
  return std::u16string(name.View());
}

ComPtr<IDataFolder> ModuleFolder(IDataModule& module) {
  ComPtr<IDispatch> folder;
  OleCheck(module.get_Folder(&folder));
  // Unlike FolderParent, a module without a folder raises here.
  return AsFolder(folder.Get());
}
