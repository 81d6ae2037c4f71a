#include "common/ByteEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QtTest/QTest>
#include <memory>
#include <vector>

#include "tests/common/EditTestSupport.h"

namespace {

std::unique_ptr<TByteEdit> MakeEdit(int count) {
  auto edit = std::make_unique<TByteEdit>();
  edit->setObjectName("edBytes");
  edit->resize(160, 24);
  edit->SetByteCount(count);
  edit->show();
  edit->setFocus();
  QTest::keyClick(edit.get(), Qt::Key_Home);
  return edit;
}

std::vector<BYTE> Entered(const TByteEdit& edit) {
  TCustomMemory block;
  edit.GetBytes(block);
  return {block.Memory(), block.Memory() + block.Size()};
}

TEST(ByteEdit, TypedPairsBecomeBytes) {
  auto edit = MakeEdit(3);
  EXPECT_EQ(edit->displayText(), "00-00-00");
  QTest::keyClicks(edit.get(), "1g2-aB");  // 'g' and '-' are dropped, letters go upper case
  EXPECT_EQ(edit->displayText(), "12-AB-00");
  EXPECT_EQ(Entered(*edit), (std::vector<BYTE>{0x12, 0xAB, 0x00}));
  SaveScreenshot(*edit, "ByteEdit");

  // Pasted text goes through the same mask: no letter beyond F gets in.
  QApplication::clipboard()->setText("zz");
  QTest::keyClick(edit.get(), Qt::Key_Home);
  edit->paste();
  EXPECT_EQ(Entered(*edit), (std::vector<BYTE>{0x12, 0xAB, 0x00}));
}

TEST(ByteEdit, ByteCountKeepsWhatWasTyped) {
  const struct {
    int count;
    const char* shown;
    std::vector<BYTE> bytes;
  } cases[] = {
      {3, "12-34-00", {0x12, 0x34, 0x00}},
      {1, "12", {0x12}},
      {0, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto edit = MakeEdit(2);
    QTest::keyClicks(edit.get(), "1234");
    edit->SetByteCount(c.count);
    EXPECT_EQ(edit->GetByteCount(), c.count);
    EXPECT_EQ(edit->displayText(), c.shown);
    EXPECT_EQ(Entered(*edit), c.bytes);
  }
}

TEST(ByteEdit, BlocksAndBuffersRoundTrip) {
  auto edit = MakeEdit(0);
  TCustomMemory block;
  block.LoadFromBuffer("\x01\xFE\x7F", 3);
  edit->SetBytes(block);
  EXPECT_EQ(edit->displayText(), "01-FE-7F");

  BYTE buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(edit->GetBuffer(buffer, 4), 3);  // no more than the byte count
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 4), (std::vector<BYTE>{0x01, 0xFE, 0x7F, 0xEE}));
  EXPECT_EQ(edit->GetBuffer(buffer, 1), 1);

  const BYTE two[] = {0xAA, 0x05};
  edit->SetBuffer(two, 2);
  EXPECT_EQ(edit->GetByteCount(), 2);
  EXPECT_EQ(edit->displayText(), "AA-05");
}

}  // namespace
