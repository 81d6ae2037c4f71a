// The Collection server: interfaces IVBCollection, IVBTable, ITableAdaptor and IVBProfile,
// classes VBCollection, VBTable and VBProfile with their creators, and the type library.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

// The library id and the three class ids below are the values the CoVB creators and
// kCollectionTypeLib pass on.
inline constexpr GUID LIBID_Collection = MakeGuid("{27515F23-6A80-11D5-A319-EA3845DA7A10}");
inline constexpr CLSID CLASS_VBCollection = MakeGuid("{27515F26-6A80-11D5-A319-EA3845DA7A10}");
inline constexpr CLSID CLASS_VBTable = MakeGuid("{CF493349-D23B-49CC-9AA9-674C73D7245B}");
inline constexpr CLSID CLASS_VBProfile = MakeGuid("{C9DE2EAC-FCED-4D7E-80D4-1FEFC0154AD9}");
inline constexpr const char* kVBCollectionProgId = "Collection.VBCollection";
inline constexpr const char* kVBTableProgId = "Collection.VBTable";
inline constexpr const char* kVBProfileProgId = "Collection.VBProfile";

// A list of Variants for scripts: indices from 0, For Each through _NewEnum, and a sort by a
// comparison method of a client's automation object.
struct IVBCollection : IDispatch {
  virtual HRESULT Add(VARIANT AValue) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT Delete(LONG AIndex) = 0;
  virtual HRESULT Excange(LONG AIndex1, LONG AIndex2) = 0;
  virtual HRESULT IndexOf(VARIANT AValue, LONG* Value) = 0;
  virtual HRESULT Insert(LONG AIndex, VARIANT AValue) = 0;
  virtual HRESULT Move(LONG ACurIndex, LONG ANewIndex) = 0;
  virtual HRESULT Remove(VARIANT AValue) = 0;
  virtual HRESULT Sort() = 0;
  virtual HRESULT get_Count(LONG* Value) = 0;
  virtual HRESULT get_Items(LONG AIndex, VARIANT* Value) = 0;
  virtual HRESULT get_SortDispatch(IDispatch** Value) = 0;
  virtual HRESULT put_SortDispatch(IDispatch* Value) = 0;
  virtual HRESULT get_SortMethod(BSTR* Value) = 0;
  virtual HRESULT put_SortMethod(BSTR Value) = 0;
  virtual HRESULT SetValue(LONG AIndex, VARIANT AValue) = 0;
  virtual HRESULT get__NewEnum(IUnknown** Value) = 0;
};
// Scripts bind by these dispatch ids, not by declaration order, so the numbers must stay fixed.
// Items is DISPID_VALUE, so c(i) reads item i. SortDispatch appears three times under 13: get,
// put, and put by reference, so both plain assignment and Set work. _NewEnum under DISPID_NEWENUM
// is what For Each asks for.
COM_INTERFACE(IVBCollection, IDispatch, "{27515F24-6A80-11D5-A319-EA3845DA7A10}")
DISPATCH_TABLE(IVBCollection,
               DISP_METHOD(Add, 1) DISP_METHOD(Clear, 2) DISP_METHOD(Delete, 3)
                   DISP_METHOD(Excange, 4) DISP_METHOD(IndexOf, 5) DISP_METHOD(Insert, 6)
                       DISP_METHOD(Move, 7) DISP_METHOD(Remove, 8) DISP_METHOD(Sort, 9)
                           DISP_GET(Count, 10) DISP_GET(Items, DISPID_VALUE)
                               DISP_GET(SortDispatch, 13) DISP_PUT(SortDispatch, 13)
                                   DISP_ENTRY("SortDispatch", 13, DISPATCH_PROPERTYPUTREF,
                                              put_SortDispatch) DISP_GET(SortMethod, 14)
                                       DISP_PUT(SortMethod, 14) DISP_METHOD(SetValue, 12)
                                           DISP_GET(_NewEnum, DISPID_NEWENUM))

// A script's late-bound view of a table: the entry names act as read-only properties.
struct ITableAdaptor : IDispatch {};
COM_INTERFACE(ITableAdaptor, IDispatch, "{64C55A81-293A-4FF6-A4B7-61BEBCD3EC11}")
inline const DispTable& ComDispatchTable(InterfaceTag<ITableAdaptor>) {
  // The table lists no members at all. The entry names that act as properties are not declared
  // here.
  static const DispTable table{std::initializer_list<DispEntry>{}};
  return table;
}

