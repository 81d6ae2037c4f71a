/*
 * Carries the tester's reports to the report window on the main thread. A call made on the main
 * thread goes straight to the window. From other threads, Queue takes a buffer from the pool,
 * fills it and posts it to a hidden receiver window (DisableJump is sent and waited for); the
 * receiver's WndProc calls Dispatch, which calls the window and returns the buffer to the pool.
 * GetPerformanceChart waits on SendMessage for its answer. The constructor checks that the pool
 * holds only tester buffers of at least kDataSize bytes.
 */
#include "bench/window/uWorkspace.h"

#include <cstring>

#include "common/ssThreads.h"
#include "platform/win32/Exceptions.h"

namespace {

constexpr UINT WM_TESTER_REPORT = WM_USER + 1;  // LParam: a TTesterBuffer
constexpr UINT WM_TESTER_CHART = WM_USER + 2;   // LParam: a ComPtr<IKsPerformanceChartSet> to fill
// The pool that CreatePool makes holds ten buffers; kTimeout goes to the pool and to each buffer.
constexpr int kBuffers = 10;
constexpr DWORD kTimeout = 10000;

// Status texts and progress that a later report replaces may be dropped when the window
// falls behind; everything else changes the window's state or the log and must arrive.
bool Droppable(TWorkspaceKind kind) {
  return kind == wkProgress || kind == wkShowMessage || kind == wkShowCounter;
}

}  // namespace

// The workspace's hidden window on the main thread.
class TWorkspace::TReceiver : public TWindow {
 public:
  // The handle exists from construction, so reports can be posted as soon as the workspace exists.
  TReceiver(TWorkspace& workspace) : FWorkspace(workspace) { CreateHandle(); }
  std::string GetWndClassName() const override { return "TWorkspaceWindow"; }

  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_TESTER_REPORT:
        if (lParam) FWorkspace.Dispatch(*reinterpret_cast<TTesterBuffer*>(lParam));
        return 0;
      case WM_TESTER_CHART:
        *reinterpret_cast<ComPtr<IKsPerformanceChartSet>*>(lParam) =
            FWorkspace.FWindow.GetPerformanceChart();
        return 1;
    }
    return TWindow::WndProc(message, wParam, lParam);
  }

 private:
  TWorkspace& FWorkspace;
};

TWorkspace::TWorkspace(TTesterReports& window, TThreadBuffersPull& pool)
    : FWindow(window), FPool(pool), FReceiver(std::make_unique<TReceiver>(*this)) {
  // Each buffer is checked once here, so Queue's static_cast and Dispatch's reads of Data() can
  // rely on it.
  for (int i = 0; i < pool.Count(); ++i) {
    auto* buffer = dynamic_cast<TTesterBuffer*>(pool.Items(i));
    if (!buffer || buffer->DataSize() < TTesterBuffer::kDataSize)
      throw Exception("The workspace needs a pool of tester buffers of " +
                      std::to_string(TTesterBuffer::kDataSize) + " bytes");
  }
}

TWorkspace::~TWorkspace() = default;

std::unique_ptr<TThreadBuffersPullSafe> TWorkspace::CreatePool() {
  return std::make_unique<TThreadBuffersPullSafe>(
      kBuffers, TTesterBuffer::kDataSize, kTimeout, [](int size, DWORD timeout) {
        return std::unique_ptr<TThreadBuffer>(new TTesterBuffer(size, timeout));
      });
}

template <class Fill>
void TWorkspace::Queue(TWorkspaceKind kind, Fill fill) {
  TTesterBuffer* buffer = nullptr;
  // A report that changes the window's state, a log line or a batch of blocks waits for its
  // buffer as long as the window exists; losing it would leave the window wrong.
  while (!(buffer = static_cast<TTesterBuffer*>(FPool.Acquire())))
    if (Droppable(kind) || !IsWindow(FReceiver->Handle())) return;
  buffer->Kind = kind;
  fill(*buffer);
  const LPARAM parameter = reinterpret_cast<LPARAM>(buffer);
  // DisableJump is sent, so the caller waits until the window has handled it; the comma makes that
  // count as delivered. Other reports are posted and return at once.
  const bool delivered =
      kind == wkDisableJump
          ? (SendMessage(FReceiver->Handle(), WM_TESTER_REPORT, 0, parameter), true)
          : PostMessage(FReceiver->Handle(), WM_TESTER_REPORT, 0, parameter) != FALSE;
  if (!delivered) {
    // An undelivered buffer goes back to the pool without holding a defect list.
    buffer->List = nullptr;
    buffer->Release();
  }
}

