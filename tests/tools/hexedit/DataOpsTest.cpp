// The hex editor's data operations: their arithmetic as case tables, then the frame's commands
// driven through their dialogs.
#include "tools/hexedit/uHexDataOps.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <set>

#include "common/NIntEdit.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexFrameTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"

namespace {

using Bytes = std::vector<BYTE>;

// FillBlock combines Value with every whole element of the buffer, with Size 0 meaning one byte
// and Size 3 eight bytes, written low byte first. A tail too short for a whole element is left
// alone. Examples: the five-byte word case changes four bytes and keeps the 9, and seven zero
// bytes hold no QWORD, so they stay zero.
TEST(HexDataOps, FillCombinesWholeElements) {
  struct TCase {
    BYTE Operator, Size;
    std::uint64_t Value;
    Bytes Input, Expected;
  };
  const TCase cases[] = {
      {foSet, 0, 0x1AB, {1, 2, 3}, {0xAB, 0xAB, 0xAB}},  // a byte takes the low 8 bits
      {foSet, 1, 0x1234, {0, 0, 0, 0, 9}, {0x34, 0x12, 0x34, 0x12, 9}},  // the fifth byte stays
      {foXor, 0, 0xFF, {0x00, 0x0F, 0xF0}, {0xFF, 0xF0, 0x0F}},
      {foAnd, 2, 0x0F0F0F0F, {0xFF, 0xFF, 0xFF, 0xFF}, {0x0F, 0x0F, 0x0F, 0x0F}},
      {foOr, 3, 0x8000000000000001, Bytes(8, 0), {1, 0, 0, 0, 0, 0, 0, 0x80}},
      {foOr, 3, 1, Bytes(7, 0), Bytes(7, 0)},  // no whole QWORD
  };
  for (const TCase& c : cases) {
    Bytes data = c.Input;
    FillBlock(data.data(), data.size(), THEFillData{c.Operator, c.Value, c.Size});
    // The operator and size codes are streamed so a failing row can be found in the table.
    EXPECT_EQ(data, c.Expected) << int(c.Operator) << "/" << int(c.Size);
  }
}

// CompareUnits walks both buffers in units of CompareUnitSize(Unit) and calls back once per unit
// with its first offset. Highlight 0 marks the units that differ and 1 marks the equal ones, and
// the return value counts the marked units. Trace over the bytes that differ (5, 8, 9): as words,
// the words at 4 and 8 differ, so the result is 2. As DWORDs, 0..3 is equal and 4..7 differs,
// while 8..9 is too short to be a unit.
TEST(HexDataOps, CompareMarksWholeUnits) {
  const Bytes a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Bytes b = {1, 2, 3, 4, 5, 0, 7, 8, 0, 0};
  struct TCase {
    BYTE Unit, Highlight;
    std::int64_t Found;
    std::vector<std::int64_t> Marked;  // first byte of every highlighted unit
  };
  const TCase cases[] = {
      {0, 0, 3, {5, 8, 9}}, {0, 1, 7, {0, 1, 2, 3, 4, 6, 7}},
      {1, 0, 2, {4, 8}},    {2, 0, 1, {4}},  // two DWORDs: the last two bytes are no unit
      {2, 1, 1, {0}},
  };
  for (const TCase& c : cases) {
    std::vector<std::int64_t> marked;
    int units = 0;
    // The offset passed to the callback is the first byte of the unit, so a word unit covering
    // bytes 4 and 5 reports 4.
    const std::int64_t found = CompareUnits(a.data(), b.data(), 10, {c.Unit, c.Highlight},
                                            [&](std::int64_t offset, int, bool highlighted) {
                                              ++units;
                                              if (highlighted) marked.push_back(offset);
                                            });
    EXPECT_EQ(found, c.Found) << int(c.Unit) << "/" << int(c.Highlight);
    EXPECT_EQ(marked, c.Marked) << int(c.Unit) << "/" << int(c.Highlight);
    // Integer division drops the partial tail, so ten bytes give ten byte units, five words and
    // two DWORDs. The callback count must match this, which shows the tail is never reported.
    EXPECT_EQ(units, 10 / CompareUnitSize(c.Unit));
  }
}

// BytesAsText stops at the first zero byte, so 'A', 'B', 0, 'C' gives "AB". BytesAsGrep writes
// each of the given bytes as \x and two upper-case hex digits, zeros included.
TEST(HexDataOps, CopyAsTexts) {
  const Bytes text = {'A', 'B', 0, 'C'};
  EXPECT_EQ(BytesAsText(text.data(), text.size()), "AB");
  EXPECT_EQ(BytesAsGrep(text.data(), 3), "\\x41\\x42\\x00");

  struct TNumber {
    Bytes Input;
    std::string Dec, Hex;
  };
  // BytesAsNumber reads 1, 2, 4 or 8 bytes little-endian. Four 0xFF bytes read as unsigned
  // 4294967295, but eight read as signed and give -1. Any other length, such as 3, yields an empty
  // string in both decimal and hex.
  const TNumber numbers[] = {
      {{0xFF}, "255", "FF"},
      {{0x34, 0x12}, "4660", "1234"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "4294967295", "FFFFFFFF"},
      {Bytes(8, 0xFF), "-1", "FFFFFFFFFFFFFFFF"},
      {{1, 2, 3}, "", ""},
  };
  for (const TNumber& n : numbers) {
    EXPECT_EQ(BytesAsNumber(n.Input.data(), n.Input.size(), false), n.Dec);
    EXPECT_EQ(BytesAsNumber(n.Input.data(), n.Input.size(), true), n.Hex);
  }

  // In this dump, "0x0013" is followed by three blanks. After the digits, the eight bytes missing
  // from the row (16 − 3 − 5) are padded with 3 blanks each, 24 in all. The TextMargin adds 3 more
  // blanks, then the text column also opens with one blank per leading byte and shows the
  // unprintable 0x01 as '.'. Every row ends in CR LF.
  THexEditSetupExt setup;
  setup.BytesPerRow = 16;
  setup.BytesPerColumn = 2;
  setup.TextMargin = 3;
  const Bytes five = {0x41, 0x01, 0x42, 0x43, 0x44};
  // A selection from 0x13 sits three bytes into its row: 3 × 3 blanks before its digits.
  EXPECT_EQ(BytesAsDump(five.data(), 5, 0x13, setup, ttAnsi),
            "0x0013   " + std::string(9, ' ') + "4101 4243 44" + std::string(24, ' ') + "   " +
                "   A.BCD\r\n");
  // With no address or text column, four bytes per row and single-byte columns, a start at offset
  // 2 leaves 2 × 3 = 6 blanks before 01 02. The rest wraps onto a second row, and here the short
  // first row gets no trailing blanks.
  setup.ShowAddress = false;
  setup.ShowText = false;
  setup.BytesPerRow = 4;
  setup.BytesPerColumn = 1;
  const Bytes six = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(BytesAsDump(six.data(), 6, 2, setup, ttAnsi), "      01 02\r\n03 04 05 06\r\n");
  setup.BytesPerRow = 0;  // unset: 16 and 2 are taken
  setup.BytesPerColumn = 0;
  // Six bytes from offset 0 fit in one default row of 16. With the text column off, the row ends
  // right after 0506 with no padding.
  EXPECT_EQ(BytesAsDump(six.data(), 6, 0, setup, ttAnsi), "0102 0304 0506\r\n");
}

// Unit 0 counts bytes, 1 words, 2 DWORDs and 3 blocks of 512 bytes (600 − 512 = 88). GotoLimit
// gives the room in units: from the head 1000 / 512 = 1 block, toward the tail (1000 − 600) / 2 =
// 200 words, toward the head 600 / 4 = 150 DWORDs. From the head and toward the tail the value
// must stay below the limit, but toward the head it may equal it. From the tail, 0 is byte 999.
// GotoTarget is computed even for refused values, such as 600 + 200 × 2 = 1000.
TEST(HexDataOps, GotoOffsetLimitsAndTargets) {
  struct TCase {
    BYTE Method, Unit;
    std::int64_t Value;
    std::int64_t Limit;
    bool Accepted;
    std::int64_t Target;
  };
  // 1,000 bytes, selection at 600.
  const TCase cases[] = {
      {gmFromHead, 0, 999, 1000, true, 999}, {gmFromHead, 0, 1000, 1000, false, 1000},
      {gmFromTail, 0, 0, 1000, true, 999},  // the last byte
      {gmToTail, 1, 199, 200, true, 998},    {gmToTail, 1, 200, 200, false, 1000},
      {gmToHead, 2, 150, 150, true, 0},  // up to the limit toward the head
      {gmToHead, 3, 1, 1, true, 88},         {gmFromHead, 3, 1, 1, false, 512},
  };
  for (const TCase& c : cases) {
    THEGotoData go;
    go.Method = c.Method;
    go.Unit = c.Unit;
    go.Value = c.Value;
    const std::int64_t limit = GotoLimit(go, 1000, 600);
    EXPECT_EQ(limit, c.Limit) << int(c.Method) << "/" << c.Value;
    EXPECT_EQ(GotoAccepts(go, limit), c.Accepted) << int(c.Method) << "/" << c.Value;
    EXPECT_EQ(GotoTarget(go, 1000, 600), c.Target) << int(c.Method) << "/" << c.Value;
  }
}

// ShiftBits works within the given width of bytes. For 0x81 as one byte, a rotate left wraps the
// top bit to give 0x03, while a plain shift drops it to give 0x02. To the right, a shift gives
// 0x40 and a rotate 0xC0. A 16-bit rotate turns 0x8000 into 1, and a 64-bit right rotate moves bit
// 0 to bit 63. SwapBytes reverses the low Bytes bytes, so a single byte comes back unchanged.
TEST(HexDataOps, ShiftsAndSwaps) {
  struct TCase {
    std::uint64_t Value;
    int Bytes;
    bool Left, Rotate;
    std::uint64_t Expected;
  };
  const TCase cases[] = {
      {0x81, 1, true, true, 0x03},     {0x81, 1, true, false, 0x02},
      {0x81, 1, false, false, 0x40},   {0x81, 1, false, true, 0xC0},
      {0x8000, 2, true, true, 0x0001}, {1, 8, false, true, 0x8000000000000000},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ShiftBits(c.Value, c.Bytes, c.Left, c.Rotate), c.Expected) << c.Value;
  EXPECT_EQ(SwapBytes(0x11223344, 4), 0x44332211u);
  EXPECT_EQ(SwapBytes(0x1122, 2), 0x2211u);
  EXPECT_EQ(SwapBytes(0xAB, 1), 0xABu);
}

// --- The frame's commands --------------------------------------------------------------------

class HexDataCommands : public HexFrame {
 protected:
  HexDataCommands() { FFrame.OperationFactory = nullptr; }
};

// The handler is queued before Run, and the command's dialog takes it when it opens. Combo index 0
// chooses one-byte elements, and the operator index is set straight to foXor. After OK, bytes
// 10..14 are inverted and are the only bytes with change marks, the selection stays on them, and
// the frame keeps the chosen operator in FillData.
TEST_F(HexDataCommands, XorFillInvertsAndMarksTheSelection) {
  Load(PatternBytes(40));
  Select(10, 14);
  OnNextModal([](QDialog& dialog) {
    Child<QComboBox>(dialog, "cbSize")->setCurrentIndex(0);
    Child<TNIntEdit>(dialog, "edValue")->SetValue(0xFF);
    Child<QComboBox>(dialog, "cbOperator")->setCurrentIndex(foXor);
    SaveScreenshot(dialog, "HexFill");
    Click(dialog, "btOk");
  });
  Run("actFill");
  Bytes expected = PatternBytes(40);
  for (int i = 10; i <= 14; ++i) expected[i] ^= 0xFF;
  EXPECT_EQ(Data(), expected);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Grid().ChangeMarks().Get(i), i >= 10 && i <= 14) << i;
  EXPECT_EQ(Grid().SelLow(), 10);
  EXPECT_EQ(Grid().SelHigh(), 14);
  EXPECT_EQ(FFrame.FillData().Operator, foXor);
}

