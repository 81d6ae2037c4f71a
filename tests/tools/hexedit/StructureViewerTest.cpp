/*
 * Tests the structure viewer frame by laying a master boot record template over a hand-built
 * 512-byte sector. The fixture registers the types in the library, prepares them, fills the
 * sector, and loads the same bytes into a detached memory block for decoding and into a hex grid
 * for selection checks. Each test calls ShowData to build the tree model, then drives the Qt tree,
 * the list panel, the clipboard or the resize timer. Assigning FFrame.HexEditor is what links tree
 * selections to byte ranges in FGrid.
 */
#include "tools/hexedit/frData.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "common/ssFSMemory.h"
#include "tests/support/EventWait.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/TemplateTestSupport.h"
#include "tools/hexedit/hexeditor.h"

namespace {

constexpr GUID kMbr = MakeGuid("{77777777-0000-0000-0000-000000000001}");
constexpr GUID kPartition = MakeGuid("{77777777-0000-0000-0000-000000000002}");
constexpr GUID kPartitions = MakeGuid("{77777777-0000-0000-0000-000000000003}");
constexpr GUID kChs = MakeGuid("{77777777-0000-0000-0000-000000000004}");
constexpr GUID kBoot = MakeGuid("{77777777-0000-0000-0000-000000000005}");

// A master boot record: boot code, four partition entries, the signature.
class StructureViewer : public ::testing::Test {
 protected:
  StructureViewer() {
    AddBuiltInRows(FLib);
    // The boot area fills the first 446 bytes, so the partition table starts at offset 446 and
    // each entry takes 16 bytes.
    AddArray(FLib, "", kBoot, kByte, 446);
    AddArray(FLib, "", kChs, kByte, 3);
    // "Ends" has a value expression and no bytes of its own, so a Partition still lays out to
    // 1+3+1+3+4+4 = 16 bytes.
    AddStruct(
        FLib, "Partition", kPartition,
        {{"Status", kByte, foBits, "", "", "", {{0x80, "Active"}}},
         {"First", kChs},
         {"Type", kByte, foEnum, "", "", "", {{0x07, "NTFS"}, {0x0C, "FAT32"}, {0x83, "Linux"}}},
         {"Last", kChs, foHide},
         {"FirstLBA", kDWord, foDec},
         {"Sectors", kDWord, foDec},
         {"Ends", kDWord, foDec, "", "FirstLBA + Sectors"}});
    AddArray(FLib, "Partitions", kPartitions, kPartition, 4);
    FMbr = AddStruct(FLib, "MBR", kMbr,
                     {{"Boot", kBoot, foText}, {"Table", kPartitions}, {"Signature", kWord}});
    // Types must be prepared before any of them is laid over data.
    Prepare(FLib);

    std::vector<BYTE> sector(512, 0);
    const std::string code = "DriveBench boot code";
    std::copy(code.begin(), code.end(), sector.begin());
    // Writes one 16-byte partition entry: status at 0, type at 4, and the first sector and sector
    // count as little-endian DWORDs at 8 and 12. The bytes in between stay zero.
    const auto entry = [&](int index, BYTE status, BYTE type, std::uint32_t first,
                           std::uint32_t count) {
      BYTE* p = sector.data() + 446 + 16 * index;
      p[0] = status;
      p[4] = type;
      for (int i = 0; i < 4; ++i) {
        p[8 + i] = static_cast<BYTE>(first >> (8 * i));
        p[12 + i] = static_cast<BYTE>(count >> (8 * i));
      }
    };
    // Entry 0 is active NTFS; entry 1 is Linux from sector 1050624 for 4194304 sectors, so its
    // computed Ends is 5244928. Entries 2 and 3 stay all zero.
    entry(0, 0x80, 0x07, 2048, 1048576);
    entry(1, 0x00, 0x83, 1050624, 4194304);
    // Stored little-endian, these bytes read back as the WORD AA55.
    sector[510] = 0x55;
    sector[511] = 0xAA;
    FBlock.LoadFromBuffer(sector.data(), static_cast<int>(sector.size()));
    TMemoryStream stream(sector);
    FGrid.LoadFromStream(stream);
  }

  // Searches only the direct children of parent, in column 0. A miss records a test failure and
  // returns an invalid index, which a later Find treats as the top level.
  QModelIndex Find(const QModelIndex& parent, const QString& name) const {
    auto* model = FFrame.Tree()->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      if (index.data().toString() == name) return index;
    }
    ADD_FAILURE() << "no node " << name.toStdString();
    return {};
  }

  TTypeLib FLib;
  TTypeDefStruct* FMbr = nullptr;
  TCustomMemory FBlock;
  THexEditor FGrid;
  TframeData FFrame;
};

