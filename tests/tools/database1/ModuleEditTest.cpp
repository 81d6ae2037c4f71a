// The first-generation module editor and its profile parameter dialog, driven offscreen over a
// module held in memory.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "platform/win32/Exceptions.h"
#include "tests/tools/database1/Database1TestSupport.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database1/ufDBModuleEdit.h"
#include "tools/database1/ufDBProfileEdit.h"
#include "tools/hexedit/fmHexEditor.h"

namespace {

// A cell with no item reads as an empty string, so a missing row fails the comparison instead of
// dereferencing null.
QString Cell(QDialog& form, int row, int column) {
  const QTableWidgetItem* item = Child<QTableWidget>(form, "sgProfile")->item(row, column);
  return item ? item->text() : QString();
}

// The entry is read straight from the module's table, bypassing the editor, so it shows what was
// actually written.
OleVariant Entry(TestModule& module, const char16_t* name) {
  OleVariant value;
  OleCheck(module.Profile->get_Items(BStr(name).Get(), value.Out()));
  return value;
}

void SetEntry(TestModule& module, const char16_t* name, const OleVariant& value) {
  OleCheck(module.Profile->SetEntry(BStr(name).Get(), value));
}

// Runs the profile dialog opened by `command` with the texts given, and presses OK.
void FillParameter(QDialog& editor, const char* command, const char* name, int type,
                   const char* value) {
  // The handler is armed before trigger(), because the command opens the dialog modally and
  // trigger() returns only after the handler has filled it in and pressed OK.
  OnNextModal([=](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edName")->setText(QString::fromUtf8(name));
    // The type is a combo index: per the tests below, 1 stores an integer and 3 a boolean.
    Child<QComboBox>(dialog, "cbType")->setCurrentIndex(type);
    Child<QLineEdit>(dialog, "edValue")->setText(QString::fromUtf8(value));
    Click(dialog, "btOk");
  });
  editor.findChild<QAction*>(QString::fromLatin1(command))->trigger();
}

TEST(ModuleEdit, ShowsAModuleAndWritesNameKindDataAndProfileOnOk) {
  // Kind 4 shows as "Adaptive data", a kind edited as hex bytes; the explicit length keeps all
  // four bytes.
  auto module =
      MakeComObject<TestModule>(u"Adaptives of head 0", 4, std::string("\x01\x02\x03\xFF", 4));
  SetEntry(*module, u"Heads", OleVariant(255));
  SetEntry(*module, u"Zone", OleVariant(u"outer"));
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Module editing");
    EXPECT_EQ(Child<QLineEdit>(form, "edName")->text(), "Adaptives of head 0");
    EXPECT_EQ(Child<QComboBox>(form, "cbKind")->currentText(), "Adaptive data");
    EXPECT_EQ(Child<QComboBox>(form, "cbKind")->count(), 7);
    EXPECT_TRUE(Child<QPushButton>(form, "btOk")->isDefault());
    auto& frame = *Child<TframeHexEditor>(form, "fmHexEditor");
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.GetDataVariant().ToBytes(), (std::vector<BYTE>{1, 2, 3, 0xFF}));
    SaveScreenshot(form, "DBModuleEditData");

    // Page 1 holds the profile grid, with the rows in the order they were seeded; an integer shows
    // as decimal and then hex, so 255 becomes "255 - 0xFF".
    Child<QTabWidget>(form, "pcMain")->setCurrentIndex(1);
    EXPECT_EQ(Cell(form, 0, 0), "Heads");
    EXPECT_EQ(Cell(form, 0, 1), "255 - 0xFF");
    EXPECT_EQ(Cell(form, 1, 1), "outer");
    // The new parameter becomes row 2, and 1000 shows as "1000 - 0x3E8" because 1000 = 3·256 +
    // 14·16 + 8.
    FillParameter(form, "actAdd", "Cylinders", 1, "1000");
    EXPECT_EQ(Cell(form, 2, 1), "1000 - 0x3E8");
    SaveScreenshot(form, "DBModuleEditProfile");

