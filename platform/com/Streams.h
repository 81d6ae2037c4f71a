// IStream: the byte streams that cross COM boundaries, and our three kinds of them: over
// memory (SHCreateMemStream), over a file (SHCreateStreamOnFileA/W), and a non-owning
// adapter over a C++ stream object of the caller's (MakeStreamAdapter).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>

#include "platform/com/ComObject.h"

struct STATSTG {
  LPOLESTR pwcsName;  // free with CoTaskMemFree
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr DWORD STGC_DEFAULT = 0;

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGM_FAILIFTHERE = 0x0;

struct ISequentialStream : IUnknown {
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
};
COM_INTERFACE(ISequentialStream, IUnknown, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}")

struct IStream : ISequentialStream {
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                         ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** clone) = 0;
};
COM_INTERFACE(IStream, ISequentialStream, "{0000000C-0000-0000-C000-000000000046}")

// A stream over a private copy of the bytes (none: empty); it grows as it is written.
IStream* SHCreateMemStream(const BYTE* data, UINT size);
// A stream over a file; STGM_CREATE creates or truncates it, STGM_WRITE/READWRITE allow
// writing. STG_E_FILENOTFOUND, STG_E_ACCESSDENIED (also for a FIFO, a device or anything else
// that is not a regular file, with a message in the error info) or the system error otherwise.
HRESULT SHCreateStreamOnFileA(LPCSTR fileName, DWORD mode, IStream** stream);
HRESULT SHCreateStreamOnFileW(LPCWSTR fileName, DWORD mode, IStream** stream);

// The parts every stream of ours shares: CopyTo, Stat, Commit and the refused locks.
class TComStreamBase : public ComObject<TComStreamBase, IStream> {
 public:
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                 ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Stat(STATSTG* stat, DWORD flags) override;

 protected:
  // The stream's name for Stat (empty: none).
  virtual std::u16string StatName() const { return {}; }
};

// Serves IStream from a C++ stream object the caller keeps alive and owns. S needs
// Read(void*, size_t) and Write(const void*, size_t) returning the bytes moved,
// Seek(int64_t, origin) returning the new position (origin with the values 0 set,
// 1 current, 2 end), SetSize(int64_t) and Size(). Exceptions become STG_E_* results.
template <class S>
class TStreamAdapter : public TComStreamBase {
 public:
  explicit TStreamAdapter(S& stream) : FStream(stream) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    return Guard(STG_E_READFAULT, [&] {
      const auto n = static_cast<ULONG>(FStream.Read(buffer, count));
      if (read) *read = n;
      return n < count ? S_FALSE : S_OK;
    });
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    return Guard(STG_E_WRITEFAULT, [&] {
      const auto n = static_cast<ULONG>(FStream.Write(buffer, count));
      if (written) *written = n;
      return n < count ? STG_E_MEDIUMFULL : S_OK;
    });
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    return Guard(STG_E_SEEKERROR, [&] {
      const std::int64_t at = FStream.Seek(move.QuadPart, OriginOf(origin));
      if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(at);
      return S_OK;
    });
  }
  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    return Guard(STG_E_MEDIUMFULL, [&] {
      FStream.SetSize(static_cast<std::int64_t>(newSize.QuadPart));
      return S_OK;
    });
  }
  HRESULT Clone(IStream** clone) override {
    if (clone) *clone = nullptr;
    return E_NOTIMPL;
  }

 private:
  template <class Origin>
  struct OriginParam;
  template <class C, class R, class O>
  struct OriginParam<R (C::*)(std::int64_t, O)> {
    using type = O;
  };
  static auto OriginOf(DWORD origin) {
    using O = typename OriginParam<decltype(&S::Seek)>::type;
    return static_cast<O>(origin);
  }
  template <class Body>
  static HRESULT Guard(HRESULT failure, Body&& body) noexcept {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return failure;
    }
  }

  S& FStream;
};

template <class S>
ComPtr<IStream> MakeStreamAdapter(S& stream) {
  return ComPtr<IStream>(MakeComObject<TStreamAdapter<S>>(stream).Get());
}
