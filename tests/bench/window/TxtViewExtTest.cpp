/*
 * Tests TLogView, a scrolling view over a list of text lines. The tests cover keeping the position
 * and repainting while lines are added, mouse and keyboard scrolling, selection by drag and click,
 * search, clipboard copy, deletion under a selection, and per-line colours. A global environment
 * owns one QApplication for the whole run. The fixture shows a view in the system fixed font,
 * sized for a number of rows, and turns 1-based columns into pixel points for mouse drags. Whether
 * the screen is right is checked by comparing what is really on screen with a fresh full render of
 * the widget.
 */
#include "bench/window/TxtViewExt.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "platform/win32/CodePage.h"

#include "tests/support/Screenshot.h"

namespace {

class LogViewTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FApplication = std::make_unique<QApplication>(FArgc, FArgv); }
  // The application is destroyed here, after the last test and before static teardown.
  void TearDown() override { FApplication.reset(); }

 private:
  // QApplication keeps references to argc and argv, so both live as members for as long as the
  // application does. The name is a writable array because argv holds char pointers.
  int FArgc = 1;
  char FName[16] = "log-view-tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApplication;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LogViewTestEnvironment);

// What the screen shows after the view's partial repaints and pixel scrolls, against a full
// repaint of the same state.
void ExpectScreenMatchesFullRepaint(QWidget& view) {
  // Flushes pending paint events first, so the grab shows everything the view has painted so far.
  QCoreApplication::processEvents();
  // grabWindow reads the pixels actually on screen, which are built from partial repaints and
  // pixel scrolls. grab() renders the whole widget afresh. Both are converted to one format so
  // that only the pixels are compared.
  const QImage screen = view.screen()->grabWindow(view.winId()).toImage();
  const QImage full = view.grab().toImage();
  EXPECT_TRUE(screen.convertToFormat(QImage::Format_RGB32) ==
              full.convertToFormat(QImage::Format_RGB32));
}

// A shown view in a fixed font, tall enough for about `rows` rows.
class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    View.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Show(8);
  }
  void Show(int rows) {
    // Each row takes LineHeight plus one pixel, with Fill on both edges and room for the
    // horizontal scroll bar below.
    View.resize(320, 2 * View.Fill() + rows * (View.LineHeight() + 1) +
                         View.horizontalScrollBar()->sizeHint().height());
    View.show();
    QCoreApplication::processEvents();
  }
  void AddNumbered(int from, int to) {
    for (int i = from; i < to; ++i) View.Lines().Add("line " + std::to_string(i));
  }
  std::string TopText() { return View.Lines().Get(View.TopLine()); }
  // The middle of the character at a 1-based column of a visible line.
  QPoint At(int line, int column) {
    // The point is 2 pixels into the row and in the middle of the character. For column 7 that is
    // Fill + 6 × CharWidth + CharWidth / 2 across.
    const int y = View.Fill() + (line - View.TopLine()) * (View.LineHeight() + 1) + 2;
    const int x = View.Fill() + (column - 1) * View.CharWidth() + View.CharWidth() / 2;
    return {x, y};
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(View.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(View.viewport(), to);
    QTest::mouseRelease(View.viewport(), Qt::LeftButton, {}, to);
  }

  TLogView View;
};

TEST_F(LogViewTest, FullLogWithKeepPosHoldsTheTextInView) {
  View.Lines().SetCapacity(40);
  AddNumbered(0, 40);
  View.SetKeepPos(true);
  View.verticalScrollBar()->setValue(15);
  ASSERT_EQ(TopText(), "line 15");

  QCoreApplication::processEvents();
  AddNumbered(40, 45);
  EXPECT_EQ(View.Lines().Get(0), "line 5");
  EXPECT_EQ(TopText(), "line 15");
  ExpectScreenMatchesFullRepaint(View);
}

