/*
 * Builds the dialog that asks for a chart's visible width, with an editable list of preset widths,
 * a button that enters the given maximum, and OK and Cancel. Execute runs it modally. accept
 * closes the dialog only when Size can parse the text, and Execute then reads the width through
 * Size into the caller's variable.
 */
#include "tools/chart/ufPerformanceChartVisArea.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "tools/chart/uPerfChartModel.h"

namespace {

// These are offered in the list as text; the edit field still takes any other number.
constexpr const char* kSizes[] = {"250000",  "500000",   "1000000",  "2000000",  "3000000",
                                  "5000000", "10000000", "50000000", "100000000"};

QString Text(int id) { return QString::fromStdU16String(LoadChartStringW(id)); }

}  // namespace

TfrmPerformanceChartVisArea::TfrmPerformanceChartVisArea(const std::u16string& caption,
                                                         std::int64_t size, std::int64_t maxSize,
                                                         QWidget* owner)
    : TAncCommonWForm(owner) {
  setObjectName("frmPerformanceChartVisArea");
  setWindowTitle(QString::fromStdU16String(caption));
  auto* label = new QLabel(Text(kTextVisibleAreaSize), this);
  label->setObjectName("lbSize");
  edSize = new QComboBox(this);
  edSize->setObjectName("edSize");
  edSize->setEditable(true);
  edSize->setMinimumContentsLength(14);
  for (const char* entry : kSizes) edSize->addItem(entry);
  // The current width becomes the edit text without being added to the list, so a width such as
  // 750000 shows even though it is no preset.
  edSize->setEditText(QString::number(size));
  auto* maxButton = new QToolButton(this);
  maxButton->setObjectName("MaxLBAButton");
  maxButton->setText("Max");
  maxButton->setToolTip(Text(kTextMaxLBAOfTheHDD));
  connect(maxButton, &QToolButton::clicked, this,
          [this, maxSize] { edSize->setEditText(QString::number(maxSize)); });

  QHBoxLayout* buttons = AddOkCancel(*this, Text(kTextCancel), "Ok").Row;

  auto* row = new QHBoxLayout;
  row->addWidget(edSize, 1);
  row->addWidget(maxButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(row);
  layout->addLayout(buttons);
}

void TfrmPerformanceChartVisArea::accept() {
  std::int64_t value = 0;
  // The parsed value is thrown away here; a rejected entry just leaves the dialog open, with no
  // message.
  if (Size(value)) TAncCommonWForm::accept();
}

bool TfrmPerformanceChartVisArea::Size(std::int64_t& size) const {
  bool ok = false;
  // Surrounding spaces are dropped, so " 500000 " gives 500000, while "1e6" or "500 000" fail to
  // parse.
  const qlonglong value = edSize->currentText().trimmed().toLongLong(&ok);
  // A window of no width shows nothing and a negative one cannot be drawn.
  if (!ok || value <= 0) return false;
  size = value;
  return true;
}

bool TfrmPerformanceChartVisArea::Execute(const std::u16string& caption, std::int64_t& size,
                                          std::int64_t maxSize, QWidget* owner) {
  TfrmPerformanceChartVisArea form(caption, size, maxSize, owner);
  if (form.exec() != QDialog::Accepted) return false;
  // This parses the text again after accept; since accept only closes on a valid width, this
  // writes size, while Cancel leaves size unchanged.
  return form.Size(size);
}
