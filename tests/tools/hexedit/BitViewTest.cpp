// The bit view: its pixels, scrolling, selection and hint, the window over a frame's selection
// with its stored settings, and the range list.
#include "tools/hexedit/uBitView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <cstring>

#include "common/ColorBox.h"
#include "common/NIntEdit.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexFrameTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"
#include "tools/hexedit/ufHEBitView.h"
#include "typelibs/Prefstore.h"

namespace {

using Bytes = std::vector<BYTE>;

class MemorySource : public TBitDataSrc {
 public:
  explicit MemorySource(Bytes bytes) : FBytes(std::move(bytes)) {}
  std::int64_t Size() override { return static_cast<std::int64_t>(FBytes.size()); }
  void Read(void* buffer, std::int64_t count, std::int64_t offset) override {
    std::memcpy(buffer, FBytes.data() + offset, static_cast<std::size_t>(count));
  }

 private:
  Bytes FBytes;
};

// Whether the pixel of bit column `bit` (0 leftmost) of byte (row, column) in the view is set.
bool PixelSet(const TBitView& view, int row, int column, int bit) {
  const int pixels = 1 << view.Zoom();
  return view.Picture().pixelIndex((column * 8 + bit) * pixels, row * pixels) == 1;
}

TEST(BitView, RowsPixelsAndBitOrder) {
  MemorySource source(Bytes(1000, 0xFF));
  TBitView view;
  view.resize(600, 300);
  view.show();
  view.SetDataSource(&source);
  view.SetRowSize(256);
  EXPECT_EQ(view.TotalRows(), 4);
  // The last row holds 232 bytes; the rest of it is drawn as clear bits.
  EXPECT_TRUE(PixelSet(view, 3, 0, 0));
  EXPECT_EQ(view.VisibleCols(), std::min(256, view.viewport()->width() / 8));
  view.SetHorzPosition(256);  // as far right as the row goes
  const int first = view.HorzPosition();
  ASSERT_LE(first, 231);
  EXPECT_TRUE(PixelSet(view, 3, 231 - first, 7));   // byte 231
  EXPECT_FALSE(PixelSet(view, 3, 232 - first, 0));  // byte 232: past the end

  MemorySource one(Bytes{0x01, 0x80});
  view.SetDataSource(&one);
  view.SetBitOrder(0);  // bit 0 leftmost
  EXPECT_TRUE(PixelSet(view, 0, 0, 0));
  EXPECT_FALSE(PixelSet(view, 0, 0, 7));
  EXPECT_TRUE(PixelSet(view, 0, 1, 7));
  view.SetBitOrder(1);  // bit 7 leftmost
  EXPECT_TRUE(PixelSet(view, 0, 0, 7));
  EXPECT_TRUE(PixelSet(view, 0, 1, 0));
  view.SetZoom(2);  // four pixels a bit
  EXPECT_TRUE(PixelSet(view, 0, 0, 7));
  EXPECT_EQ(view.Picture().pixelIndex(0, 0), 0);
  EXPECT_EQ(view.Picture().pixelIndex(7 * 4 + 3, 3), 1);

  EXPECT_EQ(FailureOf([&] { view.SetRowSize(0); }), "Invalid row size value: 0");
  EXPECT_EQ(view.RowSize(), 256);
}

TEST(BitView, ScrollingKeysAndTheTopByte) {
  MemorySource source(PatternBytes(256 * 2000));
  TBitView view;
  view.resize(500, 300);
  view.show();
  view.SetDataSource(&source);
  view.SetRowSize(256);
  view.SetZoom(3);  // eight pixels a bit: a row is wider than the view
  ASSERT_LT(view.VisibleCols(), 256);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.HorzPosition(), 1);
  QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(view.HorzPosition(), 9);
  QTest::keyClick(&view, Qt::Key_End);
  EXPECT_EQ(view.VertPosition(), view.TotalRows() - view.VisibleRows());
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(view.VertPosition(), 0);
  QTest::keyClick(&view, Qt::Key_PageDown);
  EXPECT_EQ(view.VertPosition(), 16);

  view.SetZoom(0);
  view.SetVertPosition(10);  // byte 2,560 at the top
  view.SetRowSize(100);
  EXPECT_EQ(view.VertPosition(), 25);  // its row in the new layout
  EXPECT_LE(view.VertPosition() * 100, 2560);
  EXPECT_GT((view.VertPosition() + 1) * 100, 2560);
}