TEST_F(LogViewTest, LinesAddedAtTheEndPaintLikeAFullRepaint) {
  struct Case {
    const char* name;
    int capacity;
    int before;  // lines present before the adds
    int added;
  };
  // The first case scrolls a full log at its end. The second fills the only empty row left,
  // without any scrolling.
  const Case cases[] = {
      {"full log followed at the end", 30, 30, 3},
      {"last empty row filled", 100, View.VisibleRows() - 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View.Lines().Clear();
    View.Lines().SetCapacity(c.capacity);
    AddNumbered(0, c.before);
    View.ScrollToEnd();
    QCoreApplication::processEvents();
    AddNumbered(c.before, c.before + c.added);
    // Takes the lower of the bottom row and the last line, since a short log ends above the bottom
    // row. In the second case VisibleRows lines end exactly on that row.
    const int bottom = View.TopLine() + View.VisibleRows() - 1;
    EXPECT_EQ(View.Lines().Get(std::min(bottom, View.Lines().Count() - 1)),
              "line " + std::to_string(c.before + c.added - 1));
    ExpectScreenMatchesFullRepaint(View);
  }
}

TEST_F(LogViewTest, DraggingEitherWayGivesTheSameSelection) {
  View.SetLines({"first line of text", "second line of text", "third line of text"});
  Drag(At(0, 7), At(2, 5));
  const auto start = View.SelStart(), end = View.SelEnd();
  const std::string downwards = View.GetSelectedText();
  Drag(At(2, 5), At(0, 7));
  EXPECT_EQ(View.SelStart(), start);
  EXPECT_EQ(View.SelEnd(), end);
  EXPECT_EQ(View.GetSelectedText(), downwards);
  // Column 7 of "first line of text" is where "line" starts, and column 5 of the third line ends
  // after "third". The lines are joined with CRLF.
  EXPECT_EQ(downwards, "line of text\r\nsecond line of text\r\nthird\r\n");
}

TEST_F(LogViewTest, ClickBelowTheLastLineAnchorsAtItsEnd) {
  std::vector<bool> told;
  View.OnChngSel = [&](TCustomLogView&, bool has) { told.push_back(has); };
  const QPoint below(40, View.height() - 30);

  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(View.SelStart(), (TCustomLogView::TTextPoint{0, 0}));
  EXPECT_FALSE(View.HasSelection());

  View.SetLines({"one", "the last"});
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, below);
  // Column 8 is just past "the last", which has eight characters.
  EXPECT_EQ(View.SelStart(), (TCustomLogView::TTextPoint{1, 8}));
  EXPECT_FALSE(View.HasSelection());
  ASSERT_FALSE(told.empty());
  EXPECT_FALSE(told.back());
}

TEST_F(LogViewTest, FindTextWalksThroughTheMatches) {
  View.SetLines({"nothing here", "Error: abc, error again", "last"});
  int line = 0, column = 0;
  struct Step {
    bool found;
    int line, column;
  };
  for (const Step& step : {Step{true, 1, 6}, Step{true, 1, 18}, Step{false, 3, 18}}) {
    // The search ignores case when the last argument is false. Column is the 1-based column just
    // after the match: 6 after "Error", then 18 after the second "error". The next search starts
    // there. When no match is left, line moves past the last line, to 3, and column is kept.
    EXPECT_EQ(View.FindText("ERROR", line, column, false), step.found);
    EXPECT_EQ(line, step.line);
    EXPECT_EQ(column, step.column);
  }
  line = column = 0;
  ASSERT_TRUE(View.FindText("error", line, column, true));
  EXPECT_EQ(View.GetSelectedText(), "error") << "the match is selected, exactly";
  EXPECT_EQ(column, 18);
}

TEST_F(LogViewTest, SelectionInsideOneLineCopiesExactlyItsCharacters) {
  View.SetLines({"Диск 0: сбой сектора"});
  // Columns count characters, not UTF-8 bytes: column 9 is where "сбой" starts.
  View.SelectText(0, 9, 4, false);
  EXPECT_EQ(View.GetSelectedText(), "сбой");

  View.CopySelection();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QString::fromUtf8("сбой"));
  // The clipboard also carries the ANSI form of the same text.
  EXPECT_EQ(data->data(TTextClipboard::kAnsiTextFormat).toStdString(), Utf8ToAnsi("сбой"));
}