void TWorkspace::Dispatch(TTesterBuffer& buffer) {
  try {
    switch (buffer.Kind) {
      case wkTestStarted: FWindow.TestStarted(); break;
      case wkTestStopped: FWindow.TestStopped(); break;
      case wkLog: FWindow.Log(buffer.Text); break;
      case wkLogError: FWindow.LogError(buffer.Text); break;
      case wkSetProgressRange: FWindow.SetProgressRange(buffer.Value); break;
      case wkProgress:
        FWindow.Progress(buffer.Percent, buffer.Elapsed, buffer.StartTime, buffer.Value);
        break;
      case wkShowMessage: FWindow.ShowMessage(buffer.Text); break;
      case wkShowCounter: FWindow.ShowCounter(buffer.Text); break;
      case wkOpenDefects: FWindow.OpenDefects(buffer.Text, buffer.Value != 0); break;
      case wkOpenUnsavedDefects:
        // The list is moved out, so the buffer no longer holds it.
        FWindow.OpenUnsavedDefects(std::move(buffer.List), buffer.Text);
        break;
      case wkTimingCells:
        // Data() holds the batch bytes that SendTimingCells copied in.
        FWindow.SendTimingCells(*reinterpret_cast<const TTimingMapBatch*>(buffer.Data()));
        break;
      case wkEnableJump: FWindow.EnableJumpRequest(); break;
      case wkDisableJump: FWindow.DisableJumpRequest(); break;
    }
  } catch (const std::exception&) {
    // The window's handlers show their own failures; the buffer goes back in any case.
  }
  // Cleared before Release, so a pooled buffer never keeps a defect list alive.
  buffer.List = nullptr;
  buffer.Release();
}

void TWorkspace::TestStarted() {
  // On the main thread the window is called directly, with no buffer or message.
  if (TThread::IsMainThread()) return FWindow.TestStarted();
  Queue(wkTestStarted, [](TTesterBuffer&) {});
}

void TWorkspace::TestStopped() {
  if (TThread::IsMainThread()) return FWindow.TestStopped();
  Queue(wkTestStopped, [](TTesterBuffer&) {});
}

void TWorkspace::Log(const std::string& text) {
  if (TThread::IsMainThread()) return FWindow.Log(text);
  Queue(wkLog, [&](TTesterBuffer& b) { b.Text = text; });
}

void TWorkspace::LogError(const std::string& text) {
  if (TThread::IsMainThread()) return FWindow.LogError(text);
  Queue(wkLogError, [&](TTesterBuffer& b) { b.Text = text; });
}

void TWorkspace::SetProgressRange(std::int64_t total) {
  if (TThread::IsMainThread()) return FWindow.SetProgressRange(total);
  Queue(wkSetProgressRange, [&](TTesterBuffer& b) { b.Value = total; });
}

void TWorkspace::Progress(double percent, TDateTime elapsed, TDateTime startTime,
                          std::int64_t position) {
  if (TThread::IsMainThread()) return FWindow.Progress(percent, elapsed, startTime, position);
  Queue(wkProgress, [&](TTesterBuffer& b) {
    b.Percent = percent;
    b.Elapsed = elapsed;
    b.StartTime = startTime;
    b.Value = position;
  });
}

void TWorkspace::ShowMessage(const std::string& text) {
  if (TThread::IsMainThread()) return FWindow.ShowMessage(text);
  Queue(wkShowMessage, [&](TTesterBuffer& b) { b.Text = text; });
}

void TWorkspace::ShowCounter(const std::string& text) {
  if (TThread::IsMainThread()) return FWindow.ShowCounter(text);
  Queue(wkShowCounter, [&](TTesterBuffer& b) { b.Text = text; });
}

void TWorkspace::OpenDefects(const std::string& fileName, bool holdsItems) {
  if (TThread::IsMainThread()) return FWindow.OpenDefects(fileName, holdsItems);
  Queue(wkOpenDefects, [&](TTesterBuffer& b) {
    b.Text = fileName;
    b.Value = holdsItems ? 1 : 0;
  });
}

void TWorkspace::OpenUnsavedDefects(ComPtr<IKsDefectList> list, const std::string& fileName) {
  if (TThread::IsMainThread()) return FWindow.OpenUnsavedDefects(std::move(list), fileName);
  Queue(wkOpenUnsavedDefects, [&](TTesterBuffer& b) {
    b.List = std::move(list);
    b.Text = fileName;
  });
}

void TWorkspace::SendTimingCells(const TTimingMapBatch& batch) {
  if (TThread::IsMainThread()) return FWindow.SendTimingCells(batch);
  // Copies the batch byte for byte into the buffer's data, which Dispatch reads back as a
  // TTimingMapBatch.
  Queue(wkTimingCells, [&](TTesterBuffer& b) { std::memcpy(b.Data(), &batch, sizeof batch); });
}

void TWorkspace::EnableJumpRequest() {
  if (TThread::IsMainThread()) return FWindow.EnableJumpRequest();
  Queue(wkEnableJump, [](TTesterBuffer&) {});
}

void TWorkspace::DisableJumpRequest() {
  if (TThread::IsMainThread()) return FWindow.DisableJumpRequest();
  Queue(wkDisableJump, [](TTesterBuffer&) {});
}

ComPtr<IKsPerformanceChartSet> TWorkspace::GetPerformanceChart() {
  if (TThread::IsMainThread()) return FWindow.GetPerformanceChart();
  ComPtr<IKsPerformanceChartSet> chart;
  // Waits until the main thread has filled the chart. If the message fails, the chart comes back
  // empty.
  SendMessage(FReceiver->Handle(), WM_TESTER_CHART, 0, reinterpret_cast<LPARAM>(&chart));
  return chart;
}
