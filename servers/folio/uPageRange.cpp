#include "servers/folio/uPageRange.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include "servers/folio/uFolioTexts.h"

TPageRangeBox::TPageRangeBox(QWidget* parent, int titleId, int firstItemId)
    : QGroupBox(FolioText(titleId), parent) {
  setObjectName(QStringLiteral("rgRange"));
  auto* layout = new QGridLayout(this);
  FAll = new QRadioButton(FolioText(firstItemId), this);
  FAll->setObjectName(QStringLiteral("rbAll"));
  FCurrent = new QRadioButton(FolioText(firstItemId + 1), this);
  FCurrent->setObjectName(QStringLiteral("rbCurrent"));
  FRange = new QRadioButton(FolioText(firstItemId + 2), this);
  FRange->setObjectName(QStringLiteral("rbRange"));
  FFromLabel = new QLabel(FolioText(firstItemId + 3), this);
  FFromLabel->setObjectName(QStringLiteral("lbFrom"));
  FToLabel = new QLabel(FolioText(firstItemId + 4), this);
  FToLabel->setObjectName(QStringLiteral("lbTo"));
  FFrom = new QSpinBox(this);
  FFrom->setObjectName(QStringLiteral("seFrom"));
  FTo = new QSpinBox(this);
  FTo->setObjectName(QStringLiteral("seTo"));
  layout->addWidget(FAll, 0, 0);
  layout->addWidget(FCurrent, 1, 0);
  layout->addWidget(FRange, 2, 0);
  layout->addWidget(FFromLabel, 2, 1);
  layout->addWidget(FFrom, 2, 2);
  layout->addWidget(FToLabel, 2, 3);
  layout->addWidget(FTo, 2, 4);
  layout->setColumnStretch(5, 1);
  FAll->setChecked(true);
  for (QRadioButton* button : {FAll, FCurrent, FRange})
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ApplyRule();
    });
}

void TPageRangeBox::SetPages(int pageCount, int currentPage) {
  FPageCount = pageCount;
  FCurrentPage = currentPage;
  for (QSpinBox* page : {FFrom, FTo}) page->setRange(1, std::max(pageCount, 1));
  ApplyRule();
}

int TPageRangeBox::Kind() const { return FAll->isChecked() ? 0 : FCurrent->isChecked() ? 1 : 2; }

int TPageRangeBox::FirstPage() const { return FFrom->value() - 1; }

int TPageRangeBox::LastPage() const { return FTo->value() - 1; }

void TPageRangeBox::ApplyRule() {
  const bool range = FRange->isChecked();
  for (QWidget* field : std::initializer_list<QWidget*>{FFrom, FTo, FFromLabel, FToLabel})
    field->setEnabled(range);
  if (FAll->isChecked()) {
    FFrom->setValue(1);
    FTo->setValue(FPageCount);
  } else if (FCurrent->isChecked()) {
    FFrom->setValue(FCurrentPage + 1);
    FTo->setValue(FCurrentPage + 1);
  }
}
