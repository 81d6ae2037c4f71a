/*
 * Exercises TNIntEdit, an integer edit whose data size, signedness and hex or decimal mode decide
 * what may be typed, how a value is shown and how the text reads back. MakeEdit sets the size,
 * sign and mode, then shows and focuses the window so that key clicks land. ChooseMode triggers
 * the switch button's menu item that has the given text. The tests cover overtyping hex digits,
 * cutting written values to the size, filtering typed and pasted input, prefixes, mode switching
 * with its OnStateChanged report, the menu shortcut, the effect of leaving the edit, and the
 * button's placement and owner check.
 */
#include "common/NIntEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QtTest/QTest>
#include <memory>

#include "tests/common/EditTestSupport.h"

namespace {

// A shown edit of the given kind, so that it takes keys and focus.
std::unique_ptr<TNIntEdit> MakeEdit(TIntEditSize size, bool isSigned, TIntEditMode mode) {
  auto edit = std::make_unique<TNIntEdit>();
  edit->setObjectName("edValue");
  edit->resize(160, 24);
  edit->SetDataSize(size);
  edit->SetSigned(isSigned);
  edit->SetEditMode(mode);
  edit->show();
  edit->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(edit.get()));
  edit->setFocus();
  return edit;
}

void ChooseMode(TNIntEdit& edit, const char* item) {
  // Every action whose text matches is triggered; the tests use the Hex and Dec items.
  for (QAction* action : edit.Button()->Menu()->actions())
    if (action->text() == QLatin1String(item)) action->trigger();
}

