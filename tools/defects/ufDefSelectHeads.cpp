/*
 * Shows a checklist of the heads found among a defect list's items. The constructor walks every
 * item through the list's COM interface and adds one unchecked, checkable line per head, storing
 * the head number in the line's user data. Execute runs the dialog modally and, on OK, collects
 * the ticked heads from that stored data.
 */
#include "tools/defects/ufDefSelectHeads.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"

TfrmDefSelectHeads::TfrmDefSelectHeads(IKsDefectList* list) : TAncCommonForm(MainForm()) {
  setObjectName(QStringLiteral("frmDefSelectHeads"));
  setWindowTitle(QString::fromStdU16String(lngSelectSpecifiedHeads()));
  FlvHeads = new QListWidget(this);
  FlvHeads->setObjectName(QStringLiteral("lvHeads"));

  LONG count = 0;
  OleCheck(list->get_Count(&count));
  std::vector<LONG> heads;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IDefectListItem> item;
    OleCheck(list->get_Defects(i, &item));
    LONG head = 0;
    OleCheck(item->get_Head(&head));
    if (std::find(heads.begin(), heads.end(), head) != heads.end()) continue;
    heads.push_back(head);
    auto* line = new QListWidgetItem(QString::number(head), FlvHeads);
    line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
    line->setCheckState(Qt::Unchecked);
    // The number is kept as item data, so TickedHeads reads it back without parsing the line text.
    line->setData(Qt::UserRole, static_cast<int>(head));
  }

  const TDialogButtons dialogButtons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  auto* buttons = dialogButtons.Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FlvHeads);
  layout->addLayout(buttons);
}

bool TfrmDefSelectHeads::Execute(IKsDefectList* list, TIntegerList& heads) {
  TfrmDefSelectHeads form(list);
  if (form.exec() != QDialog::Accepted) return false;
  form.TickedHeads(heads);
  return true;
}

void TfrmDefSelectHeads::TickedHeads(TIntegerList& heads) const {
  // The list is emptied even when nothing is ticked, so OK with no ticks gives an empty list and
  // true.
  heads.Clear();
  for (int i = 0; i < FlvHeads->count(); ++i)
    if (FlvHeads->item(i)->checkState() == Qt::Checked)
      heads.Add(FlvHeads->item(i)->data(Qt::UserRole).toInt());
}
