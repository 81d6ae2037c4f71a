// TKsSectorViewClient: the test bench's client of the tools server's sector view over the drive
// its main window has open. It holds the one transfer buffer the view fills and reads by
// address, reads and writes the drive from the view's worker thread, and lets the user choose
// how many sectors one read loads; each write to the drive is logged. What it needs of the main
// window comes through TSectorViewHost.
#pragma once

#include <string>
#include <vector>

#include "common/uHexEditSettingsTypes.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsSectorViewIntf.h"

class TCustomDevice;

// What the sector view client asks of the main window.
class TSectorViewHost {
 public:
  virtual ~TSectorViewHost() = default;
  // The open drive (its capacity read).
  virtual TCustomDevice& Drive() = 0;
  virtual ComPtr<IKsProfileItem> Profile() = 0;
  // The shared clipboard of the clipboard host, made on the first request.
  virtual LONG_PTR Clipboard() = 0;
  virtual THexEditSettings& HexEditSettings() = 0;
  // Closes the sector view tab.
  virtual void CloseSectorView() = 0;
  // A line in the program's log, from whichever thread.
  virtual void Log(const std::string& line) = 0;
};

class TKsSectorViewClient : public ComObject<TKsSectorViewClient, IKsSectorViewClientExt> {
 public:
  // The host outlives the client.
  explicit TKsSectorViewClient(TSectorViewHost& host) : FHost(host) {}

  HRESULT ReadSector(LONG ALBA) override;
  HRESULT WriteSector(LONG ALBA) override;
  HRESULT get_MaxLBA(LONG* Value) override;
  HRESULT get_Profile(IKsProfileItem** Value) override;
  HRESULT get_SectorSize(LONG* Value) override;
  HRESULT Close() override;
  HRESULT get_Clipboard(LONG_PTR* Value) override;
  HRESULT get_SectorData(LONG_PTR* Value) override;
  HRESULT ShowError() override;
  HRESULT get_Settings(LONG_PTR* Value) override;
  HRESULT get_DisplayOptions(VARIANT_BOOL* Value) override;
  HRESULT EditOptions(VARIANT_BOOL* Value) override;
  HRESULT ReadSectorExt(LONGLONG ALBA, IKsThread* AThread) override;
  HRESULT WriteSectorExt(LONGLONG ALBA, IKsThread* AThread) override;
  HRESULT get_MaxLBAExt(LONGLONG* Value) override;
  HRESULT get_SectorCount(LONG* Value) override;

  WORD SectorCount() const noexcept { return FSectorCount; }
  const std::string& LastError() const noexcept { return FLastError; }

 private:
  // The buffer of SectorSize × SectorCount bytes, made when there is none.
  std::vector<BYTE>& Buffer();
  // Reads or writes `count` sectors at the LBA with the buffer; a failure is kept for ShowError
  // and returned with its message.
  HRESULT Transfer(std::uint64_t lba, WORD count, bool write);

  TSectorViewHost& FHost;
  std::vector<BYTE> FBuffer;
  WORD FSectorCount = 1;
  std::string FLastError;
};
