/*
 * Exercises the log frame in two layers. First come the screen-free helpers: splitting text into
 * lines, rendering an HTML page, taking digits from an LBA, keeping a search history, and
 * appending to an auto-save file. Then a shown TframeLog attached to a TTestLogTask is tested. The
 * fixture swaps in global handlers for save dialogs and view errors: saves are answered from
 * `Answer` (an empty `Answer` cancels) and errors are collected in `Errors`, and TearDown restores
 * the previous handlers. Modal message and search dialogs are driven through WhileModal, which
 * triggers an action and then answers the dialog it raises.
 */
#include "bench/window/fmLog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/options/uPrefstoreValues.h"
#include "bench/window/LogClasses.h"
#include "bench/window/ViewSupport.h"
#include "common/ssDlgExt.h"
#include "platform/win32/Exceptions.h"
#include "tests/bench/window/BenchWindowTestEnvironment.h"

namespace {

// Reads in binary mode, so CR LF pairs and single-byte ANSI text compare exactly. A missing file
// reads as an empty string.
std::string ReadFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Binary mode keeps "\r\n" byte for byte. The temporary stream is flushed and closed at the end of
// the statement.
void WriteFile(const std::string& fileName, const std::string& bytes) {
  std::ofstream(fileName, std::ios::binary) << bytes;
}

// ---- the log's files and texts without a screen ----------------------------------------------

TEST(LogClasses, SplitLogTextBreaksAtEveryKindOfLineEnd) {
  // CR LF, LF and a lone CR each end a line. A final line end adds no empty line, while leading
  // empty lines are kept, and empty text gives no lines at all.
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
      {"one\r\n", {"one"}},
      {"\n\nx", {"", "", "x"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(SplitLogText(text), lines) << text;
}

// The expected head passes 0x0000FF as the error colour and reads back rgb(255,0,0), so the low
// byte of that value is red; Qt::white becomes the rgb(255,255,255) background.
constexpr const char* kPageHead =
    "<html>\r\n<head>\r\n"
    "<meta HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=windows-1251\">\r\n"
    "<style>\r\n.m { color: rgb(0,0,0); }\r\n.e { color: rgb(255,0,0); }\r\n.code {\r\n"
    "   font-size: 10pt;\r\n   font-family: \"Courier New\", monospace;\r\n"
    "   margin-left: 12pt;\r\n   margin-top: 6pt\r\n}\r\n</style>\r\n<title>Log</title>\r\n"
    "<body bgcolor=rgb(255,255,255)>\r\n<p class=\"code\">\r\n";

TEST(LogClasses, HtmlPageOfAnEmptyLogEndsAfterTheParagraph) {
  // With no lines, the page stops right after the paragraph's opening tag: no span and no closing
  // tags.
  EXPECT_EQ(LogHtmlPage({}, 0, 0x0000FF, Qt::white, "Log"), kPageHead);
}

TEST(LogClasses, HtmlPageOpensASpanOnlyWhereTheKindChangesAndEscapesText) {
  // The first two message lines share one span, and a new span opens only where the kind changes.
  // Every line ends in <br> plus CR LF, and <, >, & and quotes are escaped.
  const std::vector<TLogLine> lines = {{"LBA 1 024", lkMessage},
                                       {"a < b & c", lkMessage},
                                       {"<script>\"x\"</script>", lkError},
                                       {"done", lkMessage}};
  EXPECT_EQ(LogHtmlPage(lines, 0, 0x0000FF, Qt::white, "Log"),
            std::string(kPageHead) +
                "<span class=\"m\">LBA 1 024<br>\r\n"
                "a &lt; b &amp; c<br>\r\n"
                "</span><span class=\"e\">&lt;script&gt;&quot;x&quot;&lt;/script&gt;<br>\r\n"
                "</span><span class=\"m\">done<br>\r\n"
                "</span>\r\n</p>\r\n</body>\r\n</html>\r\n");
}

// Every non-digit is dropped, so the grouped "1 234 567" becomes "1234567" and text without digits
// gives "".
TEST(LogClasses, LbaDigitsKeepsTheDigitsAlone) {
  EXPECT_EQ(LbaDigits("1 234 567 blocks"), "1234567");
  EXPECT_EQ(LbaDigits("no number"), "");
}

TEST(LogClasses, SearchHistoryMovesAKnownEntryUpAndKeepsTwenty) {
  TLogSearchHistory history;
  // Twenty-five entries are pushed into a history capped at 20. The newest (text24) leads, the
  // oldest kept is text5, and text0 to text4 are dropped.
  for (int i = 0; i < 25; ++i) history.PutOnTop("text" + std::to_string(i));
  ASSERT_EQ(history.Entries().size(), 20u);
  EXPECT_EQ(history.Entries().front(), "text24");
  EXPECT_EQ(history.Entries().back(), "text5");

  // "TEXT10" matches the stored text10 ignoring case. The existing entry moves to the top with its
  // stored spelling, and no duplicate is added.
  history.PutOnTop("TEXT10");
  EXPECT_EQ(history.Entries()[0], "text10");
  EXPECT_EQ(history.Entries()[1], "text24");
  EXPECT_EQ(std::count(history.Entries().begin(), history.Entries().end(), "text10"), 1);
  // An empty string leaves the history unchanged.
  history.PutOnTop("");
  EXPECT_EQ(history.Entries()[0], "text10");
}

TEST(LogClasses, SearchHistoryIsReadUpToTheFirstEmptyValue) {
  ComPtr<IPrefstoreObject> store = FreshSettingsStore();
  TLogSearchHistory history;
  history.PutOnTop("older");
  history.PutOnTop("newer");
  history.Write(store.Get());
  // A value under L3, written after the two stored entries, is not read back, because reading
  // stops at the first empty value.
  WritePrefValue(store.Get(), u"History", u"L3", OleVariant("after a gap"));
  EXPECT_EQ(TLogSearchHistory::Read(store.Get()).Entries(),
            (std::vector<std::string>{"newer", "older"}));
  // A null store reads as an empty history rather than failing.
  EXPECT_TRUE(TLogSearchHistory::Read(nullptr).Entries().empty());
}

TEST(LogClasses, AutoSaveFileAppendsOrStartsAnewInTheAnsiCodePage) {
  QTemporaryDir folder;
  const std::string fileName = folder.filePath("out.log").toStdString();
  // Each pass starts from a file holding "old\r\n". Appending keeps that line; otherwise the file
  // is truncated. The Cyrillic word is written as one ANSI code-page byte per character, four
  // bytes here.
  for (const bool append : {true, false}) {
    WriteFile(fileName, "old\r\n");
    {
      TLogAutoSaveFile file(fileName, append);
      file.Append({"Диск", "LBA 1"});
      file.Append({"end"});
    }
    EXPECT_EQ(ReadFile(fileName),
              std::string(append ? "old\r\n" : "") + "\xC4\xE8\xF1\xEA\r\nLBA 1\r\nend\r\n");
  }
  // A path inside a folder that does not exist makes the constructor throw EOSError.
  EXPECT_THROW(TLogAutoSaveFile(folder.filePath("missing/out.log").toStdString(), false), EOSError);
}

// ---- the frame --------------------------------------------------------------------------------

class TTestLogTask : public TLogTask {
 public:
  std::string Folder;
  IPrefstoreObject* Store = nullptr;
  std::vector<std::string> Saved, SavedAsHtml;

  // The frame asks the task for its folder and its settings store. The two Saved lists record the
  // file names each save reports back.
  std::string GetLogFolder() override { return Folder; }
  // A null Store stands for a task without settings; the toolbar test relies on this to get the
  // default position.
  IPrefstoreObject* GetSettings() override { return Store; }
  void LogSaved(const std::string& fileName) override { Saved.push_back(fileName); }
  void LogSavedAsHtml(const std::string& fileName) override { SavedAsHtml.push_back(fileName); }
};

// A shown frame with its task attached; the save dialogs are answered with `Answer` in the
// temporary folder, or cancelled when it is empty.
class LogFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = FreshSettingsStore();
    Task.Folder = Folder.path().toStdString();
    Task.Store = Store.Get();
    // Records every request, then cancels when Answer is empty or answers with that name inside
    // the temporary folder. The previous handler is kept for TearDown.
    FPreviousHandler = SetSaveDialogHandler([this](TSaveDialogRequest& request) {
      Requests.push_back(request);
      if (Answer.empty()) return false;
      request.FileName = Path(Answer);
      return true;
    });
    FPreviousErrors = SetViewErrorHandler([this](const std::string& m) { Errors.push_back(m); });
    Frame.resize(520, 260);
    // The task is attached before show(), and processEvents lets the show settle before tests
    // measure the view.
    Frame.AttachTask(&Task);
    Frame.show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // Restores the global handlers, so later tests never call lambdas bound to this destroyed
    // fixture.
    SetSaveDialogHandler(FPreviousHandler);
    SetViewErrorHandler(FPreviousErrors);
  }

  std::string Path(const std::string& name) const {
    return Folder.filePath(name.c_str()).toStdString();
  }
  QAction* Action(const char* name) {
    auto* action = Frame.findChild<QAction*>(name);
    EXPECT_TRUE(action) << name;
    return action;
  }
  // Triggers the action and answers the message dialog it shows with `button`; the dialog's
  // message comes back.
  std::string TriggerAndAnswer(const char* action, const char* button) {
    std::string message;
    WhileModal(
        [&] {
          Action(action)->trigger();
          return true;
        },
        [&](QDialog& dialog) {
          // The answer lambda reads the dialog's "Message" label before clicking, because the
          // click closes the dialog.
          message = dialog.findChild<QLabel*>("Message")->text().toStdString();
          dialog.findChild<QPushButton*>(button)->click();
        });
    return message;
  }
  // Selects with the mouse from the middle of one column of a line to another.
  void DragOver(int line, int fromColumn, int toColumn) {
    TLogView& view = Frame.View();
    // Columns are 1-based and lines are 0-based, counted from TopLine. x is the middle of a
    // character: with Fill 2 and CharWidth 8, column 1 gives 2 + 0 + 4 = 6. y sits 2 pixels into a
    // row, with rows LineHeight + 1 apart.
    const auto at = [&](int column) {
      return QPoint(view.Fill() + (column - 1) * view.CharWidth() + view.CharWidth() / 2,
                    view.Fill() + (line - view.TopLine()) * (view.LineHeight() + 1) + 2);
    };
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at(fromColumn));
    QTest::mouseMove(view.viewport(), at(toColumn));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at(toColumn));
  }
  // Runs a search through the dialog with the text typed in.
  void SearchFor(const QString& text, bool caseSensitive,
                 const std::function<void(QDialog&)>& check = {}) {
    WhileModal(
        [&] {
          Action("actLogFind")->trigger();
          return true;
        },
        [&](QDialog& dialog) {
          // `check` runs before the fields are filled, so it sees the dialog as it opens.
          if (check) check(dialog);
          dialog.findChild<QComboBox*>("cbText")->setEditText(text);
          dialog.findChild<QCheckBox*>("cbCaseSensitive")->setChecked(caseSensitive);
          dialog.findChild<QPushButton*>("btOk")->click();
        });
  }

  QTemporaryDir Folder;
  ComPtr<IPrefstoreObject> Store;
  TTestLogTask Task;
  std::string Answer;
  std::vector<TSaveDialogRequest> Requests;
  std::vector<std::string> Errors;
  // Frame is declared last, so it is destroyed first, before the Task and Store it points to.
  TframeLog Frame;

 private:
  TSaveDialogHandler FPreviousHandler;
  TViewErrorHandler FPreviousErrors;
};

