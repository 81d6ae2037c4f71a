// Streams over operating-system file handles with 64-bit positions.
#pragma once

#include <string>

#include "common/ssStreams.h"
#include "platform/win32/Types.h"

// Every stream of the suite seeks with 64-bit offsets.
using TStream64 = TStream;

// A stream over a file handle it does not own. Reads and writes report 0 instead of failing.
class THandleStream64 : public TStream {
 public:
  explicit THandleStream64(HANDLE handle) : FHandle(handle) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  // Truncates or extends the file; raises the system error when that fails.
  void SetSize(std::int64_t newSize) override;
  HANDLE Handle() const { return FHandle; }

 protected:
  HANDLE FHandle;
};

// A file opened or created by name; closes its handle when destroyed.
class TFileStream64 : public THandleStream64 {
 public:
  // Opens the file with the given access and sharing bits; fmCreate replaces or creates it.
  static constexpr DWORD fmCreate = 0xFFFF;
  static constexpr DWORD fmOpenRead = 0x0000;
  static constexpr DWORD fmOpenWrite = 0x0001;
  static constexpr DWORD fmOpenReadWrite = 0x0002;

  TFileStream64(const std::string& fileName, DWORD mode);
  ~TFileStream64() override;
  TFileStream64(const TFileStream64&) = delete;
  TFileStream64& operator=(const TFileStream64&) = delete;
};

// Raised when a file cannot be created or opened.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
