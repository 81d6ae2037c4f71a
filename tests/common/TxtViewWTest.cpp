/*
 * Tests TTxtViewW, a scrollable text view with mouse selection, search, clipboard copy and
 * per-line colouring, under its own QApplication environment. The fixture shows the view in the
 * system fixed font, sized for eight rows plus the horizontal scroll bar. At maps a line and a
 * 1-based column to the middle of that character, using Fill, LineHeight()+1 per row and
 * CharWidth, counted from TopLine. Drag and Wheel send mouse events to the viewport, so selection
 * and scrolling go through the same events a user causes. Selection positions are TTextPoint pairs
 * of line and column.
 */
#include "common/TxtViewW.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "common/ssGraphics.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("txtviewtests"));

using TPoint = TCustomTxtViewW::TTextPoint;

// A shown view in a fixed font, tall enough for `rows` rows.
class TxtViewWTest : public ::testing::Test {
 protected:
  void SetUp() override {
    View.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Two Fill margins, eight rows of LineHeight()+1 and the scroll bar's height, so that eight
    // rows show and 40 lines must scroll.
    View.resize(320, 2 * View.Fill() + 8 * (View.LineHeight() + 1) +
                         View.horizontalScrollBar()->sizeHint().height() + 2);
    View.show();
    // Processing events lets the view lay itself out before the test acts on it.
    QCoreApplication::processEvents();
  }
  void AddNumbered(int count) {
    for (int i = 0; i < count; ++i)
      View.Lines().Add(u"line " + QString::number(i).toStdU16String());
  }
  // The middle of the character at a 1-based column of a visible line.
  QPoint At(int line, int column) {
    // y lies two pixels into the row, counted from TopLine, so a line scrolled out of view maps
    // outside the viewport.
    const int y = View.Fill() + (line - View.TopLine()) * (View.LineHeight() + 1) + 2;
    const int x = View.Fill() + (column - 1) * View.CharWidth() + View.CharWidth() / 2;
    return {x, y};
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(View.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(View.viewport(), to);
    QTest::mouseRelease(View.viewport(), Qt::LeftButton, {}, to);
  }
  void Wheel(int delta) {
    const QPoint inside = At(0, 2);
    QWheelEvent event(inside, View.viewport()->mapToGlobal(inside), {}, {0, delta}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View.viewport(), &event);
  }

  TTxtViewW View;
};

TEST_F(TxtViewWTest, DraggingEitherWayGivesTheSameSelection) {
  View.SetLines({u"first line of text", u"second line", u"third line"});
  std::vector<bool> told;
  // Every report of whether a selection exists is recorded, so the last one can be checked.
  View.OnChngSel = [&](TCustomTxtViewW&, bool has) { told.push_back(has); };
  Drag(At(0, 7), At(2, 5));
  const TPoint start = View.SelStart(), end = View.SelEnd();
  const std::u16string downwards = View.GetSelectedText();
  // Dragging back the other way must give the same start and end.
  Drag(At(2, 5), At(0, 7));
  EXPECT_EQ(View.SelStart(), start);
  EXPECT_EQ(View.SelEnd(), end);
  EXPECT_EQ(View.GetSelectedText(), downwards);
  // Each selected line, including the partial last one, ends in CRLF. The first begins at column
  // 7, the l of "line".
  EXPECT_EQ(downwards, u"line of text\r\nsecond line\r\nthird\r\n");
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(told.back());

  // Clearing the lines drops the selection and reports false.
  View.Lines().Clear();
  EXPECT_FALSE(View.HasSelection());
  EXPECT_FALSE(told.back());
  EXPECT_EQ(View.GetSelectedText(), u"");
}

TEST_F(TxtViewWTest, ClickBelowTheLastLineAnchorsAtItsEnd) {
  const QPoint below(40, View.viewport()->height() - 4);
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(View.SelStart(), (TPoint{0, 0}));

  View.SetLines({u"one", u"the last"});
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(View.SelStart(), (TPoint{1, 8}));
  EXPECT_FALSE(View.HasSelection());
}

TEST_F(TxtViewWTest, SelectionInsideOneLineCopiesWithLineEnd) {
  View.SetLines({u"Ябеда и ☃ snowman"});
  View.SelectText(0, 9, 9);
  EXPECT_EQ(View.GetSelectedText(), u"☃ snowman\r\n");

  QApplication::clipboard()->setText("before");
  View.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("☃ snowman\r\n"));

