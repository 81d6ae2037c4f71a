// The table object VBTable with its late-bound adaptor, and the profile object VBProfile
// whose categories are tables and which keeps itself in a tree document.
#pragma once

#include <map>

#include "storage/collection/CollectionImpl.h"

// Table entries, kept in name order while Sorted is on (names compare as 8-bit text with
// ASCII letters folded).
class TVBCLItemTable : public TVBCLItemBase {
 public:
  std::unique_ptr<TVBCLItem> NewItem() const override;
  // Narrowing search while sorted, linear otherwise; -1 when absent.
  int IndexOfName(const std::u16string& name) const;
  TVBCLNamedItem* Entry(int index) const { return static_cast<TVBCLNamedItem*>(GetItem(index)); }

 protected:
  int Compare(const TVBCLItem* item1, const TVBCLItem* item2) const override;

 private:
  mutable std::uint64_t FNextSerial = 1;
};

// The table object for COM clients: named values; owns its entries.
class TVBTable : public ComObject<TVBTable, IVBTable> {
 public:
  TVBTable() { FEntries.SetSorted(true); }

  HRESULT SetEntry(BSTR AName, VARIANT AValue) override;
  HRESULT Delete(LONG AIndex) override;
  HRESULT Clear() override;
  HRESULT DeleteName(BSTR AName) override;
  HRESULT get_Values(LONG AIndex, VARIANT* Value) override;
  HRESULT put_Values(LONG AIndex, VARIANT Value) override;
  HRESULT get_Names(LONG AIndex, BSTR* Value) override;
  HRESULT put_Names(LONG AIndex, BSTR Value) override;
  HRESULT get_Items(BSTR AIndex, VARIANT* Value) override;
  HRESULT put_Items(BSTR AIndex, VARIANT Value) override;
  HRESULT get_Count(LONG* Value) override;
  HRESULT Exists(BSTR AName, VARIANT_BOOL* Value) override;
  HRESULT IndexOf(BSTR AName, LONG* Value) override;
  HRESULT NewAdaptor(ITableAdaptor** Value) override;
  HRESULT get_Sorted(VARIANT_BOOL* Value) override;
  HRESULT put_Sorted(VARIANT_BOOL Value) override;
  HRESULT Add(IVBTable* ATable) override;

  const TVBCLItemTable& Entries() const { return FEntries; }

 private:
  void Set(const std::u16string& name, const VARIANT& value);

  TVBCLItemTable FEntries;
};

// Serves a table's entry names as properties. An identifier handed out keeps naming its
// entry while the entry lives, whatever is added, removed, renamed or re-sorted meanwhile.
class TTableAdaptorImpl : public ComObject<TTableAdaptorImpl, ITableAdaptor, ISupportErrorInfo> {
 public:
  static constexpr DISPID kFirstEntryId = 10000;

  explicit TTableAdaptorImpl(ComPtr<TVBTable> table) : FTable(std::move(table)) {}

  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

 private:
  ComPtr<TVBTable> FTable;
  std::map<DISPID, std::uint64_t> FIssued;  // identifier -> entry serial
};

// The profile object for COM clients: named categories, each a table it holds a reference to.
class TVBProfile : public ComObject<TVBProfile, IVBProfile> {
 public:
  TVBProfile();

  HRESULT get_Count(LONG* Value) override;
  HRESULT get_Categorirs(BSTR AName, IVBTable** Value) override;
  HRESULT Clear() override;
  HRESULT RemoveCategory(BSTR ACategoryName) override;
  HRESULT get_Items(LONG AIndex, IVBTable** Value) override;
  HRESULT SaveToStorage(IUnknown* AStorage, BSTR ANodeToSave) override;
  HRESULT LoadFromStorage(IUnknown* AStorage, BSTR ANodeToLoad) override;
  HRESULT get_Names(LONG AIndex, BSTR* Value) override;
  HRESULT put_Names(LONG AIndex, BSTR Value) override;
  HRESULT AssignTo(IVBProfile* AProfile) override;
  HRESULT Clone(IVBProfile** Value) override;
  HRESULT get_Sorted(VARIANT_BOOL* Value) override;
  HRESULT put_Sorted(VARIANT_BOOL Value) override;

 private:
  ComPtr<IVBTable> FCategories;  // name -> the category's IVBTable
};
