// How the hex editor frame shows the progress of a file copy (loading and saving): a view is
// made with a caption and the byte count when the copy starts, told the bytes done after each
// block, and destroyed when the copy ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class THexProgressView {
 public:
  virtual ~THexProgressView() = default;
  virtual void Step(std::int64_t done) = 0;
};

using THexProgressFactory =
    std::function<std::unique_ptr<THexProgressView>(const std::u16string& caption, std::int64_t total)>;