TEST_F(LogViewTest, DeletingLinesKeepsTheSelectionOnItsText) {
  View.SetLines({"a0", "a1", "a2", "a3"});
  View.SelectText(2, 1, 2, false);
  View.Lines().Delete(0);
  EXPECT_EQ(View.GetSelectedText(), "a2");

  Drag(At(0, 1), At(2, 1));  // a1 .. a3
  View.Lines().Delete(0);
  EXPECT_EQ(View.GetSelectedText(), "a2\r\na\r\n");
  View.Lines().Delete(View.Lines().Count() - 1);
  EXPECT_EQ(View.GetSelectedText(), "a2");
  // Insert at the top of the log is expected to throw.
  EXPECT_THROW(View.Lines().Insert(0, "x"), Exception);
}

TEST_F(LogViewTest, KeysScrollWithinTheRange) {
  AddNumbered(0, 50);
  const int lastTop = View.verticalScrollBar()->maximum();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int topBefore, topAfter;
  };
  const Case cases[] = {
      {Qt::Key_Down, Qt::NoModifier, 0, 1},
      {Qt::Key_Down, Qt::ShiftModifier, 0, 0},
      {Qt::Key_Down, Qt::NoModifier, lastTop, lastTop},
      {Qt::Key_PageDown, Qt::NoModifier, 0, View.VisibleRows()},
      {Qt::Key_Up, Qt::NoModifier, 0, 0},
      {Qt::Key_End, Qt::ControlModifier, 3, lastTop},
      {Qt::Key_Home, Qt::ControlModifier, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "key " << std::hex << c.key << " with " << c.modifiers.toInt());
    View.verticalScrollBar()->setValue(c.topBefore);
    QCoreApplication::processEvents();
    QTest::keyClick(&View, c.key, c.modifiers);
    EXPECT_EQ(View.TopLine(), c.topAfter);
    ExpectScreenMatchesFullRepaint(View);
  }
}

TEST_F(LogViewTest, SideStepsMoveByWholeCharacters) {
  View.SetLines({std::string(120, '=') + " wide line end", "short"});
  QCoreApplication::processEvents();
  QScrollBar* horizontal = View.horizontalScrollBar();
  QTest::keyClick(&View, Qt::Key_Right);
  // One Right step scrolls by exactly one character's width.
  EXPECT_EQ(horizontal->value(), View.CharWidth());
  ExpectScreenMatchesFullRepaint(View);
  QTest::keyClick(&View, Qt::Key_End);
  EXPECT_EQ(horizontal->value(), horizontal->maximum());
  QTest::keyClick(&View, Qt::Key_Left, Qt::ControlModifier);
  // Ctrl+Left goes back by one viewport width from the far right.
  EXPECT_EQ(horizontal->value(), horizontal->maximum() - View.viewport()->width());
  ExpectScreenMatchesFullRepaint(View);
}

TEST_F(LogViewTest, TwoKindsOfLinesInTheirColours) {
  // Lines are marked by the address of kError, so it is static and its address stays the same for
  // the whole run.
  static int kError = 1;
  View.OnFont = [this](int index, QFont&, QColor& color) {
    if (View.Lines().GetObject(index) == &kError) color = QColor(200, 0, 0);
  };
  View.Lines().Add("Test started: verify, LBA 0 .. 1 000 000");
  View.Lines().AddObject("Error at LBA 4 096: UNC", &kError);
  View.Lines().Add("Block 8 192 slow: 412 ms");
  View.Lines().AddObject("Error at LBA 65 536: IDNF", &kError);
  View.Lines().Add("Test finished");
  View.SelectText(2, 7, 5, false);
  QCoreApplication::processEvents();

  SaveScreenshot(View, "LogView");
  const QImage image = View.grab().toImage();
  // The y coordinate is the middle of the second row, the first error line.
  const int errorRowY = View.Fill() + (View.LineHeight() + 1) + View.LineHeight() / 2;
  bool red = false;
  // Scans that row for a clearly red pixel.
  for (int x = 0; x < image.width() && !red; ++x)
    red = image.pixelColor(x, errorRowY).red() > 150 && image.pixelColor(x, errorRowY).green() < 80;
  EXPECT_TRUE(red) << "the error line is drawn in its own colour";
}

}  // namespace
