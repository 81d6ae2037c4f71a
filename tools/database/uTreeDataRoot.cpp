/*
 * Implements the saved-state model of a lazily filled folder tree. SaveState walks the view once,
 * copies every expanded node into a tree of TTreeDataNode objects keyed by folder id, and records
 * the selection as a root-first id path. RestoreState runs after the view has been reset to its
 * root: Reload asks the concrete root to refill each remembered node's children, pairs the model
 * children with the new items by id, and drops those that vanished. SelectPath and CanDropNode
 * work on the view alone. FView is set only by SaveState, so until it has run RootNode finds
 * nothing.
 */
#include "tools/database/uTreeDataRoot.h"

#include <QTreeWidget>

#include "platform/win32/Exceptions.h"

// The folder id sits under Qt::UserRole of column 0; a null item, or data that does not convert,
// gives 0.
qint32 TreeNodeData(const QTreeWidgetItem* node) {
  return node ? node->data(0, Qt::UserRole).toInt() : 0;
}

TTreeDataNode::TTreeDataNode(TTreeDataNode* parent, QTreeWidgetItem* viewNode)
    : FParent(parent), FViewNode(viewNode), FData(TreeNodeData(viewNode)) {}

TTreeDataNode& TTreeDataNode::AddChild(QTreeWidgetItem* viewNode) {
  return *FChildren.emplace_back(std::make_unique<TTreeDataNode>(this, viewNode));
}

void TTreeDataNode::Bind(QTreeWidgetItem* viewNode) {
  FViewNode = viewNode;
  FData = TreeNodeData(viewNode);
}

// Only expanded view nodes are followed, so a collapsed node keeps an empty model child list, and
// Reload later leaves it closed.
void TTreeDataNode::Mirror() {
  if (!FViewNode || !FViewNode->isExpanded()) return;
  for (int i = 0; i < FViewNode->childCount(); ++i) AddChild(FViewNode->child(i)).Mirror();
}

// The children are loaded and the node expanded before pairing, because FindChildByData searches
// only the fresh items. Example: model children 4 and 9, and a reload that yields 4 and 7, keep 4
// re-pointed to its new item and erase 9.
void TTreeDataNode::Reload(TTreeDataRoot& root, QTreeWidgetItem* viewNode) {
  FViewNode = viewNode;
  root.LoadChildren(viewNode);
  viewNode->setExpanded(true);
  std::erase_if(FChildren, [&](const std::unique_ptr<TTreeDataNode>& child) {
    QTreeWidgetItem* partner = TTreeDataRoot::FindChildByData(viewNode, child->FData);
    if (!partner) return true;
    child->FViewNode = partner;
    return false;
  });
  // A child with no model children was collapsed or empty when saved, so it is not loaded again.
  for (const auto& child : FChildren)
    if (!child->FChildren.empty()) child->Reload(root, child->FViewNode);
}

QTreeWidgetItem* TTreeDataRoot::RootNode() const {
  return FView ? FView->topLevelItem(0) : nullptr;
}

void TTreeDataRoot::SaveState(QTreeWidget* view) {
  // The old model is cleared first, so a second save replaces the state rather than merging with
  // it.
  ClearChildren();
  FView = view;
  FSelectedPath.clear();
  Bind(RootNode());
  Mirror();
  // Walks from the current item up to the top, inserting at the front; with node 30 inside node 12
  // under the root, the path becomes {0, 12, 30}.
  for (QTreeWidgetItem* node = view->currentItem(); node; node = node->parent())
    FSelectedPath.insert(FSelectedPath.begin(), TreeNodeData(node));
}

void TTreeDataRoot::RestoreState() {
  QTreeWidgetItem* root = RootNode();
  if (!root) return;
  // Repainting is switched off during the reload and switched back on whether the loader returns
  // or throws.
  FView->setUpdatesEnabled(false);
  try {
    Reload(*this, root);
  } catch (...) {
    FView->setUpdatesEnabled(true);
    throw;
  }
  FView->setUpdatesEnabled(true);
  QTreeWidgetItem* selected = root;
  // Index 0 is the root itself, so matching starts at 1; with path {0, 12, 30} and folder 30
  // deleted, node 12 is selected.
  for (std::size_t i = 1; i < FSelectedPath.size(); ++i) {
    QTreeWidgetItem* child = FindChildByData(selected, FSelectedPath[i]);
    if (!child) break;
    selected = child;
  }
  FView->setCurrentItem(selected);
  FView->scrollToItem(selected);
}

void TTreeDataRoot::SelectPath(const std::vector<qint32>& ids) {
  QTreeWidgetItem* node = RootNode();
  if (!node) throw Exception("Node not found");
  for (const qint32 id : ids) {
    // A collapsed node is loaded before it is searched, so its children exist; the ids start below
    // the root node.
    if (!node->isExpanded()) LoadChildren(node);
    node = FindChildByData(node, id);
    if (!node) throw Exception("Node not found");
  }
  // Every ancestor is expanded, but not the found node itself, so the node becomes visible.
  for (QTreeWidgetItem* above = node->parent(); above; above = above->parent())
    above->setExpanded(true);
  FView->setCurrentItem(node);
  FView->scrollToItem(node);
}

QTreeWidgetItem* TTreeDataRoot::FindChildByData(QTreeWidgetItem* node, qint32 data) {
  if (!node) return nullptr;
  for (int i = 0; i < node->childCount(); ++i)
    if (TreeNodeData(node->child(i)) == data) return node->child(i);
  return nullptr;
}

bool TTreeDataRoot::CanDropNode(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  if (!source || !target || source == target || target == source->parent()) return false;
  // Dropping folder A onto its own grandchild fails here, because A is among the target's
  // ancestors.
  for (QTreeWidgetItem* above = target->parent(); above; above = above->parent())
    if (above == source) return false;
  return true;
}
