#include "common/ufLogSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"

TfrmLogSearch::TfrmLogSearch(const QString& caption, const std::vector<std::string>& history,
                             const std::string& text, bool caseSensitive, QWidget* owner)
    : TAncCommonWForm(owner) {
  setObjectName("frmLogSearch");
  setWindowTitle(caption);
  auto* label = new QLabel("Text to search", this);
  label->setObjectName("lbText");
  FText = new QComboBox(this);
  FText->setObjectName("cbText");
  FText->setEditable(true);
  FText->setInsertPolicy(QComboBox::NoInsert);
  FText->setMinimumWidth(260);
  for (const std::string& entry : history) FText->addItem(QString::fromStdString(entry));
  FText->setEditText(QString::fromStdString(text));
  label->setBuddy(FText);
  FCaseSensitive = new QCheckBox("Case sensetive", this);
  FCaseSensitive->setObjectName("cbCaseSensitive");
  FCaseSensitive->setChecked(caseSensitive);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(FText);
  layout->addWidget(FCaseSensitive);
  layout->addLayout(AddOkCancel(*this, "Cancel").Row);
  FText->setFocus();
  FText->lineEdit()->selectAll();
}

std::string TfrmLogSearch::Text() const { return FText->currentText().toStdString(); }

bool TfrmLogSearch::CaseSensitive() const { return FCaseSensitive->isChecked(); }

bool TfrmLogSearch::Execute(const QString& caption, const std::vector<std::string>& history,
                            std::string& text, bool& caseSensitive) {
  TfrmLogSearch dialog(caption, history, text, caseSensitive, MainForm());
  if (dialog.exec() != QDialog::Accepted) return false;
  text = dialog.Text();
  caseSensitive = dialog.CaseSensitive();
  return true;
}
