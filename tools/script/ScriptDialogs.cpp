// The small dialogs of script projects: project options, unit options, adding and deleting a
// unit, choosing a global unit.
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssDlgExt.h"
#include "common/ssQtText.h"
#include "tools/script/ScriptCommand.h"
#include "tools/script/ScriptDeleteUnit.h"
#include "tools/script/ScriptEditProject.h"
#include "tools/script/ScriptEditUnit.h"
#include "tools/script/ScriptSelectUnit.h"
#include "tools/script/ScriptTypes.h"

namespace {

// Builds a line edit owned by `parent`, so Qt deletes it with its parent. It gets the given object
// name and a minimum width of 260 pixels.
QLineEdit* Edit(QWidget* parent, const char* name, const std::string& text) {
  auto* edit = new QLineEdit(Q(text), parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMinimumWidth(260);
  return edit;
}

}  // namespace

// ---- project options ----

TScriptEditProjectForm::TScriptEditProjectForm(const std::string& name, const std::string& desk,
                                               const std::string& progId, QWidget* owner)
    : TAncCommonForm(owner) {
  // Three fields sit in one group, then the OK/Cancel row made by AddOkCancel. The edits are kept
  // in members so Execute can read them after exec returns.
  setWindowTitle(QStringLiteral("Script project options"));
  auto* group = new QGroupBox(QStringLiteral("General"), this);
  auto* form = new QFormLayout(group);
  form->addRow(QStringLiteral("Project name"), edName = Edit(group, "edName", name));
  form->addRow(QStringLiteral("Description"), edDesk = Edit(group, "edDesk", desk));
  form->addRow(QStringLiteral("ProgId"), edProgId = Edit(group, "edProgId", progId));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(AddOkCancel(*this, QStringLiteral("Cancel"), QStringLiteral("Ok")).Row);
}

// NameGiven decides on the name field, and only when it passes does the base accept close the
// dialog as Accepted.
void TScriptEditProjectForm::accept() {
  if (NameGiven(*edName, "Enter a name for the project.")) TAncCommonForm::accept();
}

// The form lives on the stack with the main window as owner. On Cancel the three strings are left
// as they came in.
bool TScriptEditProjectForm::Execute(std::string& name, std::string& desk, std::string& progId) {
  TScriptEditProjectForm form(name, desk, progId, MainForm());
  if (form.exec() != QDialog::Accepted) return false;
  name = form.edName->text().toStdString();
  desk = form.edDesk->text().toStdString();
  progId = form.edProgId->text().toStdString();
  return true;
}

// ---- unit options ----

TScriptEditUnitForm::TScriptEditUnitForm(const std::string& caption, bool rootMode,
                                         const TMyUnit& unit, QWidget* owner)
    : TAncCommonForm(owner) {
  setWindowTitle(Q(caption));
  auto* general = new QGroupBox(QStringLiteral("General"), this);
  auto* form = new QFormLayout(general);
  form->addRow(QStringLiteral("Unit Name"), edName = Edit(general, "edName", unit.Name));
  form->addRow(QStringLiteral("Description"), edDesk = Edit(general, "edDesk", unit.Desk));
  auto* access = new QGroupBox(QStringLiteral("Interproject access"), this);
  auto* accessForm = new QFormLayout(access);
  lbInternalName = new QLabel(QStringLiteral("Internale name (for reference)"), access);
  // In root mode the field shows "[Root]" instead of the unit's internal name and is disabled
  // below, so it can't be changed.
  edInternalName = Edit(access, "edInternalName", rootMode ? "[Root]" : unit.InternalName());
  accessForm->addRow(lbInternalName, edInternalName);
  cbGlobal = new QCheckBox(QStringLiteral("Available for other projects"), access);
  cbGlobal->setObjectName(QStringLiteral("cbGlobal"));
  cbGlobal->setChecked(unit.IsGlobal);
  accessForm->addRow(cbGlobal);
  lbInternalName->setEnabled(!rootMode);
  edInternalName->setEnabled(!rootMode);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(general);
  layout->addWidget(access);
  layout->addLayout(AddOkCancel(*this, QStringLiteral("Cancel"), QStringLiteral("Ok")).Row);
}

// The checks run in order and stop at the first empty field, so at most one message shows. A root
// unit passes the second check because its field holds "[Root]".
void TScriptEditUnitForm::accept() {
  if (NameGiven(*edName, "Enter a name for the unit.") &&
      NameGiven(*edInternalName,
                "Enter an internal name for the unit: other units reach it by that name."))
    TAncCommonForm::accept();
}

void TScriptEditUnitForm::ApplyTo(TMyUnit& unit) const {
  unit.Name = edName->text().toStdString();
  unit.Desk = edDesk->text().toStdString();
  // In root mode the disabled field still holds "[Root]", so that text becomes the unit's internal
  // name.
  unit.SetUnitName(edInternalName->text().toStdString());
  unit.IsGlobal = cbGlobal->isChecked();
}

bool TScriptEditUnitForm::Execute(const std::string& caption, bool rootMode, TMyUnit& unit) {
  TScriptEditUnitForm form(caption, rootMode, unit, MainForm());
  if (form.exec() != QDialog::Accepted) return false;
  form.ApplyTo(unit);
  return true;
}

// ---- choices ----

TScriptChoiceForm::TScriptChoiceForm(const std::string& caption, const std::string& group,
                                     const std::vector<std::string>& items, QWidget* owner)
    : TAncCommonForm(owner), Choices(new QButtonGroup(this)) {
  // Each radio button's id in Choices is its index in `items`, and the first one is checked, so
  // checkedId gives that index. With `items` empty no button is checked and checkedId is -1, the
  // same as Cancel.
  setWindowTitle(Q(caption));
  auto* box = new QGroupBox(Q(group), this);
  box->setObjectName(QStringLiteral("rgChoice"));
  auto* column = new QVBoxLayout(box);
  for (size_t i = 0; i < items.size(); ++i) {
    auto* radio = new QRadioButton(Q(items[i]), box);
    radio->setObjectName(QStringLiteral("rbChoice%1").arg(i));
    radio->setChecked(i == 0);
    Choices->addButton(radio, static_cast<int>(i));
    column->addWidget(radio);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addLayout(AddOkCancel(*this, QStringLiteral("Cancel"), QStringLiteral("Ok")).Row);
  setMinimumWidth(280);
}

// exec blocks until the dialog closes. Accepted maps to the checked button's id, and any other
// result maps to -1.
int TScriptChoiceForm::Run() { return exec() == QDialog::Accepted ? Choices->checkedId() : -1; }

// Index 0 is "New unit" and 1 is "Existing unit", the values TMyProject::EditNewUnit tests.
TScriptNewUnitForm::TScriptNewUnitForm(QWidget* owner)
    : TScriptChoiceForm("Add unit into project", "Added unit", {"New unit", "Existing unit"},
                        owner) {}

int TScriptNewUnitForm::Execute() { return TScriptNewUnitForm(MainForm()).Run(); }

// Index 0 means exclude and 1 means delete, the way TMyProject::ConfirmDeleteUnit maps them.
TScriptDeleteUnitForm::TScriptDeleteUnitForm(QWidget* owner)
    : TScriptChoiceForm("Delete unit method", "Deleted unit", {"Exclude from project", "Delete"},
                        owner) {}

int TScriptDeleteUnitForm::Execute() { return TScriptDeleteUnitForm(MainForm()).Run(); }

// ---- global unit chooser ----

namespace {
// Draws the list's 16×16 item icon: a light page with a grey border and three text lines on a
// transparent background.
QPixmap UnitImage() {
  QPixmap image(16, 16);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setBrush(QColor(255, 250, 220));
  painter.setPen(QColor(90, 90, 90));
  painter.drawRect(2, 1, 11, 13);
  painter.drawLine(4, 5, 11, 5);
  painter.drawLine(4, 8, 11, 8);
  painter.drawLine(4, 11, 9, 11);
  return image;
}
}  // namespace

// Row i of lbUnits and FIds[i] describe the same unit, because both are filled in one pass over
// `units`. Execute relies on this to turn the current row into an id.
TScriptSelectUnitForm::TScriptSelectUnitForm(const std::vector<TNamedId>& units, QWidget* owner)
    : TAncCommonForm(owner) {
  setWindowTitle(QStringLiteral("Unit choose to add"));
  lbUnits = new TExtListBox(this);
  lbUnits->setObjectName(QStringLiteral("lbUnits"));
  lbUnits->SetImages({UnitImage()});
  lbUnits->SecondColor = QColor(240, 244, 250);
  for (const TNamedId& unit : units) {
    lbUnits->addItem(Q(unit.Name));
    FIds.push_back(unit.Id);
  }
  // The first row starts selected, so OK without a click picks it.
  if (lbUnits->count() > 0) lbUnits->setCurrentRow(0);
  // A double-click on a row accepts at once, as OK would.
  connect(lbUnits, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Avalable units"), this));
  layout->addWidget(lbUnits);
  layout->addLayout(AddOkCancel(*this, QStringLiteral("Cancel"), QStringLiteral("Ok")).Row);
  resize(320, 300);
}

// An empty list never opens the dialog: the warning is shown and false is returned, with `id`
// untouched.
bool TScriptSelectUnitForm::Execute(const std::vector<TNamedId>& units, std::int32_t& id) {
  if (units.empty()) {
    MessageDlgEx("Не доступных модулей !", mtWarning, MsgDlgBtn(mbOK), mbOK);
    return false;
  }
  TScriptSelectUnitForm form(units, MainForm());
  // OK with no current row counts as Cancel. Otherwise the row index reads the matching id; for
  // example, row 2 of three units gives the third unit's Id.
  if (form.exec() != QDialog::Accepted || form.lbUnits->currentRow() < 0) return false;
  id = form.FIds[static_cast<size_t>(form.lbUnits->currentRow())];
  return true;
}