    Child<QLineEdit>(form, "edName")->setText("Adaptives of head 1");
    Click(form, "btOk");
  });
  // The arguments are the title, no parent, not view-only, and the module; true means OK was
  // accepted.
  EXPECT_TRUE(TfrmDBModuleEdit::EditModule(u"Module editing", nullptr, false, module.Get()));
  EXPECT_EQ(module->Name, u"Adaptives of head 1");
  EXPECT_EQ(module->Kind, 4);
  EXPECT_EQ(module->DataText(), std::string("\x01\x02\x03\xFF", 4));
  LONG count = 0;
  module->Profile->get_Count(&count);
  // Three entries: the two seeded ones plus Cylinders, added in the dialog.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(Entry(*module, u"Cylinders").ToInt(), 1000);
  EXPECT_EQ(Entry(*module, u"Heads").ToInt(), 255);
}

TEST(ModuleEdit, ATextModuleIsEditedAsLinesOfEightBitTextEachEndedByALineBreak) {
  // "Зона" in the ANSI code page, then a line without its break.
  auto module = MakeComObject<TestModule>(u"Notes", 6, std::string("\xC7\xEE\xED\xE0 1\r\nline 2"));
  OnNextModal([](QDialog& form) {
    auto* text = Child<QPlainTextEdit>(form, "mmText");
    EXPECT_TRUE(text->isVisible());
    // For the text kind, OK is not the default button, unlike the hex page in the test above.
    EXPECT_FALSE(Child<QPushButton>(form, "btOk")->isDefault());
    // Each CRLF is shown as a single line break.
    EXPECT_EQ(text->toPlainText(), QString::fromUtf8("Зона 1\nline 2"));
    SaveScreenshot(form, "DBModuleEditText");
    Click(form, "btOk");
  });
  EXPECT_TRUE(TfrmDBModuleEdit::EditModule(u"Module editing", nullptr, false, module.Get()));
  // On writing back, every line ends in CRLF, so the unterminated last line gains one and nothing
  // else changes.
  EXPECT_EQ(module->DataText(), "\xC7\xEE\xED\xE0 1\r\nline 2\r\n");
}

TEST(ModuleEdit, ChangingTheKindTakesTheDataAlongToTheOtherPage) {
  auto module = MakeComObject<TestModule>(u"Log", 0, std::string("first\r\nsecond\r\n"));
  OnNextModal([](QDialog& form) {
    auto* kind = Child<QComboBox>(form, "cbKind");
    // findData picks the item by its kind value, not its position in the list; kind 6 opens the
    // text page.
    kind->setCurrentIndex(kind->findData(6));
    EXPECT_TRUE(Child<QPlainTextEdit>(form, "mmText")->isVisible());
    // The trailing CRLF does not show up as an empty last line.
    EXPECT_EQ(Child<QPlainTextEdit>(form, "mmText")->toPlainText(), "first\nsecond");
    Child<QPlainTextEdit>(form, "mmText")->appendPlainText("third");
    // Switching back to kind 1 returns to the hex page, carrying the edited text, appended line
    // included, as bytes.
    kind->setCurrentIndex(kind->findData(1));
    EXPECT_TRUE(Child<QPushButton>(form, "btOk")->isDefault());
    Click(form, "btOk");
  });
  EXPECT_TRUE(TfrmDBModuleEdit::EditModule(u"Module editing", nullptr, false, module.Get()));
  EXPECT_EQ(module->Kind, 1);
  // The appended line shows that the data followed both switches, with every line ended by CRLF.
  EXPECT_EQ(module->DataText(), "first\r\nsecond\r\nthird\r\n");
}

