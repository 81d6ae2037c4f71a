// How the hex editor frame shows the progress of a file copy (loading and saving): a view is
// made with a caption and the byte count when the copy starts, told the bytes done after each
// block, and destroyed when the copy ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "typelibs/TallyLib.h"

class THexProgressView {
 public:
  virtual ~THexProgressView() = default;
  virtual void Step(std::int64_t done) = 0;
};

using THexProgressFactory =
    std::function<std::unique_ptr<THexProgressView>(const std::u16string& caption, std::int64_t total)>;

// The progress window of the progress server: one line with a gauge and the percent done.
// Byte counts beyond 32 bits are scaled down so that the gauge still runs to its end.
class TTallyCopyProgress : public THexProgressView {
 public:
  // Raises when the progress server cannot be created.
  TTallyCopyProgress(const std::u16string& caption, std::int64_t total);
  ~TTallyCopyProgress() override;
  void Step(std::int64_t done) override;

  IMultiProgress* Window() const noexcept { return FWindow.Get(); }
  IProgressItem* Item() const noexcept { return FItem.Get(); }

 private:
  ComPtr<IMultiProgress> FWindow;
  ComPtr<IProgressItem> FItem;
  int FShift = 0;
};

// Makes a TTallyCopyProgress; without a progress server the copy runs without a window.
std::unique_ptr<THexProgressView> MakeTallyProgress(const std::u16string& caption, std::int64_t total);
