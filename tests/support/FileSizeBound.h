// A full disk for tests of saves, without mounting one: while a TFileSizeBound lives, no file
// this process writes may grow past the bound. A write beyond it fails with EFBIG, as a write
// onto a full disk fails with ENOSPC, after the bytes below the bound went in; the signal such a
// write would raise is ignored meanwhile. The bound and the signal's handling are put back when
// it goes.
#pragma once

#include <sys/resource.h>

#include <csignal>

class TFileSizeBound {
 public:
  explicit TFileSizeBound(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FBefore);
    FSignal = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit bound{bytes, FBefore.rlim_max};
    setrlimit(RLIMIT_FSIZE, &bound);
  }
  ~TFileSizeBound() {
    setrlimit(RLIMIT_FSIZE, &FBefore);
    std::signal(SIGXFSZ, FSignal);
  }
  TFileSizeBound(const TFileSizeBound&) = delete;
  TFileSizeBound& operator=(const TFileSizeBound&) = delete;

 private:
  rlimit FBefore{};
  void (*FSignal)(int) = SIG_DFL;
};