TEST(ModuleEdit, ViewOnlyOffersNoOkNoLoadAndNoProfileCommands) {
  auto module = MakeComObject<TestModule>(u"ROM", 3, std::string("\x10\x20", 2));
  SetEntry(*module, u"Version", OleVariant(u"1.0"));
  OnNextModal([](QDialog& form) {
    // In view-only mode (the true argument below), OK is hidden and Cancel reads "Close".
    EXPECT_FALSE(Child<QPushButton>(form, "btOk")->isVisible());
    EXPECT_EQ(Child<QPushButton>(form, "btCancel")->text(), "Close");
    EXPECT_FALSE(form.findChild<QAction*>("actLoad")->isEnabled());
    EXPECT_TRUE(Child<TframeHexEditor>(form, "fmHexEditor")->ReadOnly());
    Child<QTabWidget>(form, "pcMain")->setCurrentIndex(1);
    // A row is selected, so the profile commands stay disabled because of view-only mode, not for
    // lack of a selection.
    Child<QTableWidget>(form, "sgProfile")->setCurrentCell(0, 0);
    for (const char* command : {"actAdd", "actEdit", "actDel"})
      EXPECT_FALSE(form.findChild<QAction*>(command)->isEnabled()) << command;
    Click(form, "btCancel");
  });
  // Closing the viewer returns false and leaves the module untouched.
  EXPECT_FALSE(TfrmDBModuleEdit::EditModule(u"Module view", nullptr, true, module.Get()));
  EXPECT_EQ(module->Name, u"ROM");
}

TEST(ModuleEdit, CancelWritesNothingAndDelAsksFirst) {
  auto module = MakeComObject<TestModule>(u"Dump", 2, std::string("\x00", 1));
  SetEntry(*module, u"A", OleVariant(1));
  SetEntry(*module, u"B", OleVariant(2));
  OnNextModal([](QDialog& form) {
    Child<QTabWidget>(form, "pcMain")->setCurrentIndex(1);
    Child<QTableWidget>(form, "sgProfile")->setCurrentCell(0, 0);
    QString question;
    // The next message box is answered "No" and its text is kept in question, so the first delete
    // keeps both rows.
    AnswerMessage("mbNo", &question);
    form.findChild<QAction*>("actDel")->trigger();
    EXPECT_EQ(question, "Do you want to delete profile parameter \"A\"?");
    EXPECT_EQ(Child<QTableWidget>(form, "sgProfile")->rowCount(), 2);
    // The second delete is answered "Yes" and removes A, so B moves up to row 0.
    AnswerMessage("mbYes");
    form.findChild<QAction*>("actDel")->trigger();
    EXPECT_EQ(Cell(form, 0, 0), "B");
    Child<QLineEdit>(form, "edName")->setText("Changed");
    Click(form, "btCancel");
  });
  // After Cancel, the rename and the deletion never reached the module: its name and its two
  // entries are unchanged.
  EXPECT_FALSE(TfrmDBModuleEdit::EditModule(u"Module editing", nullptr, false, module.Get()));
  EXPECT_EQ(module->Name, u"Dump");
  LONG count = 0;
  module->Profile->get_Count(&count);
  EXPECT_EQ(count, 2);
}

// A module needs a name: OK with an empty or blank one (or one of blanks and a zero-width space,
// which shows nothing either) says so beside the name field, keeps the editor open and writes
// nothing; typing a name takes the refusal away and OK stores it.
TEST(ModuleEdit, AnEmptyNameIsRefusedBesideTheNameField) {
  // The cases are empty, spaces only, and spaces around a zero-width space (U+200B).
  for (const char16_t* blank : {u"", u"   ", u" \x200B "}) {
    auto module = MakeComObject<TestModule>(blank, 3, std::string("\x01", 1));
    int stores = 0;
    OnNextModal([&](QDialog& form) {
      Click(form, "btOk");
      EXPECT_TRUE(form.isVisible());
      EXPECT_EQ(stores, 0);
      auto* refusal = Child<QLabel>(form, "lbNameRefused");
      EXPECT_TRUE(refusal->isVisible());
      EXPECT_EQ(refusal->text(), "A module needs a name. Enter the module name.");
      auto* name = Child<QLineEdit>(form, "edName");
      EXPECT_EQ(form.focusWidget(), name);
      SaveScreenshot(form, "DBModuleEdit_NameRefused");
      name->clear();
      name->insert("rom 2");  // as typed: the edit says it was edited
      EXPECT_FALSE(refusal->isVisible());
      Click(form, "btOk");
    });
    // The last argument is the store callback, run on each accepted OK; exactly one store shows
    // that the refused OK stored nothing.
    EXPECT_TRUE(TfrmDBModuleEdit::EditModule(u"Module creation", nullptr, false, module.Get(),
                                             [&] { ++stores; }));
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(module->Name, u"rom 2");
  }
}

