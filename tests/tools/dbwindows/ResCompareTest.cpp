// The compare window, the pair selection dialog and the extended compare attributes over
// modules of a database of the storage server on SQLite.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QSplitter>
#include <QTreeWidget>
#include <cstdlib>

#include "tests/tools/dbwindows/DBWindowsTestSupport.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/ufDBResCmpExt.h"
#include "tools/database/ufDBResSelect.h"
#include "tools/dbwindows/ufDBResCmp.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"

namespace {

// Hands out the pairs it was given, one per call; false when none are left.
class ListedPairs : public TResCmpDataSource {
 public:
  explicit ListedPairs(std::vector<std::pair<LONG, LONG>> pairs) : FPairs(std::move(pairs)) {}
  bool SelectPair(LONG& firstId, LONG& secondId) override {
    if (FPairs.empty()) return false;
    // Pairs come out in the order they were given: the front one is copied out and then erased, so
    // each pair is handed out once.
    std::tie(firstId, secondId) = FPairs.front();
    FPairs.erase(FPairs.begin());
    return true;
  }

 private:
  std::vector<std::pair<LONG, LONG>> FPairs;
};

class ResCompare : public DBWindow {
 protected:
  void Open(LONG first, LONG second, std::vector<std::pair<LONG, LONG>> next = {}) {
    // Setup takes the second id before the first, the same order TfrmDBResSelect::Execute uses for
    // its out-parameters; the ListedPairs source supplies the pairs that actSelect shows next.
    Window.Setup(Client.Get(), Store.Db(), second, first,
                 std::make_unique<ListedPairs>(std::move(next)));
    Window.ShowPair();
    Window.show();
    // Setting focus on a grid in MoveCaret only takes effect while its window is active, so the
    // window is activated first.
    QApplication::setActiveWindow(&Window);
  }
  // Index 0 is the left frame's hex grid and index 1 the right one's.
  THexEditor& Grid(int index) { return *Window.Frame(index)->heMain(); }
  std::string Marked(int index) {
    std::string marks;
    // Builds one character per byte for the first eight bytes, with 'x' where the grid marks a
    // difference; "..x....x" means offsets 2 and 7 differ.
    for (std::int64_t i = 0; i < 8; ++i) marks += Grid(index).ChangeMarks().Get(i) ? 'x' : '.';
    return marks;
  }
  // Moves the focused grid's caret and lets its state signal arrive.
  void MoveCaret(int index, std::int64_t offset) {
    Grid(index).setFocus();
    Grid(index).SetSelStart(offset);
    // A three-byte selection lets the test check that the other grid copies the end of the
    // selection as well as the start.
    Grid(index).SetSelEnd(offset + 3);
    QApplication::processEvents();
  }

