/*
 * Builds a modal dialog that asks for the name under which a table set entry is saved, with an
 * editable list of the names the set already holds and a "use as default" box. Execute seeds the
 * edit text with the proposed name, runs the dialog, and copies the name and check state back only
 * on acceptance. accept() decides whether the dialog may close. A name the set already has needs a
 * Yes to rewrite it. Then name clashes are collected in a TUnkeptText, and AgreeToWriteUnkept must
 * approve them for the set's file. A refusal at either step puts the focus back on the name box
 * and keeps the dialog open.
 */
#include "tools/defects/ufDefectInflateSave.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssStrProcsExt.h"
#include "common/uCommonLang.h"
#include "platform/win32/CodePage.h"
#include "tools/defects/uSizeBasedTables.h"
#include "tools/foundation/uUnkeptText.h"

// FSet is kept as a reference, so the set must outlive the dialog; accept() reads it again when OK
// is pressed.
TfrmDefectInflateSave::TfrmDefectInflateSave(const TSizeBasedTableSet& set)
    : TAncCommonWForm(MainForm()), FSet(set) {
  setObjectName(QStringLiteral("frmDefectInflateSave"));
  setWindowTitle(QString::fromStdU16String(lngSaveTableAs()));
  FlbName = new QLabel(QString::fromStdU16String(lngTableName()), this);
  FlbName->setObjectName(QStringLiteral("lbName"));
  FcbLists = new QComboBox(this);
  FcbLists->setObjectName(QStringLiteral("cbLists"));
  FcbLists->setEditable(true);
  std::vector<TNamedTable> names;
  // Items are added in the order FillNames returns them; adding the first one also makes it the
  // combo's current text.
  set.FillNames(names);
  for (const TNamedTable& entry : names) FcbLists->addItem(QString::fromStdString(entry.Name));
  FlbName->setBuddy(FcbLists);
  FchbDefault = new QCheckBox(QString::fromStdU16String(lngUseAsDefault()), this);
  FchbDefault->setObjectName(QStringLiteral("chbDefault"));
  const TDialogButtons dialogButtons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  FbtOk = dialogButtons.Ok;
  FbtCancel = dialogButtons.Cancel;

  auto* buttons = dialogButtons.Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FlbName);
  layout->addWidget(FcbLists);
  layout->addWidget(FchbDefault);
  layout->addLayout(buttons);
  setMinimumWidth(300);
}

bool TfrmDefectInflateSave::Execute(const TSizeBasedTableSet& set, std::string& name,
                                    bool& useAsDefault) {
  TfrmDefectInflateSave form(set);
  // Set after construction so the proposed name replaces the first list entry that addItem made
  // the edit text.
  form.FcbLists->setEditText(QString::fromStdString(name));
  if (form.exec() != QDialog::Accepted) return false;
  // The form is still alive as a local here, so its widgets can be read after exec() returns.
  name = form.EnteredName();
  useAsDefault = form.UseAsDefault();
  return true;
}

std::string TfrmDefectInflateSave::EnteredName() const {
  return FcbLists->currentText().toStdString();
}

bool TfrmDefectInflateSave::UseAsDefault() const { return FchbDefault->isChecked(); }

void TfrmDefectInflateSave::accept() {
  const std::string name = EnteredName();
  // An existing table of this name needs a Yes to be rewritten; No or closing the question keeps
  // the dialog open with the focus on the name.
  if (FSet.ByName(name)) {
    const QString question = QString::fromStdU16String(lngDefectsInflateTableAlreadyExistsRewrite())
                                 .replace(QStringLiteral("%s"), QString::fromStdString(name));
    if (MessageDlgW(question.toStdU16String(), mtWarning, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0) !=
        mrYes) {
      FcbLists->setFocus();
      return;
    }
  }
  // The entered name is checked under a place label that quotes it, so any notes name the table
  // concerned.
  TUnkeptText unkept;
  const std::u16string place = u"Table " + UnkeptQuote(name);
  unkept.Check(place, name);
  std::vector<TNamedTable> others;
  FSet.FillNames(others);
  // Each other table whose name WrittenAlike judges alike under SameText is noted as merged with
  // the new one.
  for (const TNamedTable& other : others)
    if (WrittenAlike(name, other.Name, SameText))
      unkept.NoteMerged(place, u"table " + UnkeptQuote(other.Name), AsWritten(name));
  // The set's file name is held in UTF-8 and is converted to wide text for the question.
  if (!AgreeToWriteUnkept(unkept, Utf8ToWide(FSet.FileName()))) {
    FcbLists->setFocus();
    return;
  }
  // Reached only when both the rewrite question and the unkept-text check pass.
  TAncCommonWForm::accept();
}