// The profile parameter dialog over a grid of two rows.
class ProfileEdit : public ::testing::Test {
 protected:
  // FList gets the grid's raw pointer; because FGrid is declared first, the grid is built before
  // the list and destroyed after it.
  ProfileEdit() : FGrid(new QTableWidget(0, 2)), FList(FGrid.get()) {
    FList.AddParam(u"Heads", OleVariant(4));
    FList.AddParam(u"Zone", OleVariant(u"outer"));
    // FRow points at FValue, so the dialog's result lands in FValue and is read through
    // FRow.Value; it starts as an empty string.
    FValue.Value = OleVariant(u"");
    FRow.Value = &FValue;
  }
  // Runs the dialog on the new row; `drive` fills it and presses OK, then the dialog's fate.
  bool Run(const std::function<void(QDialog&)>& drive, int index = -1) {
    // Capturing by reference is enough because the handler runs inside Execute; after drive, the
    // handler notes whether the dialog is still showing, which a refused OK leaves it doing.
    OnNextModal([&](QDialog& dialog) {
      drive(dialog);
      FStillOpen = dialog.isVisible();
    });
    // An index of -1 edits a new row, while an index of an existing row lets that row keep its own
    // name.
    return TfrmDBProfileEdit::Execute("Parameter addition into profile", FList, FRow, index);
  }

  std::unique_ptr<QTableWidget> FGrid;
  uDBGridListA::TDBProfileGrid FList;
  uDBGridListA::TDBProfileValue FValue;
  uDBGridListA::TDBProfileRecord FRow{};
  bool FStillOpen = false;
};

TEST_F(ProfileEdit, ABooleanIsTrueOrFalseInAnyLetterCase) {
  struct Case {
    const char* text;
    bool accepted;
    bool value;
  };
  // "FALSE" and "True" are accepted whatever their letter case; "maybe" is refused with a message
  // and leaves the dialog open.
  for (const Case& c :
       {Case{"FALSE", true, false}, Case{"True", true, true}, Case{"maybe", false, false}}) {
    QString message;
    const bool ok = Run([&](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edName")->setText("Parked");
      Child<QComboBox>(dialog, "cbType")->setCurrentIndex(3);
      Child<QLineEdit>(dialog, "edValue")->setText(c.text);
      if (!c.accepted) AnswerMessage("mbOK", &message);
      Click(dialog, "btOk");
    });
    EXPECT_EQ(ok, c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(FRow.Value->Value.vt, VT_BOOL);
      EXPECT_EQ(FRow.Value->Value.ToBool(), c.value) << c.text;
    } else {
      EXPECT_TRUE(FStillOpen);
      EXPECT_EQ(message, "\"maybe\" is not logical value");
    }
  }
}

TEST_F(ProfileEdit, RefusesAnEmptyNameAndANameAnotherRowHas) {
  // With no name typed, OK is refused and the dialog stays open, and no message box is answered
  // for it.
  EXPECT_FALSE(Run([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edValue")->setText("x");
    Click(dialog, "btOk");
  }));
  EXPECT_TRUE(FStillOpen);

  QString warning;
  EXPECT_FALSE(Run([&](QDialog& dialog) {
    // "zone" clashes with the existing "Zone", so names are compared without regard to letter
    // case.
    Child<QLineEdit>(dialog, "edName")->setText("zone");
    AnswerMessage("mbOK", &warning);
    Click(dialog, "btOk");
  }));
  EXPECT_EQ(warning, "Parameter \"zone\" already exists");
  // The row's own name is no clash.
  FRow.SetName(u"Zone");
  // Index 1 is the Zone row itself, so its unchanged name is accepted.
  EXPECT_TRUE(Run([](QDialog& dialog) { Click(dialog, "btOk"); }, 1));
}