// A table of named Variants; names compare without regard to the case of ASCII letters.
struct IVBTable : IDispatch {
  virtual HRESULT SetEntry(BSTR AName, VARIANT AValue) = 0;
  virtual HRESULT Delete(LONG AIndex) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT DeleteName(BSTR AName) = 0;
  virtual HRESULT get_Values(LONG AIndex, VARIANT* Value) = 0;
  virtual HRESULT put_Values(LONG AIndex, VARIANT Value) = 0;
  virtual HRESULT get_Names(LONG AIndex, BSTR* Value) = 0;
  virtual HRESULT put_Names(LONG AIndex, BSTR Value) = 0;
  virtual HRESULT get_Items(BSTR AIndex, VARIANT* Value) = 0;
  virtual HRESULT put_Items(BSTR AIndex, VARIANT Value) = 0;
  virtual HRESULT get_Count(LONG* Value) = 0;
  virtual HRESULT Exists(BSTR AName, VARIANT_BOOL* Value) = 0;
  virtual HRESULT IndexOf(BSTR AName, LONG* Value) = 0;
  // The adaptor is how a script reads entries as properties. IVBTable's own name lookup goes
  // through Items.
  virtual HRESULT NewAdaptor(ITableAdaptor** Value) = 0;
  virtual HRESULT get_Sorted(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_Sorted(VARIANT_BOOL Value) = 0;
  // Takes another whole table rather than a single entry.
  virtual HRESULT Add(IVBTable* ATable) = 0;
};
// Delete and Clear carry ids 3 and 2, out of declaration order. Items by name has id 7, not
// DISPID_VALUE, so a script writes t.Items("x") rather than t("x").
COM_INTERFACE(IVBTable, IDispatch, "{C9DD4247-398B-4D32-945C-890F2D963EE3}")
DISPATCH_TABLE(IVBTable,
               DISP_METHOD(SetEntry, 1) DISP_METHOD(Delete, 3) DISP_METHOD(Clear, 2)
                   DISP_METHOD(DeleteName, 4) DISP_GET(Values, 5) DISP_PUT(Values, 5)
                       DISP_GET(Names, 6) DISP_PUT(Names, 6) DISP_GET(Items, 7) DISP_PUT(Items, 7)
                           DISP_GET(Count, 8) DISP_METHOD(Exists, 9) DISP_METHOD(IndexOf, 10)
                               DISP_METHOD(NewAdaptor, 11) DISP_GET(Sorted, 12) DISP_PUT(Sorted, 12)
                                   DISP_METHOD(Add, 13))

// Named categories, each a table, kept in a tree document on request.
struct IVBProfile : IDispatch {
  virtual HRESULT get_Count(LONG* Value) = 0;
  // Looks a category up by name, where get_Items takes an index. The name is used as it stands in
  // the dispatch table too.
  virtual HRESULT get_Categorirs(BSTR AName, IVBTable** Value) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT RemoveCategory(BSTR ACategoryName) = 0;
  virtual HRESULT get_Items(LONG AIndex, IVBTable** Value) = 0;
  // Both take the storage as a plain IUnknown, along with the node to save under or load from.
  virtual HRESULT SaveToStorage(IUnknown* AStorage, BSTR ANodeToSave) = 0;
  virtual HRESULT LoadFromStorage(IUnknown* AStorage, BSTR ANodeToLoad) = 0;
  virtual HRESULT get_Names(LONG AIndex, BSTR* Value) = 0;
  virtual HRESULT put_Names(LONG AIndex, BSTR Value) = 0;
  virtual HRESULT AssignTo(IVBProfile* AProfile) = 0;
  virtual HRESULT Clone(IVBProfile** Value) = 0;
  virtual HRESULT get_Sorted(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_Sorted(VARIANT_BOOL Value) = 0;
};
// Categorirs is a property get with an argument (id 2), like Items (id 5) and Names (id 8).
COM_INTERFACE(IVBProfile, IDispatch, "{77E74642-9081-4E14-846C-242043B920CC}")
DISPATCH_TABLE(IVBProfile,
               DISP_GET(Count, 1) DISP_GET(Categorirs, 2) DISP_METHOD(Clear, 3)
                   DISP_METHOD(RemoveCategory, 4) DISP_GET(Items, 5) DISP_METHOD(SaveToStorage, 6)
                       DISP_METHOD(LoadFromStorage, 7) DISP_GET(Names, 8) DISP_PUT(Names, 8)
                           DISP_METHOD(AssignTo, 9) DISP_METHOD(Clone, 10) DISP_GET(Sorted, 11)
                               DISP_PUT(Sorted, 11))

struct CoVBCollection {
  static ComPtr<IVBCollection> Create() {
    // All three creators load their class from the same libCollection.so, each asking for its own
    // interface.
    return CreateComObjectAs<IVBCollection>(CLASS_VBCollection, "libCollection.so");
  }
};
struct CoVBTable {
  static ComPtr<IVBTable> Create() {
    return CreateComObjectAs<IVBTable>(CLASS_VBTable, "libCollection.so");
  }
};
struct CoVBProfile {
  static ComPtr<IVBProfile> Create() {
    return CreateComObjectAs<IVBProfile>(CLASS_VBProfile, "libCollection.so");
  }
};

// Version 1.0 lists all four interfaces, ITableAdaptor among them. The final list is empty.
inline const TypeLibInfo kCollectionTypeLib{LIBID_Collection,
                                            "Collection Library",
                                            1,
                                            0,
                                            {{"IVBCollection", IID_IVBCollection},
                                             {"IVBTable", IID_IVBTable},
                                             {"ITableAdaptor", IID_ITableAdaptor},
                                             {"IVBProfile", IID_IVBProfile}},
                                            {}};
