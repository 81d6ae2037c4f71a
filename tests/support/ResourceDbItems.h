// The items the tests build their small resource databases from, for either generation of the
// server: the two type libraries' databases, folders and modules share these members.
#pragma once

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "typelibs/CollectionLib.h"

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> result;
  OleCheck(object->QueryInterface(IidOf<I>(), result.AsOut()));
  return result;
}

template <class Item>
LONG IdOf(Item& item) {
  LONG id = 0;
  OleCheck(item.get_Id(&id));
  return id;
}

// A folder at the top of the database, named and keyed.
template <class Folder, class Database>
ComPtr<Folder> NewTopFolder(Database& database, const char16_t* name, const char16_t* key) {
  ComPtr<IDispatch> folder;
  OleCheck(database.CreateFolder(BStr(name).Get(), BStr(key).Get(), &folder));
  return As<Folder>(folder.Get());
}

// A named folder saved under `parent`.
template <class Folder>
ComPtr<Folder> NewChildFolder(Folder& parent, const char16_t* name) {
  ComPtr<IDispatch> created;
  OleCheck(parent.NewFolder(&created));
  ComPtr<Folder> folder = As<Folder>(created.Get());
  OleCheck(folder->put_Name(BStr(name).Get()));
  OleCheck(folder->Save());
  return folder;
}

// A module of `folder` with its name, kind and data set, not saved yet.
template <class Module, class Folder>
ComPtr<Module> NewModule(Folder& folder, const char16_t* name, LONG kind, const std::string& data) {
  ComPtr<IDispatch> created;
  OleCheck(folder.NewModule(&created));
  ComPtr<Module> module = As<Module>(created.Get());
  OleCheck(module->put_Name(BStr(name).Get()));
  OleCheck(module->put_Kind(kind));
  OleCheck(module->put_Data(OleVariant::FromBytes(data.data(), data.size())));
  return module;
}

// Item [column] of each variant array of a collection (a folder's children, a search's result),
// joined by ",".
inline std::string ItemNames(IDispatch* collection, LONG column = 1) {
  ComPtr<IVBCollection> items = As<IVBCollection>(collection);
  LONG count = 0;
  OleCheck(items->get_Count(&count));
  std::string names;
  for (LONG i = 0; i < count; ++i) {
    OleVariant item;
    OleCheck(items->get_Items(i, item.Out()));
    names += (i ? "," : "") + item.ArrayGet(column).ToString();
  }
  return names;
}