TEST_F(ProfileEdit, HexShowsAnIntegerInHexadecimalDigitsAndReadsThemBack) {
  // In 32-bit two's complement, -2 is FFFFFFFE, which is what hex mode must show.
  FValue.Value = OleVariant(-2);
  EXPECT_TRUE(Run([](QDialog& dialog) {
    auto* hex = Child<QCheckBox>(dialog, "cbHex");
    EXPECT_TRUE(hex->isEnabled());
    // Type 0 disables the hex box and type 1, integer, enables it again.
    Child<QComboBox>(dialog, "cbType")->setCurrentIndex(0);
    EXPECT_FALSE(hex->isEnabled());
    Child<QComboBox>(dialog, "cbType")->setCurrentIndex(1);
    Child<QLineEdit>(dialog, "edName")->setText("Offset");
    hex->setChecked(true);
    EXPECT_EQ(Child<QLineEdit>(dialog, "edValue")->text(), "FFFFFFFE");
    // The hex text "1F" is read back as 1·16 + 15 = 31.
    Child<QLineEdit>(dialog, "edValue")->setText("1F");
    SaveScreenshot(dialog, "DBProfileEdit");
    Click(dialog, "btOk");
  }));
  EXPECT_EQ(FRow.Value->Value.vt, VT_I4);
  EXPECT_EQ(FRow.Value->Value.ToInt(), 31);
  EXPECT_EQ(FRow.NameText(), "Offset");
}

}  // namespace

namespace {

TEST(ModuleEdit, AModuleOfAKindNotOfferedIsNotWrittenAsAnotherKind) {
  // Kind 7 is not among the offered kinds, so the combo starts with no item selected.
  auto module = MakeComObject<TestModule>(u"Index", 7, std::string("\x01", 1));
  QString refusal;
  OnNextModal([&](QDialog& form) {
    EXPECT_EQ(Child<QComboBox>(form, "cbKind")->currentIndex(), -1);
    Child<QLineEdit>(form, "edName")->setText("Renamed");
    AnswerMessage("mbOK", &refusal);
    Click(form, "btOk");
    EXPECT_TRUE(form.isVisible()) << "what was typed stays";
    // After the refused OK, Cancel leaves the editor, so the module keeps its kind and name.
    Click(form, "btCancel");
  });
  EXPECT_FALSE(TfrmDBModuleEdit::EditModule(u"Module editing", nullptr, false, module.Get()));
  EXPECT_EQ(refusal, "The module \"Renamed\" cannot be saved.\nNo module kind is chosen");
  EXPECT_EQ(module->Kind, 7);
  EXPECT_EQ(module->Name, u"Index");
}

// A failed store, and a name with a NUL, keep the editor open with what was typed; the store
// runs again on the next OK.
TEST(ModuleEdit, AFailedStoreKeepsTheEditorOpenAndTheNextOkStoresAgain) {
  auto module = MakeComObject<TestModule>(u"rom.bin", 3, std::string("\x01\x02", 2));
  int stores = 0;
  const auto store = [&] {
    // The store throws only on its first call, as a locked database would; the second call
    // succeeds.
    if (++stores == 1) throw Exception("database is locked Unable to fetch row");
  };
  QString nul, locked;
  OnNextModal([&](QDialog& form) {
    auto* name = Child<QLineEdit>(form, "edName");
    // A name holding a NUL is refused before the store runs, so stores is still 0 afterwards.
    name->setText(QString("rom") + QChar(u'\0') + "2");
    AnswerMessage("mbOK", &nul);
    Click(form, "btOk");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(stores, 0);
    name->setText("rom 2");
    // This OK reaches the store, which throws; the refusal names the module, gives its own text
    // for the busy database, and keeps the typed name.
    AnswerMessage("mbOK", &locked);
    Click(form, "btOk");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(name->text(), "rom 2");
    // The third OK runs the store again; it succeeds and the editor closes.
    Click(form, "btOk");
  });
  EXPECT_TRUE(TfrmDBModuleEdit::EditModule(u"Module editing", nullptr, false, module.Get(), store));
  EXPECT_EQ(nul,
            "The module name holds a NUL character, which the database cannot store. Remove it.");
  EXPECT_EQ(locked,
            "The module \"rom 2\" cannot be saved.\nThe database is busy with the work of another "
            "user. Try again.");
  // Two stores: the failed one and the one that succeeded, none for the NUL refusal.
  EXPECT_EQ(stores, 2);
  EXPECT_EQ(module->Name, u"rom 2");
}

}  // namespace
