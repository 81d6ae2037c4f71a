/*
 * A modal search dialog that holds a text of at most 255 characters and a case switch. FindText
 * looks for a text in a string either byte for byte or after upper-casing both sides. Execute
 * copies the dialog's values back only on OK, so a caller can keep them between searches.
 */
#include "tools/script/ScriptSearch.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"

TScriptSearchForm::TScriptSearchForm(const std::string& caption, const std::string& text,
                                     bool caseSensitive, QWidget* owner)
    : TAncCommonForm(owner) {
  setWindowTitle(QString::fromStdString(caption));
  auto* what = new QGroupBox(QStringLiteral("To search"), this);
  auto* form = new QFormLayout(what);
  edText = new QLineEdit(QString::fromStdString(text), what);
  edText->setObjectName(QStringLiteral("edText"));
  edText->setMaxLength(255);
  edText->setMinimumWidth(260);
  form->addRow(QStringLiteral("Text"), edText);
  auto* settings = new QGroupBox(QStringLiteral("Search settings"), this);
  auto* column = new QVBoxLayout(settings);
  cbCase = new QCheckBox(QStringLiteral("Case sensetive"), settings);
  cbCase->setObjectName(QStringLiteral("cbCase"));
  cbCase->setChecked(caseSensitive);
  column->addWidget(cbCase);
  QHBoxLayout* buttons = AddOkCancel(*this, QStringLiteral("Cancel"), QStringLiteral("Ok")).Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(what);
  layout->addWidget(settings);
  layout->addLayout(buttons);
}

bool TScriptSearchForm::Execute(const std::string& caption, std::string& text,
                                bool& caseSensitive) {
  TScriptSearchForm form(caption, text, caseSensitive, MainForm());
  if (form.exec() != QDialog::Accepted) return false;
  text = form.edText->text().toStdString();
  caseSensitive = form.cbCase->isChecked();
  return true;
}

std::size_t FindText(const std::string& text, const std::string& what, std::size_t from,
                     bool caseSensitive) {
  // An empty search text finds nothing, and so does a start past the end. A start equal to the
  // size is allowed but finds nothing for a non-empty text.
  if (what.empty() || from > text.size()) return std::string::npos;
  if (caseSensitive) return text.find(what, from);
  const QString upperText = QString::fromStdString(text).toUpper();
  // Upper-casing keeps the byte length of most texts; the search runs on the upper-cased UTF-8.
  const std::string haystack = upperText.toStdString(),
                    needle = QString::fromStdString(what).toUpper().toStdString();
  // Offsets in the upper-cased copy match `text` only while both have the same byte length. When
  // the lengths differ, the exact search runs instead and case counts. For example, text "abc",
  // what "B", from 0: both sides become "ABC" and "B", and the match is at 1.
  return haystack.size() == text.size() ? haystack.find(needle, from) : text.find(what, from);
}
