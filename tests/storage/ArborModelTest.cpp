#include <gtest/gtest.h>

#include "common/ssComExt.h"
#include "common/ssStrProcsExt.h"
#include "platform/com/SafeArray.h"
#include "storage/arbor/ArborTypes.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"

namespace {

TEST(ArborModel, NewDocumentHoldsOnlyTheRoot) {
  TArbor doc;
  EXPECT_EQ(doc.TotalCount(), 1);
  EXPECT_EQ(doc.TotalItems(0), &doc);
  for (const char* path : {"", "root", "ROOT"}) EXPECT_TRUE(doc.ExistsNode(path)) << path;
  EXPECT_EQ(doc.Search("root"), &doc);
  EXPECT_FALSE(doc.Changed());
  EXPECT_THROW(doc.TotalItems(1), EListError);
}

TEST(ArborModel, NodeByCreatesMissingNodesOnce) {
  TArbor doc;
  TStorageNode* b = doc.NodeBy("A\\B");
  EXPECT_EQ(b->GetPath(), "root\\A\\B");
  EXPECT_EQ(b->Level(), 2);
  EXPECT_TRUE(doc.Changed());
  EXPECT_EQ(doc.TotalCount(), 3);
  doc.FlushChanged();
  EXPECT_EQ(doc.NodeBy("root\\a\\b"), b);
  EXPECT_FALSE(doc.Changed());
  EXPECT_EQ(doc.TotalCount(), 3);
  // Search takes full paths as they stand; ExistsNode puts the root in front.
  EXPECT_EQ(doc.Search("A"), nullptr);
  EXPECT_TRUE(doc.ExistsNode("A"));
  EXPECT_EQ(b->TotalIndex(), 2);
}

TEST(ArborModel, InnerPiecesAreTrimmedAndTheLastIsNot) {
  TArbor doc;
  TStorageNode* node = doc.NodeBy(" A \\ B ");
  EXPECT_EQ(node->Name(), " B ");
  EXPECT_EQ(node->Parent()->Name(), "A");
}

TEST(ArborModel, DuplicateNamesAndTheirMessages) {
  TArbor doc;
  TStorageNode* first = doc.NewNode("A");
  EXPECT_EQ(FailureOf([&] { doc.NewNode("a"); }), "Node \"a\" already exists in \"root\"");
  doc.DisableNodeChecking = true;
  doc.NewNode("a");
  EXPECT_EQ(doc.Count(), 2);
  EXPECT_EQ(doc.ChildByName("A"), first);

  first->SetValue("x", OleVariant(1));
  EXPECT_EQ(FailureOf([&] { first->Values().Add("X"); }),
            "Value \"X\" already exists in \"root\\A\"");
  EXPECT_EQ(FailureOf([&] { first->GetValue("y"); }), "Node \"root\\A\" does not have value \"y\"");
}

TEST(ArborModel, TypeCheckRefusesWhatTheFormatCannotHold) {
  TArbor doc;
  TStorageNode* node = doc.NodeBy("N");
  const std::vector<std::pair<OleVariant, std::string>> refused = {
      {OleVariant::Null(), "[Null]"},
      {OleVariant::ArrayOf({OleVariant(1), OleVariant::Null()}), "[Null]"},
      {OleVariant(int64_t{5}), "[Unknown type]"},
      {OleVariant(static_cast<unsigned char>(7)), "Byte"},
  };
  for (const auto& [value, typeText] : refused)
    EXPECT_EQ(FailureOf([&] { node->SetValue("V", value); }),
              "Type \"" + typeText + "\" can not be set for the value \"root\\N->V\"");
  // A refused value on a new name leaves the name holding Empty.
  EXPECT_TRUE(node->GetValue("V").IsEmpty());

  const std::vector<std::uint8_t> big(100000, 0xAB);
  node->SetValue("B", OleVariant::FromBytes(big.data(), big.size()));
  node->SetValue("A", OleVariant::ArrayOf({OleVariant(1), OleVariant(u"x")}));
  EXPECT_EQ(VarTypeToText(node->GetValue("A")), "Array [2] of Variant");
}

TEST(ArborModel, UpdateBracketKeepsCreationOrderUntilItEnds) {
  TArbor doc;
  doc.BeginUpdate();
  doc.NodeBy("b");
  doc.NodeBy("a");
  EXPECT_EQ(doc.TotalItems(1)->Name(), "b");
  EXPECT_NE(doc.Search("root\\a"), nullptr);  // linear search while unsorted
  doc.EndUpdate();
  EXPECT_EQ(doc.TotalItems(1)->Name(), "a");
  EXPECT_EQ(doc.TotalItems(2)->Name(), "b");
}

TEST(ArborModel, PathGetValueCreatesTheNodeAndDeletingDropsTheSubtree) {
  TArbor doc;
  EXPECT_EQ(doc.GetValue("root\\New", "V", OleVariant(5)).ToInt(), 5);
  EXPECT_TRUE(doc.ExistsNode("New"));
  EXPECT_TRUE(doc.Changed());

  doc.NodeBy("New\\x\\y");
  doc.NodeBy("Other");
  EXPECT_EQ(doc.TotalCount(), 5);
  doc.FlushChanged();
  doc.Search("root\\New")->SelfDelete();
  EXPECT_EQ(doc.TotalCount(), 2);
  EXPECT_EQ(doc.Search("root\\New\\x"), nullptr);
  EXPECT_TRUE(doc.Changed());
  doc.SelfDelete();  // the root stays
  EXPECT_EQ(doc.TotalCount(), 2);
}

// Children made one by one, each after a search for a free name as the script store makes its
// folders, cost a step each however many the parent has: they are found by name and path at
// once, the table is in path order whenever it is read, and a deleted child is found no more.
TEST(ArborModel, ManyChildrenMadeOneByOneStayFoundByNameAndPath) {
  constexpr int kChildren = 100000;
  TArbor doc;
  TStorageNode* parent = doc.NodeBy("Folders");
  const std::string made = FailureWithin("100,000 children made one by one", [&] {
    for (int i = 1; i <= kChildren; ++i) {
      const std::string name = "F" + std::to_string(i);
      if (doc.Search("root\\Folders\\" + name)) throw Exception(name + " found before it is made");
      parent->NewNode(name);
      if (parent->ChildByName("f" + std::to_string(i / 2 + 1)) == nullptr)
        throw Exception("F" + std::to_string(i / 2 + 1) + " not found");
    }
  });
  EXPECT_EQ(made, "(no failure)");
  EXPECT_EQ(FailureOf([&] { parent->NewNode("f77"); }),
            "Node \"f77\" already exists in \"root\\Folders\"");
  EXPECT_EQ(doc.TotalCount(), kChildren + 2);
  for (int i = 1; i < doc.TotalCount(); ++i)
    ASSERT_LT(CompareText(doc.TotalItems(i - 1)->GetPath(), doc.TotalItems(i)->GetPath()), 0) << i;
  TStorageNode* last = parent->ChildByName("F" + std::to_string(kChildren));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(doc.TotalItems(last->TotalIndex()), last);

  // A deleted child goes from both; one made again under its name is found. Of two children
  // of one name the first is found, the second once the first went.
  parent->Delete(76);  // F77
  EXPECT_EQ(parent->ChildByName("F77"), nullptr);
  EXPECT_EQ(doc.Search("root\\Folders\\F77"), nullptr);
  TStorageNode* again = parent->NewNode("F77");
  EXPECT_EQ(parent->ChildByName("f77"), again);
  EXPECT_EQ(doc.Search("ROOT\\FOLDERS\\F77"), again);
  doc.DisableNodeChecking = true;
  TStorageNode* first = parent->GetChild(4);  // F5
  TStorageNode* second = parent->NewNode("f5");
  EXPECT_EQ(parent->ChildByName("F5"), first);
  parent->Delete(4);
  EXPECT_EQ(parent->ChildByName("F5"), second);
}

// Values set one by one on one node, each after a lookup as a profile sets them, cost a step
// each however many the node has: they are found by name whatever the case of its letters and
// stay in the order they were set; a deleted value is found no more, and neither are the values
// of a deleted node in the node made after it, nor after a load.
TEST(ArborModel, ManyValuesSetOneByOneStayFoundByNameInOrder) {
  constexpr int kValues = 100000;
  TArbor doc;
  TStorageNode* node = doc.NodeBy("Profile");
  const std::string made = FailureWithin("100,000 values set one by one", [&] {
    for (int i = 1; i <= kValues; ++i) {
      const std::string name = "V" + std::to_string(i);
      if (node->ExistsValue(name)) throw Exception(name + " found before it is set");
      node->SetValue(name, OleVariant(LONG{i}));
      if (node->GetValue("v" + std::to_string(i / 2 + 1)).ToInt() != i / 2 + 1)
        throw Exception("V" + std::to_string(i / 2 + 1) + " not found");
    }
  });
  EXPECT_EQ(made, "(no failure)");
  ASSERT_EQ(node->Values().Count(), kValues);
  for (int i = 0; i < kValues; ++i)
    ASSERT_EQ(node->Values().GetItem(i)->Name(), "V" + std::to_string(i + 1));
  EXPECT_EQ(FailureOf([&] { node->Values().Add("v77"); }),
            "Value \"v77\" already exists in \"root\\Profile\"");
  node->SetValue("v5", OleVariant(LONG{-5}));  // in its place
  EXPECT_EQ(node->Values().GetItem(4)->Value().ToInt(), -5);
  EXPECT_EQ(node->Values().Count(), kValues);

  node->DeleteValue(*node->Values().Find("V77"));
  EXPECT_FALSE(node->ExistsValue("v77"));
  EXPECT_EQ(node->Values().GetItem(76)->Name(), "V78");
  node->SetValue("v77", OleVariant(LONG{77}));
  EXPECT_EQ(node->Values().Find("V77"), node->Values().GetItem(kValues - 1));
  EXPECT_EQ(node->Values().GetItem(kValues - 1)->Name(), "v77");

  TArbor loaded;
  loaded.LoadFromBytes(doc.SaveToBytes(true, false));
  const TStorageNode* again = loaded.Search("root\\Profile");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetValue("V100000").ToInt(), kValues);
  EXPECT_EQ(again->Values().Find("v77"), again->Values().GetItem(kValues - 1));

  // The node's block goes back to the document's pool and may serve the next node.
  for (int i = 0; i < 3; ++i) {
    TStorageNode* wide = doc.NodeBy("Wide");
    for (int v = 0; v < 20; ++v)
      wide->SetValue("N" + std::to_string(i) + "_" + std::to_string(v), OleVariant(LONG{v}));
    EXPECT_EQ(wide->Values().Find("N" + std::to_string(i) + "_19"), wide->Values().GetItem(19));
    EXPECT_FALSE(wide->ExistsValue("N" + std::to_string(i - 1) + "_19"));
    wide->SelfDelete();
  }
}

TEST(ArborModel, FreedNodesLeaveTheTableEvenWithIgnoreTable) {
  TArbor doc;
  doc.NodeBy("A");
  doc.IgnoreTable = true;
  doc.NodeBy("B");  // never registered
  EXPECT_EQ(doc.TotalCount(), 2);
  doc.Delete(0);
  EXPECT_EQ(doc.TotalCount(), 1);
}

}  // namespace
