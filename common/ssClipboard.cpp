#include "common/ssClipboard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "common/ssWindow.h"
#include "platform/win32/CodePage.h"

namespace {

constexpr int kHeaderSize = sizeof(std::int32_t);

QClipboard* ApplicationClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                      : nullptr;
}

QClipboard& OpenBlockClipboard() {
  QClipboard* clipboard = ApplicationClipboard();
  if (!clipboard) RaiseLastOSError(ERROR_ACCESS_DENIED);
  return *clipboard;
}

[[noreturn]] void RaiseDamagedBlock(const std::string& why) {
  throw EOSError(ERROR_INVALID_DATA, "Clipboard data is damaged: " + why);
}

// The viewer chain of this process: its first window gets WM_DRAWCLIPBOARD on every change of
// the clipboard and passes it on; a window leaving the chain is announced with
// WM_CHANGECBCHAIN so that the window before it can link past it.
class ClipboardViewerChain {
 public:
  // Makes the window the first viewer and returns the one that was first before.
  static HWND SetClipboardViewer(HWND window) {
    Listen();
    return std::exchange(FFirst, window);
  }

  static void ChangeClipboardChain(HWND leaving, HWND next) {
    if (FFirst == leaving) {
      FFirst = next;
    } else if (FFirst) {
      SendMessage(FFirst, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(leaving),
                  reinterpret_cast<LPARAM>(next));
    }
  }

 private:
  static void Listen() {
    QClipboard* clipboard = ApplicationClipboard();
    if (!clipboard || FListened == clipboard) return;
    FListened = clipboard;
    QObject::connect(clipboard, &QClipboard::dataChanged, [] {
      if (FFirst) SendMessage(FFirst, WM_DRAWCLIPBOARD, 0, 0);
    });
  }

  static inline HWND FFirst = nullptr;
  static inline QPointer<QClipboard> FListened;
};

}  // namespace

// The hidden window through which the block clipboard sits in the viewer chain.
class TClipboardExt::TClipboardWnd : public TWindow {
 public:
  explicit TClipboardWnd(TClipboardExt& owner) : FOwner(owner) {}
  ~TClipboardWnd() override { DestroyHandle(); }

  std::string GetWndClassName() const override { return "ClipboardInternalWND"; }
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    return FOwner.ViewerMessage(message, wParam, lParam);
  }

 private:
  TClipboardExt& FOwner;
};

TClipboardClient::TClipboardClient(TClipboardExt& clipboard) : FClipboard(&clipboard) {
  clipboard.FClients.push_back(this);
}

TClipboardClient::~TClipboardClient() {
  if (FClipboard) FClipboard->RemoveClient(this);
}

TClipboardExt::TClipboardExt(std::string formatName)
    : FFormatName(std::move(formatName)),
      FFormat("application/x-drivebench-" + QString::fromUtf8(FFormatName)),
      FWindow(std::make_unique<TClipboardWnd>(*this)) {
  FWindow->CreateHandle();
  FNextViewer = ClipboardViewerChain::SetClipboardViewer(FWindow->Handle());
}

TClipboardExt::~TClipboardExt() {
  ClipboardViewerChain::ChangeClipboardChain(FWindow->Handle(), FNextViewer);
  // Our block leaves with us, unless someone has put other data on the clipboard since.
  QClipboard* clipboard = ApplicationClipboard();
  if (clipboard && FLastBlock && clipboard->mimeData() == FLastBlock.data()) clipboard->clear();
  FWindow.reset();
  for (TClipboardClient* client : FClients) client->FClipboard = nullptr;
}

bool TClipboardExt::HasData() const {
  const QMimeData* data = OpenBlockClipboard().mimeData();
  return data && data->hasFormat(FFormat);
}

void TClipboardExt::PutData(const void* buffer, int n) {
  if (n < 0 || n > std::numeric_limits<std::int32_t>::max() - kHeaderSize)
    RaiseLastOSError(ERROR_INVALID_PARAMETER);
  QClipboard& clipboard = OpenBlockClipboard();
  const std::int32_t total = n + kHeaderSize;
  QByteArray block(total, '\0');
  for (int i = 0; i < kHeaderSize; ++i) block[i] = static_cast<char>((total >> (8 * i)) & 0xFF);
  if (n > 0) std::memcpy(block.data() + kHeaderSize, buffer, static_cast<std::size_t>(n));
  auto data = std::make_unique<QMimeData>();
  data->setData(FFormat, block);
  FLastBlock = data.get();
  clipboard.setMimeData(data.release());  // the clipboard owns it from here
}

