// Clipboard helpers: blocks of bytes under a private format with change notification
// (TClipboardExt, TClipboardClient), and the nested-opening text clipboard (TTextClipboard).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include "platform/win32/Exceptions.h"
#include "platform/win32/Messages.h"

class QMimeData;
class TClipboardExt;

// A listener of one block clipboard: registers itself when created and leaves when destroyed.
// A client that outlives its clipboard is detached (Clipboard() becomes nullptr).
class TClipboardClient {
 public:
  explicit TClipboardClient(TClipboardExt& clipboard);
  TClipboardClient(const TClipboardClient&) = delete;
  TClipboardClient& operator=(const TClipboardClient&) = delete;
  virtual ~TClipboardClient();

  TClipboardExt* Clipboard() const noexcept { return FClipboard; }
  // Called after every change of the clipboard with whether the private format is there.
  virtual void ClipboardChanged(bool /*hasData*/) {}

 private:
  friend class TClipboardExt;
  TClipboardExt* FClipboard;
};

// Carries blocks of bytes under a private clipboard format registered by name. A block is a
// 32-bit little-endian total size (N + 4) followed by the N bytes. Owns the hidden window that
// sits in the clipboard viewer chain and tells the registered clients of every change.
// Create, use and destroy it on the application's thread.
class TClipboardExt {
 public:
  explicit TClipboardExt(std::string formatName);
  TClipboardExt(const TClipboardExt&) = delete;
  TClipboardExt& operator=(const TClipboardExt&) = delete;
  virtual ~TClipboardExt();

  const std::string& FormatName() const noexcept { return FFormatName; }
  // The registered format: a MIME type of our own derived from the name.
  const QString& Format() const noexcept { return FFormat; }
  // The availability read at the last change notification.
  bool LastHasData() const noexcept { return FHasData; }

  // Whether the clipboard holds a block of the private format.
  bool HasData() const;
  // Replaces everything on the clipboard by a block of the n bytes.
  void PutData(const void* buffer, int n);
  // Copies the first count bytes of the block, size header included, into buffer; false (and
  // buffer untouched) when the clipboard holds no block. A block whose header does not fit the
  // bytes present, or a count beyond the declared size, raises EOSError(ERROR_INVALID_DATA).
  bool GetData(void* buffer, int count) const;

 private:
  class TClipboardWnd;
  friend class TClipboardClient;

  LRESULT ViewerMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void NotifyClients(bool hasData);
  void RemoveClient(TClipboardClient* client);

  std::string FFormatName;
  QString FFormat;
  std::unique_ptr<TClipboardWnd> FWindow;
  HWND FNextViewer = nullptr;
  bool FHasData = false;
  QPointer<QMimeData> FLastBlock;  // what PutData last handed over; the clipboard owns it
  std::vector<TClipboardClient*> FClients;
};

// The failure of a text clipboard that cannot be opened.
class EClipboardException : public Exception {
 public:
  using Exception::Exception;
};

// The clipboard of text views: Open/Close nest, and what is set within one outermost opening
// reaches the clipboard together when it closes. Open raises EClipboardException when the
// process has no clipboard.
class TTextClipboard {
 public:
  TTextClipboard() = default;
  TTextClipboard(const TTextClipboard&) = delete;
  TTextClipboard& operator=(const TTextClipboard&) = delete;
  virtual ~TTextClipboard() = default;

  void Open();
  void Close();
  void Clear();
  // Stores the bytes under the format (a MIME type), emptying the clipboard first once per
  // opening.
  void SetBuffer(const QString& format, const QByteArray& data);
  // Unicode text; an empty text leaves the clipboard as it is.
  void SetTextW(const std::u16string& text);
  // UTF-8 text as Unicode text and, for the programs that paste 8-bit text, as ANSI text; an
  // empty text leaves the clipboard as it is.
  static inline const QString kAnsiTextFormat = "text/plain;charset=windows-1251";
  void SetText(const std::string& text);

 protected:
  // Keeps the clipboard open for its lifetime, so that it is closed in every case.
  class TOpening {
   public:
    explicit TOpening(TTextClipboard& clipboard) : FClipboard(clipboard) { FClipboard.Open(); }
    ~TOpening() { FClipboard.Close(); }
    TOpening(const TOpening&) = delete;
    TOpening& operator=(const TOpening&) = delete;

   private:
    TTextClipboard& FClipboard;
  };

  // The data of this opening, after emptying the clipboard once per opening.
  QMimeData& EmptiedData();

 private:
  int FOpenCount = 0;
  std::unique_ptr<QMimeData> FPending;  // set once this opening emptied the clipboard
};
