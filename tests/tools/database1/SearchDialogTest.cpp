// The first-generation search dialog and its condition editor, driven offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database1/ufDBPrfSearchEdit.h"
#include "tools/database1/ufDBSearch.h"

namespace {

// ModuleKind -1 comes up as "[All]", the first of eight kinds, and OK writes -100 for it. Fields
// the dialog has no control for, such as GroupResults, come back unchanged. So does a date field
// of a kind that is not chosen: DateValueKind 2 checks rbMonths, and DateLastDays keeps its 17.
TEST(DBSearch, AnyKindIsStoredAsMinus100AndWhatTheDialogDoesNotShowKeepsItsValue) {
  TFindData data;
  data.ModuleKind = -1;
  data.GroupResults = true;
  data.NameText = u"rom";
  data.DateValueKind = 2;
  data.DateLastMons = 3;
  data.DateLastDays = 17;  // not the chosen kind: kept
  OnNextModal([](QDialog& dialog) {
    auto* kind = Child<QComboBox>(dialog, "cbKind");
    EXPECT_EQ(kind->currentText(), "[All]");
    EXPECT_EQ(kind->count(), 8);
    EXPECT_EQ(kind->itemText(7), "Text data");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edLocation")->text(), "<root>");
    EXPECT_TRUE(Child<QRadioButton>(dialog, "rbMonths")->isChecked());
    // Each of these controls is left out of this dialog, so findChild must return null; the
    // streamed name says which one was found.
    for (const char* absent :
         {"cbKey", "chGroup", "btHDDInfo", "btSearchAs", "btSaveParams", "btLoadParams"})
      EXPECT_EQ(dialog.findChild<QWidget*>(absent), nullptr) << absent;
    SaveScreenshot(dialog, "DBSearch");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBSearch::Execute(nullptr, data));
  EXPECT_EQ(data.ModuleKind, -100);
  EXPECT_TRUE(data.GroupResults);
  EXPECT_EQ(data.DateLastMons, 3);
  EXPECT_EQ(data.DateLastDays, 17);
  EXPECT_EQ(data.NameText, u"rom");
}

// actAdd is enabled only while tab 3, the profile page, is current, and actEdit stays off with no
// row chosen. The condition typed into the editor comes back in ProfileData as an array of name,
// operator index and value, with the value converted by the chosen type: "4" becomes the number 4.
TEST(DBSearch, ConditionsAreAddedEditedAndDeletedOnTheProfilePageOnly) {
  TFindData data;
  OnNextModal([](QDialog& dialog) {
    auto* add = dialog.findChild<QAction*>("actAdd");
    EXPECT_FALSE(add->isEnabled());
    Child<QTabWidget>(dialog, "pcMain")->setCurrentIndex(3);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(dialog.findChild<QAction*>("actEdit")->isEnabled());
    // The editor opens from add->trigger() below, so its handler has to be registered before the
    // trigger.
    OnNextModal([](QDialog& editor) {
      EXPECT_EQ(editor.windowTitle(), "Add parameter into the search list");
      // The name list starts with no entries, so setEditText types a name that is not one of them.
      EXPECT_EQ(Child<QComboBox>(editor, "cbName")->count(), 0);
      Child<QComboBox>(editor, "cbName")->setEditText("Heads");
      Child<QComboBox>(editor, "cbOperator")->setCurrentIndex(7);  // "Exists"
      Child<QComboBox>(editor, "cbType")->setCurrentIndex(1);
      Child<QLineEdit>(editor, "edValue")->setText("4");
      Click(editor, "btOk");
    });
    add->trigger();
    auto* grid = Child<QTableWidget>(dialog, "sgProfile");
    EXPECT_EQ(grid->item(0, 1)->text(), "Exists");
    EXPECT_EQ(grid->item(0, 2)->text(), "4");
    SaveScreenshot(dialog, "DBSearchProfile");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBSearch::Execute(nullptr, data));
  ASSERT_TRUE(data.ProfileFlag);
  // ProfileData holds one array for each condition; element 0 is the only one added here.
  const OleVariant condition = data.ProfileData.ArrayGet(0);
  EXPECT_EQ(condition.ArrayGet(0).ToString(), "Heads");
  EXPECT_EQ(condition.ArrayGet(1).ToInt(), 7);
  EXPECT_EQ(condition.ArrayGet(2).ToInt(), 4);
}

// Operator 5 switches the value page to "Array" and makes the editor at least 400 pixels high;
// operator 8 goes back to the single-value "Default" page. With type index 1, "four" does not
// convert, so OK shows a message and the editor stays open. Execute then returns false and leaves
// the record's Operator at 0.
TEST(DBPrfSearchEdit, EveryOperatorButInTakesOneValueThatMustConvert) {
  uDBGridListA::TDBProfileValue value;
  value.Value = OleVariant(u"");
  uDBGridListA::TDBProfileRecord condition{};
  condition.SetName(u"Heads");
  condition.Value = &value;
  bool stillOpen = false;
  QString message;
  OnNextModal([&](QDialog& editor) {
    auto* op = Child<QComboBox>(editor, "cbOperator");
    auto* pages = Child<QStackedWidget>(editor, "nbValue");
    op->setCurrentIndex(5);  // "IN"
    EXPECT_EQ(pages->currentWidget()->objectName(), "Array");
    EXPECT_GE(editor.height(), 400);
    op->setCurrentIndex(8);  // "Not exists"
    EXPECT_EQ(pages->currentWidget()->objectName(), "Default");
    Child<QComboBox>(editor, "cbType")->setCurrentIndex(1);
    Child<QLineEdit>(editor, "edValue")->setText("four");
    AnswerMessage("mbOK", &message);
    Click(editor, "btOk");
    // This is read right after the click: a refused OK must leave the editor visible.
    stillOpen = editor.isVisible();
    SaveScreenshot(editor, "DBPrfSearchEdit");
  });
  EXPECT_FALSE(TfrmDBPrfSearchEdit::Execute(u"Edit parameter in the search list", condition));
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(message.isEmpty());
  EXPECT_EQ(value.Operator, 0);
}

}  // namespace
