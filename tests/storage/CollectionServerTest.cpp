#include <gtest/gtest.h>

#include <functional>

#include "platform/com/ComApi.h"
#include "platform/com/ComObject.h"
#include "platform/com/EnumVariant.h"
#include "tests/support/FailureOf.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"

// A client's comparison object, as a script would hand one in.
struct IComparer : IDispatch {
  virtual HRESULT Compare(VARIANT Pair, LONG* Result) = 0;
};
COM_INTERFACE(IComparer, IDispatch, "{5B0E7C11-2D4A-4E61-9B8F-7A3C1D2E4F50}")
DISPATCH_TABLE(IComparer, DISP_METHOD(Compare, 1))

namespace {

// Answers B minus A for numbers; with `failing` set, every call fails.
class TComparer : public ComObject<TComparer, IComparer> {
 public:
  explicit TComparer(bool failing = false) : FFailing(failing) {}
  HRESULT Compare(VARIANT Pair, LONG* Result) override {
    return SafeCall([&] {
      if (FFailing) throw Exception("no order");
      const OleVariant pair(Pair);
      *Result = pair.ArrayGet(1).ToInt() - pair.ArrayGet(0).ToInt();
    });
  }

 private:
  bool FFailing;
};

std::vector<LONG> ForEach(IDispatch* collection) {
  const OleVariant enumerator = DispInvokeId(collection, DISPID_NEWENUM, DISPATCH_PROPERTYGET, {});
  ComPtr<IEnumVARIANT> items;
  OleCheck(enumerator.Unknown()->QueryInterface(IID_IEnumVARIANT, items.AsOut()));
  std::vector<LONG> seen;
  OleVariant item;
  while (items->Next(1, item.Out(), nullptr) == S_OK) seen.push_back(item.ToInt());
  return seen;
}

TEST(CollectionServer, ScriptFillsSearchesAndWalksACollection) {
  ComPtr<IDispatch> list = CreateOleObject(kVBCollectionProgId);
  for (const OleVariant& value : {OleVariant(u"a"), OleVariant(LONG(5)), OleVariant(5.0)})
    DispCall(list.Get(), u"Add", {value});
  EXPECT_EQ(DispCall(list.Get(), u"IndexOf", {OleVariant(LONG(5))}).ToInt(), 1);  // "a" is skipped
  EXPECT_EQ(DispInvokeId(list.Get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {OleVariant(0)}).ToWide(),
            u"a");

  DispCall(list.Get(), u"Remove", {OleVariant(u"a")});
  DispCall(list.Get(), u"Insert", {OleVariant(2), OleVariant(LONG(7))});  // at Count: appends
  EXPECT_EQ(ForEach(list.Get()), (std::vector<LONG>{5, 5, 7}));
  EXPECT_NE(FailureOf([&] {
              DispCall(list.Get(), u"Insert", {OleVariant(9), OleVariant(1)});
            }).find("List index out of bounds (9)"),
            std::string::npos);

  // Next asked for two at position 2 of three gets one.
  ComPtr<IVBCollection> early;
  OleCheck(list->QueryInterface(IID_IVBCollection, early.AsOut()));
  ComPtr<IUnknown> unknown;
  OleCheck(early->get__NewEnum(&unknown));
  ComPtr<IEnumVARIANT> items = unknown.As<IEnumVARIANT>();
  EXPECT_EQ(items->Skip(2), S_OK);
  VARIANT two[2];
  ULONG fetched = 0;
  EXPECT_EQ(items->Next(2, two, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  VariantClear(&two[0]);
  EXPECT_EQ(items->Skip(1), S_FALSE);
}

TEST(CollectionServer, SortsThroughTheClientsMethod) {
  ComPtr<IVBCollection> list = CoVBCollection::Create();
  for (LONG v : {1, 3, 2}) OleCheck(list->Add(OleVariant(v)));
  ComPtr<IDispatch> list8 = list.As<IDispatch>();
  OleCheck(list->Sort());  // no method: nothing happens
  EXPECT_EQ(ForEach(list8.Get()), (std::vector<LONG>{1, 3, 2}));

  OleCheck(list->put_SortDispatch(MakeComObject<TComparer>().Get()));
  OleCheck(list->put_SortMethod(BStr(u"Compare").Get()));
  OleCheck(list->Sort());
  EXPECT_EQ(ForEach(list8.Get()), (std::vector<LONG>{3, 2, 1}));

  // A method that always fails, or one the object does not have, still sorts to some order.
  for (int i = 0; i < 40; ++i) OleCheck(list->Add(OleVariant(LONG(i))));
  for (bool failing : {true, false}) {
    OleCheck(list->put_SortDispatch(MakeComObject<TComparer>(failing).Get()));
    OleCheck(list->put_SortMethod(BStr(failing ? u"Compare" : u"Missing").Get()));
    OleCheck(list->Sort());
    LONG count = 0;
    OleCheck(list->get_Count(&count));
    EXPECT_EQ(count, 43);
  }
}

std::vector<std::u16string> Names(IVBTable* table) {
  LONG count = 0;
  OleCheck(table->get_Count(&count));
  std::vector<std::u16string> names;
  for (LONG i = 0; i < count; ++i) {
    BStr name;
    OleCheck(table->get_Names(i, &name));
    names.push_back(name.Wide());
  }
  return names;
}

// A caller that gives no place for a result gets E_POINTER, and nothing is done for it.
TEST(CollectionServer, EveryResultNeedsASlot) {
  ComPtr<IVBCollection> collection = CoVBCollection::Create();
  OleCheck(collection->Add(OleVariant(1)));
  ComPtr<IVBTable> table = CoVBTable::Create();
  OleCheck(table->SetEntry(BStr(u"a").Get(), OleVariant(1)));
  ComPtr<IVBProfile> profile = CoVBProfile::Create();
  ComPtr<IVBTable> category;
  OleCheck(profile->get_Categorirs(BStr(u"C").Get(), &category));
  OleVariant enumerator;
  OleCheck(collection->get__NewEnum(&enumerator.punkVal));
  enumerator.vt = VT_UNKNOWN;
  ComPtr<IEnumVARIANT> items;
  OleCheck(enumerator.Unknown()->QueryInterface(IID_IEnumVARIANT, items.AsOut()));
  const BStr name(u"a"), missing(u"New");
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"IndexOf", [&] { return collection->IndexOf(OleVariant(1), nullptr); }},
      {"Count", [&] { return collection->get_Count(nullptr); }},
      {"Items", [&] { return collection->get_Items(0, nullptr); }},
      {"SortDispatch", [&] { return collection->get_SortDispatch(nullptr); }},
      {"SortMethod", [&] { return collection->get_SortMethod(nullptr); }},
      {"_NewEnum", [&] { return collection->get__NewEnum(nullptr); }},
      {"Next", [&] { return items->Next(1, nullptr, nullptr); }},
      {"Clone", [&] { return items->Clone(nullptr); }},
      {"table Values", [&] { return table->get_Values(0, nullptr); }},
      {"table Names", [&] { return table->get_Names(0, nullptr); }},
      {"table Items", [&] { return table->get_Items(name.Get(), nullptr); }},
      {"table Count", [&] { return table->get_Count(nullptr); }},
      {"Exists", [&] { return table->Exists(name.Get(), nullptr); }},
      {"table IndexOf", [&] { return table->IndexOf(name.Get(), nullptr); }},
      {"NewAdaptor", [&] { return table->NewAdaptor(nullptr); }},
      {"table Sorted", [&] { return table->get_Sorted(nullptr); }},
      {"profile Count", [&] { return profile->get_Count(nullptr); }},
      {"Categorirs", [&] { return profile->get_Categorirs(missing.Get(), nullptr); }},
      {"profile Items", [&] { return profile->get_Items(0, nullptr); }},
      {"profile Names", [&] { return profile->get_Names(0, nullptr); }},
      {"profile Clone", [&] { return profile->Clone(nullptr); }},
      {"profile Sorted", [&] { return profile->get_Sorted(nullptr); }},
  };
  for (const auto& [member, call] : calls) EXPECT_EQ(call(), E_POINTER) << member;
  LONG count = 0;
  OleCheck(profile->get_Count(&count));
  EXPECT_EQ(count, 1);  // no category was made for the missing name
}

TEST(TableServer, SortedAndUnsortedTablesAndRenames) {
  for (bool sorted : {true, false}) {
    ComPtr<IVBTable> table = CoVBTable::Create();
    OleCheck(table->put_Sorted(ToVariantBool(sorted)));
    for (const char16_t* name : {u"b", u"C", u"a"})
      OleCheck(table->SetEntry(BStr(name).Get(), OleVariant(1)));
    EXPECT_EQ(Names(table.Get()), sorted ? (std::vector<std::u16string>{u"a", u"b", u"C"})
                                         : (std::vector<std::u16string>{u"b", u"C", u"a"}));
  }
  ComPtr<IVBTable> table = CoVBTable::Create();
  for (const char16_t* name : {u"b", u"C", u"a"})
    OleCheck(table->SetEntry(BStr(name).Get(), OleVariant(name)));
  VARIANT_BOOL exists = VARIANT_FALSE;
  OleCheck(table->Exists(BStr(u"B").Get(), &exists));
  EXPECT_EQ(exists, VARIANT_TRUE);
  OleVariant missing(1);
  OleCheck(table->get_Items(BStr(u"zz").Get(), missing.Out()));
  EXPECT_TRUE(missing.IsEmpty());
  OleCheck(table->put_Items(BStr(u"d").Get(), OleVariant(4)));
  EXPECT_EQ(Names(table.Get()).size(), 4u);

  // A rename keeps the sorted table in order, so searches still find every entry.
  OleCheck(table->put_Names(0, BStr(u"z").Get()));
  EXPECT_EQ(Names(table.Get()), (std::vector<std::u16string>{u"b", u"C", u"d", u"z"}));
  LONG index = -1;
  OleCheck(table->IndexOf(BStr(u"Z").Get(), &index));
  EXPECT_EQ(index, 3);
}

TEST(TableServer, AdaptorServesEntriesAsReadOnlyProperties) {
  ComPtr<IVBTable> table = CoVBTable::Create();
  for (const char16_t* name : {u"a", u"b", u"c"})
    OleCheck(table->SetEntry(BStr(name).Get(), OleVariant(name)));
  ComPtr<ITableAdaptor> adaptor;
  OleCheck(table->NewAdaptor(&adaptor));
  const auto idOf = [&](const char16_t* name) {
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = adaptor->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return hr == S_OK ? id : DISPID_UNKNOWN;
  };
  const DISPID c = idOf(u"C");
  EXPECT_EQ(c, 10002);
  EXPECT_EQ(DispGetProperty(adaptor.Get(), u"c").ToWide(), u"c");
  DispSetProperty(adaptor.Get(), u"c", OleVariant(u"changed"));
  EXPECT_EQ(DispGetProperty(adaptor.Get(), u"c").ToWide(), u"c");
  EXPECT_EQ(idOf(u"nothing"), DISPID_UNKNOWN);
  LPOLESTR noName[] = {nullptr};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(adaptor->GetIDsOfNames(IID_NULL, noName, 1, 0, &id), E_INVALIDARG);

  // After entries move, an identifier handed out earlier still names its entry, and a new
  // name never gets an identifier that is taken.
  OleCheck(table->put_Names(0, BStr(u"x").Get()));                   // a -> x: b, c, x
  OleCheck(table->SetEntry(BStr(u"0").Get(), OleVariant(u"zero")));  // 0, b, c, x
  EXPECT_EQ(DispInvokeId(adaptor.Get(), c, DISPATCH_PROPERTYGET, {}).ToWide(), u"c");
  const DISPID b = idOf(u"b");
  const DISPID x = idOf(u"x");
  EXPECT_NE(x, c);
  EXPECT_NE(b, c);
  EXPECT_EQ(DispInvokeId(adaptor.Get(), x, DISPATCH_PROPERTYGET, {}).ToWide(), u"a");
}

TEST(ProfileServer, KeepsItselfInATreeAndLoadsBack) {
  ComPtr<IVBProfile> profile = CoVBProfile::Create();
  ComPtr<IVBTable> beta, alpha;
  OleCheck(profile->get_Categorirs(BStr(u"Beta").Get(), &beta));
  OleCheck(profile->get_Categorirs(BStr(u"Alpha").Get(), &alpha));
  OleCheck(beta->SetEntry(BStr(u"y").Get(), OleVariant(u"t")));
  OleCheck(beta->SetEntry(BStr(u"x").Get(), OleVariant(1)));
  VARIANT_BOOL sorted = VARIANT_TRUE;
  OleCheck(beta->get_Sorted(&sorted));
  EXPECT_EQ(sorted, VARIANT_FALSE);

  ComPtr<IArborData> doc = CoArborData::Create();
  OleCheck(doc->SetValue(BStr(u"P\\Old").Get(), BStr(u"N").Get(), OleVariant(1)));
  OleCheck(profile->SaveToStorage(doc.Get(), BStr(u"P").Get()));
  const auto value = [&](const char16_t* path, const char16_t* name) {
    OleVariant v;
    OleCheck(doc->GetValue(BStr(path).Get(), BStr(name).Get(), OleVariant(u"(none)"), v.Out()));
    return v.ToWide();
  };
  EXPECT_EQ(value(u"P\\C0", u"N"), u"Alpha");
  EXPECT_EQ(value(u"P\\C1", u"N"), u"Beta");
  EXPECT_EQ(value(u"P\\C1\\V0", u"N"), u"y");
  EXPECT_EQ(value(u"P\\C1\\V1", u"V"), u"1");
  VARIANT_BOOL old = VARIANT_TRUE;
  OleCheck(doc->ExistsNode(BStr(u"P\\Old").Get(), &old));
  EXPECT_EQ(old, VARIANT_FALSE);

  ComPtr<IVBProfile> loaded = CoVBProfile::Create();
  OleCheck(loaded->LoadFromStorage(doc.Get(), BStr(u"P").Get()));
  LONG count = 0;
  OleCheck(loaded->get_Count(&count));
  EXPECT_EQ(count, 2);
  ComPtr<IVBTable> table;
  OleCheck(loaded->get_Items(1, &table));
  EXPECT_EQ(Names(table.Get()), (std::vector<std::u16string>{u"y", u"x"}));

  // A value the tree refuses fails the save and leaves the saved profile in place.
  OleCheck(beta->SetEntry(BStr(u"bad").Get(), OleVariant::Null()));
  EXPECT_EQ(FailureOf([&] { OleCheck(profile->SaveToStorage(doc.Get(), BStr(u"P").Get())); }),
            "Type \"[Null]\" can not be set for the value \"root\\C1\\V2->V\"");
  EXPECT_EQ(value(u"P\\C1\\V1", u"N"), u"x");

  // A damaged tree fails the load and leaves the profile as it was.
  ComPtr<IStorageNode> damaged;
  OleCheck(doc->NodeBy(BStr(u"P\\C9").Get(), &damaged));  // a category without "N"
  EXPECT_NE(FailureOf([&] { OleCheck(loaded->LoadFromStorage(doc.Get(), BStr(u"P").Get())); }),
            "(no failure)");
  OleCheck(loaded->get_Count(&count));
  EXPECT_EQ(count, 2);

  ComPtr<IVBProfile> clone;
  OleCheck(loaded->Clone(&clone));
  OleCheck(clone->get_Count(&count));
  EXPECT_EQ(count, 2);
}

}  // namespace
