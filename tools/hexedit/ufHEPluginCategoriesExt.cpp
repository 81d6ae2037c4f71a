#include "tools/hexedit/ufHEPluginCategoriesExt.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ssAboutW.h"
#include "common/ssComExt.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "platform/com/Guid.h"
#include "platform/win32/CodePage.h"
#include "tools/hexedit/uHEPlugins.h"
#include "tools/hexedit/uHexEditorTexts.h"

namespace {

constexpr int kIconSize = 16;

// A page with the part of its lines a plug-in works on shaded.
QIcon PageIcon(int firstLine, int lines) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(0x40, 0x40, 0x40));
  painter.setBrush(Qt::white);
  painter.drawRect(2, 1, 11, 13);
  painter.fillRect(4, 3 + 2 * firstLine, 8, 2 * lines, QColor(0x20, 0x60, 0xC0));
  return QIcon(pixmap);
}

constexpr int kUnitRole = Qt::UserRole;
constexpr int kNodeRole = Qt::UserRole + 1;

}  // namespace

QIcon PluginIcon(std::int32_t options) {
  if (options < 0) return {};
  if (!(options & hpoFromSelection)) return PageIcon(0, 5);  // the whole data
  if (options & hpoSelectionOnly) return PageIcon(2, 2);     // the selection only
  return PageIcon(2, 3);                                     // from the selection on
}

QIcon PluginCategoryIcon() {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(0x80, 0x60, 0x00));
  painter.setBrush(QColor(0xF0, 0xC8, 0x50));
  painter.drawRect(1, 4, 13, 9);
  painter.drawRect(1, 2, 5, 2);
  return QIcon(pixmap);
}

TfrmHEPluginCategoriesExt::TfrmHEPluginCategoriesExt(THEPluginManager& manager)
    : TAncCommonWForm(MainForm()), FManager(manager) {
  setObjectName(QStringLiteral("frmHEPluginCategoriesExt"));
  setWindowTitle(Q(hetSelectPlugins()));
  auto* label = new QLabel(Q(hetSelectPluginsCategoriesToBeAvalabledFrom()), this);
  tvCategories = new QTreeWidget(this);
  tvCategories->setObjectName(QStringLiteral("tvCategories"));
  tvCategories->setHeaderHidden(true);
  lvPlugins = new QTreeWidget(this);
  lvPlugins->setObjectName(QStringLiteral("lvPlugins"));
  lvPlugins->setRootIsDecorated(false);
  lvPlugins->setHeaderLabels({Q(hetPluginName())});
  auto* about = new QPushButton(QStringLiteral("About"), this);
  about->setObjectName(QStringLiteral("btAbout"));
  auto* copy = new QPushButton(QStringLiteral("Copy Plugin CLASS ID"), this);
  copy->setObjectName(QStringLiteral("btCopyClassId"));
  cbMenuMode = new QComboBox(this);
  cbMenuMode->setObjectName(QStringLiteral("cbMenuMode"));
  cbMenuMode->addItems({Q(hetHierarchiMenu()), Q(hetTwoLevelMenu())});

  auto* lists = new QHBoxLayout;
  lists->addWidget(tvCategories, 1);
  lists->addWidget(lvPlugins, 1);
  auto* pluginButtons = new QHBoxLayout;
  pluginButtons->addStretch();
  pluginButtons->addWidget(about);
  pluginButtons->addWidget(copy);
  auto* mode = new QHBoxLayout;
  mode->addWidget(new QLabel(Q(hetMenuFormingMethod()), this));
  mode->addWidget(cbMenuMode);
  mode->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(lists, 1);
  layout->addLayout(pluginButtons);
  layout->addLayout(mode);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel())).Row);
  resize(560, 380);

  FillTree(tvCategories->invisibleRootItem(), manager.Root());
  tvCategories->expandAll();
  connect(tvCategories, &QTreeWidget::currentItemChanged, this, [this] { NodeSelected(); });
  connect(lvPlugins, &QTreeWidget::itemDoubleClicked, this, [this] { About(); });
  connect(about, &QPushButton::clicked, this, [this] { About(); });
  connect(copy, &QPushButton::clicked, this, [this] { CopyClassId(); });
}

void TfrmHEPluginCategoriesExt::FillTree(QTreeWidgetItem* parent, THEPluginNode& node) {
  for (const auto& child : node.Children()) {
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, QString::fromStdString(child->Name()));
    item->setIcon(0, PluginCategoryIcon());
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, child->Checked()      ? Qt::Checked
                           : child->HasChecked() ? Qt::PartiallyChecked
                                                 : Qt::Unchecked);
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(child.get())));
    FillTree(item, *child);
  }
}

void TfrmHEPluginCategoriesExt::NodeSelected() {
  lvPlugins->clear();
  const QTreeWidgetItem* item = tvCategories->currentItem();
  if (!item) return;
  auto* node = static_cast<THEPluginNode*>(item->data(0, kNodeRole).value<void*>());
  for (THEPluginUnit* unit : node->Plugins()) {
    auto* row = new QTreeWidgetItem(lvPlugins);
    row->setText(0, QString::fromStdU16String(unit->Caption));
    row->setIcon(0, PluginIcon(unit->Options));
    row->setData(0, kUnitRole, QVariant::fromValue(static_cast<void*>(unit)));
  }
}

THEPluginUnit* TfrmHEPluginCategoriesExt::SelectedPlugin() const {
  const QTreeWidgetItem* row = lvPlugins->currentItem();
  return row ? static_cast<THEPluginUnit*>(row->data(0, kUnitRole).value<void*>()) : nullptr;
}

void TfrmHEPluginCategoriesExt::About() {
  const THEPluginUnit* unit = SelectedPlugin();
  if (!unit) return;
  try {
    TAboutFormW::Execute(unit->Caption, GetComServerPath(unit->ClassId));
  } catch (const std::exception& failure) {
    MessageDlgW(Utf8ToWide(failure.what()), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

void TfrmHEPluginCategoriesExt::CopyClassId() {
  if (const THEPluginUnit* unit = SelectedPlugin())
    QApplication::clipboard()->setText(QString::fromStdString(GuidToString(unit->ClassId)));
}

void TfrmHEPluginCategoriesExt::ApplyChecks(QTreeWidgetItem* item) {
  // Parents before children: a checked parent checks its subtree, which the children's own
  // boxes then correct.
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* child = item->child(i);
    auto* node = static_cast<THEPluginNode*>(child->data(0, kNodeRole).value<void*>());
    node->SetChecked(child->checkState(0) == Qt::Checked);
    ApplyChecks(child);
  }
}

bool TfrmHEPluginCategoriesExt::Execute(THEPluginManager& manager, BYTE& mode) {
  TfrmHEPluginCategoriesExt form(manager);
  form.cbMenuMode->setCurrentIndex(mode == 1 ? 1 : 0);
  if (form.exec() != QDialog::Accepted) return false;
  mode = static_cast<BYTE>(form.cbMenuMode->currentIndex());
  form.ApplyChecks(form.tvCategories->invisibleRootItem());
  return true;
}
