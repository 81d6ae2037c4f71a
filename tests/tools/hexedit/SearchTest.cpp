// The hex editor's search: the scans across their 10 MiB windows both ways (and the forward
// scan's cache-sized blocks), grep patterns, the history and the grep store, and the frame's
// Find through its dialog.
#include "tools/hexedit/uHESearch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstring>

#include "common/ByteEdit.h"
#include "common/ssGrep.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileText.h"
#include "tests/support/MessagesDuring.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexFrameTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"

namespace {

using Bytes = std::vector<BYTE>;

// Data of `size` zero bytes with patterns written into it, read through a reader that notes the
// largest block asked for.
class TestData {
 public:
  explicit TestData(std::int64_t size) : FBytes(static_cast<std::size_t>(size)) {}
  void Put(std::int64_t offset, const Bytes& bytes) {
    std::memcpy(FBytes.data() + offset, bytes.data(), bytes.size());
  }
  std::int64_t Size() const { return static_cast<std::int64_t>(FBytes.size()); }
  THexReader Reader() {
    return [this](std::int64_t offset, BYTE* buffer, std::int64_t count) {
      LargestRead = std::max(LargestRead, count);
      const std::int64_t n = std::min(count, Size() - offset);
      std::memcpy(buffer, FBytes.data() + offset, static_cast<std::size_t>(n));
      return n;
    };
  }
  std::int64_t LargestRead = 0;

 private:
  Bytes FBytes;
};

const Bytes kPattern = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};

TEST(HexSearchScan, FindsBytesAcrossWindowBordersBothWays) {
  TestData data(kSearchStep * 2 + 1000);
  const std::int64_t straddling =
      kSearchStep - 3;  // starts in the first window, ends in the second
  const std::int64_t second = 2 * kSearchStep - 2;  // across the second border
  const std::int64_t last = data.Size() - 6;        // the very end of the data
  for (std::int64_t at : {straddling, second, last}) data.Put(at, kPattern);

  const THexReader read = data.Reader();
  EXPECT_EQ(FindBytesForward(kPattern, 0, data.Size(), read).Start, straddling);
  EXPECT_EQ(FindBytesForward(kPattern, straddling + 1, data.Size(), read).Start, second);
  const THexMatch end = FindBytesForward(kPattern, second + 1, data.Size(), read);
  EXPECT_EQ(end.Start, last);
  EXPECT_EQ(end.End, data.Size() - 1);
  EXPECT_FALSE(FindBytesForward(kPattern, last + 1, data.Size(), read).Found());

  EXPECT_EQ(FindBytesBackward(kPattern, data.Size(), data.Size(), read).Start, last);
  EXPECT_EQ(FindBytesBackward(kPattern, last - 1, data.Size(), read).Start, second);
  EXPECT_EQ(FindBytesBackward(kPattern, second - 1, data.Size(), read).Start, straddling);
  EXPECT_FALSE(FindBytesBackward(kPattern, straddling - 1, data.Size(), read).Found());
  // No read is larger than a window and what a match needs past it.
  EXPECT_LE(data.LargestRead, kSearchStep + static_cast<std::int64_t>(kPattern.size()));

  // A pattern that would run past the end is never reported.
  TestData tail(32);
  tail.Put(29, {0xDE, 0xAD, 0xBE});
  EXPECT_FALSE(FindBytesForward(kPattern, 0, 32, tail.Reader()).Found());
  EXPECT_FALSE(FindBytesBackward(kPattern, 31, 32, tail.Reader()).Found());

  // Overlapping matches: the next one may start one byte after the last.
  TestData runs(64);
  runs.Put(10, {7, 7, 7});
  EXPECT_EQ(FindBytesForward({7, 7}, 10, 64, runs.Reader()).Start, 10);
  EXPECT_EQ(FindBytesForward({7, 7}, 11, 64, runs.Reader()).Start, 11);
  // Backward from 5 with 4 bytes compares offsets 1 and 0 only.
  TestData near(16);
  near.Put(2, {1, 2, 3, 4});
  EXPECT_FALSE(FindBytesBackward({1, 2, 3, 4}, 5 - 4, 16, near.Reader()).Found());
  near.Put(1, {1, 2, 3, 4});
  EXPECT_EQ(FindBytesBackward({1, 2, 3, 4}, 5 - 4, 16, near.Reader()).Start, 1);
}

