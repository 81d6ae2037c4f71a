/*
 * Builds a modal tree of database folders under a given root, loading one level at a time as nodes
 * open, with commands to create and rename folders. Run builds the root, moves to the requested
 * folder, runs the dialog and returns the chosen id. Tree changes go through Fill, which sets
 * FFilling so the expand and current-item handlers stay idle meanwhile. Commands run through
 * Guarded, which shows any failure as a database message and then refreshes which of OK and the
 * commands are enabled.
 */
#include "tools/database/uDBFolderPicker.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ssActions.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/win32/Exceptions.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uTreeDataRoot.h"
#include "tools/database/ufDBDirEdit.h"

namespace {

QTreeWidgetItem* NewNode(QTreeWidgetItem* parent, const std::u16string& text, qint32 data,
                         int image) {
  auto* node = new QTreeWidgetItem(parent);
  TfrmDBFolderPicker::SetNode(*node, text, data, image);
  // Children come from the database when the node opens.
  node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return node;
}

}  // namespace

QIcon FolderImage(int index) {
  static const QStyle::StandardPixmap kImages[] = {
      QStyle::SP_DriveNetIcon, QStyle::SP_DirIcon,     QStyle::SP_ComputerIcon,
      QStyle::SP_DirLinkIcon,  QStyle::SP_DriveHDIcon, QStyle::SP_FileDialogDetailedView};
  // Indexes outside the table fall back to the fiFolder image, so an unknown kind never reads past
  // the array.
  const bool known = index >= 0 && index < static_cast<int>(std::size(kImages));
  return QApplication::style()->standardIcon(kImages[known ? index : fiFolder]);
}

void TfrmDBFolderPicker::SetNode(QTreeWidgetItem& node, const std::u16string& text, qint32 data,
                                 int image) {
  node.setText(0, Q(text));
  // A zero id stores no user-role data on the node.
  if (data) node.setData(0, Qt::UserRole, data);
  node.setIcon(0, FolderImage(image));
}

// Kinds 1 to 4 map to images 2 to 5, so kind 3 gets image 4; every other kind gets fiFolder.
int FolderKindImage(int kind) { return kind >= 1 && kind <= 4 ? kind + 1 : fiFolder; }

TfrmDBFolderPicker::TfrmDBFolderPicker(qint32 rootId)
    : TAncCommonWForm(MainForm()), FRootId(rootId) {
  setObjectName(QStringLiteral("frmDBFolderMenu"));
  lbPrompt = new QLabel(Q(lngFolders()), this);
  lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
  tvFolders = new QTreeWidget(this);
  tvFolders->setObjectName(QStringLiteral("tvFolders"));
  tvFolders->setHeaderHidden(true);
  tvFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvFolders->setContextMenuPolicy(Qt::ActionsContextMenu);
  lbPrompt->setBuddy(tvFolders);

  // The actions have to exist before the loop below, which reads actCreateFolder and
  // actRenameFolder through the pointers that AddActions fills.
  AddActions(*this,
             {.AddTo = {this, tvFolders},
              .Context = Qt::WidgetWithChildrenShortcut,
              .Tips = TActionTips::Tool,
              .Runner = [this](const std::function<void()>& run) { Guarded(run); }},
             {
                 {"actCreateFolder", Q(lngCreateFolder()), QKeySequence(Qt::CTRL | Qt::Key_N),
                  kNoActionIcon, [this] { CreateFolder(); }, &actCreateFolder},
                 {"actRenameFolder", Q(lngRenameFolder()), QKeySequence(Qt::Key_F2), kNoActionIcon,
                  [this] { RenameFolder(); }, &actRenameFolder},
             });
  auto* btCreate = new QPushButton(this);
  auto* btRename = new QPushButton(this);
  // Each button mirrors its action: its name swaps the "act" prefix for "bt" (actCreateFolder
  // becomes btCreateFolder), a click triggers the action, and the button follows the action's
  // enabled state.
  for (auto [button, command] :
       {std::pair{btCreate, actCreateFolder}, std::pair{btRename, actRenameFolder}}) {
    button->setObjectName(QStringLiteral("bt") + command->objectName().mid(3));
    button->setText(command->text());
    button->setToolTip(command->toolTip());
    connect(button, &QPushButton::clicked, command, &QAction::trigger);
    connect(command, &QAction::changed, button,
            [button = button, command = command] { button->setEnabled(command->isEnabled()); });
  }

  // Opening a node reloads its children from the database every time, but not while Fill is
  // building the tree.
  connect(tvFolders, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
    if (!FFilling) Guarded([this, node] { LoadChildren(node); });
  });
  connect(tvFolders, &QTreeWidget::currentItemChanged, this, [this] {
    if (!FFilling) UpdateActions();
  });

  const TDialogButtons buttons = AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  FButtonRow = buttons.Row;
  auto* commands = new QHBoxLayout;
  commands->addWidget(btCreate);
  commands->addWidget(btRename);
  commands->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbPrompt);
  layout->addWidget(tvFolders, 1);
  layout->addLayout(commands);
  layout->addLayout(FButtonRow);
  resize(380, 440);
}

TfrmDBFolderPicker::~TfrmDBFolderPicker() = default;