TEST_F(StructureViewer, ShowsTheDecodedFieldsAndSelectsTheirBytes) {
  FFrame.ShowData(&FBlock, nullptr);
  // A null type leaves the model empty.
  EXPECT_EQ(FFrame.Tree()->model()->rowCount(), 0);

  FFrame.ShowData(&FBlock, FMbr);
  FFrame.HexEditor = &FGrid;
  auto* model = FFrame.Tree()->model();
  const QModelIndex top = Find({}, "Data");
  const QModelIndex table = Find(top, "Table");
  const QModelIndex second = Find(table, "Table[1]");
  const auto cell = [&](const QModelIndex& index, int column) {
    return index.siblingAtColumn(column).data().toString();
  };
  EXPECT_EQ(cell(table, TDataTreeModel::colType), "array[4] of Partition");
  // Table[1] starts at 446 + 16 = 462, and its 16 bytes run from 462 to 477.
  EXPECT_EQ(cell(second, TDataTreeModel::colOffset), "462");
  EXPECT_EQ(cell(second, TDataTreeModel::colSize), "16");
  EXPECT_EQ(cell(Find(second, "Type"), TDataTreeModel::colValue), "Linux");
  // 1050624 + 4194304, shown in decimal with spaces between digit groups.
  EXPECT_EQ(cell(Find(second, "Ends"), TDataTreeModel::colValue), "5 244 928");
  EXPECT_EQ(cell(Find(Find(table, "Table[0]"), "Status"), TDataTreeModel::colValue), "[Active]");
  EXPECT_EQ(cell(Find(top, "Signature"), TDataTreeModel::colValue), "AA55");
  // The hidden "Last" still has its own row in the tree, so all seven fields are counted.
  EXPECT_EQ(model->rowCount(second), 7);

  // Because HexEditor is set, moving the current index selects that node's inclusive byte range in
  // the grid.
  FFrame.Tree()->setCurrentIndex(second);
  EXPECT_EQ(FGrid.SelLow(), 462);
  EXPECT_EQ(FGrid.SelHigh(), 477);

  FFrame.CopyValue();
  EXPECT_EQ(QApplication::clipboard()->text(), "");  // a structure has no value
  FFrame.Tree()->setCurrentIndex(Find(top, "Signature"));
  FFrame.CopyValue();
  EXPECT_EQ(QApplication::clipboard()->text(), "AA55");
  EXPECT_EQ(FFrame.CurrentNode()->Name(), "Signature");
  // A leaf node has no children to list, so ViewAsList fails with this message.
  EXPECT_EQ(FailureOf([&] { FFrame.ViewAsList(); }), "No sub nodes avalabled");
}

TEST_F(StructureViewer, ListsTheElementsOfAnArrayOfStructures) {
  FFrame.resize(900, 500);
  FFrame.show();
  FFrame.ShowData(&FBlock, FMbr);
  FFrame.HexEditor = &FGrid;
  const QModelIndex table = Find(Find({}, "Data"), "Table");
  FFrame.Tree()->expand(table);
  FFrame.Tree()->setCurrentIndex(table);
  FFrame.ViewAsList();
  auto* list = FFrame.findChild<QTreeWidget*>("lvList");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(FFrame.findChild<QWidget*>("pnList")->isVisible());
  EXPECT_EQ(FFrame.findChild<QLabel*>("lbName")->text(), "Table : array[4] of Partition");
  QStringList titles;
  for (int column = 0; column < list->columnCount(); ++column)
    titles << list->headerItem()->text(column);
  // A hidden field gets no column in the list.
  EXPECT_EQ(titles, (QStringList{"Status", "First", "Type", "FirstLBA", "Sectors",
                                 "Ends"}));  // "Last" is hidden
  ASSERT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(list->topLevelItem(1)->text(2), "Linux");
  // Picking a list row selects that element's bytes in the grid, just as picking a tree node does.
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_EQ(FGrid.SelLow(), 462);
  QApplication::processEvents();
  SaveScreenshot(FFrame, "StructureViewer");

  // A structure's fields are listed as name and value.
  FFrame.Tree()->setCurrentIndex(Find(table, "Table[0]"));
  FFrame.ViewAsList();
  // For a structure, ViewAsList shows one row per field, with a name column and a value column.
  EXPECT_EQ(list->columnCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Status");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "[Active]");
  FFrame.findChild<QAbstractButton*>("sbCloseList")->click();
  EXPECT_FALSE(FFrame.findChild<QWidget*>("pnList")->isVisible());
}

TEST_F(StructureViewer, DecodeErrorsReachTheCallerAndEmptyTheView) {
  constexpr GUID kBad = MakeGuid("{77777777-0000-0000-0000-000000000009}");
  TTypeDefStruct* bad =
      AddStruct(FLib, "Bad", kBad, {{"Len", kByte}, {"Data", kChs, 0, "", "", "Len / 0"}});
  Prepare(FLib);
  FFrame.ShowData(&FBlock, FMbr);
  EXPECT_EQ(FailureOf([&] { FFrame.ShowData(&FBlock, bad); }),
            "Field \"Data\" decode error: Division by zero");
  // A failed ShowData clears the view left by the earlier successful one.
  EXPECT_EQ(FFrame.Tree()->model()->rowCount(), 0);
  EXPECT_EQ(FFrame.DataTree(), nullptr);
}

TEST_F(StructureViewer, ColumnResizesAreReportedOnceAfterTheLast) {
  int reported = 0;
  FFrame.OnColumnsResized = [&] { ++reported; };
  auto* delay = FFrame.findChild<QTimer*>("tmOnResize");
  // Shortens the delay so the test finishes quickly. Both resizes below fall inside one interval,
  // so they restart the same pending timer.
  delay->setInterval(20);
  FFrame.Tree()->header()->resizeSection(0, 150);
  FFrame.Tree()->header()->resizeSection(1, 120);
  EXPECT_EQ(reported, 0);
  // The timer needs the event loop to run before it can fire.
  ASSERT_TRUE(ProcessEventsUntil([&] { return reported > 0; }));
  EXPECT_EQ(reported, 1);
  EXPECT_FALSE(delay->isActive());  // nothing more to come
}

}  // namespace
