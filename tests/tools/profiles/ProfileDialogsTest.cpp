// The parameter frame with its edit dialog, the drive information dialog and the profile search
// dialog, driven through their components' names.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>

#include "common/NDateEdit.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/profiles/ProfileTestSupport.h"
#include "tools/profiles/fmProfile.h"
#include "tools/profiles/ufProfileSearch.h"

namespace {

ComPtr<IVBTable> DriveTable() {
  // The table keeps its entries in name order.
  const ComPtr<IVBTable> table = CoVBTable::Create();
  // The four entries hold an integer, a string, a boolean and a date, one of each variant type the
  // grid formats.
  OleCheck(table->SetEntry(BStr(u"Capacity"), OleVariant(255)));
  OleCheck(table->SetEntry(BStr(u"Model"), OleVariant(u"ST3500418AS")));
  OleCheck(table->SetEntry(BStr(u"SMART"), OleVariant(true)));
  // Set last but sorted second, so the grid shows it in row 1.
  OleCheck(table->SetEntry(BStr(u"Checked"), OleVariant::Date(44927.5)));
  return table;
}

// Returns one text per column. A cell without an item gives an empty string, so the list always
// has the grid's column count.
QStringList Row(const QTableWidget& grid, int row) {
  QStringList cells;
  for (int column = 0; column < grid.columnCount(); ++column)
    cells << (grid.item(row, column) ? grid.item(row, column)->text() : QString());
  return cells;
}

QAction* Action(QWidget& owner, const char* name) { return Child<QAction>(owner, name); }

// Fills the edit dialog and presses OK; a message that follows is answered and its text kept.
void FillParameter(QDialog& dialog, const QString& name, int type, const QString& value,
                   QString* message) {
  Child<QLineEdit>(dialog, "edName")->setText(name);
  Child<QComboBox>(dialog, "cbType")->setCurrentIndex(type);
  Child<QLineEdit>(dialog, "edValue")->setText(value);
  // The answer must be armed before the click, because the message opens inside the OK handler and
  // blocks it.
  if (message) AnswerMessage("mbOK", message);
  Click(dialog, "btOk");
}

TEST(ProfileParameters, FrameShowsTheTableWithItsCommands) {
  TframeProfile frame;
  frame.resize(460, 180);
  int changes = 0;
  // Set before LoadProfile, yet the count is 1 after one deletion, so loading a profile does not
  // report a change.
  frame.OnChanged = [&] { ++changes; };
  frame.LoadProfile(DriveTable().Get());
  QTableWidget& grid = *frame.Grid();
  ASSERT_EQ(grid.rowCount(), 4);
  EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), "Parameter");
  // Integers show the decimal value with hex in brackets, 255 as "255  (0xFF)". Strings are typed
  // "OLE Str".
  EXPECT_EQ(Row(grid, 0), (QStringList{"Capacity", "Integer", "255  (0xFF)"}));
  EXPECT_EQ(Row(grid, 1), (QStringList{"Checked", "DateTime", "01.01.2023 12:00:00"}));
  EXPECT_EQ(Row(grid, 2), (QStringList{"Model", "OLE Str", "ST3500418AS"}));
  EXPECT_EQ(Row(grid, 3), (QStringList{"SMART", "Boolean", "true"}));
  EXPECT_TRUE(Action(frame, "actEdit")->isEnabled());
  SaveScreenshot(frame, "profile_parameters");

  // Row 1 is Checked. Deleting it leaves Capacity, Model and SMART, so SMART moves to index 2, and
  // the lowercase lookup still finds it.
  frame.List().SetCurrentIndex(1);
  Action(frame, "actDel")->trigger();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(grid.rowCount(), 3);
  EXPECT_EQ(frame.List().IndexOfName("smart"), 2);

  frame.SetReadOnly(true);
  for (const char* name : {"actAdd", "actEdit", "actDel"})
    EXPECT_FALSE(Action(frame, name)->isEnabled()) << name;

  frame.SetReadOnly(false);
  // An empty table leaves no current row, so only Add stays enabled.
  frame.LoadProfile(CoVBTable::Create().Get());
  EXPECT_EQ(grid.rowCount(), 0);
  EXPECT_TRUE(Action(frame, "actAdd")->isEnabled());
  EXPECT_FALSE(Action(frame, "actEdit")->isEnabled());
  EXPECT_FALSE(Action(frame, "actDel")->isEnabled());
}