TEST_F(HexDataCommands, AddAppendsAndInsertInserts) {
  // Each pass reloads the eight bytes. Mode 0 picks rbAdd, which appends at offset 8, past the
  // end. Mode 1 picks rbInsert, which inserts at the caret's offset 2. Either way the three E5
  // bytes become the selection and the frame is marked modified.
  for (const BYTE mode : {BYTE{0}, BYTE{1}}) {
    Load(PatternBytes(8));
    Select(2, 2);
    OnNextModal([mode](QDialog& dialog) {
      Child<TNIntEdit>(dialog, "edCount")->SetValue(3);
      Child<QLineEdit>(dialog, "edValue")->setText("E5");
      Child<QRadioButton>(dialog, mode == 0 ? "rbAdd" : "rbInsert")->setChecked(true);
      SaveScreenshot(dialog, "HexAddIns");
      Click(dialog, "btOk");
    });
    Run("actAddIns");
    Bytes expected = PatternBytes(8);
    const std::size_t at = mode == 0 ? 8 : 2;
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), 3, 0xE5);
    EXPECT_EQ(Data(), expected) << int(mode);
    EXPECT_EQ(Grid().SelLow(), static_cast<std::int64_t>(at));
    EXPECT_EQ(Grid().SelCount(), 3);
    EXPECT_TRUE(FFrame.IsModified());
  }

  // A count of 0 keeps the dialog open with the focus on the count.
  bool stayed = false;
  OnNextModal([&](QDialog& dialog) {
    Child<TNIntEdit>(dialog, "edCount")->SetValue(0);
    Click(dialog, "btOk");
    // The visibility is read inside the handler right after the click, so it shows that OK with a
    // count of 0 did not close the dialog.
    stayed = dialog.isVisible();
  });
  Run("actAddIns");
  EXPECT_TRUE(stayed);
}