  View.Lines().Clear();  // nothing selected: the clipboard keeps what it had
  View.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("☃ snowman\r\n"));
}

TEST_F(TxtViewWTest, FindTextWalksTheMatchesAndEndsAtTheLineCount) {
  View.SetLines({u"nothing here", u"xABCx abc", u"☃ and ★"});
  int line = 0, column = 0;
  // FindText searches from line and column; on a match it selects the match and sets column just
  // past it. ABC in "xABCx abc" spans columns 2 to 4, so column becomes 5, and the next call finds
  // abc at 7 to 9 and sets column to 10. After the last match, line becomes the line count, 3.
  ASSERT_TRUE(View.FindText(u"abc", line, false, column));
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(View.SelStart(), (TPoint{1, 2}));
  EXPECT_EQ(View.SelEnd(), (TPoint{1, 4}));

  ASSERT_TRUE(View.FindText(u"abc", line, false, column));
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 10);
  EXPECT_FALSE(View.FindText(u"abc", line, false, column));
  EXPECT_EQ(line, 3);

  line = 0, column = 0;
  EXPECT_FALSE(View.FindText(u"ABC x", line, true, column));
  // Characters outside the 8-bit code page are told apart.
  line = 0, column = 0;
  ASSERT_TRUE(View.FindText(u"★", line, true, column));
  EXPECT_EQ(View.SelStart(), (TPoint{2, 7}));
}

TEST_F(TxtViewWTest, FindTextScrollsToTheMatchesScreenful) {
  AddNumbered(40);
  View.Lines().Put(29,
                   u"line 29 " + std::u16string(200, u'.') + u"target" + std::u16string(200, u'.'));
  int line = 0, column = 0;
  ASSERT_TRUE(View.FindText(u"target", line, true, column));
  const int rows = View.VisibleRows();
  EXPECT_EQ(View.TopLine(), 29 / rows * rows);
  const int columns = View.VisibleColumns();
  EXPECT_EQ(View.horizontalScrollBar()->value(), 209 / columns * columns * View.CharWidth());
}

TEST_F(TxtViewWTest, WheelScrollsOnlyWhenTheLinesDoNotFit) {
  AddNumbered(3);
  // Three lines fit, so the wheel does nothing. With 43 lines, one notch down moves
  // wheelScrollLines lines, and two notches up stop at the top.
  Wheel(-120);
  EXPECT_EQ(View.TopLine(), 0);
  EXPECT_EQ(View.verticalScrollBar()->value(), 0);

  AddNumbered(40);
  Wheel(-120);
  EXPECT_EQ(View.TopLine(), QApplication::wheelScrollLines());
  Wheel(240);
  EXPECT_EQ(View.TopLine(), 0);
}

TEST_F(TxtViewWTest, ScrollsAndSelectionPaintLikeAFullRepaint) {
  AddNumbered(40);
  // Every third line is drawn in dark red, so the paint path for per-line colours is covered as
  // well.
  View.OnFont = [](int index, QFont&, QColor& color) {
    if (index % 3 == 0) color = Qt::darkRed;
  };
  QTest::keyClick(&View, Qt::Key_Down);
  QTest::keyClick(&View, Qt::Key_Right);
  Drag(At(2, 3), At(4, 4));
  QCoreApplication::processEvents();
  const QImage screen = View.screen()->grabWindow(View.winId()).toImage();
  const QImage full = View.grab().toImage();
  // The screen grab holds what the scrolls and selection painted piece by piece, and it must equal
  // a fresh full render pixel for pixel.
  EXPECT_TRUE(screen.convertToFormat(QImage::Format_RGB32) ==
              full.convertToFormat(QImage::Format_RGB32));
  // The selection starts on its first line at its column: the corner of a cell is background.
  const QImage viewport = View.viewport()->grab().toImage();
  // At minus this offset is the pixel one in from the cell's top-left corner, where glyph ink is
  // absent; selected cells show the inverted background there.
  const auto corner = [&](int line, int column) {
    return viewport.pixelColor(At(line, column) - QPoint(View.CharWidth() / 2 - 1, 1));
  };
  EXPECT_EQ(corner(2, 2), View.Color());
  EXPECT_EQ(corner(2, 3), InvertColor(View.Color()));
  EXPECT_EQ(corner(4, 4), InvertColor(View.Color()));
  EXPECT_EQ(corner(4, 5), View.Color());
  SaveScreenshot(View, "TxtViewW");
}

}  // namespace
