/*
 * Tests for the hex grid widget: how offsets are formatted and how wide the columns are, the
 * translation tables used for showing and typing characters, state notifications that are
 * delivered late, caret movement by keyboard, mouse and wheel, the two scroll modes, copying one
 * grid's view to another, and a pixel comparison of the text column. Each test builds its own grid
 * and loads bytes through LoadBytes. Tests that depend on input or painting show the widget first.
 * State notifications are queued, so the tests that count them call QApplication::processEvents
 * before reading the count.
 */
#include "tools/hexedit/hexeditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>

#include "tests/support/FailureOf.h"
#include "tests/support/Screenshot.h"
#include "tests/tools/hexedit/HexTestSupport.h"

namespace {

// Wraps the bytes in a memory stream and loads them through LoadFromStream, so every test fills
// the grid through the streamed load path.
void LoadBytes(THexEditData& grid, const std::vector<BYTE>& bytes) {
  TMemoryStream stream(bytes);
  grid.LoadFromStream(stream);
}

// SaveScreenshot takes a C string, so the Qt name is converted to UTF-8 first.
void SaveShot(QWidget& widget, const QString& name) {
  SaveScreenshot(widget, name.toUtf8().constData());
}

TEST(HexEditorDisplay, OffsetColumnTexts) {
  THexEditor grid;
  EXPECT_EQ(grid.OffsetText(0), "0x0:");  // empty data: one row
  EXPECT_EQ(grid.RowCount(), 1);
  LoadBytes(grid, PatternBytes(4096));
  // 4096 bytes make 256 rows of 16 bytes. The last row starts at 255 * 16 = 4080 = 0xFF0, so every
  // offset is padded to three hex digits.
  EXPECT_EQ(grid.OffsetText(0), "0x000:");
  EXPECT_EQ(grid.OffsetText(255), "0xFF0:");
  grid.SetOffsetDisplay(odDec);
  // Decimal offsets are right-aligned to the width of the largest one, "4080", which is four
  // characters.
  EXPECT_EQ(grid.OffsetText(0), "   0:");
  EXPECT_EQ(grid.OffsetText(255), "4080:");
  grid.SetOffsetDisplay(odOctal);
  EXPECT_EQ(grid.OffsetText(0), "o 00000:");  // 4080 is "07760"
  // Row 1 starts at byte 16, which is octal 20, padded to five digits like the rest.
  EXPECT_EQ(grid.OffsetText(1), "o 00020:");
  // The offset column is as wide as its text: "o 00000:" is 8 characters.
  EXPECT_EQ(grid.ColWidth(0), 8 * grid.CharWidth());
  grid.SetOffsetDisplay(odNone);
  // odNone removes the offset column completely by giving it zero width.
  EXPECT_EQ(grid.ColWidth(0), 0);
}

TEST(HexEditorDisplay, ColumnGroupsAreSeparatedByOneBlank) {
  THexEditor grid;
  LoadBytes(grid, PatternBytes(64));
  grid.SetBytesPerColumn(4);
  const int w = grid.CharWidth();
  int wide = 0, hexWidth = 0;
  // The hex digit cells lie from column 2 up to the gap column. Summing them gives the total width
  // of the hex area.
  for (int col = 2; col < grid.GapCol(); ++col) {
    hexWidth += grid.ColWidth(col);
    if (grid.ColWidth(col) == 2 * w) ++wide;
  }
  EXPECT_EQ(wide, 4);  // the last digit of each of the four groups
  // 16 bytes per row give 32 hex digits. Four groups each add one blank, for 36 character widths
  // in all.
  EXPECT_EQ(hexWidth, (32 + 4) * w);
  EXPECT_EQ(grid.ColCount(), 51);
  // A group size of zero is refused with this message instead of being applied.
  EXPECT_EQ(FailureOf([&] { grid.SetBytesPerColumn(0); }), "Invalid BytesPerColumn argument");
}

// One expected rendering: the translation in use, the raw byte, and the character the grid should
// show for it.
struct TDisplayCase {
  TTranslationType translation;
  BYTE byte;
  char shown;
};

TEST(HexEditorDisplay, CharactersOfEachTranslation) {
  const TDisplayCase cases[] =
      {
          {ttAnsi, 'A', 'A'},    {ttAnsi, 0x07, '.'},    {ttEBCDIC, 0xC1, 'A'},
          {ttEBCDIC, 0x4A, '.'}, {ttEBCDIC, 0xF5, '5'},  {ttEBCDIC, 0x81, 'a'},
          {ttASCII, 0xE9, '.'},  {ttASCII, 'z', 'z'},    {ttMac, 0x80, '\xC4'},
          {ttMac, 0xFF, '\x9D'}, {ttDos8, 0x80, '\xC0'},  // OEM 866 80h is the capital A of
                                                          // Cyrillic
      };
  // With the fourth argument true, bytes the translation cannot show become the third argument,
  // '.'.
  for (const TDisplayCase& c : cases)
    EXPECT_EQ(DisplayChar(c.translation, c.byte, '.', true), c.shown)
        << int(c.translation) << " " << int(c.byte);
  // With the fourth argument false, the control byte is passed through as it is instead of being
  // replaced.
  EXPECT_EQ(DisplayChar(ttAnsi, 0x07, '.', false), '\x07');
  // Typing goes back through the inverse tables.
  for (int t = 0; t < kTranslationCount; ++t) {
    const auto translation = static_cast<TTranslationType>(t);
    // No translation lets the control code 0x1F be typed unless the last argument allows it.
    EXPECT_EQ(TypedCharToByte(translation, 0x1F, false), std::nullopt);
    const std::optional<BYTE> b = TypedCharToByte(translation, 'k', false);
    ASSERT_TRUE(b.has_value());
    // Typing 'k' and showing the byte it produces must give 'k' back, so the inverse table matches
    // the display table.
    EXPECT_EQ(DisplayChar(translation, *b, '.', true), 'k');
  }
  // ASCII has no byte for the typed character 0xE9, so nothing is written.
  EXPECT_EQ(TypedCharToByte(ttASCII, 0xE9, false), std::nullopt);
  EXPECT_EQ(TypedCharToByte(ttAnsi, 0x1F, true), std::optional<BYTE>(0x1F));
}

TEST(HexEditorState, SignalsArriveAfterTheOperation) {
  THexEditor grid;
  LoadBytes(grid, PatternBytes(32));
  // Drains the notifications from the load so they are not counted below.
  QApplication::processEvents();
  int fired = 0;
  grid.OnStateChanged = [&] { ++fired; };
  grid.SetSelStart(3);
  grid.SetSelEnd(5);
  // The selection setters only queue the notification. Nothing arrives until the event loop runs.
  EXPECT_EQ(fired, 0);
  QApplication::processEvents();
  EXPECT_GE(fired, 1);
  fired = 0;
  grid.NewData("Fresh");  // documents change the state at once
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(grid.FileName(), "Fresh");
}

TEST(HexEditorInput, KeysMouseAndWheelMoveTheCaret) {
  THexEditor grid;
  // The window is about 400 pixels tall, so several rows of the 100-row data are visible at once.
  grid.resize(700, 20 * 20);
  grid.show();
  LoadBytes(grid, PatternBytes(16 * 100));
  grid.setFocus();
  const int visible = grid.VisibleRowCount();
  ASSERT_GT(visible, 3);

  QTest::keyClick(&grid, Qt::Key_PageDown);
  // From row 0, PageDown stops on the last fully visible row.
  EXPECT_EQ(grid.Caret().Row, visible - 1);
  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  // Ctrl+End goes to the last byte, 16 * 100 - 1 = 1599, and scrolls so the last row sits at the
  // bottom.
  EXPECT_EQ(grid.CaretOffset(), 1599);
  EXPECT_EQ(grid.TopRow(), 100 - visible);
  QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid.TopRow(), 0);