TEST_F(HexDataCommands, IntegerAndBitsEditing) {
  Load(PatternBytes(16));
  Select(0, 7);
  int boxes = 0, rows = 0;
  // The checkboxes are counted, and their distinct y positions are counted as rows. With 8
  // selected bytes, the test expects one box per bit laid out in 4 rows of 16.
  OnNextModal([&](QDialog& dialog) {
    std::set<int> tops;
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
      ++boxes;
      tops.insert(box->y());
    }
    rows = static_cast<int>(tops.size());
    SaveScreenshot(dialog, "HexBitsInt_QWord");
    Click(dialog, "btCancel");
  });
  Run("actIntBits");
  EXPECT_EQ(boxes, 64);
  EXPECT_EQ(rows, 4);

  // A big-endian word shown as 1234h, rotated left, goes back swapped into memory.
  const Bytes word = {0x12, 0x34};
  // Two bytes are written at offset 4, and Modified is cleared so the IsModified check below
  // reflects only what the dialog writes back.
  Grid().WriteData(word.data(), 4, 2);
  Grid().SetModified(false);
  Select(4, 5);
  ClickPanel(2);  // big-endian
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QLineEdit>(dialog, "edHex")->text(), "1234");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edDec")->text(), "4660");
    // Rotating 0x1234 left gives 0x2468, because the top bit is 0 and nothing wraps around. The
    // check box for bit 3 (value 8) follows the new value.
    Click(dialog, "sbShiftLeftCiclic");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edHex")->text(), "2468");
    EXPECT_TRUE(Child<QCheckBox>(dialog, "cbBit3")->isChecked());
    Click(dialog, "btOk");
  });
  Run("actIntBits");
  // The result goes back in the big-endian order the panel selected, so 24 lands at offset 4 and
  // 68 at offset 5.
  EXPECT_EQ(Data()[4], 0x24);
  EXPECT_EQ(Data()[5], 0x68);
  EXPECT_TRUE(Grid().ChangeMarks().Get(4));
  EXPECT_TRUE(FFrame.IsModified());

  // Read-only: no OK, nothing written.
  FFrame.SetReadOnly(true);
  OnNextModal([](QDialog& dialog) {
    EXPECT_FALSE(Child<QWidget>(dialog, "btOk")->isVisible());
    EXPECT_FALSE(Child<QGroupBox>(dialog, "gbBits")->isEnabled());
    Click(dialog, "btCancel");
  });
  Run("actIntBits");
}

