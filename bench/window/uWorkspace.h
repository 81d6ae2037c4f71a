// TWorkspace: the queue between a surface test's threads and the main window. A report made on
// the main thread reaches the window's handler at once; one made on any other thread is packed
// into a TTesterBuffer of the window's pool and posted to the workspace's own window, which
// hands it to the window's handler on the main thread and gives the buffer back. The window's
// handlers are any TTesterReports; the main window is one, a test can stand in for it.
#pragma once

#include <memory>
#include <string>

#include "bench/engine/TesterHost.h"
#include "common/ssThreadBuffers.h"
#include "common/ssWindow.h"

// The kinds of report a buffer carries; 7 is never used.
enum TWorkspaceKind : BYTE {
  wkTestStarted = 0,
  wkTestStopped = 1,
  wkLog = 2,
  wkLogError = 3,
  wkSetProgressRange = 4,
  wkProgress = 5,
  wkShowMessage = 6,
  wkShowCounter = 8,
  wkOpenDefects = 9,
  wkTimingCells = 10,
  wkEnableJump = 11,
  wkDisableJump = 12,
  wkOpenUnsavedDefects = 13,
};

// One report in the window's pool; a batch of timing-map cells travels in the data block.
class TTesterBuffer : public TThreadBuffer {
 public:
  static constexpr int kDataSize = sizeof(TTimingMapBatch);
  using TThreadBuffer::TThreadBuffer;

  BYTE Kind = wkTestStarted;
  std::string Text;
  std::int64_t Value = 0;      // kind 9: the list holds items
  ComPtr<IKsDefectList> List;  // kind 13; given up when the buffer is handled
  TDateTime StartTime = 0;
  TDateTime Elapsed = 0;
  double Percent = 0;
};

class TWorkspace : public TTesterReports {
 public:
  // window: the window's handlers, called on the main thread; pool: the window's buffers, of
  // TTesterBuffer. Both outlive the workspace. Create it on the main thread.
  TWorkspace(TTesterReports& window, TThreadBuffersPull& pool);
  ~TWorkspace() override;

  // The window's pool: ten buffers of 16,024 bytes, each waited for up to 10 seconds.
  static std::unique_ptr<TThreadBuffersPullSafe> CreatePool();

  void TestStarted() override;
  void TestStopped() override;
  void Log(const std::string& text) override;
  void LogError(const std::string& text) override;
  void SetProgressRange(std::int64_t total) override;
  void Progress(double percent, TDateTime elapsed, TDateTime startTime,
                std::int64_t position) override;
  void ShowMessage(const std::string& text) override;
  void ShowCounter(const std::string& text) override;
  void OpenDefects(const std::string& fileName, bool holdsItems) override;
  void OpenUnsavedDefects(ComPtr<IKsDefectList> list, const std::string& fileName) override;
  void SendTimingCells(const TTimingMapBatch& batch) override;
  void EnableJumpRequest() override;
  void DisableJumpRequest() override;
  // Asks the window on the main thread and waits for the answer.
  ComPtr<IKsPerformanceChartSet> GetPerformanceChart() override;

  // Hands one buffer to the window's handler; the main thread's side of the queue.
  void Dispatch(TTesterBuffer& buffer);

 private:
  class TReceiver;
  template <class Fill>
  void Queue(TWorkspaceKind kind, Fill fill);

  TTesterReports& FWindow;
  TThreadBuffersPull& FPool;
  std::unique_ptr<TReceiver> FReceiver;
};
