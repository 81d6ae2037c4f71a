// TfrmResourceEdit: the resource editor's window, a hex editor frame for one block of data that
// its host reads and writes through the client in a worker thread (TReadThreadExt,
// TWriteThreadExt) while the window waits. Hosts hand data in and out from any thread through
// TResourceTransfers. The window frees itself when closed.
#pragma once

#include <QKeyEvent>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/AncCommonW.h"
#include "common/ColorBox.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "tools/foundation/uToolsThreads.h"
#include "typelibs/KsResorceEditIntf.h"

class QAction;
class QToolBar;
class QToolButton;
class TframeHexEditor;
struct IPrefstoreObject;

// The message that asks the window to serve the transfers waiting for it.
constexpr UINT WM_RESOURCE_TRANSFER = 0x0464;

// One hand-over of data between a host and the window: Set puts Size bytes at Data into the
// editor with the texts and the read-only flag; Get copies up to Size bytes out.
struct TResourceTransfer {
  bool Get = false;
  void* Data = nullptr;
  LONG Size = 0;
  std::u16string Msg3, Msg4;
  bool ReadOnly = false;
};

// The road of transfers to the window from any thread. A caller on another thread queues its
// transfer, wakes the window and waits; the window serves the queue on its own thread. Once the
// window closes, queued and later transfers fail at once: a worker never waits for a window
// that will not answer, nor for a main thread that is itself waiting for that worker to end.
class TResourceTransfers {
 public:
  using TServe = std::function<void(TResourceTransfer&)>;
  TResourceTransfers(HWND window, TServe serve) : FWindow(window), FServe(std::move(serve)) {}

  // Any thread; raises when the window is closed or the transfer failed.
  void Run(TResourceTransfer& transfer);
  // The window's thread.
  void ServePending();
  void Close();
  bool Closed() const;
  // Transfers waiting for the window.
  std::size_t Pending() const;

 private:
  struct TItem {
    TResourceTransfer* Transfer;
    bool Done = false;
    std::exception_ptr Failure;
  };

  const HWND FWindow;
  const TServe FServe;
  mutable std::mutex FLock;
  std::condition_variable FDoneSignal;
  std::deque<std::shared_ptr<TItem>> FQueue;
  bool FClosed = false;
};

// Reads the resource through the client: a buffer of GetDataSize bytes pre-filled with DE AD
// pairs, or none when the size is unknown (the host then hands the data in itself).
class TReadThreadExt : public TToolsLifeThread {
 public:
  TReadThreadExt(ComPtr<IResourceEditClient> client, const OleVariant& resourceInfo)
      : FClient(std::move(client)), FResourceInfo(resourceInfo) {}
  LONG Size() const noexcept { return FSize; }
  const std::vector<BYTE>& Buffer() const noexcept { return FBuffer; }

 protected:
  void DoWork() override;

 private:
  ComPtr<IResourceEditClient> FClient;
  OleVariant FResourceInfo;
  LONG FSize = 0;
  std::vector<BYTE> FBuffer;
};

// Writes a copy of the data, taken when the thread is made, through the client.
class TWriteThreadExt : public TToolsLifeThread {
 public:
  TWriteThreadExt(ComPtr<IResourceEditClient> client, const OleVariant& resourceInfo,
                  const OleVariant& writingInformation, std::vector<BYTE> data)
      : FClient(std::move(client)),
        FResourceInfo(resourceInfo),
        FWritingInformation(writingInformation),
        FData(std::move(data)) {}

 protected:
  void DoWork() override;

 private:
  ComPtr<IResourceEditClient> FClient;
  OleVariant FResourceInfo, FWritingInformation;
  std::vector<BYTE> FData;
};

class TfrmResourceEdit : public TAncCommonWForm {
 public:
  TfrmResourceEdit();
  ~TfrmResourceEdit() override;

  // Binds the client: navigation, texts, clipboard, settings, settings store and plug-ins.
  void Bind(IResourceEditClient* client);
  void ApplyClientSettings();
  // The resource to show; reads it (a failure raises after the frame was emptied).
  void ViewResource(const OleVariant& resourceInfo, const OleVariant& plugins, bool readOnly);
  void Lock();
  void Unlock();
  // Any thread.
  std::shared_ptr<TResourceTransfers> Transfers() const { return FTransfers; }

  // The commands; each raises its failure.
  void ReadResource();
  void WriteResource();
  void SelectData();
  void GoNext(bool forward);
  void Stop();
  void Reread();
  void SaveToFile();
  void LoadFromFile();
  // The file's bytes become the data; with a fixed size the file must have the data's size.
  void LoadDataFile(const QString& fileName);
  void RunPlugins();
  // The plug-in menu's class identifiers, one line per item, for the clipboard.
  QString PluginListText() const;

  void RefreshState();
  TframeHexEditor* Frame() const noexcept { return fmHexEditor; }
  QToolBar* ToolBar() const noexcept { return tbForm; }
  QWidget* StatusBar() const;
  QToolButton* PluginsButton() const noexcept { return tbPlugins; }
  QAction* Action(const char* name) const;
  bool Busy() const noexcept { return FBusy; }
  bool SaveActionAvl() const noexcept { return FSaveActionAvl; }
  void SetSaveActionAvl(bool value);
  void SetSaveAction(const QString& caption);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Escape does not close an embedded window (a dialog's Escape rejects it); its close command
  // and its host still close it, which goes through reject() too.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() != Qt::Key_Escape) TAncCommonWForm::keyPressEvent(event);
  }

 private:
  void CreateActions();
  void CreateToolBar();
  void ApplyPlugins();
  void ServeTransfer(TResourceTransfer& transfer);
  // Runs the thread modally between the client's Lock and Unlock; false when the window went
  // meanwhile. The thread's failure is raised.
  bool RunThread(TToolsLifeThread& thread);
  void FocusGrid();
  QString StatusText();
  void GetCellColors(TColor& text, TColor& background, BYTE value, std::int64_t offset,
                     bool inTextArea, bool changed, bool oddGroup, bool selected);
  void Guarded(const std::function<void()>& command);
  bool Navigable(LONG bit) const;

  ComPtr<IResourceEditClient> FClient;
  ComPtr<IResourceEditClient2> FClient2;
  ComPtr<IResourceEditClient3> FClient3;
  OleVariant FResourceInfo;
  bool FReadOnly = false;
  OleVariant FPlugins;
  OleVariant FWritingInformation;
  bool FBusy = false;
  bool FLocked = false;
  std::u16string FOperation;
  TToolsLifeThread* FThread = nullptr;
  std::u16string FText3, FText4;
  bool FStatusFromClient = false;
  bool FExtNavigation = false;
  bool FSaveActionAvl = false;
  ComPtr<IPrefstoreObject> FSettings;
  bool FClipboardAttached = false;
  bool FRefreshing = false;
  std::shared_ptr<TResourceTransfers> FTransfers;

  TframeHexEditor* fmHexEditor;
  QToolBar* tbForm;
  QToolButton* tbPlugins;
  std::map<std::string, QAction*> FActions;
};
