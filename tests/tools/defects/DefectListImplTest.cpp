/*
 * Exercises the COM list object over its defect list. Most tests call the vtable directly on an
 * object made with MakeComObject; one goes through a registered server, reached by class and by
 * late-bound dispatch calls. The tests cover attribute and item lookup, the rule that the
 * attribute set is frozen once items exist, and the 64-bit LBA range and 16-bit Head behaviour.
 * They also cover profile data saved through a file, item and attribute wrappers held past the
 * operation that frees their data, and E_POINTER for each null result slot.
 */
#include <gtest/gtest.h>

#include <functional>

#include "harness/ComTestSupport.h"
#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tests/support/FailureOf.h"
#include "tools/defects/uDefListImplNew.h"

namespace {

// What a read answers: the value it gives, or the message of its failure.
std::string Answer(const std::function<std::string()>& read) {
  // A read that succeeds with an empty string is reported with FailureOf's text instead, so
  // callers compare only against non-empty values such as "105" or the deleted-object messages.
  std::string value;
  const std::string failure = FailureOf([&] { value = read(); });
  return value.empty() ? failure : value;
}

TEST(DefectListObject, ItemsAttributesAndLookups) {
  // Made in-process without registration, unlike the server test below, which goes through the
  // class.
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  ComPtr<IDefectListAttr> attr;
  const BStr name(u"Zone");
  // Adding an attribute is allowed here only because the list holds no items yet.
  ASSERT_EQ(list->AddAttr(name.Get(), VT_I4, &attr), S_OK);
  ComPtr<IDefectListAttr> found;
  // Names match without regard to case: "zONE" finds "Zone".
  ASSERT_EQ(list->AttrByName(BStr(u"zONE").Get(), &found), S_OK);
  EXPECT_TRUE(found);
  // A missing name is not an error: the call succeeds and leaves the result null.
  ASSERT_EQ(list->AttrByName(BStr(u"none").Get(), &found), S_OK);
  EXPECT_FALSE(found);

  ComPtr<IDefectListItem> item;
  ASSERT_EQ(list->Add(DIK_LBA, &item), S_OK);
  // 2^32, so the range shows whether LBAs keep their high half instead of being cut to 32 bits.
  const LONGLONG high = 0x100000000LL;
  item->put_LBA(high);
  item->put_EndLBA(high + 20);
  LONG attrCount = 0, index = 0;
  // The item was added after the attribute, so it already carries one slot for it.
  item->get_AttrCount(&attrCount);
  EXPECT_EQ(attrCount, 1);
  // Now that the list holds an item, the attribute set is frozen, and a second add is refused with
  // this HRESULT and message.
  EXPECT_EQ(list->AddAttr(name.Get(), VT_I4, &attr), E_UNEXPECTED);
  EXPECT_EQ(MessageOf(list->AddAttr(name.Get(), VT_I4, &attr)),
            "Attribs set may be changed only for empty defect list");

  ComPtr<IDefectListItem> byLba;
  // high + 10 lies inside [high, high + 20], so a lookup by any sector of a range finds its item.
  ASSERT_EQ(list->ByLBA(high + 10, &byLba), S_OK);
  ASSERT_TRUE(byLba);
  list->IndexOfLBA(high + 10, &index);
  EXPECT_EQ(index, 0);
  // Sector 5 lies in no range: ByLBA gives null and IndexOfLBA gives -1.
  list->ByLBA(5, &byLba);
  EXPECT_FALSE(byLba);
  list->IndexOfLBA(5, &index);
  EXPECT_EQ(index, -1);

  // Writing LBA alone makes a one-sector range; Head keeps the low 16 bits.
  item->put_LBA(600);
  // EndLBA was high + 20 before; writing LBA replaced the whole range with the single sector 600.
  LONGLONG last = 0;
  item->get_EndLBA(&last);
  EXPECT_EQ(last, 600);
  LONG head = 0;
  // 70000 - 65536 = 4464, what remains once only the low 16 bits are kept.
  item->put_Head(70000);
  item->get_Head(&head);
  EXPECT_EQ(head, 4464);

  // Switching to CHS while an LBA item is present makes Compact refuse the list type.
  list->put_Kind(DLK_CHS);
  EXPECT_EQ(MessageOf(list->Compact()), "Invalid defect list type");
  // Only one item exists, so index 3 is out of range and must fail.
  EXPECT_NE(list->get_Defects(3, &item), S_OK);
}

TEST(DefectListObject, ServerCreatesTheListByClassAndAnswersLateBoundCalls) {
  // Registration is run from the built shared library so that CoKsDefectList::Create can find the
  // server by class; it is undone at the end.
  ASSERT_EQ(CallRegistration(BinFolder() + "/libKsHDDTools.so", "DllRegisterServer"), S_OK);
  ComPtr<IKsDefectList> list = CoKsDefectList::Create();
  ASSERT_TRUE(list);
  // Late-bound: the item comes back as a dispatch interface inside a variant, and its properties
  // are then set by name.
  const OleVariant item = DispCall(list.Get(), u"Add", {OleVariant(std::int32_t{DIK_LBA})});
  DispSetProperty(item.Dispatch(), u"LBA", OleVariant(std::int64_t{500}));
  DispSetProperty(item.Dispatch(), u"EndLBA", OleVariant(std::int64_t{520}));
  EXPECT_EQ(DispGetProperty(list.Get(), u"Count").ToInt(), 1);
  // A new list reports version 3, the same value the file tests expect in saved General data.
  EXPECT_EQ(DispGetProperty(list.Get(), u"Version").ToInt(), 3);
  EXPECT_EQ(DispCall(list.Get(), u"IndexOfLBA", {OleVariant(std::int64_t{510})}).ToInt(), 0);

  // The profile table handed out is the list's own: what is set through it is saved.
  const OleVariant profile = DispGetProperty(list.Get(), u"Profile");
  // A profile entry set through the handed-out table must show up after a save and load, which
  // proves the table is not a copy.
  DispCall(profile.Dispatch(), u"SetEntry", {OleVariant(u"Heads"), OleVariant(4)});
  const TempFolder folder;
  const std::string file = folder / "server.lba";
  DispCall(list.Get(), u"SaveToFile", {OleVariant(file)});
  ComPtr<IKsDefectList> loaded = CoKsDefectList::Create();
  DispCall(loaded.Get(), u"LoadFromFile", {OleVariant(file)});
  const OleVariant loadedProfile = DispGetProperty(loaded.Get(), u"Profile");
  // The key is read as "heads" after being set as "Heads", so profile keys also match without
  // regard to case.
  EXPECT_EQ(DispGetProperty(loadedProfile.Dispatch(), u"Items", {OleVariant(u"heads")}).ToInt(), 4);
  EXPECT_EQ(CallRegistration(BinFolder() + "/libKsHDDTools.so", "DllUnregisterServer"), S_OK);
}

// A client may keep item and attribute objects past the list operation that frees what they
// refer to. Such an object fails every call, through the vtable and late-bound, with a clear
// message and without touching freed memory; one whose defect or attribute remains keeps
// working, also after its defect moved.
TEST(DefectListObject, HeldItemsAndAttributesFailOnceWhatTheyReferToIsFreed) {
  TempFolder folder;
  // Wide string, because the list's SaveToFile and LoadFromFile take a BSTR path.
  const BStr file(Utf8ToWide(folder / "held.lba"));
  using Action = std::function<void(ComPtr<IKsDefectList> & list)>;
  // Each case gives the list operation, and whether the held item at position 1 and the held
  // attribute should afterwards report themselves deleted.
  const struct {
    const char* name;
    Action action;
    bool itemGone;
    bool attrGone;
  } cases[] = {
      {"Delete", [](auto& list) { OleCheck(list->Delete(1)); }, true, false},
      {"Clear", [](auto& list) { OleCheck(list->Clear()); }, true, false},
      // [105..120] joins [100..110], which stays.
      {"Compact", [](auto& list) { OleCheck(list->Compact()); }, true, false},
      {"LoadFromFile",
       [&](auto& list) {
         // Saving first gives LoadFromFile a valid file; loading it replaces items and attributes
         // alike, so both held objects lose their targets.
         OleCheck(list->SaveToFile(file.Get()));
         OleCheck(list->LoadFromFile(file.Get()));
       },
       true, true},
      {"release of the list", [](auto& list) { list = nullptr; }, true, true},
      // The held defect moves from position 1 to 2 and stays in the list.
      {"Sort", [](auto& list) { OleCheck(list->Sort()); }, false, false},
      {"failed LoadFromFile",
       [](auto& list) {
         // The missing path makes the load fail before anything is replaced, so both held objects
         // must keep working.
         EXPECT_NE(list->LoadFromFile(BStr(u"/nonexistent/held.lba").Get()), S_OK);
       },
       false, false},
  };
  const std::string itemGone = "Defect list item has been deleted";
  const std::string attrGone = "Defect list attribute has been deleted";
  // Each case builds a fresh list, so that one action cannot affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
    ComPtr<IDefectListAttr> attr;
    OleCheck(list->AddAttr(BStr(u"Zone").Get(), VT_I4, &attr));
    ComPtr<IDefectListItem> held;
    // held is reused for each add; only the last pointer survives the loop, and it is replaced
    // right after.
    for (const auto& [first, last] : {std::pair{100, 110}, {105, 120}, {50, 60}}) {
      OleCheck(list->Add(DIK_LBA, &held));
      OleCheck(held->put_LBA(first));
      OleCheck(held->put_EndLBA(last));
    }
    // Position 1 holds [105, 120], the values the checks below expect while the item lives.
    OleCheck(list->get_Defects(1, &held));

    c.action(list);

    // Four checks per object: a vtable read, a late-bound read, a vtable write and a late-bound
    // write, each failing with the same message once the target is gone.
    EXPECT_EQ(Answer([&] {
                LONGLONG lba = 0;
                OleCheck(held->get_LBA(&lba));
                return std::to_string(lba);
              }),
              c.itemGone ? itemGone : "105");
    EXPECT_EQ(Answer([&] { return DispGetProperty(held.Get(), u"EndLBA").ToString(); }),
              c.itemGone ? itemGone : "120");
    EXPECT_EQ(MessageOf(held->put_Sector(7)), c.itemGone ? itemGone : "(no failure)");
    EXPECT_EQ(FailureOf([&] {
                DispCall(held.Get(), u"SetAttribs", {OleVariant::ArrayOf({OleVariant(3)})});
              }),
              c.itemGone ? itemGone : "(no failure)");

    // The attribute is the list's only one, so while it lives its index is 0 and its name "Zone".
    EXPECT_EQ(Answer([&] {
                LONG index = -1;
                OleCheck(attr->get_Index(&index));
                return std::to_string(index);
              }),
              c.attrGone ? attrGone : "0");
    EXPECT_EQ(Answer([&] { return DispGetProperty(attr.Get(), u"Name").ToString(); }),
              c.attrGone ? attrGone : "Zone");
    EXPECT_EQ(MessageOf(attr->put_Options(doUnsigned)), c.attrGone ? attrGone : "(no failure)");
    EXPECT_EQ(FailureOf([&] {
                DispSetProperty(attr.Get(), u"AttrType", OleVariant(std::int32_t{VT_I2}));
              }),
              c.attrGone ? attrGone : "(no failure)");
  }
}

}  // namespace