TEST(BitView, SelectionAndHint) {
  Bytes bytes(64, 0);
  bytes[9] = 0x34;
  bytes[10] = 0x12;
  MemorySource source(bytes);
  TBitView view;
  view.resize(400, 200);
  view.SetDataSource(&source);
  view.SetRowSize(8);
  view.show();
  const auto at = [](int row, int column) { return QPoint(column * 8 + 2, row); };
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(1, 1));
  EXPECT_TRUE(view.HasSelection());
  EXPECT_EQ(view.SelectedRow(), 1);
  EXPECT_EQ(view.SelectedCol(), 1);
  EXPECT_EQ(view.HintAt(at(1, 3)),
            "Dx: 2\nDy: 0\n  Offset: 11(3)\nByte: 00\nWord: 0000\nDWord: 00000000");
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(1, 1));  // the same byte again
  EXPECT_FALSE(view.HasSelection());
  EXPECT_EQ(view.HintAt(at(1, 1)), "Offset: 9(1)\nByte: 34\nWord: 1234\nDWord: 00001234");
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(2, 0));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                    at(3, 5));  // another byte: the selection moves
  EXPECT_EQ(view.SelectedRow(), 3);
  EXPECT_EQ(view.SelectedCol(), 5);
  EXPECT_EQ(view.HintAt(at(7, 7)), "Dx: 2\nDy: 4\n  Offset: 63(7)\nByte: 00\nWord: -\nDWord: -");
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(20, 0));  // past the end of the data
  EXPECT_FALSE(view.HasSelection());
  EXPECT_EQ(view.HintAt(at(20, 0)), "");
}

TEST(BitView, RangesMerge) {
  TDataViewItems items(1000);
  items.BeginUpdate();
  items.Add(10, 100);
  items.Add(5, 50);
  items.Add(20, 105);  // overlaps the first
  items.Add(10, 125);  // touches it
  items.Add(1, 200);
  EXPECT_EQ(items.Count(), 5u);
  items.EndUpdate();
  ASSERT_EQ(items.Count(), 3u);
  EXPECT_EQ(items[0].Offset, 50);
  EXPECT_EQ(items[1].Offset, 100);
  EXPECT_EQ(items[1].Size, 35);
  EXPECT_EQ(items[2].Offset, 200);
}

class BitViewWindow : public HexFrame {};

TEST_F(BitViewWindow, ShowsTheSelectionAndKeepsItsSettings) {
  Bytes data(4096, 0);
  for (int i = 0; i < 4096; ++i)
    data[static_cast<std::size_t>(i)] = static_cast<BYTE>((i / 16) % 2 ? 0xF0 : 0x0F);
  Load(data);
  FFrame.SettingsStore = CoPrefstoreObject::Create();
  OleCheck(FFrame.SettingsStore->SetRoot(BStr(u"Software\\Marlow Lab\\Kestrel\\Settings\\")));
  OleCheck(FFrame.SettingsStore->WriteInteger(BStr(u"BitView"), BStr(u"RowSize"), 64));

  Select(1024, 3071);
  Run("actBitView");
  TfrmHEBitView* window = FFrame.BitView();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->View()->RowSize(), 64);
  EXPECT_EQ(window->View()->TotalRows(), 32);
  EXPECT_EQ(window->findChild<QLabel*>("pnStatus4")->text(), "1 024(400) -- 2 048");
  QApplication::processEvents();
  SaveScreenshot(*window, "HexBitView");

  // A change is written at once; the zoom is not.
  window->findChild<QComboBox*>("cbBitOrder")->setCurrentIndex(0);
  window->findChild<TColorBox*>("cbDataBitSet")->SetSelected(0x00FF00);
  window->Action("actZoomIn")->trigger();
  window->Action("actRowSizeInc")->trigger();
  LONG value = 0;
  OleCheck(FFrame.SettingsStore->ReadInteger(BStr(u"BitView"), BStr(u"BitOrd"), 1, &value));
  EXPECT_EQ(value, 0);
  OleCheck(FFrame.SettingsStore->ReadInteger(BStr(u"BitView"), BStr(u"DtBitSet"), 0, &value));
  EXPECT_EQ(value, 0x00FF00);
  OleCheck(FFrame.SettingsStore->ReadInteger(BStr(u"BitView"), BStr(u"RowSize"), 0, &value));
  EXPECT_EQ(value, 65);
  EXPECT_EQ(window->View()->Zoom(), 1);
  EXPECT_TRUE(window->Action("actZoomOut")->isEnabled());

  // A double click on a byte selects it in the frame.
  window->View()->OnByteDblClick(2, 3);
  EXPECT_EQ(Grid().SelLow(), 1024 + 2 * 65 + 3);

  // The same window shows a new selection; without one it is empty.
  Grid().ClearSelection();
  Run("actBitView");
  EXPECT_EQ(FFrame.BitView(), window);
  EXPECT_EQ(window->View()->TotalRows(), 0);
  window->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(FFrame.BitView(), nullptr);
}

}  // namespace