  // A click puts the caret on the cell, a drag selects.
  const QRect from = grid.CellRect({grid.FirstTextCol() + 2, 1});
  // Row 1, text columns 2 and 5 are offsets 16 + 2 = 18 and 16 + 5 = 21.
  const QRect to = grid.CellRect({grid.FirstTextCol() + 5, 1});
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, from.center());
  EXPECT_EQ(grid.CaretOffset(), 18);
  EXPECT_TRUE(grid.InTextArea());
  // The move event is built by hand so that it reports the left button as held, which makes the
  // grid treat it as a drag.
  QMouseEvent move(QEvent::MouseMove, to.center(), grid.viewport()->mapToGlobal(to.center()),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &move);
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, to.center());
  EXPECT_EQ(grid.SelLow(), 18);
  EXPECT_EQ(grid.SelHigh(), 21);

  // The gap column takes the caret to the column before it.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                    grid.CellRect({grid.GapCol(), 2}).center());
  EXPECT_EQ(grid.Caret(), (TGridCoord{grid.GapCol() - 1, 2}));
  EXPECT_FALSE(grid.HasSelection());

  // A delta of -120 is one wheel notch downward. The caret moves by the system's lines per notch,
  // starting from row 2.
  QWheelEvent wheel(QPointF(10, 10), grid.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                    Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid.viewport(), &wheel);
  EXPECT_EQ(grid.Caret().Row, 2 + QApplication::wheelScrollLines());

  // Typed characters, Tab to the text column.
  QTest::keyClick(&grid, Qt::Key_Tab);
  EXPECT_TRUE(grid.InTextArea());
  const std::int64_t at = grid.CaretOffset();
  QTest::keyClicks(&grid, "Hi");
  // Characters typed in the text column are stored as their bytes at the caret, and each byte is
  // marked as changed.
  EXPECT_EQ(grid.GetMemory(at), 'H');
  EXPECT_EQ(grid.GetMemory(at + 1), 'i');
  EXPECT_TRUE(grid.IsChanged(at));
}

