/*
 * Drives the size-rule dialog, its row dialog and its save dialog for inflate and close-defects
 * tables, over a set kept in a temporary folder. Each scripted answer is registered with
 * OnNextModal or AnswerMessage before the action that opens the dialog or message. The helpers
 * read the list's lines and trigger actions by object name. The tests check that edits stay in a
 * working copy until Save As writes the file, that names the file's ANSI code page cannot keep are
 * questioned and renamed apart on reading, and that a failed save leaves the set as its file has
 * it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>

#include "common/NIntEdit.h"
#include "harness/ProfileStub.h"
#include "harness/TempFolder.h"
#include "storage/arbor/ArborTypes.h"
#include "tests/support/FileText.h"
#include "tests/support/MessagesDuring.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/defects/ufDefectInflate.h"
#include "tools/defects/ufDefectInflateItem.h"
#include "tools/defects/ufDefectInflateSave.h"

namespace {

using Rows = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int32_t>>;

// Reduces each row to (Min, Max, Size) so tables compare by value.
Rows RowsOf(const TSizeBasedTable& table) {
  Rows rows;
  for (const TSizeBasedRow& row : table.Rows()) rows.emplace_back(row.Min, row.Max, row.Size);
  return rows;
}

// Gives each top-level line of the dialog's list as its two column texts joined by " | ", the form
// the tests expect.
QStringList Lines(QWidget& form) {
  QStringList lines;
  auto* list = Child<QTreeWidget>(form, "lvForm");
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    lines << list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->text(1);
  return lines;
}

void SelectLine(QWidget& form, int index) {
  auto* list = Child<QTreeWidget>(form, "lvForm");
  list->setCurrentItem(list->topLevelItem(index));
}

void Trigger(QWidget& form, const char* action) { Child<QAction>(form, action)->trigger(); }

// Saves the rule dialog's table under the name, answering the messages with `button`; returns
// their texts. `keptOpen` tells whether the save dialog stayed open.
std::vector<QString> SaveAs(QWidget& form, const char* name, const char* button,
                            bool useAsDefault = false, bool* keptOpen = nullptr) {
  // MessagesDuring answers every message box shown while the lambda runs with the given button and
  // returns their texts. The save dialog's handler is set before actSaveAs opens it.
  return MessagesDuring(button, [&] {
    OnNextModal([&](QDialog& save) {
      Child<QComboBox>(save, "cbLists")->setEditText(QString::fromUtf8(name));
      Child<QCheckBox>(save, "chbDefault")->setChecked(useAsDefault);
      Click(save, "btOk");
      // A save dialog still visible after OK has refused the save; Cancel then closes it so that
      // actSaveAs returns.
      if (keptOpen) *keptOpen = save.isVisible();
      if (save.isVisible()) Click(save, "btCancel");
    });
    Trigger(form, "actSaveAs");
  });
}

std::vector<std::string> Names(const TSizeBasedTableSet& set) {
  std::vector<TNamedTable> tables;
  set.FillNames(tables);
  std::vector<std::string> names;
  for (const TNamedTable& table : tables) names.push_back(table.Name);
  return names;
}

// Answers the next row dialog with the values, or only looks when `max` is negative.
void AnswerRow(std::int64_t max, std::int64_t size, bool* maxEnabled = nullptr) {
  // The handler runs after AnswerRow has returned, so it captures its arguments by value.
  OnNextModal([=](QDialog& dialog) {
    auto* maxEdit = Child<TNIntEdit>(dialog, "edDefectSize");
    // The enabled state is read before the early return, so a look-only call still reports it.
    if (maxEnabled) *maxEnabled = maxEdit->isEnabled();
    if (max < 0) return;
    maxEdit->SetValue(max);
    Child<TNIntEdit>(dialog, "btInflateSize")->SetValue(size);
    Click(dialog, "btOk");
  });
}

// Members start in declaration order. The folder exists before the profile takes its path, and the
// profile exists before the set that reads through it. SetUp loads the set from that folder.
class DefectInflateDialog : public ::testing::Test {
 protected:
  void SetUp() override { FInflate.Load(); }
  TempFolder FFolder;
  ComPtr<IKsProfileItem> FProfile{MakeComObject<TTestProfile>(FFolder.Path())};
  TDefInflateData FInflate{FProfile.Get()};
};

TEST_F(DefectInflateDialog, AddedRowTakesItsPlaceAndOkFixesTheRanges) {
  TSizeBasedTable table;  // no rows: the dialog starts from the saved table
  bool accepted = false;
  OnNextModal([&](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Inflate defects parameters");
    auto* header = Child<QTreeWidget>(form, "lvForm")->headerItem();
    EXPECT_EQ(header->text(0), "Defect size (less than)");
    EXPECT_EQ(header->text(1), "Increeze size at");
    EXPECT_FALSE(Child<QAction>(form, "actCancelChanges")->isEnabled());
    AnswerRow(20, 50);
    Trigger(form, "actAdd");
    // The inflate table starts with 7 rows. A row of bound 20 lands between bounds 10 and 50, and
    // the last row keeps the open bound 4294967295.
    EXPECT_EQ(Lines(form).mid(1, 3), (QStringList{"10 | 15", "20 | 50", "50 | 100"}));
    EXPECT_EQ(Lines(form).last(), "4 294 967 295 | 5 000");
    EXPECT_EQ(Child<QTreeWidget>(form, "lvForm")->currentItem()->text(0), "20");
    // While the working copy differs from the saved table, the table list cannot be switched and
    // Cancel changes is offered.
    EXPECT_FALSE(Child<QComboBox>(form, "cbLists")->isEnabled());
    EXPECT_TRUE(Child<QAction>(form, "actCancelChanges")->isEnabled());
    SaveScreenshot(form, "DefectInflate");
    Click(form, "btOk");
  });
  accepted = TfrmDefectInflate::Execute(kInflateCaptions, FInflate, table);
  ASSERT_TRUE(accepted);
  const Rows rows = RowsOf(table);
  // After OK each row's Min is the previous Max + 1: 10 + 1 = 11 for the new row, and 20 + 1 = 21
  // for the next.
  EXPECT_EQ(rows[2], std::make_tuple(11u, 20u, 50));
  EXPECT_EQ(rows[3], std::make_tuple(21u, 50u, 100));
  EXPECT_EQ(RowsOf(*FInflate.GetItem(0)).size(), 7u);  // saved tables change only through Save
}

TEST_F(DefectInflateDialog, CancelLeavesThePassedTableAndJoinShowsTheOpenSize) {
  TDefJoinData join(FProfile.Get());
  join.Load();
  auto table = join.CurrentTable();
  OnNextModal([&](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Close defects selection parameters");
    // In the join table, the open row's size is the open bound too.
    EXPECT_EQ(Lines(form).last(), "4 294 967 295 | 4 294 967 295");
    SelectLine(form, 0);
    AnswerMessage("mbYes");
    Trigger(form, "actDel");
    Click(form, "btCancel");
  });
  EXPECT_FALSE(TfrmDefectInflate::Execute(kJoinCaptions, join, *table));
  // Cancel leaves the passed table with its 8 rows, even after a confirmed delete.
  EXPECT_EQ(table->Count(), 8);
}

TEST_F(DefectInflateDialog, EditingDeletingAndCancellingTableChanges) {
  // The form is built directly rather than through Execute, so the working copy and Changed can be
  // read between actions.
  TfrmDefectInflate form(kInflateCaptions, FInflate, *FInflate.CurrentTable());
  // The last row keeps its open bound and cannot be deleted.
  SelectLine(form, 6);
  EXPECT_FALSE(Child<QAction>(form, "actDel")->isEnabled());
  bool maxEnabled = true;
  AnswerRow(-1, 0, &maxEnabled);
  Trigger(form, "actEdit");
  // Row 6 is the last of the default 7, and its bound cannot be edited.
  EXPECT_FALSE(maxEnabled);

  // An edited bound moves its row to its place.
  SelectLine(form, 0);
  AnswerRow(700, 7, &maxEnabled);
  Trigger(form, "actEdit");
  EXPECT_TRUE(maxEnabled);
  // Row 0, given bound 700, sorts between 500 and 1000.
  EXPECT_EQ(Lines(form).mid(3, 3), (QStringList{"500 | 1 000", "700 | 7", "1 000 | 2 500"}));

  // Deleting asks first; No keeps the row.
  SelectLine(form, 0);
  AnswerMessage("mbNo");
  Trigger(form, "actDel");
  EXPECT_EQ(form.WorkTable().Count(), 7);
  AnswerMessage("mbYes");
  Trigger(form, "actDel");
  EXPECT_EQ(form.WorkTable().Count(), 6);

  Trigger(form, "actCancelChanges");
  EXPECT_FALSE(form.Changed());
  EXPECT_TRUE(Child<QComboBox>(form, "cbLists")->isEnabled());
  // Cancel changes restores the set's saved table and lets the table list be switched again.
  EXPECT_EQ(RowsOf(form.WorkTable()), RowsOf(*FInflate.GetItem(0)));
}

TEST_F(DefectInflateDialog, RowAtTheOpenBoundIsRefusedAndTheCopyStays) {
  TfrmDefectInflate form(kInflateCaptions, FInflate, *FInflate.CurrentTable());
  QString message;
  AnswerRow(0xFFFFFFFF, 1);
  AnswerMessage("mbOK", &message);
  Trigger(form, "actAdd");
  // 0xFFFFFFFF is the open bound itself. Adding it shows the error and leaves the working copy and
  // Changed as they were.
  EXPECT_TRUE(message.contains("List index out of bounds")) << message.toStdString();
  EXPECT_EQ(RowsOf(form.WorkTable()), RowsOf(*FInflate.GetItem(0)));
  EXPECT_FALSE(form.Changed());
}

TEST_F(DefectInflateDialog, SaveAsAddsANamedTableAndMayMakeItCurrent) {
  TfrmDefectInflate form(kInflateCaptions, FInflate, *FInflate.CurrentTable());
  AnswerRow(20, 50);
  Trigger(form, "actAdd");
  OnNextModal([](QDialog& save) {
    EXPECT_EQ(save.windowTitle(), "Save table as");
    auto* names = Child<QComboBox>(save, "cbLists");
    EXPECT_EQ(names->currentText(), "New inflate list");
    names->setEditText("Narrow");
    Child<QCheckBox>(save, "chbDefault")->setChecked(true);
    SaveScreenshot(save, "DefectInflateSave");
    Click(save, "btOk");
  });
  Trigger(form, "actSaveAs");
  // A successful save clears Changed and selects the saved name in the table list.
  EXPECT_FALSE(form.Changed());
  EXPECT_EQ(Child<QComboBox>(form, "cbLists")->currentText(), "Narrow");

  TDefInflateData reread(FProfile.Get());
  reread.Load();
  // Read back from the file, the set holds the default table and Narrow, with Narrow current as
  // chbDefault asked.
  ASSERT_EQ(reread.Count(), 2);
  EXPECT_EQ(reread.Current, "Narrow");
  TSizeBasedTable expected;
  expected.Assign(form.WorkTable());
  EXPECT_EQ(RowsOf(*reread.CurrentTable()), RowsOf(expected));

  // A taken name asks to rewrite; No returns to the name, the set keeps its table.
  QString question;
  OnNextModal([&](QDialog& save) {
    Child<QComboBox>(save, "cbLists")->setEditText("default");
    AnswerMessage("mbNo", &question);
    Click(save, "btOk");
    EXPECT_TRUE(save.isVisible());
    Click(save, "btCancel");
  });
  Trigger(form, "actSaveAs");
  EXPECT_EQ(question, "Defects inflate table \"default\" already exists. Rewrite?");
  // The refused rewrite leaves the default table's 7 rows.
  EXPECT_EQ(RowsOf(*FInflate.GetItem(0)).size(), 7u);
}

// The tables' file keeps its text in the ANSI code page. A name with characters outside it is
// saved only when the user agrees to the question that names them; No returns to the name and
// leaves the file as it was, Yes saves as before, with "?" in their place. A plain name
// (Cyrillic is in the code page) is saved without a question.
TEST_F(DefectInflateDialog, SaveAsNamesTheCharactersTheFileCannotKeep) {
  TfrmDefectInflate form(kInflateCaptions, FInflate, *FInflate.CurrentTable());
  // Cyrillic is in Windows-1251, so no question is asked. The file written then is the reference
  // for the refused save.
  EXPECT_TRUE(SaveAs(form, "\u0423\u0437\u043A\u0430\u044F", "mbNo").empty());
  const std::string written = FileText(FInflate.FileName());

  bool keptOpen = false;
  const std::vector<QString> asked = SaveAs(form, "\u03B1-\u03C9", "mbNo", false, &keptOpen);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdString(),
            "\"DefectsInflateData.dat\" keeps its text in the ANSI code page (Windows-1251), "
            "which has no place for these characters: each would be written as \"?\".\n\n"
            "Table \"\u03B1-\u03C9\": \u03B1 (U+03B1), \u03C9 (U+03C9)\n\n"
            "Write the file all the same?");
  EXPECT_TRUE(keptOpen);
  // No keeps the save dialog open and leaves the file byte for byte as it was.
  EXPECT_EQ(FileText(FInflate.FileName()), written);

  EXPECT_EQ(SaveAs(form, "\u03B1-\u03C9", "mbYes").size(), 1u);
  TDefInflateData reread(FProfile.Get());
  reread.Load();
  EXPECT_EQ(Names(reread),
            (std::vector<std::string>{"Default", "\u0423\u0437\u043A\u0430\u044F", "?-?"}));
}

// Names that differ only in characters the file has no byte for are written alike: the
// question names the table a saved name would become one with. Read back, the later of two
// tables of one name with other rows is kept under a free name, and the rule dialog says so
// once; the current table is still the first. Tables of one name with the same rows stay.
TEST_F(DefectInflateDialog, NamesWrittenAlikeAreNamedOnSaveAndKeptApartWhenRead) {
  TfrmDefectInflate form(kInflateCaptions, FInflate, *FInflate.CurrentTable());
  // Saved with chbDefault checked, so ωTable becomes the current table; the file holds its name as
  // "?Table".
  EXPECT_EQ(SaveAs(form, "\u03C9Table", "mbYes", true).size(), 1u);
  const Rows omega = RowsOf(form.WorkTable());
  AnswerRow(20, 50);
  Trigger(form, "actAdd");
  const std::vector<QString> asked = SaveAs(form, "\u03C3Table", "mbYes");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdString(),
            "\"DefectsInflateData.dat\" keeps its text in the ANSI code page (Windows-1251), "
            "which has no place for these characters: each would be written as \"?\".\n\n"
            "Table \"\u03C3Table\": \u03C3 (U+03C3)\n\n"
            "These names would become one:\n"
            "Table \"\u03C3Table\" and table \"\u03C9Table\": both \"?Table\"\n\n"
            "Write the file all the same?");
  TSizeBasedTable sigma;
  sigma.Assign(form.WorkTable());
  Child<QComboBox>(form, "cbLists")->setCurrentIndex(1);
  // Picking the second table in the list loads ωTable's rows into the working copy.
  EXPECT_EQ(RowsOf(form.WorkTable()), omega);
  // This table reads back as "?TABLE": its case keeps it apart from the "?Table" tables.
  EXPECT_EQ(SaveAs(form, "\u03C8TABLE", "mbYes").size(), 1u);

  TDefInflateData reread(FProfile.Get());
  reread.Load();
  EXPECT_EQ(Names(reread), (std::vector<std::string>{"Default", "?Table", "?Table (2)", "?TABLE"}));
  // The σ table, written later under "?Table", is the one renamed.
  EXPECT_EQ(RowsOf(*reread.ByName("?Table (2)")), RowsOf(sigma));
  EXPECT_EQ(RowsOf(*reread.CurrentTable()), omega);

  QStringList listed;
  const auto open = [&] {
    // The rule dialog is picked by its object name, so the message boxes that MessagesDuring
    // answers are not taken for it.
    OnModalNamed("frmDefectInflate", [&](QDialog& rules) {
      auto* lists = Child<QComboBox>(rules, "cbLists");
      listed.clear();
      for (int i = 0; i < lists->count(); ++i) listed << lists->itemText(i);
      Click(rules, "btCancel");
    });
    return MessagesDuring("mbOK", [&] {
      TfrmDefectInflate::Execute(kInflateCaptions, reread, *reread.CurrentTable());
    });
  };
  const std::vector<QString> told = open();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].toStdString(),
            "\"DefectsInflateData.dat\" holds tables of the same name with other rows. Each is "
            "kept; these now have names of their own, which the file keeps from the next Save "
            "on:\n\"?Table\" as \"?Table (2)\"");
  EXPECT_EQ(listed, (QStringList{"Default", "?Table", "?Table (2)", "?TABLE"}));
  // Opening again reports nothing for the same set.
  EXPECT_TRUE(open().empty());
}

// A file of thousands of tables of one name: the rule dialog names a few of those it renamed and
// counts the rest.
TEST_F(DefectInflateDialog, ManyRenamedTablesAreNamedAFewAndCounted) {
  TArbor document;
  // Makes 3000 tables all named Rules, each with a different Max in its first row, so every one
  // but the first needs a name of its own.
  for (int i = 0; i < 3000; ++i) {
    const std::string node = "Lists\\L" + std::to_string(i);
    document.SetValue(node, "Name", OleVariant("Rules"));
    document.SetValue(node + "\\I0", "Max", OleVariant(std::int32_t{i + 1}));
  }
  document.SaveToFile(FInflate.FileName(), true);
  TDefInflateData reread(FProfile.Get());
  reread.Load();
  const std::vector<QString> told = MessagesDuring("mbOK", [&] {
    OnModalNamed("frmDefectInflate", [&](QDialog& rules) { Click(rules, "btCancel"); });
    TfrmDefectInflate::Execute(kInflateCaptions, reread, *reread.CurrentTable());
  });
  ASSERT_EQ(told.size(), 1u);
  std::string expected =
      "\"DefectsInflateData.dat\" holds tables of the same name with other rows. Each is kept; "
      "these now have names of their own, which the file keeps from the next Save on:";
  for (int number = 2; number <= 11; ++number)
    expected += "\n\"Rules\" as \"Rules (" + std::to_string(number) + ")\"";
  // Ten renamed tables are named, Rules (2) to Rules (11). The rest are counted: 3000 - 1 kept -
  // 10 named = 2989.
  EXPECT_EQ(told[0].toStdString(), expected + "\n... and 2989 more");
}

TEST_F(DefectInflateDialog, FailedSaveLeavesTheSetAsItsFileHasIt) {
  // The profile points at a subfolder "absent" that the test never creates, so the set loads only
  // its Default table and the saves below fail.
  TDefInflateData elsewhere(
      ComPtr<IKsProfileItem>(MakeComObject<TTestProfile>(FFolder / "absent")).Get());
  elsewhere.Load();
  TfrmDefectInflate form(kInflateCaptions, elsewhere, *elsewhere.CurrentTable());
  const struct {
    const char* name;
    bool taken;
  } cases[] = {{"Fresh", false}, {"Default", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerRow(20, 50);
    Trigger(form, "actAdd");
    QString message;
    OnNextModal([&](QDialog& save) {
      Child<QComboBox>(save, "cbLists")->setEditText(c.name);
      Child<QCheckBox>(save, "chbDefault")->setChecked(true);
      // The taken name first asks to rewrite; Yes goes on to the failing write.
      if (c.taken) AnswerMessage("mbYes");
      Click(save, "btOk");
      AnswerMessage("mbOK", &message);
    });
    Trigger(form, "actSaveAs");
    EXPECT_TRUE(message.contains("Storage file saving errror")) << message.toStdString();
    EXPECT_TRUE(form.Changed());
    ASSERT_EQ(elsewhere.Count(), 1);
    EXPECT_EQ(elsewhere.Current, "Default");
    // The failed save keeps Changed set and leaves the set with its one Default table of 7 rows,
    // current as before.
    EXPECT_EQ(RowsOf(*elsewhere.GetItem(0)).size(), 7u);
    // Cancel changes resets the working copy, so the next case starts from the saved table.
    Trigger(form, "actCancelChanges");
  }
}

}  // namespace