TEST(ProfileParameters, EditDialogChecksNameAndValue) {
  struct Case {
    const char* name;
    // Each case fills the dialog once. A non-empty message means the input is refused.
    bool edit;  // edit the first parameter (Capacity) instead of adding one
    QString paramName;
    int type;
    QString text;
    VARTYPE vt;
    QString shown;    // the new row's value text when accepted
    QString message;  // the message when refused
  };
  const std::vector<Case> cases = {
      {"logical in capitals", false, "Spare", ptLogical, "FALSE", VT_BOOL, "false", {}},
      {"no logical word",
       false,
       "Spare",
       ptLogical,
       "maybe",
       VT_EMPTY,
       {},
       "\"maybe\" is not logical value"},
      {"integer with letters",
       false,
       "Spare",
       ptInteger,
       "12a",
       VT_EMPTY,
       {},
       "'12a' is not a valid integer value"},
      {"hexadecimal integer", false, "Spare", ptInteger, "$FF", VT_I4, "255  (0xFF)", {}},
      {"real", false, "Spare", ptReal, "2.5", VT_R8, "2.5", {}},
      {"date", false, "Spare", ptDate, "31.12.2023", VT_DATE, "31.12.2023", {}},
      {"no date", false, "Spare", ptDate, "someday", VT_EMPTY, {}, "'someday' is not a valid date"},
      {"another's name in other case",
       false,
       "capacity",
       ptString,
       "x",
       VT_EMPTY,
       {},
       "Parameter \"capacity\" already exists"},
      {"edit keeping its own name",
       true,
       "CAPACITY",
       ptInteger,
       "1000",
       VT_I4,
       "1000  (0x3E8)",
       {}},
      {"edit to another's name",
       true,
       "model",
       ptInteger,
       "1",
       VT_EMPTY,
       {},
       "Parameter \"model\" already exists"},
  };
  // Each case gets a fresh frame, so an added or edited row never carries into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TframeProfile frame;
    frame.LoadProfile(DriveTable().Get());
    int changes = 0;
    frame.OnChanged = [&] { ++changes; };
    // Row 0 (Capacity) is current, so the edit cases open on it and the dialog shows "255".
    frame.List().SetCurrentIndex(0);
    QString message;
    // The handler is registered before the trigger, because the dialog runs modally inside the
    // action.
    OnNextModal([&](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(),
                c.edit ? "Profile`s parameter editing" : "Profile`s parameter addition");
      if (c.edit) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "edValue")->text(), "255");
      }
      // A message is answered only when a refusal is expected. An accepted case passes nullptr.
      FillParameter(dialog, c.paramName, c.type, c.text, c.message.isEmpty() ? nullptr : &message);
    });
    Action(frame, c.edit ? "actEdit" : "actAdd")->trigger();
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(changes, c.message.isEmpty() ? 1 : 0);
    // An added "Spare" sorts after "SMART" when case is ignored ("sm" before "sp"), so it lands at
    // index 4. An edit stays at row 0.
    const int row = c.edit ? 0 : 4;
    // A refusal leaves all four rows and Capacity's name untouched, and OnChanged is not called.
    if (!c.message.isEmpty()) {
      EXPECT_EQ(frame.Grid()->rowCount(), 4);
      EXPECT_EQ(Row(*frame.Grid(), 0)[0], "Capacity");
      continue;
    }
    ASSERT_EQ(frame.Grid()->rowCount(), 4 + (c.edit ? 0 : 1));
    // The edited row takes the new casing, so "CAPACITY" replaces "Capacity" instead of clashing
    // with it as a duplicate.
    EXPECT_EQ(Row(*frame.Grid(), row)[0], c.paramName);
    EXPECT_EQ(Row(*frame.Grid(), row)[2], c.shown);
    // The stored variant type is checked as well as the text: "$FF" is stored as VT_I4 with value
    // 255.
    EXPECT_EQ(frame.List().Items(row).Value->Value.Type(), c.vt);
  }
}

TEST(ProfileParameters, EditDialogLooksRight) {
  TframeProfile frame;
  frame.LoadProfile(DriveTable().Get());
  // Row 2 is Model, a string, so the type combo opens on "string".
  frame.List().SetCurrentIndex(2);
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QComboBox>(dialog, "cbType")->currentText(), "string");
    SaveScreenshot(dialog, "profile_parameter_edit");
  });
  Action(frame, "actEdit")->trigger();
}

