// How the hex editor frame shows the progress of its long work. A file copy (loading and saving)
// makes a view with a caption and the byte count when it starts, tells it the bytes done after
// each block, and destroys it when the copy ends. An operation (fill, comparison, search) makes
// one with a line for each of its phases, each line with its own percent message; an operation
// that may be stopped asks the view whether the user pressed its Break button.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "typelibs/TallyLib.h"

class THexProgressView {
 public:
  virtual ~THexProgressView() = default;
  virtual void Step(std::int64_t done) = 0;
};

using THexProgressFactory = std::function<std::unique_ptr<THexProgressView>(
    const std::u16string& caption, std::int64_t total)>;

class THexOperationView {
 public:
  virtual ~THexOperationView() = default;
  virtual void Step(int line, std::int64_t done) = 0;
  virtual bool StopRequested() { return false; }
};

// caption, one percent message per line (such as "Fill data %d%%"), the range of every line, and
// whether the window offers a Break button.
using THexOperationFactory = std::function<std::unique_ptr<THexOperationView>(
    const std::u16string& caption, const std::vector<std::u16string>& messages, std::int64_t total,
    bool canBreak)>;

// The progress server's window with one line per message, each with a gauge and its percent.
// Counts beyond 32 bits are scaled down so that the gauges still run to their end.
class TTallyProgress : public THexOperationView {
 public:
  // Raises when the progress server cannot be created.
  TTallyProgress(const std::u16string& caption, const std::vector<std::u16string>& messages,
                 std::int64_t total, bool canBreak);
  ~TTallyProgress() override;
  void Step(int line, std::int64_t done) override;
  bool StopRequested() override;

  IMultiProgress* Window() const noexcept { return FWindow.Get(); }
  IProgressItem* Item(int line = 0) const noexcept {
    return FItems[static_cast<std::size_t>(line)].Get();
  }

 private:
  ComPtr<IMultiProgress> FWindow;
  std::vector<ComPtr<IProgressItem>> FItems;
  int FShift = 0;
};

// A file copy's window: one line, "Percent loaded %d %%".
class TTallyCopyProgress : public THexProgressView {
 public:
  TTallyCopyProgress(const std::u16string& caption, std::int64_t total);
  void Step(std::int64_t done) override { FLines.Step(0, done); }

  IMultiProgress* Window() const noexcept { return FLines.Window(); }
  IProgressItem* Item() const noexcept { return FLines.Item(); }

 private:
  TTallyProgress FLines;
};

// Make the windows above; without a progress server the work runs without a window.
std::unique_ptr<THexProgressView> MakeTallyProgress(const std::u16string& caption,
                                                    std::int64_t total);
std::unique_ptr<THexOperationView> MakeTallyOperation(const std::u16string& caption,
                                                      const std::vector<std::u16string>& messages,
                                                      std::int64_t total, bool canBreak);
