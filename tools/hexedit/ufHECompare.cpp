#include "tools/hexedit/ufHECompare.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "tools/hexedit/uHexEditorTexts.h"

TfrmHECompare::TfrmHECompare() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmHECompare"));
  setWindowTitle(Q(hetComparisonParameters()));
  auto* units = new QGroupBox(Q(hetToCompareBy()), this);
  units->setObjectName(QStringLiteral("rgUnit"));
  auto* unitLayout = new QVBoxLayout(units);
  static const char* const kUnits[] = {"BYTE", "WORD", "DWORD"};
  for (int i = 0; i < 3; ++i) {
    rbUnits[i] = new QRadioButton(QString::fromLatin1(kUnits[i]), units);
    rbUnits[i]->setObjectName(QStringLiteral("rbUnit") + QString::fromLatin1(kUnits[i]));
    unitLayout->addWidget(rbUnits[i]);
  }
  auto* highlights = new QGroupBox(Q(hetHighlightByColor()), this);
  highlights->setObjectName(QStringLiteral("rgHighlight"));
  auto* highlightLayout = new QVBoxLayout(highlights);
  rbHighlights[0] = new QRadioButton(Q(hetDifference()), highlights);
  rbHighlights[0]->setObjectName(QStringLiteral("rbDifference"));
  rbHighlights[1] = new QRadioButton(Q(hetEquation()), highlights);
  rbHighlights[1]->setObjectName(QStringLiteral("rbEquation"));
  highlightLayout->addWidget(rbHighlights[0]);
  highlightLayout->addWidget(rbHighlights[1]);
  highlightLayout->addStretch();

  auto* groups = new QHBoxLayout;
  groups->addWidget(units);
  groups->addWidget(highlights);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel())).Row);
}

bool TfrmHECompare::Execute(THECompareData& compare) {
  TfrmHECompare form;
  form.rbUnits[std::min<int>(compare.Unit, 2)]->setChecked(true);
  form.rbHighlights[std::min<int>(compare.Highlight, 1)]->setChecked(true);
  if (form.exec() != QDialog::Accepted) return false;
  for (BYTE i = 0; i < 3; ++i)
    if (form.rbUnits[i]->isChecked()) compare.Unit = i;
  compare.Highlight = form.rbHighlights[1]->isChecked() ? 1 : 0;
  return true;
}