bool TClipboardExt::GetData(void* buffer, int count) const {
  if (!HasData()) return false;
  const QByteArray block = OpenBlockClipboard().mimeData()->data(FFormat);
  if (block.size() < kHeaderSize) RaiseDamagedBlock("the block has no size header");
  std::uint32_t declared = 0;
  for (int i = 0; i < kHeaderSize; ++i)
    declared |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[i])) << (8 * i);
  if (declared < kHeaderSize || declared > static_cast<std::uint32_t>(block.size()))
    RaiseDamagedBlock("its size header does not match the bytes present");
  if (count < 0 || static_cast<std::uint32_t>(count) > declared)
    RaiseDamagedBlock("the block is shorter than the bytes asked for");
  if (count > 0) std::memcpy(buffer, block.constData(), static_cast<std::size_t>(count));
  return true;
}

LRESULT TClipboardExt::ViewerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = FWindow ? FWindow->Handle() : nullptr;
  try {
    switch (message) {
      case WM_DRAWCLIPBOARD:
        if (FNextViewer) SendMessage(FNextViewer, message, wParam, lParam);
        break;
      case WM_CHANGECBCHAIN:
        if (reinterpret_cast<HWND>(wParam) == FNextViewer)
          FNextViewer = reinterpret_cast<HWND>(lParam);
        else if (FNextViewer)
          SendMessage(FNextViewer, message, wParam, lParam);
        break;
      default: return DefWindowProc(window, message, wParam, lParam);
    }
    FHasData = HasData();
    NotifyClients(FHasData);
  } catch (...) {
    // A viewer that fails must not break the chain for the windows after it.
  }
  return 0;
}

void TClipboardExt::NotifyClients(bool hasData) {
  // A client may unregister others (or itself) while being told; call only those still here.
  const std::vector<TClipboardClient*> clients = FClients;
  for (TClipboardClient* client : clients) {
    if (std::find(FClients.begin(), FClients.end(), client) == FClients.end()) continue;
    try {
      client->ClipboardChanged(hasData);
    } catch (...) {
      RemoveClient(client);
      client->FClipboard = nullptr;
    }
  }
}

void TClipboardExt::RemoveClient(TClipboardClient* client) { std::erase(FClients, client); }

void TTextClipboard::Open() {
  if (FOpenCount == 0 && !ApplicationClipboard())
    throw EClipboardException("Cannot open clipboard");
  ++FOpenCount;
}

void TTextClipboard::Close() {
  if (FOpenCount == 0 || --FOpenCount > 0) return;
  std::unique_ptr<QMimeData> data = std::move(FPending);
  QClipboard* clipboard = ApplicationClipboard();
  if (!data || !clipboard) return;
  if (data->formats().isEmpty())
    clipboard->clear();
  else
    clipboard->setMimeData(data.release());  // the clipboard owns it from here
}

QMimeData& TTextClipboard::EmptiedData() {
  if (!FPending) FPending = std::make_unique<QMimeData>();
  return *FPending;
}

void TTextClipboard::Clear() {
  const TOpening opening(*this);
  EmptiedData();
}

void TTextClipboard::SetBuffer(const QString& format, const QByteArray& data) {
  const TOpening opening(*this);
  EmptiedData().setData(format, data);
}

void TTextClipboard::SetTextW(const std::u16string& text) {
  if (text.empty()) return;
  const TOpening opening(*this);
  EmptiedData().setText(QString::fromStdU16String(text));
}

void TTextClipboard::SetText(const std::string& text) {
  if (text.empty()) return;
  const TOpening opening(*this);
  QMimeData& data = EmptiedData();
  data.setText(QString::fromUtf8(text));
  data.setData(kAnsiTextFormat, QByteArray::fromStdString(Utf8ToAnsi(text)));
}