template <class F>
void TfrmDBFolderPicker::Fill(F&& change) {
  // The previous flag is restored on success and on exception alike, so nested calls (LoadChildren
  // inside Run's Fill) keep it set until the outermost Fill ends.
  const bool was = FFilling;
  FFilling = true;
  try {
    change();
  } catch (...) {
    FFilling = was;
    throw;
  }
  FFilling = was;
}

// A failed command leaves the dialog open with an error message; the actions are updated after
// success and failure alike.
void TfrmDBFolderPicker::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& failure) {
    ShowDBFailure(failure);
  }
  UpdateActions();
}

void TfrmDBFolderPicker::LoadChildren(QTreeWidgetItem* node) {
  const std::vector<TChild> children = ChildFolders(TreeNodeData(node));
  Fill([&] {
    // Existing children are deleted first, so reopening a node replaces its list instead of adding
    // a second copy.
    qDeleteAll(node->takeChildren());
    for (const TChild& child : children) NewNode(node, child.Name, child.Id, child.Image);
  });
}

std::optional<qint32> TfrmDBFolderPicker::SelectedFolder() const {
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node) return std::nullopt;
  return TreeNodeData(node);
}

void TfrmDBFolderPicker::GoToFolder(qint32 folderId) {
  QTreeWidgetItem* root = tvFolders->topLevelItem(0);
  if (!root) return;
  // The root node stands for FRootId itself, so that id needs no chain lookup.
  if (folderId == FRootId) {
    tvFolders->setCurrentItem(root);
    return;
  }
  std::optional<std::vector<qint32>> chain;
  try {
    chain = FolderChain(folderId);
  } catch (const std::exception&) {
    chain.reset();  // a folder the database does not know opens nothing
  }
  if (!chain || chain->empty()) return;
  // The part of the chain below the tree's root; all of it when the root is the database's.
  auto below = chain->begin();
  // Searches from the end for the root's id. For example, chain {1, 7, 9, 12} with FRootId 7
  // leaves below at 9, giving the path {9, 12}.
  for (auto at = chain->end() - 1; at != chain->begin(); --at)
    if (*(at - 1) == FRootId) {
      below = at;
      break;
    }
  // Each level along the path is loaded through LoadChildren, the same way as a node the user
  // opens.
  TDataRoot path([this](QTreeWidgetItem* node) { LoadChildren(node); });
  path.SaveState(tvFolders);
  try {
    Fill([&] { path.SelectPath(std::vector<qint32>(below, chain->end())); });
  } catch (const Exception&) {
    // Not under this tree: what was selected stays.
  }
}

void TfrmDBFolderPicker::CreateFolder() {
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node) return;
  const qint32 parentId = TreeNodeData(node);
  const TInfo parent = FolderInfo(parentId);
  std::u16string name;
  qint32 id = 0;
  // The folder is created inside the dialog's callback, which records the new id; when Execute
  // returns false the tree is left unchanged.
  if (!TfrmDBDirEdit::Execute(
          lngChildFolderCreation_10213(), parent.Key, name, parent.LastModified,
          [&](const std::u16string& chosen) { id = NewChildFolder(parentId, chosen); }))
    return;
  // Expanding inside Fill does not reload the parent, so the new node is added by hand and made
  // current.
  Fill([&] {
    QTreeWidgetItem* child = NewNode(node, name, id, fiFolder);
    node->setExpanded(true);
    tvFolders->setCurrentItem(child);
  });
}

void TfrmDBFolderPicker::RenameFolder() {
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node) return;
  const qint32 id = TreeNodeData(node);
  TInfo folder = FolderInfo(id);
  if (!TfrmDBDirEdit::Execute(lngFolderRenaming(), folder.Key, folder.Name, folder.LastModified,
                              [&](const std::u16string& chosen) { SetFolderName(id, chosen); }))
    return;
  // Execute leaves the chosen name in folder.Name, which the node now shows; the node's id stays
  // the same.
  node->setText(0, Q(folder.Name));
}

void TfrmDBFolderPicker::UpdateActions() {
  const bool selected = tvFolders->currentItem() != nullptr;
  btOk->setEnabled(selected);
  actCreateFolder->setEnabled(selected);
  actRenameFolder->setEnabled(selected);
}

bool TfrmDBFolderPicker::Run(qint32& folderId, const std::u16string& prompt,
                             const std::u16string& caption) {
  setWindowTitle(Q(caption));
  if (!prompt.empty()) lbPrompt->setText(Q(prompt));
  // The root and its first level are built inside Fill, so expanding the root does not load its
  // children a second time.
  Fill([&] {
    auto* root = new QTreeWidgetItem(tvFolders);
    FillRoot(*root);
    LoadChildren(root);
    root->setExpanded(true);
  });
  // A folder that is unknown, or that lies outside this root, selects nothing here.
  GoToFolder(folderId);
  UpdateActions();
  // A tree view that takes the focus without a current node makes its first one current.
  if (tvFolders->currentItem())
    tvFolders->setFocus();
  else
    btCancel->setFocus();
  if (exec() != QDialog::Accepted) return false;
  const std::optional<qint32> chosen = SelectedFolder();
  // An accept with no current node gives false, although OK is disabled whenever no node is
  // current.
  if (!chosen) return false;
  folderId = *chosen;
  return true;
}