TEST(HexSearchScan, ForwardScanReadsCacheSizedBlocksAndReportsOnceAWindow) {
  TestData data(2 * kSearchStep + 1000);
  const std::int64_t from = 7;
  const std::int64_t across =
      from + 3 * kScanBlock - 2;  // across the third block border of a scan from 7
  data.Put(across, kPattern);
  std::vector<std::int64_t> reports;
  const THexScanProgress note = [&](std::int64_t offset) {
    reports.push_back(offset);
    return true;
  };
  EXPECT_EQ(FindBytesForward(kPattern, from, data.Size(), data.Reader(), note).Start, across);
  EXPECT_TRUE(reports.empty());
  EXPECT_LE(data.LargestRead, kScanBlock + static_cast<std::int64_t>(kPattern.size()) - 1);

  // The rest holds one whole window after the match.
  EXPECT_FALSE(FindBytesForward(kPattern, across + 1, data.Size(), data.Reader(), note).Found());
  EXPECT_EQ(reports, std::vector<std::int64_t>{across + 1 + kSearchStep});
  const THexMatch stopped = FindBytesForward(kPattern, across + 1, data.Size(), data.Reader(),
                                             [](std::int64_t) { return false; });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_FALSE(stopped.Found());
}

TEST(HexSearchScan, GrepPatternsAcrossWindowsAndTheirErrors) {
  TestData data(kSearchStep + 4096);
  data.Put(kSearchStep - 2, {'K', 'e', 's', 't'});
  TSGrep engine;
  CompileGrep(engine, "Ke*t");  // any bytes may run between "Ke" and "t"
  const THexMatch match = FindGrepForward(engine, 0, data.Size(), data.Reader());
  EXPECT_EQ(match.Start, kSearchStep - 2);
  EXPECT_EQ(match.End, kSearchStep + 1);
  EXPECT_FALSE(FindGrepForward(engine, match.Start + 1, data.Size(), data.Reader()).Found());

  CompileGrep(engine, "\\xDE\\xAD");
  data.Put(17, {0xDE, 0xAD});
  EXPECT_EQ(FindGrepForward(engine, 0, data.Size(), data.Reader()).Start, 17);

  EXPECT_EQ(FailureOf([&] { CompileGrep(engine, "((a)"); }),
            "Grep expression \"((a)\": Sort_SubExpr: unmatched parentheses");

  // A scan whose progress says stop ends without a match.
  int calls = 0;
  const THexMatch stopped =
      FindBytesForward({1, 2, 3}, 0, data.Size(), data.Reader(), [&](std::int64_t) {
        ++calls;
        return false;
      });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_EQ(calls, 1);
}

TEST(HexSearchScan, HistoryKeepsTheLatestTwenty) {
  std::vector<std::string> history;
  for (int i = 0; i < 20; ++i) PushGrepHistory(history, "e" + std::to_string(i));
  PushGrepHistory(history, "e5");  // again: moved to the top
  EXPECT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front(), "e5");
  PushGrepHistory(history, "new");  // a 21st: the oldest goes
  EXPECT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front(), "new");
  EXPECT_EQ(std::count(history.begin(), history.end(), "e0"), 0);
}

// --- The frame's search ----------------------------------------------------------------------

class HexFind : public HexFrame {
 protected:
  HexFind() : FFolder("hexfind") {
    FFrame.OperationFactory = nullptr;
    FFrame.GrepStoreFile = FFolder.File("Marlow Lab/GREP.dat");
  }
  ScratchFolder FFolder;
};