TEST_F(LogFrameTest, AttachSetsEveryCaptionAsTextAndHint) {
  const struct {
    const char* name;
    const char* text;
  } captions[] = {
      {"actLogFind", "Search"},
      {"actLogFindNext", "Find again"},
      {"actLogSave", "Save log data"},
      {"actLogClear", "Clear log"},
      {"actLogCopy", "Copy"},
      {"actLogToHTML", "Save as HTML"},
      {"actLogAutoSave", "Save output to file automatically"},
      {"actLogStopAutoscrol", "Don`t show added strings"},
      {"actLogCopyLBA", "Copy as LBA"},
      {"miToolTop", "Top"},
      {"miToolBottom", "Bottom"},
      {"miToolLeft", "Left"},
      {"miToolRight", "Right"},
  };
  for (const auto& [name, text] : captions) {
    QAction* action = Action(name);
    // Stops this test here, because the lines below dereference the action.
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), text) << name;
    EXPECT_EQ(action->toolTip(), text) << name;
  }
  auto* toolbarMenu = Frame.findChild<QMenu*>("miLogTB");
  ASSERT_TRUE(toolbarMenu);
  EXPECT_EQ(toolbarMenu->title(), "Toolbar layout");
  EXPECT_TRUE(toolbarMenu->menuAction()->isVisible());
}

