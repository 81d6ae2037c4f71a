// TTreeDataNode and TTreeDataRoot: a model of which nodes of a lazily filled folder tree view are
// expanded and which is selected, so a window can rebuild the tree from the database and come
// back to the same place, or open the path to a folder. TDataRoot loads children through the
// window's own loader.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// A node's data: its folder id; 0 for a node without data (the database root).
qint32 TreeNodeData(const QTreeWidgetItem* node);

class TTreeDataNode {
 public:
  // Takes the tree node's data.
  TTreeDataNode(TTreeDataNode* parent, QTreeWidgetItem* viewNode);
  virtual ~TTreeDataNode() = default;
  TTreeDataNode(const TTreeDataNode&) = delete;
  TTreeDataNode& operator=(const TTreeDataNode&) = delete;

  TTreeDataNode* Parent() const { return FParent; }
  QTreeWidgetItem* ViewNode() const { return FViewNode; }
  qint32 Data() const { return FData; }
  int Count() const { return static_cast<int>(FChildren.size()); }
  TTreeDataNode& Child(int index) const { return *FChildren[static_cast<std::size_t>(index)]; }

 protected:
  void ClearChildren() { FChildren.clear(); }
  TTreeDataNode& AddChild(QTreeWidgetItem* viewNode);
  // Mirrors the tree node's children, descending into expanded ones only.
  void Mirror();
  // Loads the model children's tree nodes afresh and pairs them by data; the unpaired go.
  void Reload(class TTreeDataRoot& root, QTreeWidgetItem* viewNode);
  void Bind(QTreeWidgetItem* viewNode);

 private:
  TTreeDataNode* FParent;
  QTreeWidgetItem* FViewNode;
  qint32 FData;
  std::vector<std::unique_ptr<TTreeDataNode>> FChildren;
};

class TTreeDataRoot : public TTreeDataNode {
 public:
  TTreeDataRoot() : TTreeDataNode(nullptr, nullptr) {}

  QTreeWidget* View() const { return FView; }

  // Binds the view and mirrors its expanded nodes and its selection.
  void SaveState(QTreeWidget* view);
  // After the caller has reset the tree to its root node: loads and expands what was
  // expanded, and selects the deepest node of the saved selection that still exists.
  void RestoreState();
  // Opens the path from the root node through the folder ids and selects the last node;
  // raises "Node not found" when an id is missing on the way.
  void SelectPath(const std::vector<qint32>& ids);

  static QTreeWidgetItem* FindChildByData(QTreeWidgetItem* node, qint32 data);
  // True when a folder may be dropped there: both exist, they differ, the target is not
  // inside the source's subtree and is not the source's parent.
  static bool CanDropNode(QTreeWidgetItem* source, QTreeWidgetItem* target);

  // Fills the tree node's children from the database afresh.
  virtual void LoadChildren(QTreeWidgetItem* node) = 0;

 private:
  QTreeWidgetItem* RootNode() const;

  QTreeWidget* FView = nullptr;
  std::vector<qint32> FSelectedPath;  // root first
};

// The tree model of one window, loading children through the window's loader.
class TDataRoot : public TTreeDataRoot {
 public:
  explicit TDataRoot(std::function<void(QTreeWidgetItem*)> loader) : FLoader(std::move(loader)) {}
  void LoadChildren(QTreeWidgetItem* node) override { FLoader(node); }

 private:
  std::function<void(QTreeWidgetItem*)> FLoader;
};
