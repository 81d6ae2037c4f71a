// The folder tree model over a tree view filled lazily from a small folder table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <map>
#include <string>
#include <vector>

#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tools/database/uTreeDataRoot.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("database_tests"));

// Folder id → child folder ids; 0 is the database root.
using Folders = std::map<qint32, std::vector<qint32>>;

class TreeDataRoot : public ::testing::Test {
 protected:
  TreeDataRoot() : Root([this](QTreeWidgetItem* node) { Load(node); }) { Reset(); }

  void Load(QTreeWidgetItem* node) {
    ++Loads;
    for (QTreeWidgetItem* child : node->takeChildren()) delete child;
    for (const qint32 id : Database[TreeNodeData(node)]) {
      auto* child = new QTreeWidgetItem(node, QStringList(QString::number(id)));
      child->setData(0, Qt::UserRole, id);
      child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
  }
  // The caller's part of a rebuild: the tree goes back to its root node.
  void Reset() {
    View.clear();
    new QTreeWidgetItem(&View, QStringList("database"));
  }
  QTreeWidgetItem* Node(const std::vector<qint32>& path) {
    QTreeWidgetItem* node = View.topLevelItem(0);
    for (const qint32 id : path) node = TTreeDataRoot::FindChildByData(node, id);
    return node;
  }
  // The expanded nodes and the selection, as text.
  std::string State() {
    std::string text;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
      if (!node->isExpanded()) return;
      text += "+" + std::to_string(TreeNodeData(node));
      for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(View.topLevelItem(0));
    return text + " @" +
           (View.currentItem() ? std::to_string(TreeNodeData(View.currentItem())) : "none");
  }

  Folders Database{{0, {1, 2}}, {1, {11, 12}}, {2, {21}}, {11, {111}},
                   {12, {}},    {21, {}},      {111, {}}};
  QTreeWidget View;
  TDataRoot Root;
  int Loads = 0;
};

TEST_F(TreeDataRoot, RestoresExpandedNodesAndTheSelectionAfterARebuild) {
  Root.SaveState(&View);
  Root.SelectPath({1, 11, 111});
  Root.SelectPath({2, 21});
  EXPECT_EQ(State(), "+0+1+11+2 @21");
  Root.SaveState(&View);

  Reset();
  Root.RestoreState();
  EXPECT_EQ(State(), "+0+1+11+2 @21");

  // Folders gone from the database drop out; the deepest remaining node of the selection is chosen.
  Database[2] = {};
  Database[1] = {12};
  Reset();
  Root.RestoreState();
  EXPECT_EQ(State(), "+0+1+2 @2");
}

TEST_F(TreeDataRoot, OpensAPathLoadingOnlyClosedNodes) {
  Root.SaveState(&View);
  Root.SelectPath({1, 11});
  EXPECT_EQ(View.currentItem(), Node({1, 11}));
  EXPECT_TRUE(Node({1})->isExpanded());
  const int loads = Loads;
  Root.SelectPath({1, 12});
  EXPECT_EQ(Loads, loads);  // the open node keeps its children
  EXPECT_EQ(FailureOf([&] { Root.SelectPath({2, 99}); }), "Node not found");
}

TEST_F(TreeDataRoot, AllowsDropsOnlyOutsideTheSourceAndItsParent) {
  Root.SaveState(&View);
  Root.SelectPath({1, 11, 111});
  Root.SelectPath({2, 21});
  const struct {
    std::vector<qint32> source, target;
    bool allowed;
  } cases[] = {
      {{1, 11}, {2}, true},  {{1, 11}, {1, 12}, true},   {{1, 11}, {1, 11}, false},
      {{1, 11}, {1}, false}, {{1}, {1, 11, 111}, false}, {{1, 11, 111}, {}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TTreeDataRoot::CanDropNode(Node(c.source), Node(c.target)), c.allowed)
        << c.source.size() << "->" << c.target.size();
  EXPECT_FALSE(TTreeDataRoot::CanDropNode(nullptr, Node({1})));
}

}  // namespace