TEST_F(LogFrameTest, LinesKeepTheirKindAndTakeItsColour) {
  Frame.AddMessage("first\r\nsecond");
  Frame.AddError("failed at LBA 1 024\n");
  Frame.SetErrorColor(0x00FF00);
  const std::vector<TLogLine> lines = Frame.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].Text, "second");
  EXPECT_EQ(lines[1].Kind, lkMessage);
  EXPECT_EQ(lines[2].Text, "failed at LBA 1 024");
  EXPECT_EQ(lines[2].Kind, lkError);

  QFont font;
  QColor color;
  Frame.View().OnFont(2, font, color);
  EXPECT_EQ(color, QColor(0, 255, 0));
  Frame.View().OnFont(0, font, color);
  EXPECT_EQ(color, QColor(0, 0, 0));
  SaveScreenshot(Frame, "LogFrame");
}

TEST_F(LogFrameTest, SaveWritesTextAndHtmlAndTellsTheTask) {
  Frame.AddMessage("Диск 1");
  Frame.AddError("<bad>");
  Answer = "saved.log";
  Action("actLogSave")->trigger();
  Answer = "page.htm";
  Action("actLogToHTML")->trigger();
  // Errors.front() is streamed only when the assertion fails, which is exactly when Errors is
  // non-empty.
  ASSERT_TRUE(Errors.empty()) << Errors.front();

  // The text file keeps "<bad>" unescaped and writes the Cyrillic word as ANSI bytes; only the
  // HTML page escapes it.
  EXPECT_EQ(ReadFile(Path("saved.log")), "\xC4\xE8\xF1\xEA 1\r\n<bad>\r\n");
  EXPECT_EQ(Task.Saved, std::vector<std::string>{Path("saved.log")});
  const std::string page = ReadFile(Path("page.htm"));
  EXPECT_NE(page.find("<span class=\"m\">\xC4\xE8\xF1\xEA 1<br>\r\n"
                      "</span><span class=\"e\">&lt;bad&gt;<br>\r\n"),
            std::string::npos);
  EXPECT_EQ(Task.SavedAsHtml, std::vector<std::string>{Path("page.htm")});

  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[0].Title, "Save log to file");
  EXPECT_EQ(Requests[0].Filter, "Log file (*.log)|*.log|Any file (*.*)|*.*");
  EXPECT_EQ(Requests[0].DefaultExt, "log");
  // The first dialog starts in the task's folder with a trailing slash; the HTML dialog proposes
  // the name "Log.htm".
  EXPECT_EQ(Requests[0].InitialDir, Task.Folder + "/");
  EXPECT_EQ(Requests[1].Filter, "Web page HTML (*.htm,*.html)|*.htm;*.html");
  EXPECT_EQ(Requests[1].FileName, "Log.htm");
  EXPECT_EQ(Requests[1].DefaultExt, "htm");
}

