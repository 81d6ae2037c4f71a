/*
 * Implements the sector view client. Every read and write goes through Transfer, which uses a
 * buffer made on first use (sector size × sector count), refuses writes to a drive that holds the
 * system, logs each write, and keeps the last failure's message for ShowError. The 32-bit calls
 * move one sector; the Ext calls move FSectorCount sectors. EditOptions drops the buffer so the
 * next use makes it at the newly chosen count, and the getters pass the host's values back inside
 * SafeCall.
 */
#include "bench/window/uSectorView.h"

#include "bench/engine/DiskAccess.h"
#include "bench/window/ConfirmClasses.h"
#include "bench/window/LogClasses.h"
#include "bench/window/ufSectorEditOpts.h"
#include "common/ssDlgExt.h"
#include "common/ssStrProcs.h"
#include "platform/com/ErrorInfo.h"
#include "platform/storage/Volumes.h"

namespace {

// Whether the drive (or the volume) may be written: never one that holds the system, nor one of
// which that cannot be told.
bool MayWrite(BYTE kind, DWORD number) {
  // A volume is checked through every disk it spans; a drive is checked on its own.
  std::vector<TDiskKey> disks;
  if (kind == DEVICE_KIND_VOLUME) {
    // The volume number counts from 'A', so 2 gives 'C'.
    const char letter = static_cast<char>('A' + number);
    if (storage::SystemVolumeLetters().find(letter) != std::string::npos) return false;
    try {
      disks = VolumeDisks(letter);
    } catch (const std::exception&) {
      // A volume whose disks cannot be listed is refused, since whether it holds the system cannot
      // be told.
      return false;
    }
  } else {
    disks.emplace_back(kind, number);
  }
  for (const TDiskKey& disk : disks) {
    const auto driveKind =
        disk.first == DEVICE_KIND_CDROM ? storage::DriveKind::CdRom : storage::DriveKind::Physical;
    const std::optional<bool> holds = storage::HoldsSystem(driveKind, disk.second);
    // An empty optional means the check gave no answer, and that refuses the write just as a yes
    // does.
    if (!holds || *holds) return false;
  }
  return true;
}

}  // namespace

std::vector<BYTE>& TKsSectorViewClient::Buffer() {
  // The size comes from the drive's sector size at first use: 512-byte sectors and a count of 8
  // give 4096 bytes. It stays that size until EditOptions clears the buffer.
  if (FBuffer.empty())
    FBuffer.assign(static_cast<std::size_t>(FHost.Drive().SectorSize()) * FSectorCount, 0);
  return FBuffer;
}

HRESULT TKsSectorViewClient::Transfer(std::uint64_t lba, WORD count, bool write) {
  try {
    TCustomDevice& drive = FHost.Drive();
    std::vector<BYTE>& buffer = Buffer();
    // Stops a transfer from running past a buffer that was made for a smaller sector size or
    // count.
    if (buffer.size() < static_cast<std::size_t>(drive.SectorSize()) * count)
      throw Exception("The sector buffer is smaller than the transfer");
    if (write) {
      // The check runs again before each write; its answer is not kept.
      if (!MayWrite(drive.Kind(), drive.Number()))
        throw Exception("Writes to " + DevicePath(drive.Kind(), drive.Number()) +
                        " are refused: it holds the system");
      drive.WriteSectors(count, buffer.data(), lba);
      // Logs the range of sectors written: LBA 100 with a count of 8 logs 100 - 107 (8).
      const auto first = static_cast<std::int64_t>(lba);
      FHost.Log(LogParamLine("Sectors written", IntToGroupedStr(first) + " - " +
                                                    IntToGroupedStr(first + count - 1) + " (" +
                                                    std::to_string(count) + ")"));
    } else {
      drive.ReadSectors(count, buffer.data(), lba);
    }
    // Cleared on success, so ShowError never shows the message of an earlier failure.
    FLastError.clear();
    return S_OK;
  } catch (const std::exception& failure) {
    FLastError = failure.what();
    // The message is thrown again inside SafeCall, so the caller gets the failure through SafeCall
    // with the same text that ShowError will show.
    return SafeCall([&] { throw Exception(FLastError); });
  }
}

