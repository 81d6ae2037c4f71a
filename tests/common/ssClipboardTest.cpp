/*
 * Tests TClipboardExt, which puts a block of bytes on the system clipboard under its own format,
 * led by a 4-byte size that counts the header too. It also tests TTextClipboard, which holds back
 * text and buffers between nested Open and Close calls. Clients attached to a TClipboardExt hear
 * each clipboard change, and a client that throws is detached. When a middle TClipboardExt of
 * several is destroyed, the first still hears later changes. Damaged blocks and reads past the
 * declared size raise EOSError with ERROR_INVALID_DATA and leave the buffer untouched.
 */
#include "common/ssClipboard.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "tests/support/QtApplicationEnvironment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("clipboard-tests"));

QClipboard& Clipboard() { return *QGuiApplication::clipboard(); }

bool ClipboardIsEmpty() {
  const QMimeData* data = Clipboard().mimeData();
  return !data || data->formats().isEmpty();
}

// Another program taking the clipboard over with plain text.
void PutForeignText(const QString& text) { Clipboard().setText(text); }

std::int32_t HeaderOf(const TClipboardExt& clipboard) {
  std::int32_t size = 0;
  // Reading just four bytes gives the header, which is the size of the whole block.
  EXPECT_TRUE(clipboard.GetData(&size, sizeof size));
  return size;
}

class RecordingClient : public TClipboardClient {
 public:
  using TClipboardClient::TClipboardClient;
  void ClipboardChanged(bool hasData) override {
    Calls.push_back(hasData);
    if (Raise) throw std::runtime_error("client failed");
  }
  std::vector<bool> Calls;
  bool Raise = false;
};

const std::array<char, 10> kBytes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(ClipboardExt, BlockCarriesItsSizeHeaderAndBytes) {
  TClipboardExt clipboard("BinaryData");
  PutForeignText("earlier text");
  clipboard.PutData(kBytes.data(), kBytes.size());

  EXPECT_TRUE(clipboard.HasData());
  EXPECT_FALSE(Clipboard().mimeData()->hasText()) << "PutData leaves nothing else behind";
  // 10 data bytes plus the 4-byte header give 14.
  EXPECT_EQ(HeaderOf(clipboard), 14);
  std::array<char, 14> block{};
  ASSERT_TRUE(clipboard.GetData(block.data(), block.size()));
  // The data follows the header, at offset 4.
  EXPECT_EQ(std::string(block.data() + 4, 10), "0123456789");
}

TEST(ClipboardExt, ForeignDataIsNoBlockAndLeavesTheBufferAlone) {
  TClipboardExt clipboard("BinaryData");
  PutForeignText("text of another program");
  std::array<char, 4> buffer = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(clipboard.HasData());
  // When no block of its format is present, GetData returns false and writes nothing.
  EXPECT_FALSE(clipboard.GetData(buffer.data(), buffer.size()));
  EXPECT_EQ(std::string(buffer.data(), 4), "abcd");
}

TEST(ClipboardExt, DamagedBlocksAndOverlongReadsAreRefused) {
  TClipboardExt clipboard("BinaryData");
  struct Case {
    const char* name;
    QByteArray block;
    int count;
  };
  // Each block is stored under the object's own format. The cases damage the size header in the
  // way their names give, or ask for more bytes than it declares.
  const Case cases[] = {
      {"size beyond the bytes present", QByteArray("\x64\0\0\0abcdef", 10), 4},
      {"no room for the header", QByteArray("\x02\0", 2), 2},
      {"size below the header", QByteArray("\x02\0\0\0ab", 6), 4},
      {"negative size",
       QByteArray("\xff\xff\xff\xff"
                  "ab",
                  6),
       4},
      {"count beyond the declared size", QByteArray("\x06\0\0\0abcdef", 10), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = std::make_unique<QMimeData>();
    data->setData(clipboard.Format(), c.block);
    Clipboard().setMimeData(data.release());
    std::vector<char> buffer(static_cast<std::size_t>(c.count), 'x');
    try {
      clipboard.GetData(buffer.data(), c.count);
      ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), ERROR_INVALID_DATA);
    }
    // A refused read leaves every byte of the buffer as it was.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), 'x'));
  }
}

TEST(ClipboardExt, ClientsHearEveryChangeAndAFailingClientIsDropped) {
  TClipboardExt clipboard("BinaryData");
  RecordingClient failing(clipboard), steady(clipboard);
  failing.Raise = true;

  clipboard.PutData(kBytes.data(), kBytes.size());
  // Clearing from outside counts as a change too, and is reported with hasData false.
  Clipboard().clear();  // another program empties the clipboard

  // The throwing client heard only the first change and was then detached, while the steady client
  // heard both.
  EXPECT_EQ(failing.Calls, std::vector<bool>{true});
  EXPECT_EQ(failing.Clipboard(), nullptr);
  EXPECT_EQ(steady.Calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(clipboard.LastHasData());
}

TEST(ClipboardExt, ChainLinksPastAViewerThatLeaves) {
  auto first = std::make_unique<TClipboardExt>("BinaryData");
  RecordingClient client(*first);
  auto middle = std::make_unique<TClipboardExt>("BinaryData");
  TClipboardExt last("BinaryData");
  // Removing the middle object must not cut the first one off from later changes.
  middle.reset();

  last.PutData(kBytes.data(), kBytes.size());
  EXPECT_EQ(client.Calls, std::vector<bool>{true});
  first.reset();
  EXPECT_EQ(client.Clipboard(), nullptr) << "a client outliving its clipboard is detached";
}

TEST(ClipboardExt, OwnBlockLeavesWithTheClipboardButForeignDataStays) {
  auto clipboard = std::make_unique<TClipboardExt>("BinaryData");
  clipboard->PutData(kBytes.data(), kBytes.size());
  // Destroying the object whose block is on the clipboard empties the clipboard. Once other data
  // has replaced the block, destruction leaves that data alone.
  clipboard.reset();
  EXPECT_TRUE(ClipboardIsEmpty());

  clipboard = std::make_unique<TClipboardExt>("BinaryData");
  clipboard->PutData(kBytes.data(), kBytes.size());
  PutForeignText("taken over");
  clipboard.reset();
  EXPECT_EQ(Clipboard().text(), "taken over");
}

TEST(TextClipboard, NestedOpeningHandsOverEverythingAtTheLastClose) {
  PutForeignText("before");
  TTextClipboard clipboard;
  clipboard.SetTextW(u"");
  EXPECT_EQ(Clipboard().text(), "before") << "an empty text changes nothing";

  // While open, texts and buffers are held back, and they all reach the clipboard together at the
  // last Close.
  clipboard.Open();
  clipboard.SetTextW(u"wide text");
  clipboard.SetBuffer("application/x-drivebench-test", "raw");
  EXPECT_EQ(Clipboard().text(), "before");
  clipboard.Close();
  EXPECT_EQ(Clipboard().text(), "wide text");
  EXPECT_EQ(Clipboard().mimeData()->data("application/x-drivebench-test"), "raw");

  // Clear leaves the clipboard with no formats at all.
  clipboard.Clear();
  EXPECT_TRUE(ClipboardIsEmpty());
}

}  // namespace