  TfrmDBResCmp Window;
};

TEST_F(ResCompare, MarksTheDifferencesAndScrollsViewsOfOneSizeTogether) {
  Open(Module1, Module2);
  EXPECT_EQ(Window.windowTitle(), "View with compare");
  // Both modules are 64 bytes long, so SameSize is true and the carets of the two views follow
  // each other.
  EXPECT_TRUE(Window.SameSize());
  EXPECT_EQ(Marked(0), "..x....x");
  // Offset 2 of the second module holds 0x99, which is one of the two marked offsets.
  EXPECT_EQ(Window.Frame(1)->GetDataVariant().ToBytes()[2], 0x99);
  EXPECT_TRUE(Window.Frame(0)->ReadOnly());
  EXPECT_TRUE(Window.Frame(1)->ReadOnly());

  // Moving the caret on either side moves it on the other side too, in both directions.
  MoveCaret(0, 40);
  EXPECT_EQ(Grid(1).SelStart(), 40);
  EXPECT_EQ(Grid(1).SelEnd(), 43);
  MoveCaret(1, 9);
  EXPECT_EQ(Grid(0).SelStart(), 9);
  // The two dumps get halves of one width, though the first has the longer tool bar.
  const auto* split = Window.findChild<QSplitter*>("spFrames");
  ASSERT_NE(split, nullptr);
  // The splitter sizes may differ by one pixel when the width is odd.
  EXPECT_LE(std::abs(split->sizes().at(0) - split->sizes().at(1)), 1);
  SaveScreenshot(Window, "DBResCmp");
}

TEST_F(ResCompare, ViewsOfDifferentSizesScrollApart) {
  Open(Module1, Short);
  EXPECT_FALSE(Window.SameSize());
  EXPECT_EQ(Window.Frame(1)->GetDataVariant().ToBytes().size(), 10u);
  // Short holds 10 bytes against 64, so moving the caret on the left leaves the right grid at
  // offset 0.
  MoveCaret(0, 40);
  EXPECT_EQ(Grid(1).SelStart(), 0);
}

TEST_F(ResCompare, SelectShowsTheNextPairOfTheSource) {
  Open(Module1, Short, {{Module2, Module1}});
  Window.actSelect->trigger();
  // The source hands out Module2 then Module1 as the next pair, replacing Module1 and Short.
  EXPECT_EQ(Window.FirstId(), Module2);
  EXPECT_EQ(Window.SecondId(), Module1);
  EXPECT_TRUE(Window.SameSize());
  EXPECT_EQ(Window.Frame(0)->GetDataVariant().ToBytes()[2], 0x99);
  Window.actSelect->trigger();  // the source has no more: the pair stays
  EXPECT_EQ(Window.FirstId(), Module2);
}

TEST_F(ResCompare, SelectPluginsKeepsTheChoiceForBothViews) {
  Open(Module1, Module2);
  OnNextModal([](QDialog& dialog) {
    Child<QTreeWidget>(dialog, "tvCategories")->topLevelItem(0)->setCheckState(0, Qt::Checked);
    Click(dialog, "btOk");
  });
  // The plugin choice made in the dialog is applied to both frames and kept, so a new window for
  // another pair shows the same menu.
  Window.actSelectPlugins->trigger();
  for (int index : {0, 1})
    EXPECT_EQ(MenuTitles(*Window.Frame(index)->PluginsPopup()), QStringList{"Samples"}) << index;

  TfrmDBResCmp again;
  again.Setup(Client.Get(), Store.Db(), Module2, Module1, nullptr);
  EXPECT_EQ(MenuTitles(*again.Frame(1)->PluginsPopup()), QStringList{"Samples"});
  // Without a pair source, Select is disabled.
  EXPECT_FALSE(again.actSelect->isEnabled());
}

TEST_F(ResCompare, PairSelectionTakesOnlyTwoModulesOfOneSize) {
  const ComPtr<IDispatch> modules =
      Collection({{OleVariant(u"Firmware A"), OleVariant(Module1), OleVariant(64)},
                  {OleVariant(u"Firmware B"), OleVariant(Module2), OleVariant(64)},
                  {OleVariant(u"Table"), OleVariant(Short), OleVariant(1048576)}});
  // Both ids start as Module1, so both lists open on "Firmware A" and the first OK is refused.
  LONG first = Module1, second = Module1;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Select data to compare");
    auto* list1 = Child<QTreeWidget>(dialog, "lvRes1");
    auto* list2 = Child<QTreeWidget>(dialog, "lvRes2");
    EXPECT_EQ(list1->headerItem()->text(0), "Data to compare");
    EXPECT_EQ(list1->headerItem()->text(1), "Size (byte)");
    // Sizes are shown with digits grouped by three and separated by spaces: 1048576 becomes "1 048
    // 576".
    EXPECT_EQ(list2->topLevelItem(2)->text(1), "1 048 576");
    EXPECT_EQ(list1->currentItem()->text(0), "Firmware A");
    SaveScreenshot(dialog, "DBResSelect");
    Click(dialog, "btOk");  // the same module twice
    EXPECT_TRUE(dialog.isVisible());
    list2->setCurrentItem(list2->topLevelItem(2));
    Click(dialog, "btOk");  // sizes differ
    EXPECT_TRUE(dialog.isVisible());
    list2->setCurrentItem(list2->topLevelItem(1));
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBResSelect::Execute(modules.Get(), modules.Get(), second, first));
  EXPECT_EQ(first, Module1);
  EXPECT_EQ(second, Module2);
}

// Stored attribute names match the list without regard to case, so "crc" ticks CRC and "NAME"
// ticks Name; the result follows list order, not the order of ticking.
TEST(ResCompareExt, ReturnsTheTickedAttributesInListOrder) {
  const std::vector<std::u16string> names = {u"Name", u"Size", u"CRC", u"Kind"};
  std::vector<std::u16string> chosen = {u"crc", u"NAME"};
  OnNextModal([](QDialog& dialog) {
    auto* list = Child<QListWidget>(dialog, "clbAttributes");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
    Click(dialog, "btOk");  // nothing ticked
    EXPECT_TRUE(dialog.isVisible());
    // Kind is ticked before Size, yet the result comes back as Size, Kind.
    list->item(3)->setCheckState(Qt::Checked);
    list->item(1)->setCheckState(Qt::Checked);
    SaveScreenshot(dialog, "DBResCmpExt");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBResCmpExt::Execute(names, chosen));
  EXPECT_EQ(chosen, (std::vector<std::u16string>{u"Size", u"Kind"}));
}

TEST(ResCompareExt, GroupsSizeDigitsByThree) {
  // A leading minus stays outside the groups: "-65536" becomes "-65 536", and numbers up to three
  // digits stay as they are.
  for (const auto& [digits, grouped] :
       {std::pair{"0", "0"}, {"999", "999"}, {"1000", "1 000"}, {"-65536", "-65 536"}})
    EXPECT_EQ(GroupedSize(digits), grouped);
}

}  // namespace