// In scroll mode 1, moving the scroll bar carries the caret by the same number of rows: row 3 +
// 100 = 103. In mode 0 the caret stays where it is.
TEST(HexEditorInput, ScrollModeOneTakesTheCaretAlong) {
  THexEditor grid;
  grid.resize(700, 300);
  grid.show();
  LoadBytes(grid, PatternBytes(16 * 1000));
  grid.ScrollMode = 1;
  grid.SetSelStart(16 * 3);
  grid.verticalScrollBar()->setValue(100);
  EXPECT_EQ(grid.TopRow(), 100);
  EXPECT_EQ(grid.Caret().Row, 103);
  grid.ScrollMode = 0;
  grid.verticalScrollBar()->setValue(200);
  EXPECT_EQ(grid.Caret().Row, 103);
}

// SyncView copies the top row and selection of a into b without firing b's state callback. It is
// refused when layout or data size differ, as with the 10-byte load below.
TEST(HexEditorView, SyncViewTakesTheOtherGridsView) {
  THexEditor a, b;
  a.resize(700, 300);
  b.resize(700, 300);
  LoadBytes(a, PatternBytes(5000));
  LoadBytes(b, PatternBytes(5000, 2));
  a.SetTopRow(40);
  a.SetSelStart(700);
  a.SetSelEnd(720);
  QApplication::processEvents();  // the signals of the loads
  int fired = 0;
  b.OnStateChanged = [&] { ++fired; };
  b.SyncView(a);
  QApplication::processEvents();
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(b.TopRow(), 40);
  EXPECT_EQ(b.SelLow(), 700);
  EXPECT_EQ(b.SelHigh(), 720);
  LoadBytes(b, PatternBytes(10));
  EXPECT_EQ(
      FailureOf([&] { b.SyncView(a); }),
      "BytesPerRow, BytesPerColumn, BytesPerUnit and DataSize must be equal to synchronize view");
}

// What the text column paints is the character the translation gives a byte, as a technician
// reads it: the cell looks exactly like that character in an ANSI grid, and not like the byte
// itself there. Each grid is kept as a picture too.
TEST(HexEditorPictures, TheTextColumnShowsEachTranslationsCharacters) {
  // A byte and the ANSI byte whose glyph the translated grid must paint for it.
  struct TShown {
    BYTE byte;
    BYTE shown;  // the ANSI character
  };
  // Rows are indexed by the translation's enum value, in the same order as kNames.
  const std::vector<TShown> cases[kTranslationCount] = {
      {{'A', 'A'}, {0x07, '.'}},
      {{0x80, 0xC0}, {'k', 'k'}},  // OEM 866 80h is the capital A of Cyrillic, ANSI C0h
      {{0xE9, '.'}, {'z', 'z'}},
      {{0x80, 0xC4}, {0xFF, 0x9D}},
      {{0xC1, 'A'}, {0x4A, '.'}, {0xF5, '5'}, {0x81, 'a'}},
  };
  static const char* const kNames[] = {"Ansi", "Dos8", "ASCII", "Mac", "EBCDIC"};
  // The data holds every byte value at the offset equal to that value, followed by a readable line
  // for the screenshot.
  std::vector<BYTE> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<BYTE>(i);
  const std::string text = "DriveBench hex grid: 0123456789 abcdefghijklmnopqrstuvwxyz";
  bytes.insert(bytes.end(), text.begin(), text.end());
  // All three grids get the same size and data, so that cells at the same offset can be compared
  // pixel by pixel.
  const auto shownGrid = [](THexEditor& grid, const std::vector<BYTE>& data,
                            TTranslationType translation) {
    grid.resize(720, 26 * 19);
    grid.show();
    LoadBytes(grid, data);
    grid.SetTranslation(translation);
  };
  // Grabs the painted text-column cell for an offset. A BYTE is enough for the offset because
  // every case lies below 256.
  const auto textCell = [](THexEditor& grid, BYTE offset) {
    const TGridCoord cell = grid.OffsetToCell(offset, true);
    return grid.viewport()->grab(grid.CellRect(cell)).toImage();
  };
  for (int t = 0; t < kTranslationCount; ++t) {
    SCOPED_TRACE(kNames[t]);
    THexEditor grid, ansi, expected;
    shownGrid(grid, bytes, static_cast<TTranslationType>(t));
    shownGrid(ansi, bytes, ttAnsi);
    // The expected grid is plain ANSI, with each case byte replaced by its ANSI look-alike. Its
    // cells show what the translated grid should paint.
    std::vector<BYTE> characters = bytes;
    for (const TShown& c : cases[t]) characters[c.byte] = c.shown;
    shownGrid(expected, characters, ttAnsi);
    QApplication::processEvents();
    for (const TShown& c : cases[t]) {
      SCOPED_TRACE(int(c.byte));
      EXPECT_TRUE(textCell(grid, c.byte) == textCell(expected, c.byte));
      // When a translation changes how a byte looks, its cell must also differ from the plain ANSI
      // grid. This way the test fails if the translation is ignored.
      if (t != ttAnsi && c.shown != c.byte) {
        EXPECT_FALSE(textCell(grid, c.byte) == textCell(ansi, c.byte));
      }
    }
    SaveShot(grid, QString("HexGrid_") + kNames[t]);
  }
}

}  // namespace