TEST_F(HexFind, SelectionPrefillsAndFindAgainFindsOverlappingMatches) {
  Bytes data(64, 0);
  data[10] = data[11] = data[12] = 0x55;
  Load(data);
  Select(10, 11);
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QTabWidget>(dialog, "pcPages")->currentIndex(), 0);
    EXPECT_EQ(Child<TByteEdit>(dialog, "edData")->displayText(), "55-55");
    SaveScreenshot(dialog, "HexSearch_String");
    Click(dialog, "btOk");
  });
  Run("actFind");
  EXPECT_EQ(Grid().SelLow(), 11);  // one byte after the selection start
  EXPECT_EQ(Grid().SelHigh(), 12);
  QString message;
  AnswerMessage("mbOK", &message);
  Run("actFindAgain");
  EXPECT_EQ(message, "Data not found");
  EXPECT_EQ(Grid().SelLow(), 11);  // kept

  // Backward from the anchor.
  FFrame.SearchData().Direction = 1;
  Select(40, 40);
  Run("actFindAgain");
  EXPECT_EQ(Grid().SelLow(), 11);
}

TEST_F(HexFind, TextModeAndTheSampleDataPage) {
  Load(PatternBytes(256));
  const Bytes word = {'d', 'i', 's', 'k'};
  Grid().WriteData(word.data(), 200, 4);
  FFrame.SearchData().Pattern = {0x01, 0x41};  // a control character: no text shown
  OnNextModal([](QDialog& dialog) {
    Click(dialog, "rbText");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edText")->text(), "");
    EXPECT_FALSE(Child<QWidget>(dialog, "edData")->isEnabled());
    Child<QLineEdit>(dialog, "edText")->setText("disk");
    Click(dialog, "rbByteHex");
    EXPECT_EQ(Child<TByteEdit>(dialog, "edData")->displayText(), "64-69-73-6B");
    Click(dialog, "rbText");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edText")->text(), "disk");
    // The sample page takes the bytes over.
    Child<QTabWidget>(dialog, "pcPages")->setCurrentIndex(1);
    auto* sample = dialog.findChild<TframeHexEditor*>("fmForm");
    EXPECT_EQ(sample->heMain()->GetDataSize(), 4);
    SaveScreenshot(dialog, "HexSearch_Sample");
    Click(dialog, "btOk");
  });
  Run("actFind");
  EXPECT_EQ(FFrame.SearchData().Kind, 1);
  EXPECT_EQ(Grid().SelLow(), 200);
  EXPECT_EQ(Grid().SelHigh(), 203);
}

