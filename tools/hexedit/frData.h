// TframeData: the structure viewer. It shows a block of bytes decoded by one structure template
// as a tree of fields (name, type, offset, size, value), a list of the children of one node, and
// copies a value to the clipboard; choosing a field selects its bytes in the linked hex grid.
// The tree is shown through a model over the data access tree, so large trees cost nothing
// until they are opened.
#pragma once

#include <QAbstractItemModel>
#include <QFrame>
#include <functional>
#include <memory>

#include "tools/hexedit/uDataAccTree.h"

class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QAction;
class TCustomMemory;
class THexEditor;

// The columns of the tree view over a data access tree.
class TDataTreeModel : public QAbstractItemModel {
 public:
  enum TColumn { colName, colType, colOffset, colSize, colValue, colCount };

  explicit TDataTreeModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}
  // The model shows the tree's nodes from its top node on; nullptr empties it.
  void SetTree(const TDataAccTree* tree);
  const TDataAccNode* NodeOf(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const TDataAccTree* FTree = nullptr;
};

class TframeData : public QFrame {
 public:
  explicit TframeData(QWidget* parent = nullptr);
  ~TframeData() override;

  // Shows the block decoded by the type (none: an empty tree). A decode error is raised to the
  // caller after the view was emptied.
  void ShowData(TCustomMemory* data, TTypeDef* type);
  // The grid in which choosing a node selects bytes, or nullptr.
  THexEditor* HexEditor = nullptr;
  // After the user resized tree columns (once for a burst of resizes).
  std::function<void()> OnColumnsResized;

  QTreeView* Tree() const noexcept { return vtvForm; }
  const TDataAccTree* DataTree() const noexcept { return FTree.get(); }
  const TDataAccNode* CurrentNode() const;
  // "View as List" on the chosen node; raises "No sub nodes avalabled" for a node without
  // children.
  void ViewAsList();
  void CopyValue();

  // The icon of a node: its kind, marked when its field has expressions; the terminator's.
  static QIcon NodeIcon(const TDataAccNode& node);
  // What the value column shows; a failing evaluation shows its message.
  static QString ValueText(const TDataAccNode& node);

 private:
  void vtvFormChange(const QModelIndex& current);
  void lvListChange();
  void SelectInGrid(const TDataAccNode* node);
  void ColumnResized();

  TDataTreeModel* FModel;
  std::unique_ptr<TDataAccTree> FTree;
  std::vector<const TDataAccNode*> FListNodes;  // the rows of the list view
  bool FFilling = false;

  QSplitter* spHor;
  QTreeView* vtvForm;
  QWidget* pnList;
  QLabel* lbName;
  QToolButton* sbCloseList;
  QTreeWidget* lvList;
  QMenu* pmForm;
  QAction* miList;
  QAction* miCopyValue;
  QTimer* tmOnResize;
};