TEST_F(HexDataCommands, CompareModeRestoresMarksAndReadOnly) {
  // The test runs once with the data writable and once with it read-only beforehand. The clipboard
  // copy differs only in byte 5, so a DWORD comparison that shows differences finds one unit and
  // marks bytes 4..7. While comparing, the data is read-only, panel 1 reads "<Comp.>", and the
  // earlier mark at 1 is replaced. Cancelling restores both the mark and the earlier read-only
  // state.
  for (const bool readOnlyBefore : {false, true}) {
    Bytes data = PatternBytes(10);
    Load(data);
    Grid().ChangeMarks().Set(1);
    FFrame.SetReadOnly(readOnlyBefore);
    Bytes other = data;
    other[5] ^= 1;
    FClipboard.PutData(other.data(), static_cast<int>(other.size()));
    FFrame.UpdateStatus();
    Select(0, 0);
    QString message;
    OnNextModal([](QDialog& dialog) {
      Click(dialog, "rbUnitDWORD");
      Click(dialog, "rbDifference");
      Click(dialog, "btOk");
    });
    // The message box shown after the comparison is answered with OK, and its text is captured for
    // the check below.
    AnswerMessage("mbOK", &message);
    Run("actCompareWithClpbrd");
    EXPECT_EQ(message, "Differences found: 1");
    EXPECT_TRUE(FFrame.CompareMode());
    EXPECT_TRUE(FFrame.ReadOnly());
    EXPECT_EQ(FTexts[1], u"<Comp.>");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Grid().ChangeMarks().Get(i), i >= 4 && i < 8) << i;

    Run("actCancelCompareMode");
    EXPECT_FALSE(FFrame.CompareMode());
    EXPECT_EQ(FFrame.ReadOnly(), readOnlyBefore);
    EXPECT_TRUE(Grid().ChangeMarks().Get(1));
    EXPECT_FALSE(Grid().ChangeMarks().Get(5));
  }
  FFrame.SetReadOnly(false);
  const Bytes same = PatternBytes(4);
  // With unit 0 and highlight 1, all four equal bytes are marked units, so the count is 4.
  EXPECT_EQ(FFrame.CompareWithBuffer({0, 1}, same.data(), 4), 4);  // all equal, matches highlighted
}