// Hex digits overtype from the first digit. When signed, the bit pattern reads as two's complement
// of the size: FF in a signed byte is -1, and 8000 in a signed word is -32768. An all-F unsigned
// quadword comes back through the int64 as -1.
TEST(NIntEdit, HexTextReadsCutToSizeAndSign) {
  const struct {
    TIntEditSize size;
    bool isSigned;
    const char* typed;  // over the digits, from the first one
    std::int64_t value;
    const char* hex;
  } cases[] = {
      {iesBYTE, true, "ff", -1, "FF"},
      {iesBYTE, false, "ff", 255, "FF"},
      {iesWORD, true, "8000", -32768, "8000"},
      {iesWORD, false, "1f", 0x1F00, "1F00"},  // untouched positions count as 0
      {iesDWORD, true, "ffffffff", -1, "FFFFFFFF"},
      {iesQWORD, false, "ffffffffffffffff", -1, "FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto edit = MakeEdit(c.size, c.isSigned, iemHex);
    edit->SetValue(0);
    // Home starts the overtyping at the first digit, as each typed string assumes.
    QTest::keyClick(edit.get(), Qt::Key_Home);
    QTest::keyClicks(edit.get(), c.typed);
    EXPECT_EQ(edit->Value(), c.value);
    EXPECT_EQ(edit->HexValue(), c.hex);
    EXPECT_EQ(edit->displayText().toStdString(), "0x" + std::string(c.hex));
  }
}

// Only the bits of the size are kept. 256 in an unsigned byte shows 0x00, -2 in an unsigned word
// shows 0xFFFE, and 255 in a signed byte shows -1. An unsigned quadword shows -1 as its full
// unsigned value.
TEST(NIntEdit, WritingCutsTheValueToTheSize) {
  const struct {
    TIntEditSize size;
    bool isSigned;
    TIntEditMode mode;
    std::int64_t value;
    const char* shown;
  } cases[] = {
      {iesBYTE, false, iemHex, 256, "0x00"}, {iesWORD, false, iemHex, -2, "0xFFFE"},
      {iesBYTE, true, iemDec, 255, "-1"},    {iesBYTE, false, iemDec, 256, "0"},
      {iesDWORD, true, iemDec, -5, "-5"},    {iesQWORD, false, iemDec, -1, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    auto edit = MakeEdit(c.size, c.isSigned, c.mode);
    edit->SetValue(c.value);
    EXPECT_EQ(edit->displayText().toStdString(), c.shown);
    // What is shown reads back as the value the size holds.
    EXPECT_EQ(edit->Value(), CutToSize(c.value, c.size, c.isSigned));
  }
}

// Characters that are not digits of the mode are dropped, and a minus is kept only in a signed
// decimal edit. In hex, g and h are refused while the 1 overtypes the first of four zeros, giving
// 0x1000.
TEST(NIntEdit, TypedCharactersAreFilteredByMode) {
  const struct {
    TIntEditMode mode;
    bool isSigned;
    const char* typed;
    const char* shown;
  } cases[] = {
      {iemDec, false, "1x2-3", "123"},
      {iemDec, true, "-4a5", "-45"},
      {iemHex, false, "g1h", "0x1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto edit = MakeEdit(iesWORD, c.isSigned, c.mode);
    edit->clear();
    if (c.mode == iemHex) {
      edit->SetValue(0);
      QTest::keyClick(edit.get(), Qt::Key_Home);
    }
    QTest::keyClicks(edit.get(), c.typed);
    EXPECT_EQ(edit->displayText().toStdString(), c.shown);
  }
}

// Typing that would pass the width stops at the last digit that fits: 300 in an unsigned byte
// leaves 30, and -129 in a signed byte leaves -12. A paste that would overflow is dropped whole,
// while 65535 fits a word.
TEST(NIntEdit, DecimalBeyondTheWidthIsRefusedTypedOrPasted) {
  auto edit = MakeEdit(iesBYTE, false, iemDec);
  edit->clear();
  QTest::keyClicks(edit.get(), "300");
  EXPECT_EQ(edit->text(), "30");

  edit->SetSigned(true);
  edit->clear();
  QTest::keyClicks(edit.get(), "-129");
  EXPECT_EQ(edit->text(), "-12");

  edit->SetDataSize(iesWORD);
  edit->SetSigned(false);
  edit->clear();
  QApplication::clipboard()->setText("65536");
  edit->paste();
  EXPECT_EQ(edit->text(), "");
  QApplication::clipboard()->setText("65535");
  edit->paste();
  EXPECT_EQ(edit->Value(), 65535);

  // Text put in by code is not checked on the way in, but never reads as a wrapped value.
  edit->setText("70000");
  // Value() raises EConvertError for out-of-range or non-numeric text instead of wrapping it, and
  // ValueHint then gives no hint.
  EXPECT_THROW(edit->Value(), EConvertError);
  edit->setText("12x");
  EXPECT_THROW(edit->Value(), EConvertError);
  EXPECT_FALSE(edit->ValueHint());
}

// A change of prefix or size rereads the value from the digits alone. Under prefix #AB,
// 0x100000000 stays as it was. Shrinking 0x1234 to a byte keeps 0x34, shown after the prefix as
// #AB34.
TEST(NIntEdit, PrefixAndSizeChangesKeepTheValue) {
  auto edit = MakeEdit(iesQWORD, false, iemHex);
  edit->SetValue(0x100000000);
  ASSERT_EQ(edit->displayText(), "0x0000000100000000");
  edit->SetPrefix("$");
  EXPECT_EQ(edit->displayText(), "$0000000100000000");
  EXPECT_EQ(edit->Value(), 0x100000000);
  // A prefix ending in hex letters adds no digits to the value.
  edit->SetPrefix("#AB");
  EXPECT_EQ(edit->Value(), 0x100000000);

  edit->SetValue(0x1234);
  edit->SetDataSize(iesBYTE);
  EXPECT_EQ(edit->displayText(), "#AB34");
  EXPECT_EQ(edit->Value(), 0x34);
}

TEST(NIntEdit, MenuSwitchesModeAndReportsIt) {
  auto edit = MakeEdit(iesDWORD, false, iemHex);
  int changes = 0;
  // Each call is counted, to show that mode switches are reported.
  edit->OnStateChanged = [&](TNCustomIntEdit&) { ++changes; };
  edit->SetValue(0x1F);
  ChooseMode(*edit, "Dec");
  EXPECT_EQ(edit->EditMode(), iemDec);
  EXPECT_EQ(edit->text(), "31");
  // The chosen mode becomes the menu's default action, and focus stays on the edit after the menu
  // acts.
  EXPECT_EQ(edit->Button()->Menu()->defaultAction()->text(), "Dec");
  EXPECT_TRUE(edit->hasFocus());
  ChooseMode(*edit, "Hex");
  EXPECT_EQ(edit->displayText(), "0x0000001F");
  EXPECT_GT(changes, 0);
  // The hint gives decimal and then zero-padded hex of the size's width, in either mode.
  EXPECT_EQ(edit->ValueHint(), QString("Dec : 31\n\rHex : 0000001F"));
}

TEST(NIntEdit, ShortCutOpensTheMenu) {
  auto edit = MakeEdit(iesDWORD, false, iemDec);
  QMenu* menu = edit->Button()->Menu();
  // Alt+Down is the default shortcut that opens the mode menu.
  QTest::keyClick(edit.get(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();

  edit->SetShortCut(QKeyCombination());  // the first assignment of nothing keeps the default
  EXPECT_EQ(edit->ShortCut(), TNIntEdit::DefaultShortCut);
  // A new shortcut replaces the old one: Alt+Down no longer opens the menu, but F4 does.
  edit->SetShortCut(QKeyCombination(Qt::Key_F4));
  QTest::keyClick(edit.get(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_FALSE(menu->isVisible());
  QTest::keyClick(edit.get(), Qt::Key_F4);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
}

TEST(NIntEdit, LeavingTheEditClearsModifiedOnlyForAValue) {
  auto edit = MakeEdit(iesWORD, true, iemDec);
  // The edit owns the second line edit, so it is freed with the edit.
  auto* other = new QLineEdit(edit.get());  // a second focus target in the same window
  other->show();
  for (const char* typed : {"-", "-7"}) {
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit.get(), typed);
    other->setFocus();
    // Leaving the edit with a lone minus keeps it marked as modified, while leaving it with a
    // value such as -7 clears the mark.
    EXPECT_EQ(edit->isModified(), std::string(typed) == "-") << typed;
  }
}

TEST(NIntEdit, SwitchButtonSitsInsideTheRightEdge) {
  auto edit = MakeEdit(iesWORD, false, iemHex);
  edit->SetValue(0xBEEF);
  const QRect button = edit->Button()->geometry();
  EXPECT_EQ(button.width(), button.height());
  EXPECT_GE(button.right(), edit->width() - 4);
  // The button never takes tab focus, and ShowButton reflects hiding it through SetShowButton.
  EXPECT_FALSE(edit->Button()->focusPolicy() & Qt::TabFocus);
  edit->SetShowButton(false);
  EXPECT_FALSE(edit->ShowButton());
  edit->SetShowButton(true);
  SaveScreenshot(*edit, "NIntEdit");
}

TEST(NIntEdit, SwitchButtonNeedsAnIntegerEditOwner) {
  QWidget owner;
  try {
    // TSwitchButton raises from its constructor when its owner is not an integer edit.
    TSwitchButton button(&owner);
    FAIL() << "created";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid owner of \"TSwitchButton\"");
  }
}

}  // namespace
