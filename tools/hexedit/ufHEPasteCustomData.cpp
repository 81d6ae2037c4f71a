#include "tools/hexedit/ufHEPasteCustomData.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "tools/hexedit/uHexEditorTexts.h"

TfrmHEPasteCustomData::TfrmHEPasteCustomData() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmHEPasteCustomData"));
  setWindowTitle(Q(hetPasteCustomData45158()));
  auto* label = new QLabel(Q(hetAvalableFormats()), this);
  lvFormats = new QTreeWidget(this);
  lvFormats->setObjectName(QStringLiteral("lvFormats"));
  lvFormats->setRootIsDecorated(false);
  lvFormats->setHeaderLabels({Q(hetFormat()), Q(hetSizeBytes())});
  lvFormats->header()->setStretchLastSection(false);
  lvFormats->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvFormats->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  label->setBuddy(lvFormats);
  const TDialogButtons buttons = AddOkCancel(*this, Q(hetCancel()));
  FOk = buttons.Ok;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(lvFormats, 1);
  layout->addLayout(buttons.Row);
  connect(lvFormats, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { FOk->setEnabled(item != nullptr); });
  connect(lvFormats, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

  // The formats in the clipboard's order, with the size of each one's data.
  if (const QMimeData* data = QApplication::clipboard()->mimeData()) {
    for (const QString& format : data->formats()) {
      auto* item = new QTreeWidgetItem(lvFormats);
      item->setText(0, format);
      item->setText(1, QString::fromStdString(IntToGroupedStr(data->data(format).size())));
      item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  FOk->setEnabled(false);
  resize(420, 300);
}

bool TfrmHEPasteCustomData::Execute(QString& format) {
  TfrmHEPasteCustomData form;
  if (form.exec() != QDialog::Accepted || !form.lvFormats->currentItem()) return false;
  format = form.lvFormats->currentItem()->text(0);
  return true;
}
