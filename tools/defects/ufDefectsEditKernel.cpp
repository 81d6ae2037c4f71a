/*
 * Extends the base record dialog with a two-column list of the defect's attributes. LoadData
 * copies each item value into FValues and shows one line per attribute: the name from the list's
 * definition at the same index, and the value text. EditAttr edits a copy through
 * TfrmDefectsAttrEdit and stores the result only in FValues. SaveData writes every entry of
 * FValues to the item after the base fields. When the item has no attributes, the attribute tab is
 * removed and the tab bar hidden.
 */
#include "tools/defects/ufDefectsEditKernel.h"

#include <QAction>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssComExt.h"
#include "common/ssDlgExtW.h"
#include "common/ssStrProcs.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/defects/ufDefectsAttrEdit.h"

namespace {

// The item's attribute values and the list's attribute definitions share the same index.
ComPtr<IDefectListAttr> AttrAt(IKsDefectList* list, int index) {
  ComPtr<IDefectListAttr> attr;
  OleCheck(list->get_Attribs(index, &attr));
  return attr;
}

QString AttrName(IDefectListAttr* attr) {
  BStr name;
  OleCheck(attr->get_Name(&name));
  return QString::fromStdU16String(name.Wide());
}

LONG AttrOptions(IDefectListAttr* attr) {
  LONG options = 0;
  OleCheck(attr->get_Options(&options));
  return options;
}

}  // namespace

TfrmDefectsEditKernel::TfrmDefectsEditKernel(const QString& caption, IKsDefectList* list,
                                             bool showTrack, IDefectListItem* item)
    : TfrmDefectsEditBase(caption, list, showTrack, item) {
  setObjectName(QStringLiteral("frmDefectsEditKernel"));
  FlvAttribs = new QTreeWidget(FtsAttribs);
  FlvAttribs->setObjectName(QStringLiteral("lvAttribs"));
  FlvAttribs->setRootIsDecorated(false);
  FlvAttribs->setColumnCount(2);
  FlvAttribs->setHeaderHidden(true);
  (new QVBoxLayout(FtsAttribs))->addWidget(FlvAttribs);
  FactEdit = new QAction(QStringLiteral("Править"), this);
  FactEdit->setObjectName(QStringLiteral("actEdit"));
  // With ActionsContextMenu, a right click offers FactEdit.
  FlvAttribs->setContextMenuPolicy(Qt::ActionsContextMenu);
  FlvAttribs->addAction(FactEdit);
  connect(FactEdit, &QAction::triggered, this, &TfrmDefectsEditKernel::EditAttr);
  connect(FlvAttribs, &QTreeWidget::itemDoubleClicked, this, &TfrmDefectsEditKernel::EditAttr);
  // A change of the current line re-evaluates whether FactEdit is enabled.
  connect(FlvAttribs, &QTreeWidget::currentItemChanged, this, [this] { UpdateEnabled(); });
}

void TfrmDefectsEditKernel::LoadData() {
  TfrmDefectsEditBase::LoadData();
  LONG count = 0;
  OleCheck(FItem->get_AttrCount(&count));
  // Cleared first so that loading again does not duplicate values or lines.
  FValues.clear();
  FlvAttribs->clear();
  for (LONG i = 0; i < count; ++i) {
    OleVariant value;
    OleCheck(FItem->get_Attribs(i, value.Out()));
    FValues.push_back(std::move(value));
    const ComPtr<IDefectListAttr> attr = AttrAt(FList.Get(), i);
    auto* line = new QTreeWidgetItem(FlvAttribs);
    line->setText(0, AttrName(attr.Get()));
    // Called after both the line and the value exist, since ShowValue indexes both.
    ShowValue(i);
  }
  // With no attributes only the main tab remains, and its tab bar is hidden.
  if (count == 0) {
    FpcForm->removeTab(FpcForm->indexOf(FtsAttribs));
    FtsAttribs->hide();
    FpcForm->tabBar()->hide();
  }
}

void TfrmDefectsEditKernel::ShowValue(int index) {
  const OleVariant& value = FValues[static_cast<std::size_t>(index)];
  // The options are read from the list again on every call.
  const LONG options = AttrOptions(AttrAt(FList.Get(), index).Get());
  // The list shows 64-bit values with grouped digits, while the edit dialog shows them as plain
  // numbers.
  const QString text = (options & doArrayAsInt64) != 0
                           ? QString::fromStdString(IntToGroupedStr(AttrInt64(value)))
                           : QString::fromStdU16String(VarToDisplayW(value));
  FlvAttribs->topLevelItem(index)->setText(1, text);
}

void TfrmDefectsEditKernel::SaveData() {
  TfrmDefectsEditBase::SaveData();
  // Every value is written back, changed or not.
  for (std::size_t i = 0; i < FValues.size(); ++i)
    OleCheck(FItem->put_Attribs(static_cast<LONG>(i), FValues[i]));
}

void TfrmDefectsEditKernel::UpdateEnabled() {
  TfrmDefectsEditBase::UpdateEnabled();
  FactEdit->setEnabled(FlvAttribs->currentItem() != nullptr);
}

void TfrmDefectsEditKernel::EditAttr() {
  QTreeWidgetItem* line = FlvAttribs->currentItem();
  if (!line) return;
  // A line's index equals its value index, since lines are added in order and none are removed.
  const int index = FlvAttribs->indexOfTopLevelItem(line);
  try {
    const ComPtr<IDefectListAttr> attr = AttrAt(FList.Get(), index);
    // A copy is edited, so Cancel leaves FValues unchanged.
    OleVariant value = FValues[static_cast<std::size_t>(index)];
    if (!TfrmDefectsAttrEdit::Execute(line->text(0), attr.Get(), value)) return;
    FValues[static_cast<std::size_t>(index)] = std::move(value);
    ShowValue(index);
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), 0);
  }
}