TEST_F(LogFrameTest, CancelledSaveWritesNothingAndFailedSaveIsReported) {
  Frame.AddMessage("line");
  // Answer is still empty here, so the dialog is cancelled. The second save names a file in a
  // missing subfolder, so the write fails: it is reported once and never reaches the task.
  Action("actLogSave")->trigger();
  EXPECT_TRUE(Task.Saved.empty());
  Answer = "missing/saved.log";
  Action("actLogSave")->trigger();
  EXPECT_EQ(Errors.size(), 1u);
  EXPECT_TRUE(Task.Saved.empty());
}

TEST_F(LogFrameTest, AutoSaveOnAnExistingFileAppendsOnYesAndStartsAnewOnNo) {
  const struct {
    const char* button;
    const char* kept;
  } answers[] = {{"mbYes", "earlier run\r\n"}, {"mbNo", ""}};
  Answer = "auto.log";
  // Each pass resets the file. "before" precedes the start of auto-save and "after" follows its
  // end, so neither reaches the file; Yes keeps the earlier run, while No truncates it.
  for (const auto& [button, kept] : answers) {
    WriteFile(Path("auto.log"), "earlier run\r\n");
    Frame.AddMessage("before");
    EXPECT_EQ(
        TriggerAndAnswer("actLogAutoSave", button),
        "File " + Path("auto.log") + " already exists!\nDo you wish to add log data to this file?");
    EXPECT_TRUE(Action("actLogAutoSave")->isChecked()) << button;
    Frame.AddMessage("one\ntwo");
    Frame.AddError("three");
    Action("actLogAutoSave")->trigger();
    EXPECT_FALSE(Action("actLogAutoSave")->isChecked());
    Frame.AddMessage("after");
    EXPECT_EQ(ReadFile(Path("auto.log")), std::string(kept) + "one\r\ntwo\r\nthree\r\n") << button;
  }
  EXPECT_EQ(Requests.back().Title, "File to save output");
}