TEST(ProfileSearchDialog, EditsTheCriteriaAndTakesAValueOfTheDrive) {
  const ComPtr<TestClient> client = MakeComObject<TestClient>();
  client->Info = DriveTable();
  TProfileSearchParams params;
  params.Text = "old";
  params.Mode = TProfileSearchParams::smBegins;
  params.DateKind = TProfileSearchParams::dkDays;
  params.Days = 7;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Profile search");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edText")->text(), "old");
    EXPECT_EQ(Child<QComboBox>(dialog, "cbMode")->currentText(), "Begins");
    // rbAll and rbDays are checked together, so they belong to separate radio groups.
    EXPECT_TRUE(Child<QRadioButton>(dialog, "rbAll")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(dialog, "rbDays")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(dialog, "seDays")->value(), 7);
    // Without "Find profiles" no date row takes input.
    EXPECT_FALSE(Child<QSpinBox>(dialog, "seDays")->isEnabled());
    EXPECT_FALSE(Child<QComboBox>(dialog, "cbDateKind")->isEnabled());
    // Choosing rbFind enables only the days row. Months stays disabled until rbMonths is clicked.
    Click(dialog, "rbFind");
    EXPECT_TRUE(Child<QSpinBox>(dialog, "seDays")->isEnabled());
    EXPECT_FALSE(Child<QSpinBox>(dialog, "seMonths")->isEnabled());
    Click(dialog, "rbMonths");
    Child<QSpinBox>(dialog, "seMonths")->setValue(3);
    // The results below show that index 1 of cbDateKind sets UseAccessed and index 1 of cbSearchIn
    // sets InDescription.
    Child<QComboBox>(dialog, "cbDateKind")->setCurrentIndex(1);
    Child<QComboBox>(dialog, "cbSearchIn")->setCurrentIndex(1);
    Child<QCheckBox>(dialog, "chCase")->setChecked(true);
    auto* pages = Child<QTabWidget>(dialog, "pcSearch");
    // The dates page is shown only for the screenshot, then the first page is restored.
    pages->setCurrentIndex(1);
    SaveScreenshot(dialog, "profile_search_dates");
    pages->setCurrentIndex(0);

    // "..." offers the drive's information; the chosen value becomes the search text.
    OnNextModal([](QDialog& info) {
      EXPECT_EQ(info.windowTitle(), "HDD information");
      auto* grid = Child<QTableWidget>(info, "sgProfile");
      EXPECT_EQ(grid->rowCount(), 4);
      EXPECT_FALSE(Child<QAction>(info, "actAdd")->isEnabled());
      // Selecting row 2 (Model) makes "ST3500418AS" the value that OK copies into edText.
      grid->setCurrentCell(2, 0);
      SaveScreenshot(info, "profile_search_drive_info");
      Click(info, "btOk");
    });
    Click(dialog, "btInfo");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edText")->text(), "ST3500418AS");
    SaveScreenshot(dialog, "profile_search_text");
    Click(dialog, "btOk");
  });
  // OK returns true and writes the dialog's state back into params. Mode stays smBegins because it
  // was not changed.
  ASSERT_TRUE(ExecuteProfileSearch(client.Get(), params));
  EXPECT_EQ(params.Text, "ST3500418AS");
  EXPECT_EQ(params.Mode, TProfileSearchParams::smBegins);
  EXPECT_TRUE(params.InDescription);
  EXPECT_TRUE(params.CaseSensitive);
  EXPECT_TRUE(params.DateFilter);
  EXPECT_TRUE(params.UseAccessed);
  EXPECT_EQ(params.DateKind, TProfileSearchParams::dkMonths);
  EXPECT_EQ(params.Months, 3);

  // Without a client "..." stays off; Cancel keeps the criteria.
  const TProfileSearchParams kept = params;
  OnNextModal([](QDialog& dialog) {
    EXPECT_FALSE(Child<QPushButton>(dialog, "btInfo")->isEnabled());
    Child<QLineEdit>(dialog, "edText")->setText("changed");
    Click(dialog, "btCancel");
  });
  // With a null client, btInfo is disabled. Cancel returns false and leaves params.Text at
  // "ST3500418AS" rather than "changed".
  EXPECT_FALSE(ExecuteProfileSearch(nullptr, params));
  EXPECT_EQ(params.Text, kept.Text);
}

}  // namespace
