// The collection object VBCollection, its items and its For Each enumerator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/ssSortTypes.h"
#include "platform/com/ComObject.h"
#include "platform/com/EnumVariant.h"
#include "typelibs/CollectionLib.h"

// One element of a collection.
class TVBCLItem {
 public:
  virtual ~TVBCLItem() = default;
  OleVariant Value;
};

// One entry of a table: a value with a name.
class TVBCLNamedItem : public TVBCLItem {
 public:
  std::u16string Name;
  // Stays with the entry through renames and re-sorts, so a table adaptor's member
  // identifiers keep naming the entry they were given for.
  std::uint64_t Serial = 0;
};

// The items of a collection in the order they were added; owns them. Sorting compares
// through the client's method SortMethod of SortDispatch.
class TVBCLItemBase : public TSortedObjectList<TVBCLItem> {
 public:
  ComPtr<IDispatch> SortDispatch;
  std::string SortMethod;

  virtual std::unique_ptr<TVBCLItem> NewItem() const { return std::make_unique<TVBCLItem>(); }

 protected:
  // -1 when no comparison is set or the client's call fails.
  int Compare(const TVBCLItem* item1, const TVBCLItem* item2) const override;
};

// The collection object for COM clients; owns its items.
class TVBCollection : public ComObject<TVBCollection, IVBCollection> {
 public:
  HRESULT Add(VARIANT AValue) override;
  HRESULT Clear() override;
  HRESULT Delete(LONG AIndex) override;
  HRESULT Excange(LONG AIndex1, LONG AIndex2) override;
  HRESULT IndexOf(VARIANT AValue, LONG* Value) override;
  HRESULT Insert(LONG AIndex, VARIANT AValue) override;
  HRESULT Move(LONG ACurIndex, LONG ANewIndex) override;
  HRESULT Remove(VARIANT AValue) override;
  HRESULT Sort() override;
  HRESULT get_Count(LONG* Value) override;
  HRESULT get_Items(LONG AIndex, VARIANT* Value) override;
  HRESULT get_SortDispatch(IDispatch** Value) override;
  HRESULT put_SortDispatch(IDispatch* Value) override;
  HRESULT get_SortMethod(BSTR* Value) override;
  HRESULT put_SortMethod(BSTR Value) override;
  HRESULT SetValue(LONG AIndex, VARIANT AValue) override;
  HRESULT get__NewEnum(IUnknown** Value) override;

 private:
  int Find(const VARIANT& value) const;
  std::unique_ptr<TVBCLItem> Make(const VARIANT& value) const;

  TVBCLItemBase FItems;
};

// Walks a collection through its Count and Items, so it sees changes made meanwhile; holds
// the collection alive.
class TCollectionEnumImpl : public ComObject<TCollectionEnumImpl, IEnumVARIANT> {
 public:
  TCollectionEnumImpl(ComPtr<IVBCollection> collection, ULONG position)
      : FCollection(std::move(collection)), FPosition(position) {}

  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumVARIANT** clone) override;

 private:
  ComPtr<IVBCollection> FCollection;
  ULONG FPosition;
};

// Helpers the server's objects share.
std::string WideToText(BSTR text);
// Stores a copy of the value in a caller's result slot.
void PutVariantCopy(VARIANT* out, const VARIANT& value);
