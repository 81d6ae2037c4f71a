// A walk as the test threads make it, without their reports: every block verified or read.
#pragma once

#include <cstdint>
#include <string>

#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/SPTIDevice.h"
#include "platform/storage/PageBuffer.h"

// Does each block of the base class's walk on the device: with `read` set it reads the block into
// a buffer kept across blocks, otherwise it verifies it. Every log, progress and status hook does
// nothing, and termination and stop are never requested, so a walk always runs to its end.
class TPlainWalker : public TKsLbaWalkerBase {
 public:
  TPlainWalker(TSPTIDevice& device, bool read) : FDevice(device), FRead(read) {}

 protected:
  void DoBlock(std::int32_t count, std::int64_t lba) override {
    if (FRead) {
      // Sized before each read to the block's count of 512-byte sectors.
      FBuffer.resize(static_cast<std::size_t>(count) * 512);
      FDevice.ReadSectors(static_cast<WORD>(count), FBuffer.data(),
                          static_cast<std::uint64_t>(lba));
    } else {
      FDevice.VerifySectors(static_cast<WORD>(count), static_cast<std::uint64_t>(lba));
    }
  }
  void LogMessage(const std::string&) override {}
  void LogError(const std::string&) override {}
  bool IsTerminated() override { return false; }
  bool IsStopRequested() override { return false; }
  void Progress(double, TDateTime, TDateTime, std::int64_t) override {}
  void SetProgressRange(std::int64_t) override {}
  void ShowStatus(const std::string&) override {}
  void ShowCounter(const std::string&) override {}

 private:
  // Held by reference: the device must outlive the walker.
  TSPTIDevice& FDevice;
  bool FRead;
  storage::PageBuffer FBuffer;
};