TEST_F(HexFind, GrepPageStoresExpressionsHistoryAndReportsCompileErrors) {
  Bytes data = PatternBytes(100);
  const Bytes mark = {'M', 'B', 'R'};
  std::copy(mark.begin(), mark.end(), data.begin() + 50);
  Load(data);
  FFrame.SearchData().Kind = 2;
  // Add two stored expressions, select one, search.
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QTabWidget>(dialog, "pcPages")->currentIndex(), 2);
    EXPECT_FALSE(Child<QWidget>(dialog, "rgSearchDirection")->isVisible());
    for (const auto& [name, expression] :
         {std::pair{"Boot mark", "MBR"}, std::pair{"Broken", "((a)"}}) {
      OnNextModal([name, expression](QDialog& edit) {
        Child<QLineEdit>(edit, "edName")->setText(name);
        Child<QLineEdit>(edit, "edExpression")->setText(expression);
        Child<QComboBox>(edit, "cbCategory")->setCurrentText("Disk");
        Click(edit, "btOk");
      });
      dialog.findChild<QAction*>("actAddGrep")->trigger();
    }
    auto* list = Child<QTreeWidget>(dialog, "lvGrep");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    list->setCurrentItem(list->topLevelItem(0));
    dialog.findChild<QAction*>("actSelectGrep")->trigger();
    EXPECT_EQ(Child<QComboBox>(dialog, "cbGrep")->currentText(), "MBR");
    SaveScreenshot(dialog, "HexSearch_Grep");
    Click(dialog, "btOk");
  });
  Run("actFind");
  EXPECT_EQ(Grid().SelLow(), 50);
  EXPECT_EQ(Grid().SelHigh(), 52);

  TGrepStore store(FFrame.GrepStoreFile);
  store.Load();
  ASSERT_EQ(store.ReadRefs().size(), 2u);
  EXPECT_EQ(store.ReadRefs()[0], (TGrepRefItem{"MBR", "Boot mark", "Disk"}));
  EXPECT_EQ(store.ReadHistory(), std::vector<std::string>{"MBR"});

  // An expression the engine cannot compile shows the engine's message.
  FFrame.SearchData().Grep = "((a)";
  OnNextModal([](QDialog& dialog) { Click(dialog, "btOk"); });
  QString message;
  AnswerMessage("mbOK", &message);
  Run("actFind");
  EXPECT_EQ(message, "Grep expression \"((a)\": Sort_SubExpr: unmatched parentheses");

  // Deleting an expression and cancelling still saves the store without it.
  OnNextModal([](QDialog& dialog) {
    auto* list = Child<QTreeWidget>(dialog, "lvGrep");
    list->setCurrentItem(list->topLevelItem(1));
    QString question;
    AnswerMessage("mbYes", &question);
    dialog.findChild<QAction*>("actDeleteGrep")->trigger();
    EXPECT_EQ(question, "Do You realy want to delete expression \"Broken\"");
    Click(dialog, "btCancel");
  });
  Run("actFind");
  store.Load();
  EXPECT_EQ(store.ReadRefs().size(), 1u);
  EXPECT_EQ(store.ReadHistory(), (std::vector<std::string>{"((a)", "MBR"}));
}

// The grep store file keeps its text in the ANSI code page. A stored expression with characters
// outside it is written only when the user agrees to the question that names them with their
// place; No leaves the file as it was, Yes writes it as before, with "?" in their place. Plain
// ones are written without a question.
TEST_F(HexFind, GrepStoreNamesTheCharactersItCannotKeep) {
  Load(PatternBytes(16));
  FFrame.SearchData().Kind = 2;
  // Adds a stored expression and closes the dialog with Cancel, which keeps the store.
  const auto addAnswering = [&](const char* name, const char* button) {
    return MessagesDuring(button, [&] {
      OnNextModal([name](QDialog& dialog) {
        OnNextModal([name](QDialog& edit) {
          Child<QLineEdit>(edit, "edName")->setText(QString::fromUtf8(name));
          Child<QLineEdit>(edit, "edExpression")->setText("MBR");
          Click(edit, "btOk");
        });
        dialog.findChild<QAction*>("actAddGrep")->trigger();
        Click(dialog, "btCancel");
      });
      Run("actFind");
    });
  };
  EXPECT_TRUE(addAnswering("Boot \u0441\u0435\u043A\u0442\u043E\u0440", "mbNo").empty());
  const std::string written = FileText(FFrame.GrepStoreFile);

  const std::vector<QString> asked = addAnswering("\u03A9mega", "mbNo");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdString(),
            "\"GREP.dat\" keeps its text in the ANSI code page (Windows-1251), which has no "
            "place for these characters: each would be written as \"?\".\n\n"
            "Stored expression \"\u03A9mega\": \u03A9 (U+03A9)\n\n"
            "Write the file all the same?");
  EXPECT_EQ(FileText(FFrame.GrepStoreFile), written);

  EXPECT_EQ(addAnswering("\u03A9mega", "mbYes").size(), 1u);
  TGrepStore store(FFrame.GrepStoreFile);
  store.Load();
  const TGrepRef refs = store.ReadRefs();
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].Name, "Boot \u0441\u0435\u043A\u0442\u043E\u0440");
  EXPECT_EQ(refs[1].Name, "?mega");
}

}  // namespace
