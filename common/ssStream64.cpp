/*
 * Implements the handle streams over Win32 file calls. Read and Write loop in chunks no larger
 * than a DWORD can count, stopping at the first failed or empty transfer and returning the bytes
 * moved so far. Seek and SetSize raise through Win32Check instead. TFileStream64 maps the suite's
 * mode bits onto CreateFileA access and sharing, raises with the system message, and closes the
 * handle it opened.
 */
#include "common/ssStream64.h"

#include <algorithm>
#include <limits>

#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"

std::size_t THandleStream64::Read(void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    // One ReadFile takes a DWORD count, so larger requests are split; e.g. 5 GiB is read as
    // 4294967295 bytes, then the remaining 1 GiB and one byte.
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(count - total, std::numeric_limits<DWORD>::max()));
    DWORD read = 0;
    // A zero-byte read marks the end of the file, and stopping here keeps the loop from spinning
    // on it.
    if (!ReadFile(FHandle, bytes + total, chunk, &read, nullptr) || read == 0) break;
    total += read;
  }
  return total;
}

std::size_t THandleStream64::Write(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(count - total, std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!WriteFile(FHandle, bytes + total, chunk, &written, nullptr) || written == 0) break;
    total += written;
  }
  return total;
}

std::int64_t THandleStream64::Seek(std::int64_t offset, TSeekOrigin origin) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  // The origin is passed straight through as the move method, so TSeekOrigin's values must equal
  // FILE_BEGIN, FILE_CURRENT and FILE_END.
  Win32Check(SetFilePointerEx(FHandle, distance, &position, static_cast<DWORD>(origin)));
  return position.QuadPart;
}

void THandleStream64::SetSize(std::int64_t newSize) {
  // SetEndOfFile cuts at the current pointer, so the seek must come first; the pointer stays at
  // newSize afterwards.
  Seek(newSize, TSeekOrigin::soBeginning);
  Win32Check(SetEndOfFile(FHandle));
}

namespace {
DWORD AccessOf(DWORD mode) {
  // Only the two low bits choose the access; the value 3 falls through to read-only.
  switch (mode & 3) {
    case TFileStream64::fmOpenWrite: return GENERIC_WRITE;
    case TFileStream64::fmOpenReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
  }
}
// The share bits of the mode: 0x10 exclusive, 0x20 deny write, 0x30 deny read, 0x40 deny none.
DWORD ShareOf(DWORD mode) {
  switch (mode & 0xF0) {
    case 0x10: return 0;
    case 0x20: return FILE_SHARE_READ;
    case 0x30: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}
}  // namespace

TFileStream64::TFileStream64(const std::string& fileName, DWORD mode)
    : THandleStream64(INVALID_HANDLE_VALUE) {
  // fmCreate is matched as a whole value before any mask; the created file is opened read-write
  // and unshared.
  if (mode == fmCreate) {
    FHandle = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " +
                          SysErrorMessage(GetLastError()));
  } else {
    FHandle = CreateFileA(fileName.c_str(), AccessOf(mode), ShareOf(mode), nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE)
      throw EFOpenError("Cannot open file \"" + fileName + "\". " +
                        SysErrorMessage(GetLastError()));
  }
}

TFileStream64::~TFileStream64() {
  if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
}