// Bytes 0x13..0x15 are set to 'H', 'i' and 0, so the text copy stops at the zero and gives "Hi".
// The per-row setting is enabled only for the dump layout, and it starts from the grid's 16.
// Turning off the text column disables the replacement character.
TEST_F(HexDataCommands, CopyAsTextGrepAndNumbers) {
  Bytes data = PatternBytes(32);
  data[0x13] = 'H';
  data[0x14] = 'i';
  data[0x15] = 0;
  Load(data);
  Select(0x13, 0x17);
  OnNextModal([](QDialog& dialog) {
    EXPECT_TRUE(Child<QSpinBox>(dialog, "sePerRow")->isEnabled());  // a dump at first
    Click(dialog, "rbAsText");
    EXPECT_FALSE(Child<QSpinBox>(dialog, "sePerRow")->isEnabled());
    Click(dialog, "btOk");
  });
  Run("actCopyAsText");
  EXPECT_EQ(QApplication::clipboard()->text(), "Hi");

  OnNextModal([](QDialog& dialog) {
    Click(dialog, "rbAsBinary");
    EXPECT_EQ(Child<QSpinBox>(dialog, "sePerRow")->value(), 16);  // the grid's layout
    Child<QCheckBox>(dialog, "cbDisplayText")->setChecked(false);
    EXPECT_FALSE(Child<QLineEdit>(dialog, "edReplaceChar")->isEnabled());
    SaveScreenshot(dialog, "HexCopyAsText");
    Click(dialog, "btOk");
  });
  Run("actCopyAsText");
  const QString dump = QApplication::clipboard()->text();
  // The selection starts three bytes into its row, which gives the same 9 leading blanks as the
  // BytesAsDump table.
  EXPECT_TRUE(dump.startsWith("0x0013   " + QString(9, ' ') + "4869 00")) << dump.toStdString();
  EXPECT_TRUE(dump.endsWith("\r\n"));

  Run("actCopyAsGreep");
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("\\x48\\x69\\x00"));

  Select(0x13, 0x14);
  // The copy-as-number actions follow the selection length: with two bytes selected, the word
  // action is shown and the byte action hidden.
  ASSERT_TRUE(FFrame.Action("actCopyAsWordHex")->isVisible());
  EXPECT_FALSE(FFrame.Action("actCopyAsByteHex")->isVisible());
  Run("actCopyAsWordHex");
  // The word is read little-endian: 'H' = 0x48 and 'i' = 0x69 give 6948, and 0x6948 in decimal is
  // 26952.
  EXPECT_EQ(QApplication::clipboard()->text(), "6948");
  ClickPanel(2);  // big-endian does not apply here
  Run("actCopyAsWordDec");
  EXPECT_EQ(QApplication::clipboard()->text(), "26952");
}

