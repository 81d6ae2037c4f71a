// TfrmDBBach: the small modal window that runs one long database request in a worker thread
// (import, package information, export, backup, restore, search, database information, seek of
// changed folders), shows two progress lines and a Stop button, and turns the worker's failure
// into an exception of the caller once it has closed. Each class function blocks its caller
// until the request has ended.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/AncCommonW.h"
#include "platform/com/ComObject.h"
#include "tools/database/uDBThreads.h"

class QLabel;
class QPushButton;
class TRootNode;

// What the sink of a request reaches in its window; callable from any thread.
class TBatchSinkTarget : public TDBProgress {
 public:
  virtual void NoteStatistics(const OleVariant& statistics) = 0;
  virtual bool Cancelled() const = 0;

 protected:
  ~TBatchSinkTarget() = default;
};

// The notification sink of one request. The server may call it on any thread, so it only
// queues what it hears to the window and answers the stop flag; it never touches a widget.
class TSearchClient2BaseImpl : public ComObject<TSearchClient2BaseImpl, IDBClient2> {
 public:
  explicit TSearchClient2BaseImpl(TBatchSinkTarget& target) : FTarget(&target) {}

  HRESULT Notify(LONG AKind, VARIANT AData) override;
  HRESULT Request(LONG AKind, VARIANT* AData, LONG* Value) override;
  HRESULT get_Tag(LONG* Value) override;
  HRESULT put_Tag(LONG Value) override;

  // The window is going: later calls change nothing.
  void Detach();

 private:
  std::mutex FLock;
  TBatchSinkTarget* FTarget;
  std::atomic<LONG> FTag{0};
};

class TfrmDBBach : public TAncCommonWForm, public TBatchSinkTarget {
 public:
  enum TOperation : int {
    opImport,
    opPackageInfo,
    opExport,
    opBackup,
    opRestore,
    opSearch,
    opDatabaseInfo,
    opSeekIncrement
  };

  // True unless stopped; the statistics (added, copied, skipped) only then.
  static bool ImportPackage(IDatabase* database, const std::u16string& file,
                            OleVariant& statistics);
  static bool GetPackageInfo(IKsDataServerObject2* server, const std::u16string& file,
                             OleVariant& info);
  static bool ExportPackage(IDatabase* database, IVBCollection* folderIds,
                            const std::u16string& file);
  // No Stop is offered: both return True or raise.
  static bool BackupDatabase(IDatabase* database, const std::u16string& file);
  static bool RestoreDatabase(IDatabase* database, const std::u16string& file);
  // results: a new collection with every item found, in the server's order.
  static void SearchDatabase(IDatabase* database, const TFindData& criteria,
                             ComPtr<IVBCollection>& results, const std::u16string& text);
  // The information as a tree-store document in a byte-array variant.
  static void ObtainDatabaseInfo(IDatabase* database, OleVariant& info);
  // Fills the empty tree; a stopped walk leaves it as far as it came and returns False.
  static bool SeekIncrement(IDatabase* database, TRootNode& tree);
  // "Import complete" with the three counts when the statistics are an array.
  static void ShowImportResult(const OleVariant& statistics);
  // Imports the files in order with ImportPackage, ending at the first import that is stopped.
  // With deleteImported a file is deleted only once its own import went through, so a stopped
  // or failed one and those after it stay. afterEach runs after every imported file. Returns
  // the sums of the statistics as an array, or Null when no import returned any; a failure
  // raises after the files before it were handled.
  static OleVariant ImportPackages(IDatabase* database, const std::vector<std::u16string>& files,
                                   bool deleteImported,
                                   const std::function<void()>& afterEach = {});

  // The message that carries a TMsgBuf, and the first operation message.
  static constexpr UINT WM_DBBACH_LINE = WM_USER + 0x63;
  static constexpr UINT WM_DBBACH_OPERATION = WM_USER + 0x64;

  QLabel* lbMSG;
  QLabel* lbFileNname;
  QPushButton* btStop;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostLine(TMsgBuf::TKind kind, const std::u16string& text) override;
  void NoteStatistics(const OleVariant& statistics) override;
  bool Cancelled() const override { return FCancelled; }

 protected:
  // Closing is refused until the request has ended.
  void reject() override;

 private:
  TfrmDBBach(TOperation operation, IUnknown* target, const std::u16string& file);

  // Shows the window until the request has ended; raises its failure.
  void Execute();
  void RunOperation();
  std::unique_ptr<TDBThread> MakeThread(IDispatch* sink);
  void ShowLine(TMsgBuf::TKind kind, const std::u16string& text);
  void btStopClick();

  TOperation FOperation;
  ComPtr<IDatabase> FDatabase;
  ComPtr<IKsDataServerObject2> FServer;
  std::u16string FFileName;
  ComPtr<IVBCollection> FFolderIds;
  TFindData FCriteria;
  std::u16string FSearchText;
  TRootNode* FTree = nullptr;
  TDBThread* FSeekThread = nullptr;  // while the seek runs, so that Stop reaches it

  OleVariant FResult;  // package information, search result or database information
  std::mutex FStatisticsLock;
  OleVariant FStatistics;
  std::atomic<bool> FCancelled{false};
  bool FRunning =
      true;  // from the start: a window closed before its request ran would report success
  std::u16string FErrorText;
  TThreadBuffersPull FPool;
  HWND FHandle;  // taken on the window's thread, for the workers' posts
};
