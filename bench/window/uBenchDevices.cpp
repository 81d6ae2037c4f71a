#include "bench/window/uBenchDevices.h"

#include <algorithm>

#include "bench/engine/aaATAClasses.h"
#include "common/ssStrProcs.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/FileIo.h"

namespace {

std::string ProfileFolder(IKsProfileItem& profile, HRESULT (IKsProfileItem::*getter)(BSTR*)) {
  BStr folder;
  OleCheck((profile.*getter)(&folder));
  return folder.Utf8();
}

// The drive's own strings may hold anything; in a file name only the path separators and the
// characters no file system takes are replaced.
std::string FileNamePart(std::string text) {
  constexpr std::string_view kReserved = "/\\:*?\"<>|";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || kReserved.find(c) != std::string_view::npos)
      c = '_';
  return text;
}

}  // namespace

TBenchDevice::TBenchDevice(const TMainSettings& options, BYTE number, bool use16, BYTE kind,
                           HANDLE handle)
    : TCustomDevice(number, use16, kind, handle), FOptions(options) {}

BYTE TBenchDevice::AllowedAccess(BYTE bus) const { return AllowedATAAccess(FOptions, bus); }

bool TBenchDriveDescription::ReadInfo(TDriveDescriptionList& list, DWORD number, HANDLE handle,
                                      BYTE kind) {
  // The plain reading; the IDENTIFY below takes the place of the base's own.
  if (!TDriveDescription::ReadInfo(list, number, handle, kind)) return false;
  FIdentifyRead = false;
  try {
    TBenchDevice device(FOptions, static_cast<BYTE>(number), false, kind, handle);
    TATAIdData id;
    id.SetSize(ATA_BLOCK_SIZE);
    device.ReadIdentify(id.Memory());
    FModel = TrimBlanks(id.ModelNumber());
    FFirmware = TrimBlanks(id.FirmwareRevision());
    FSerialNumber = TrimBlanks(id.SerialNumber());
    FIdentifyRead = true;
  } catch (const std::exception&) {
    FModel.clear();
    FFirmware = Revision();
  }
  return true;
}

TDriveDescriptionFactory BenchDriveDescriptionFactory(const TMainSettings& options) {
  return [&options](DWORD number, BYTE kind) {
    return std::make_unique<TBenchDriveDescription>(options, number, kind);
  };
}

std::string ProfileDataFolder(IKsProfileItem& profile) {
  return ProfileFolder(profile, &IKsProfileItem::get_DirData);
}

TSMARTSysDevice::TSMARTSysDevice(TCustomDevice& drive, ComPtr<IKsProfileItem> profile)
    : FDrive(drive), FProfile(std::move(profile)) {}

void TSMARTSysDevice::ReadData(TATABlock& data, TATABlock& thresholds) {
  data.fill(0);
  thresholds.fill(0);
  FDrive.ReadSMARTData(data.data());
  FDrive.ReadSMARTThresholds(thresholds.data());
}

void TSMARTSysDevice::ReadErrorLog(TATABlock& log) { FDrive.ReadErrorLog(log.data()); }

void TSMARTSysDevice::ReadSelfTestLog(TATABlock& log) { FDrive.ReadSelfTestLog(log.data()); }

void TSMARTSysDevice::ReadSelectiveLog(TATABlock&) { FDrive.CheckNoFeatures(); }

void TSMARTSysDevice::WriteSelectiveLog(const TATABlock&) { FDrive.CheckNoFeatures(); }

void TSMARTSysDevice::ExecuteOffline(BYTE subcommand, bool) { FDrive.ExecuteOffline(subcommand); }

DWORD TSMARTSysDevice::MaxLBA() {
  return static_cast<DWORD>(std::min<std::uint64_t>(FDrive.LastLBA(), 0xFFFFFFFFu));
}

std::string TSMARTSysDevice::ReferenceFileName() {
  const std::string identity = Trim(FDrive.GetVendorId() + ' ' + FDrive.GetProductId() + ' ' +
                                    FDrive.GetProductRevision() + ' ' + FDrive.GetSerialNumber());
  return ProfileDataFolder(*FProfile) + "/SMARTData-" + FileNamePart(identity) + ".bin";
}

bool TSMARTSysDevice::LoadReference(TATABlock& data) {
  const std::string fileName = ReferenceFileName();
  std::string bytes;
  try {
    bytes = ReadRegularFile(fileName);
  } catch (const std::exception&) {
    SaveReference(data);
    return true;
  }
  if (bytes.size() >= data.size()) std::copy_n(bytes.begin(), data.size(), data.begin());
  return true;
}

void TSMARTSysDevice::SaveReference(const TATABlock& data) {
  WriteFileAtomically(ReferenceFileName(),
                      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string TMyHDDIdClient::DataFolder() {
  return ProfileFolder(*FProfile, &IKsProfileItem::get_DirData);
}

std::string TMyHDDIdClient::ReportsFolder() {
  return ProfileFolder(*FProfile, &IKsProfileItem::get_DirReports);
}
