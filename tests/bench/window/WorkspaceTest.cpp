// The queue between a test's threads and the window. The test program's application is made
// by the whole-run tests beside these.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <thread>

#include "bench/window/uWorkspace.h"
#include "platform/win32/Messages.h"
#include "tests/support/EventWait.h"

namespace {

// The window's handlers: what reached the main thread.
class TRecorder : public TTesterReports {
 public:
  void TestStarted() override { Reports.push_back("started"); }
  void TestStopped() override { Reports.push_back("stopped"); }
  void Log(const std::string& text) override { Reports.push_back(text); }
  void LogError(const std::string& text) override { Reports.push_back("! " + text); }
  void SetProgressRange(std::int64_t total) override {
    Reports.push_back("range " + std::to_string(total));
  }
  void Progress(double, TDateTime, TDateTime, std::int64_t position) override {
    Reports.push_back("at " + std::to_string(position));
  }
  void ShowMessage(const std::string& text) override { Reports.push_back("status " + text); }
  void ShowCounter(const std::string& text) override { Reports.push_back("counter " + text); }
  void OpenDefects(const std::string& fileName, bool holdsItems) override {
    Reports.push_back("defects " + fileName + (holdsItems ? "" : " (empty)"));
  }
  void OpenUnsavedDefects(ComPtr<IKsDefectList>, const std::string& fileName) override {
    Reports.push_back("unsaved defects " + fileName);
  }
  void SendTimingCells(const TTimingMapBatch& batch) override {
    Reports.push_back("cells " + std::to_string(batch.Count) + " last " +
                      std::to_string(batch.Cells[batch.Count - 1].LBA));
  }
  void EnableJumpRequest() override { Reports.push_back("jump on"); }
  void DisableJumpRequest() override {
    Reports.push_back("jump off");
    ++JumpDisables;
  }
  ComPtr<IKsPerformanceChartSet> GetPerformanceChart() override { return {}; }

  std::vector<std::string> Reports;
  std::atomic<int> JumpDisables{0};
};

// A pool of `count` buffers that each wait at most 50 ms; it counts the waits that ended
// without a buffer.
class TSmallPool : public TThreadBuffersPull {
 public:
  explicit TSmallPool(int count)
      : TThreadBuffersPull(count, TTesterBuffer::kDataSize, 50, [](int size, DWORD timeout) {
          return std::unique_ptr<TThreadBuffer>(new TTesterBuffer(size, timeout));
        }) {}
  TThreadBuffer* Acquire() override {
    TThreadBuffer* buffer = TThreadBuffersPull::Acquire();
    if (!buffer) ++Misses;
    return buffer;
  }
  std::atomic<int> Misses{0};
};

std::unique_ptr<TSmallPool> SmallPool(int count) { return std::make_unique<TSmallPool>(count); }

TEST(Workspace, ReportsKeepTheirOrderAndTheMainThreadGoesFirst) {
  TRecorder window;
  auto pool = SmallPool(10);
  TWorkspace workspace(window, *pool);
  TTimingMapBatch batch;
  batch.Count = 2;
  batch.Cells[1].LBA = 4660;
  std::thread worker([&] {
    workspace.TestStarted();
    workspace.Log("from the worker");
    workspace.SendTimingCells(batch);
    workspace.OpenDefects("a.lba", true);
    workspace.OpenDefects("b.lba", false);
  });
  worker.join();
  workspace.Log("from the main thread");  // handled at once, before what is queued
  ProcessEventsUntil([&] { return window.Reports.size() == 6; });
  EXPECT_EQ(window.Reports, (std::vector<std::string>{"from the main thread", "started",
                                                      "from the worker", "cells 2 last 4660",
                                                      "defects a.lba", "defects b.lba (empty)"}));
}

TEST(Workspace, DisablingJumpReturnsOnlyOnceTheWindowDidIt) {
  TRecorder window;
  auto pool = SmallPool(10);
  TWorkspace workspace(window, *pool);
  std::atomic<int> seenAfterReturn{-1};
  std::thread worker([&] {
    workspace.DisableJumpRequest();
    seenAfterReturn = window.JumpDisables.load();
  });
  ProcessEventsUntil([&] { return seenAfterReturn >= 0; });
  worker.join();
  EXPECT_EQ(seenAfterReturn, 1);
}

TEST(Workspace, AWindowThatFallsBehindLosesOnlyStatusAndProgress) {
  TRecorder window;
  auto pool = SmallPool(2);
  TWorkspace workspace(window, *pool);
  std::atomic<bool> waitsForTheWindow{false}, done{false};
  std::thread worker([&] {
    workspace.Log("one");
    workspace.Log("two");  // both buffers are now in flight
    workspace.Progress(50, 0, 0, 1024);
    workspace.ShowMessage("LBA : 1 024");
    workspace.ShowCounter("Errors : 1 / 1 sect");
    waitsForTheWindow = true;
    workspace.TestStopped();  // waits until the window handled a buffer
    workspace.Log("three");
    done = true;
  });
  // Three reports were dropped; a fourth wait in vain is the stop's, which waits on for the
  // window, so it cannot be done before the window has handled a buffer.
  const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
  while (!(waitsForTheWindow && pool->Misses >= 4) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(pool->Misses, 4);
  EXPECT_FALSE(done);
  ProcessEventsUntil([&] { return done && window.Reports.size() == 4; });
  worker.join();
  EXPECT_EQ(window.Reports, (std::vector<std::string>{"one", "two", "stopped", "three"}));
}

TEST(Workspace, APoolOfOtherBuffersIsRefused) {
  TRecorder window;
  TThreadBuffersPull plain(2, 16, 50);
  EXPECT_THROW(TWorkspace(window, plain), Exception);
}

}  // namespace