TEST_F(HexDataCommands, PasteCustomDataAndReadOnly) {
  Load(PatternBytes(8));
  // QClipboard::setMimeData takes ownership of the QMimeData, so the test does not delete it.
  auto* mime = new QMimeData;
  mime->setData("application/x-bench-sample", QByteArray("\x01\x02\x03", 3));
  QApplication::clipboard()->setMimeData(mime);
  Select(2, 2);
  // The first dialog lists the clipboard formats, with the byte count in column 1, and keeps OK
  // disabled until a format is chosen. The second dialog decides how the three bytes land, and
  // inserting places them at the caret's offset 2.
  OnNextModal([](QDialog& dialog) {
    auto* list = Child<QTreeWidget>(dialog, "lvFormats");
    EXPECT_FALSE(Child<QWidget>(dialog, "btOk")->isEnabled());
    const auto found = list->findItems("application/x-bench-sample", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->text(1), "3");
    list->setCurrentItem(found[0]);
    Click(dialog, "btOk");
  });
  OnNextModal([](QDialog& dialog) {
    Click(dialog, "rbInsert");
    Click(dialog, "btOk");
  });
  Run("actPasteCustomData");
  Bytes expected = PatternBytes(8);
  expected.insert(expected.begin() + 2, {1, 2, 3});
  EXPECT_EQ(Data(), expected);

  // Read-only data takes nothing, whichever way the command is reached.
  FFrame.SetReadOnly(true);
  // Once read-only, the action is disabled, and calling PasteCustomData or PasteAsText directly
  // changes nothing either.
  EXPECT_FALSE(Enabled("actPasteCustomData"));
  FFrame.PasteCustomData();
  QApplication::clipboard()->setText("00 01");
  FFrame.PasteAsText();
  EXPECT_EQ(Data(), expected);
}

TEST_F(HexDataCommands, GotoOffsetRefusesWhatLiesOutside) {
  Load(PatternBytes(1000));
  Select(600, 600);
  bool stayed = false;
  // From the tail, the byte limit shown in edSize is 1000. A value of 1000 is refused and the
  // dialog stays open, while 0 then goes to byte 999.
  OnNextModal([&](QDialog& dialog) {
    Click(dialog, "rbFromTail");
    Click(dialog, "rbByte");
    Child<TNIntEdit>(dialog, "edValue")->SetValue(1000);
    EXPECT_EQ(Child<QLineEdit>(dialog, "edSize")->text(), "1000");
    Click(dialog, "btOk");
    stayed = dialog.isVisible();
    Child<TNIntEdit>(dialog, "edValue")->SetValue(0);
    Click(dialog, "btOk");
  });
  Run("actGotoOffset");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(Grid().SelLow(), 999);  // from the tail, 0: the last byte

  // The caret is now at 999. Toward the head, switching to words converts 998 bytes to 499 words,
  // and the limit becomes 999 / 2 = 499. The target is 999 − 499 × 2 = 1.
  OnNextModal([](QDialog& dialog) {
    Click(dialog, "rbToHead");
    Child<TNIntEdit>(dialog, "edValue")->SetValue(998);
    Click(dialog, "rbWord");  // 998 bytes are 499 words
    EXPECT_EQ(Child<TNIntEdit>(dialog, "edValue")->Value(), 499);
    EXPECT_EQ(Child<QLineEdit>(dialog, "edSize")->text(), "499");
    SaveScreenshot(dialog, "HexGotoOffset");
    Click(dialog, "btOk");
  });
  Run("actGotoOffset");
  EXPECT_EQ(Grid().SelLow(), 1);
}

}  // namespace