namespace {

// A caller that gives no place for a result gets E_POINTER, and nothing is done for it.
TEST(DefectListObject, EveryResultNeedsASlot) {
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  ComPtr<IDefectListAttr> attr;
  OleCheck(list->AddAttr(BStr(u"Zone").Get(), VT_I4, &attr));
  // The first AddAttr succeeded so that the list has an attribute; this null-slot call must add
  // nothing.
  EXPECT_EQ(list->AddAttr(BStr(u"Other").Get(), VT_I4, nullptr), E_POINTER);
  ComPtr<IDefectListItem> item;
  OleCheck(list->Add(DIK_LBA, &item));
  // The count check at the end shows that this null-slot Add created no item.
  EXPECT_EQ(list->Add(DIK_LBA, nullptr), E_POINTER);
  const BStr name(u"Zone");
  // One entry per getter of the attribute, item and list interfaces; the label names the member in
  // a failure message.
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"Name", [&] { return attr->get_Name(nullptr); }},
      {"AttrType", [&] { return attr->get_AttrType(nullptr); }},
      {"Index", [&] { return attr->get_Index(nullptr); }},
      {"Options", [&] { return attr->get_Options(nullptr); }},
      {"LBA", [&] { return item->get_LBA(nullptr); }},
      {"Cylindr", [&] { return item->get_Cylindr(nullptr); }},
      {"Head", [&] { return item->get_Head(nullptr); }},
      {"Sector", [&] { return item->get_Sector(nullptr); }},
      {"item AttrCount", [&] { return item->get_AttrCount(nullptr); }},
      {"item Attribs", [&] { return item->get_Attribs(0, nullptr); }},
      {"EndLBA", [&] { return item->get_EndLBA(nullptr); }},
      {"item Kind", [&] { return item->get_Kind(nullptr); }},
      {"Id", [&] { return item->get_Id(nullptr); }},
      {"LBA_VB", [&] { return item->get_LBA_VB(nullptr); }},
      {"EndLBA_VB", [&] { return item->get_EndLBA_VB(nullptr); }},
      {"Selected", [&] { return item->get_Selected(nullptr); }},
      {"Count", [&] { return list->get_Count(nullptr); }},
      {"Defects", [&] { return list->get_Defects(0, nullptr); }},
      {"Attribs", [&] { return list->get_Attribs(0, nullptr); }},
      {"AttrByName", [&] { return list->AttrByName(name.Get(), nullptr); }},
      {"AttrCount", [&] { return list->get_AttrCount(nullptr); }},
      {"ByLBA", [&] { return list->ByLBA(0, nullptr); }},
      {"Profile", [&] { return list->get_Profile(nullptr); }},
      {"Kind", [&] { return list->get_Kind(nullptr); }},
      {"IndexOfLBA", [&] { return list->IndexOfLBA(0, nullptr); }},
      {"Internal", [&] { return list->get_Internal(nullptr); }},
      {"Version", [&] { return list->get_Version(nullptr); }},
  };
  for (const auto& [member, call] : calls) EXPECT_EQ(call(), E_POINTER) << member;
  // Both counts are still 1, so the null-slot AddAttr and Add changed nothing.
  LONG count = 0;
  OleCheck(list->get_Count(&count));
  EXPECT_EQ(count, 1);
  OleCheck(list->get_AttrCount(&count));
  EXPECT_EQ(count, 1);
}

}  // namespace
