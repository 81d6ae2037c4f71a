// The automation forms of the store's rows and requests, shared by both generations of the
// database server: texts, lists handed in as variant arrays or collections, the search criteria
// collection, module rows, and the out slots the servers fill.
#pragma once

#include <QString>

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/CollectionLib.h"

// A server method's body under SafeCall, every failure that carries no HRESULT of its own (the
// store's among them) given E_FAIL: the client shows the message, never a code's generic text.
template <class Body>
HRESULT StoreCall(Body&& body) noexcept {
  return SafeCall([&]() -> decltype(body()) {
    try {
      return body();
    } catch (const EOleSysError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      throw EOleSysError(error.what(), E_FAIL);
    }
  });
}

template <class T, class Body>
HRESULT StoreGet(T* out, Body&& body) noexcept {
  return StoreCall([&] {
    T& slot = OutSlot(out);
    slot = body();
  });
}

inline QString FromBstr(BSTR text) {
  return QString::fromStdU16String(std::u16string(BstrView(text)));
}
inline BSTR ToBstr(const QString& text) { return AllocBstr(text.toStdU16String()); }
inline OleVariant ToVariant(const QString& text) { return OleVariant(text.toStdU16String()); }

// Moves an object into a caller's out slot.
template <class I>
void Hand(ComPtr<I> object, IDispatch** out) {
  IDispatch*& slot = OutSlot(out);
  slot = object.Detach();
}

inline void HandVariant(OleVariant value, VARIANT* out) {
  VARIANT& slot = OutSlot(out);
  VariantInit(&slot);
  value.Detach(&slot);
}

// Elements of a variant array or of an IVBCollection, as the clients hand lists over.
std::vector<OleVariant> ListItems(const VARIANT& list);
ComPtr<IVBCollection> CollectionOf(const std::vector<OleVariant>& items);
OleVariant VariantArray(const std::vector<OleVariant>& items);
// [0] id, [1] name, [2] key, [3] size, [4] created, [5] modified, [6] kind.
OleVariant ModuleItem(const TModuleRow& row);
// A module found by a search: the module's elements, then [7] its folder's id and [8] its kind
// again, where the database window reads it.
OleVariant FoundItem(const TModuleRow& row);
// The search record as the clients' collection carries it (17 or 18 items), its values turned
// into the store's types here; raises for a value no profile keeps.
TSearchCriteria CriteriaFrom(const VARIANT& list);

// The store's rows by id; raises when the id names none.
TFolderRow FolderRowOf(TStorageDb& storage, std::int64_t id);
TModuleRow ModuleRowOf(TStorageDb& storage, std::int64_t id);
// The folder's names from the top down, joined by '/'; empty for the root (id 0).
QString FolderFullName(TStorageDb& storage, const TFolderRow& row);
// The ids of the folders above it from the top down; none for the root.
OleVariant FolderPathIds(TStorageDb& storage, const TFolderRow& row);
// A module's data as a client hands it: a byte array, or Empty or Null for none.
QByteArray ModuleBytes(const VARIANT& data);
// A module's data as a client gets it, a byte array: the data the module object holds (handed
// to it and not yet saved, or a new module's), else the stored data, read straight into the
// array so that a big module is not held twice.
OleVariant ModuleDataVariant(TStorageDb& storage, std::int64_t id,
                             const std::optional<QByteArray>& held);
// A module kind from a client: 0 to 7, else raises.
LONG CheckedModuleKind(LONG kind);
// A profile value a client hands over, as the store keeps it; raises for a value of a type no
// profile keeps.
TProfileValue ProfileValueOf(const OleVariant& value);
// A stored profile value as the clients get it back.
OleVariant ProfileVariant(const TProfileValue& value);
// A module's profile stored (id 0: none yet) as the table the clients edit, and read back.
ComPtr<IVBTable> ProfileTable(TStorageDb& storage, std::int64_t moduleId);
std::vector<TProfileEntry> ProfileEntries(IVBTable& table);

// The id of a folder a client hands over as the target of a move; raises for anything else.
template <class Folder>
LONG TargetFolderId(IDispatch* target) {
  ComPtr<Folder> folder;
  if (!target || FAILED(target->QueryInterface(IidOf<Folder>(), folder.AsOut())) || !folder)
    throw Exception("The target is no folder of the database");
  LONG id = 0;
  OleCheck(folder->get_Id(&id));
  return id;
}