// 32-bit LBAs are unsigned: 0 to FFFFFFFFh.
HRESULT TKsSectorViewClient::ReadSector(LONG ALBA) {
  // The cast through uint32 keeps a negative LONG from being sign-extended: -1 reads LBA
  // 4294967295.
  return Transfer(static_cast<std::uint32_t>(ALBA), 1, false);
}

HRESULT TKsSectorViewClient::WriteSector(LONG ALBA) {
  return Transfer(static_cast<std::uint32_t>(ALBA), 1, true);
}

HRESULT TKsSectorViewClient::ReadSectorExt(LONGLONG ALBA, IKsThread*) {
  // Checked before the unsigned cast, where a negative value would wrap to a huge LBA.
  if (ALBA < 0) return SafeCall([] { throw Exception("Invalid LBA"); });
  return Transfer(static_cast<std::uint64_t>(ALBA), FSectorCount, false);
}

HRESULT TKsSectorViewClient::WriteSectorExt(LONGLONG ALBA, IKsThread*) {
  if (ALBA < 0) return SafeCall([] { throw Exception("Invalid LBA"); });
  return Transfer(static_cast<std::uint64_t>(ALBA), FSectorCount, true);
}

HRESULT TKsSectorViewClient::get_MaxLBA(LONG* Value) {
  // Reports the number of sectors, LastLBA + 1, cut to its low 32 bits and carried in a LONG.
  return SafeCall(
      [&] { *Value = static_cast<LONG>(static_cast<std::uint32_t>(FHost.Drive().LastLBA() + 1)); });
}

HRESULT TKsSectorViewClient::get_MaxLBAExt(LONGLONG* Value) {
  return SafeCall([&] { *Value = static_cast<LONGLONG>(FHost.Drive().LastLBA() + 1); });
}

HRESULT TKsSectorViewClient::get_Profile(IKsProfileItem** Value) {
  // Detach passes the host's reference to the caller, who then owns it.
  return SafeCall([&] { *Value = FHost.Profile().Detach(); });
}

HRESULT TKsSectorViewClient::get_SectorSize(LONG* Value) {
  return SafeCall([&] { *Value = static_cast<LONG>(FHost.Drive().SectorSize()); });
}

HRESULT TKsSectorViewClient::Close() {
  return SafeCall([&] { FHost.CloseSectorView(); });
}

HRESULT TKsSectorViewClient::get_Clipboard(LONG_PTR* Value) {
  return SafeCall([&] { *Value = FHost.Clipboard(); });
}

HRESULT TKsSectorViewClient::get_SectorData(LONG_PTR* Value) {
  // Makes the buffer if there is none. The address stays valid until EditOptions clears the
  // buffer.
  return SafeCall([&] { *Value = reinterpret_cast<LONG_PTR>(Buffer().data()); });
}

HRESULT TKsSectorViewClient::ShowError() {
  return SafeCall([&] { MessageDlgEx(FLastError, mtError, MsgDlgBtn(mbOK), mbOK); });
}

HRESULT TKsSectorViewClient::get_Settings(LONG_PTR* Value) {
  return SafeCall([&] { *Value = reinterpret_cast<LONG_PTR>(&FHost.HexEditSettings()); });
}

HRESULT TKsSectorViewClient::get_DisplayOptions(VARIANT_BOOL* Value) {
  *Value = VARIANT_TRUE;
  return S_OK;
}

HRESULT TKsSectorViewClient::EditOptions(VARIANT_BOOL* Value) {
  return SafeCall([&] {
    TCustomDevice& drive = FHost.Drive();
    const int sectorSize = static_cast<int>(drive.SectorSize());
    // The dialog offers at most the drive's largest transfer divided by the sector size. max(…, 1)
    // keeps a sector size of zero from dividing by zero.
    const bool confirmed = TfrmSectorEditOpts::Execute(
        FSectorCount, drive.GetMaxTransfer() / std::max(sectorSize, 1), sectorSize);
    // The next SectorData makes the buffer anew, at the size chosen.
    FBuffer.clear();
    // The buffer is freed whether the dialog was confirmed or cancelled.
    FBuffer.shrink_to_fit();
    *Value = confirmed ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT TKsSectorViewClient::get_SectorCount(LONG* Value) {
  *Value = FSectorCount;
  return S_OK;
}