TEST_F(LogFrameTest, AutoSaveIsOffAfterCancelOrAFailure) {
  Answer = "auto.log";
  WriteFile(Path("auto.log"), "kept\r\n");
  // Cancel on the "exists" question leaves the action unchecked and the file untouched. A
  // cancelled save dialog and an unwritable path also leave it off, and only the unwritable path
  // reports an error.
  TriggerAndAnswer("actLogAutoSave", "mbCancel");
  EXPECT_FALSE(Action("actLogAutoSave")->isChecked());
  EXPECT_FALSE(Frame.AutoSaving());
  EXPECT_EQ(ReadFile(Path("auto.log")), "kept\r\n");

  Answer.clear();
  Action("actLogAutoSave")->trigger();
  EXPECT_FALSE(Action("actLogAutoSave")->isChecked());

  Answer = "missing/auto.log";
  Action("actLogAutoSave")->trigger();
  EXPECT_FALSE(Action("actLogAutoSave")->isChecked());
  EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(LogFrameTest, CopyActionsFollowTheSelectionAndCopyAsLbaTakesTheDigits) {
  Frame.AddMessage("Bad block at LBA 12 345 678 found");
  Frame.AddMessage("no digits here");
  // With no selection, Copy as LBA is disabled.
  EXPECT_FALSE(Action("actLogCopyLBA")->isEnabled());
  QGuiApplication::clipboard()->setText("before");

  DragOver(1, 1, 9);
  EXPECT_TRUE(Action("actLogCopyLBA")->isEnabled());
  EXPECT_TRUE(Action("actLogCopy")->isEnabled());
  Action("actLogCopyLBA")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  DragOver(0, 18, 34);
  Action("actLogCopyLBA")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "12345678");
}

TEST_F(LogFrameTest, SearchFindsAgainAndReportsTheEnd) {
  Frame.AddMessage("read error");
  Frame.AddMessage("Read Error again");
  SearchFor("Error", true);
  EXPECT_EQ(Frame.View().SelStart().Line, 1);
  EXPECT_EQ(TriggerAndAnswer("actLogFindNext", "mbOK"), "Text \"Error\" not found");
  EXPECT_EQ(TriggerAndAnswer("actLogFindNext", "mbOK"), "Text \"Error\" not found");

  SearchFor("ERROR", false, [](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Find in the log");
    EXPECT_EQ(dialog.findChild<QLabel*>("lbText")->text(), "Text to search");
    auto* caseSensitive = dialog.findChild<QCheckBox*>("cbCaseSensitive");
    EXPECT_EQ(caseSensitive->text(), "Case sensetive");
    EXPECT_TRUE(caseSensitive->isChecked());
    auto* text = dialog.findChild<QComboBox*>("cbText");
    EXPECT_EQ(text->currentText(), "Error");
    EXPECT_EQ(text->itemText(0), "Error");
    EXPECT_EQ(dialog.findChild<QPushButton*>("btCancel")->text(), "Cancel");
  });
  EXPECT_EQ(Frame.View().SelStart().Line, 0);
  EXPECT_EQ(TLogSearchHistory::Read(Store.Get()).Entries(), std::vector<std::string>{"Error"});
}

TEST_F(LogFrameTest, ToolbarPositionIsStoredAndReadBack) {
  // The Left position makes the toolbar vertical and stores 3 under Settings/LogTools.
  Frame.findChild<QAction*>("miToolLeft")->trigger();
  EXPECT_EQ(Frame.findChild<QToolBar*>("tbForm")->orientation(), Qt::Vertical);
  EXPECT_EQ(ReadPrefValue(Store.Get(), u"Settings", u"LogTools", OleVariant(0)).ToInt(), 3);

  // A second frame on the same task reads the stored position back, while a task without a store
  // falls back to the top.
  TframeLog other;
  other.AttachTask(&Task);
  EXPECT_EQ(other.ToolbarPosition(), TframeLog::tpLeft);
  EXPECT_TRUE(other.findChild<QAction*>("miToolLeft")->isChecked());
  TTestLogTask noSettings;
  TframeLog third;
  third.AttachTask(&noSettings);
  EXPECT_EQ(third.ToolbarPosition(), TframeLog::tpTop);
}

TEST_F(LogFrameTest, StopFollowingKeepsTheViewWhereItIs) {
  // While following is stopped, a hundred added lines leave TopLine at 0. Once it is turned back
  // on, the next added line scrolls the view down.
  Action("actLogStopAutoscrol")->trigger();
  EXPECT_TRUE(Frame.View().KeepPos());
  for (int i = 0; i < 100; ++i) Frame.AddMessage("line " + std::to_string(i));
  EXPECT_EQ(Frame.View().TopLine(), 0);
  Action("actLogStopAutoscrol")->trigger();
  Frame.AddMessage("last");
  EXPECT_GT(Frame.View().TopLine(), 0);
}

}  // namespace
