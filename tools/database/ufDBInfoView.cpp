/*
 * Builds the package information view. The info variant is loaded into a new tree-store document,
 * and when it has a "Folders" node its children are copied recursively under a root item captioned
 * with the file. Each item stores the folder's id and an image index, which SetImage also turns
 * into an icon.
 */
#include "tools/database/ufDBInfoView.h"

#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/com/Bstr.h"
#include "tools/database/uDBWizardTypes.h"
#include "typelibs/ArborLib.h"

namespace {

OleVariant NodeValue(IStorageNode& node, const char16_t* name) {
  OleVariant value;
  // A missing value reads as 0, so a node without "Tp" falls back to its depth in ImageOf.
  OleCheck(node.GetValueDef(BStr(name).Get(), OleVariant(0), value.Out()));
  return value;
}

// The image of a folder node: by its kind ("Tp"), else by its depth.
int ImageOf(int kind, int depth) {
  // Kind 3 gives image 4. Kind 0 at depth 2 gives kByDepth[2] = 3, and depth 5 gives 1. Top-level
  // folders arrive at depth 1, so without a kind they get image 2.
  if (kind >= 1 && kind <= 4) return kind + 1;
  static constexpr int kByDepth[] = {0, 2, 3, 4};
  return depth >= 0 && depth < 4 ? kByDepth[depth] : 1;
}

// Image 0 is the package, 1 a plain folder, 2 to 5 the folders of kinds 1 to 4, drawn as the
// database window draws them.
void SetImage(QTreeWidgetItem& item, int image) {
  item.setData(0, TfrmDBInfoView::kImageRole, image);
  // Image 1 maps to WizardFolderImage(0), and image 5 to WizardFolderImage(4).
  item.setIcon(0, WizardImage(image == 0 ? imgDatabase : WizardFolderImage(image - 1)));
}

// The recursion follows the document's nesting, and each level passes depth + 1 to its children.
void AddChildren(IStorageNode& node, QTreeWidgetItem& item, int depth) {
  LONG count = 0;
  OleCheck(node.get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IStorageNode> child;
    OleCheck(node.get_ChildNodes(i, &child));
    BStr name;
    OleCheck(child->get_NodeName(&name));
    auto* childItem =
        new QTreeWidgetItem(&item, {QString::fromStdU16String(std::u16string(name.View()))});
    childItem->setData(0, Qt::UserRole, NodeValue(*child, u"Id").ToInt());
    SetImage(*childItem, ImageOf(NodeValue(*child, u"Tp").ToInt(), depth + 1));
    AddChildren(*child, *childItem, depth + 1);
  }
}

}  // namespace

TfrmDBInfoView::TfrmDBInfoView(const std::u16string& file, const OleVariant& info)
    : TAncCommonWForm(nullptr) {
  setObjectName(QStringLiteral("frmDBInfoView"));
  setWindowFlag(Qt::FramelessWindowHint);
  tvInfo = new QTreeWidget(this);
  tvInfo->setObjectName(QStringLiteral("tvInfo"));
  tvInfo->setHeaderHidden(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tvInfo);

  const ComPtr<IArborData> document = CoArborData::Create();
  OleCheck(document->LoadFromVariant(info));
  auto* root = new QTreeWidgetItem(tvInfo, {QString::fromStdU16String(file)});
  // The root stands for the package and carries id 0 and image 0.
  root->setData(0, Qt::UserRole, 0);
  SetImage(*root, 0);
  VARIANT_BOOL exists = VARIANT_FALSE;
  // Without a "Folders" node, the tree shows the root alone.
  OleCheck(document->ExistsNode(BStr(u"Folders").Get(), &exists));
  if (exists != VARIANT_FALSE) {
    ComPtr<IStorageNode> folders;
    OleCheck(document->NodeBy(BStr(u"Folders").Get(), &folders));
    AddChildren(*folders, *root, 0);
  }
  root->setExpanded(true);
}
