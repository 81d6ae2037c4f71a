#include <gtest/gtest.h>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tests/platform/com/ComTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tools/defects/uDefListImplNew.h"

namespace {

std::string MessageOf(HRESULT hr) {
  return FailureOf([hr] { OleCheck(hr); });
}

TEST(DefectListObject, ItemsAttributesAndLookups) {
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  ComPtr<IDefectListAttr> attr;
  const BStr name(u"Zone");
  ASSERT_EQ(list->AddAttr(name.Get(), VT_I4, &attr), S_OK);
  ComPtr<IDefectListAttr> found;
  ASSERT_EQ(list->AttrByName(BStr(u"zONE").Get(), &found), S_OK);
  EXPECT_TRUE(found);
  ASSERT_EQ(list->AttrByName(BStr(u"none").Get(), &found), S_OK);
  EXPECT_FALSE(found);

  ComPtr<IDefectListItem> item;
  ASSERT_EQ(list->Add(DIK_LBA, &item), S_OK);
  const LONGLONG high = 0x100000000LL;
  item->put_LBA(high);
  item->put_EndLBA(high + 20);
  LONG attrCount = 0, index = 0;
  item->get_AttrCount(&attrCount);
  EXPECT_EQ(attrCount, 1);
  EXPECT_EQ(list->AddAttr(name.Get(), VT_I4, &attr), E_UNEXPECTED);
  EXPECT_EQ(MessageOf(list->AddAttr(name.Get(), VT_I4, &attr)),
            "Attribs set may be changed only for empty defect list");

  ComPtr<IDefectListItem> byLba;
  ASSERT_EQ(list->ByLBA(high + 10, &byLba), S_OK);
  ASSERT_TRUE(byLba);
  list->IndexOfLBA(high + 10, &index);
  EXPECT_EQ(index, 0);
  list->ByLBA(5, &byLba);
  EXPECT_FALSE(byLba);
  list->IndexOfLBA(5, &index);
  EXPECT_EQ(index, -1);

  // Writing LBA alone makes a one-sector range; Head keeps the low 16 bits.
  item->put_LBA(600);
  LONGLONG last = 0;
  item->get_EndLBA(&last);
  EXPECT_EQ(last, 600);
  LONG head = 0;
  item->put_Head(70000);
  item->get_Head(&head);
  EXPECT_EQ(head, 4464);

  list->put_Kind(DLK_CHS);
  EXPECT_EQ(MessageOf(list->Compact()), "Invalid defect list type");
  EXPECT_NE(list->get_Defects(3, &item), S_OK);
}

TEST(DefectListObject, ServerCreatesTheListByClassAndAnswersLateBoundCalls) {
  ASSERT_EQ(CallRegistration(BinFolder() + "/libKsHDDTools.so", "DllRegisterServer"), S_OK);
  ComPtr<IKsDefectList> list = CoKsDefectList::Create();
  ASSERT_TRUE(list);
  const OleVariant item = DispCall(list.Get(), u"Add", {OleVariant(std::int32_t{DIK_LBA})});
  DispSetProperty(item.Dispatch(), u"LBA", OleVariant(std::int64_t{500}));
  DispSetProperty(item.Dispatch(), u"EndLBA", OleVariant(std::int64_t{520}));
  EXPECT_EQ(DispGetProperty(list.Get(), u"Count").ToInt(), 1);
  EXPECT_EQ(DispGetProperty(list.Get(), u"Version").ToInt(), 3);
  EXPECT_EQ(DispCall(list.Get(), u"IndexOfLBA", {OleVariant(std::int64_t{510})}).ToInt(), 0);

  // The profile table handed out is the list's own: what is set through it is saved.
  const OleVariant profile = DispGetProperty(list.Get(), u"Profile");
  DispCall(profile.Dispatch(), u"SetEntry", {OleVariant(u"Heads"), OleVariant(4)});
  const std::string file = testing::TempDir() + "/server.lba";
  DispCall(list.Get(), u"SaveToFile", {OleVariant(file)});
  ComPtr<IKsDefectList> loaded = CoKsDefectList::Create();
  DispCall(loaded.Get(), u"LoadFromFile", {OleVariant(file)});
  const OleVariant loadedProfile = DispGetProperty(loaded.Get(), u"Profile");
  EXPECT_EQ(DispGetProperty(loadedProfile.Dispatch(), u"Items", {OleVariant(u"heads")}).ToInt(), 4);
  EXPECT_EQ(CallRegistration(BinFolder() + "/libKsHDDTools.so", "DllUnregisterServer"), S_OK);
}

}  // namespace
