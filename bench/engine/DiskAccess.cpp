/*
 * Finds, once per device, which ATA roads answer, and routes each IDENTIFY or S.M.A.R.T. request
 * over the first one found. DetectAccess fills FATAAccess from probes limited by AllowedAccess.
 * ReadFeature and ExecuteOffline call it before every command, so the probes run on first use. The
 * drive description reads IDENTIFY through such a device and takes its model, firmware and serial
 * strings when the capacities agree. The list's scan runs either directly with a context or
 * through TDevScanThread, which scans again with a thread context.
 */
#include "bench/engine/DiskAccess.h"

#include <array>
#include <cstdlib>

#include "bench/engine/ATATransports.h"
#include "bench/engine/aaATAClasses.h"
#include "common/ssStrProcs.h"
#include "platform/win32/Exceptions.h"

std::string ATAAccessText(BYTE access) {
  static constexpr const char* names[] = {"UNKNOWN", "/NONE/", "S.M.A.R.T.", "IDE PASS THROUGH",
                                          "SCSI ATA PASS THROUGH"};
  std::string text;
  // Bit i names entry i, so 0x0C gives "S.M.A.R.T., IDE PASS THROUGH" and 0 gives an empty string.
  for (int bit = 0; bit < 5; ++bit)
    if (access & (1 << bit)) text += (text.empty() ? "" : ", ") + std::string(names[bit]);
  return text;
}

bool IdentifyLooksValid(const BYTE* data) {
  // Returns true at the first byte that differs from byte 0, so an all-zero or all-FFh block
  // fails.
  for (int i = 1; i < ATA_BLOCK_SIZE; ++i)
    if (data[i] != data[0]) return true;
  return false;
}

namespace {
constexpr BYTE kMethodSMART = 0;
constexpr BYTE kMethodIde = 1;
constexpr char kNoFeatures[] = "Features is not avalabled";
}  // namespace

void TCustomDevice::DetectAccess() {
  // Any nonzero value means probing is done. A drive where nothing answered holds aaNone, so it is
  // not probed again either.
  if (FATAAccess) return;
  if (LastLBA() == 0) {
    try {
      ReadCapacity();
    } catch (const std::exception&) {
      // A drive without capacity may still answer its ATA commands.
    }
  }
  BYTE bus = 0;
  try {
    bus = GetBusType();
  } catch (const std::exception&) {
    // An unknown bus is taken as any other bus.
  }
  const BYTE allowed = AllowedAccess(bus);
  BYTE access = 0;
  // The allowed roads are probed in this order; the SAT probe also records the first mode that
  // answered.
  if ((allowed & aaSMARTIoctl) && ProbeSMARTIoctl()) access |= aaSMARTIoctl;
  if ((allowed & aaIdePassThrough) && ProbeIdePassThrough()) access |= aaIdePassThrough;
  BYTE mode = 0;
  if ((allowed & aaSAT) && ProbeSATMode(mode)) {
    access |= aaSAT;
    FSATMode = mode;
  }
  // Never left at 0, so DetectAccess returns early on every later call.
  FATAAccess = access ? access : static_cast<BYTE>(aaNone);
}

BYTE TCustomDevice::AllowedAccess(BYTE bus) const {
  return BusTypeFromStorage(bus) == BUS_TYPE_USB ? aaSAT : aaSMARTIoctl | aaIdePassThrough;
}

bool TCustomDevice::ProbeSMARTIoctl() {
  std::array<BYTE, ATA_BLOCK_SIZE> block{};
  try {
    ReadIdentifyIoctl(Handle(), block.data(), kMethodSMART);
  } catch (const std::exception&) {
    return false;
  }
  return IdentifyLooksValid(block.data());
}

bool TCustomDevice::ProbeIdePassThrough() {
  std::array<BYTE, ATA_BLOCK_SIZE> block{};
  try {
    ReadIdentifyIoctl(Handle(), block.data(), kMethodIde);
  } catch (const std::exception&) {
    return false;
  }
  return IdentifyLooksValid(block.data());
}

bool TCustomDevice::ProbeSATMode(BYTE& mode) {
  mode = 0;
  // Modes 5 to 10 are tried in order, and the first read that raises nothing is kept; the block's
  // content is not examined.
  for (BYTE candidate = SAT_MODE_STANDARD; candidate <= SAT_MODE_CYPRESS; ++candidate) {
    std::array<BYTE, ATA_BLOCK_SIZE> block{};
    try {
      SATReadIdentify(Handle(), 0, block.data(), &RequestBuffer(), candidate, ATA_BLOCK_SIZE);
    } catch (const std::exception&) {
      continue;
    }
    mode = candidate;
    return true;
  }
  return false;
}

void TCustomDevice::CheckNoFeatures() const {
  if (FATAAccess == aaNone) throw Exception(kNoFeatures);
}

void TCustomDevice::ReadFeature(TIoctlRead ioctlRead, TSATRead satRead, void* dest) {
  DetectAccess();
  try {
    // Each request takes one road, in the priority SMART codes, then IDE pass-through, then SAT;
    // with none, CheckNoFeatures raises.
    if (FATAAccess & aaSMARTIoctl)
      ioctlRead(Handle(), dest, kMethodSMART);
    else if (FATAAccess & aaIdePassThrough)
      ioctlRead(Handle(), dest, kMethodIde);
    else if (FATAAccess & aaSAT)
      satRead(Handle(), 0, dest, &RequestBuffer(), FSATMode, ATA_BLOCK_SIZE);
    else
      CheckNoFeatures();
  } catch (const std::exception& e) {
    if (FATAAccess == aaNone) throw;  // no road: nothing to reopen
    // Errors over a working road go to HandleError with the exception.
    HandleError(e);
  }
}

void TCustomDevice::ReadIdentify(void* dest) {
  ReadFeature(ReadIdentifyIoctl, SATReadIdentify, dest);
}

void TCustomDevice::ReadSMARTData(void* dest) {
  ReadFeature(ReadSMARTDataIoctl, SATReadSMARTData, dest);
}

void TCustomDevice::ReadSMARTThresholds(void* dest) {
  ReadFeature(ReadSMARTThresholdsIoctl, SATReadSMARTThresholds, dest);
}

void TCustomDevice::ReadSelfTestLog(void* dest) {
  ReadFeature(ReadSelfTestLogIoctl, SATReadSelfTestLog, dest);
}

void TCustomDevice::ReadErrorLog(void* dest) {
  ReadFeature(ReadErrorLogIoctl, SATReadErrorLog, dest);
}

void TCustomDevice::ExecuteOffline(BYTE subcommand) {
  DetectAccess();
  // The command has no IDE pass-through form; a drive without another road is told so
  // rather than left believing the routine started.
  if (!(FATAAccess & (aaSMARTIoctl | aaSAT))) throw Exception(kNoFeatures);
  try {
    // The SMART control codes are used in preference to SAT when both are present.
    if (FATAAccess & aaSMARTIoctl)
      ExecuteOfflineIoctl(Handle(), subcommand);
    else
      SATExecuteOffline(Handle(), 0, subcommand, &RequestBuffer(), FSATMode);
  } catch (const std::exception& e) {
    HandleError(e);
  }
}

bool IdentifyCapacityMatches(std::uint64_t identifyCapacity, std::uint64_t lastLBA) {
  // Takes the absolute difference without unsigned wrap; 1000 against 1010 matches, while 1000
  // against 1020 does not.
  const std::uint64_t difference =
      identifyCapacity > lastLBA ? identifyCapacity - lastLBA : lastLBA - identifyCapacity;
  return difference < 20;
}

bool TCustomDriveDescription::ReadInfo(TDriveDescriptionList& list, DWORD number, HANDLE handle,
                                       BYTE kind) {
  // A drive the base class does not list is not sent IDENTIFY either.
  if (!TDriveDescription::ReadInfo(list, number, handle, kind)) return false;
  FIdentifyMatched = false;
  try {
    TCustomDevice device(static_cast<BYTE>(number), false, kind, handle);
    TATAIdData id;
    id.SetSize(ATA_BLOCK_SIZE);
    device.ReadIdentify(id.Memory());
    // The strings are taken only when IDENTIFY describes a drive of the same size; the serial then
    // replaces the INQUIRY one.
    if (IdentifyCapacityMatches(id.Capacity(), LastLBA())) {
      FIdentifyMatched = true;
      FModel = TrimBlanks(id.ModelNumber());
      FFirmwareRevision = TrimBlanks(id.FirmwareRevision());
      FSerialNumber = TrimBlanks(id.SerialNumber());
    }
  } catch (const std::exception&) {
    FIdentifyMatched = false;
  }
  // On failure or mismatch the model is empty and the firmware falls back to the descriptor's
  // revision, while the INQUIRY serial stays.
  if (!FIdentifyMatched) {
    FModel.clear();
    FFirmwareRevision = Revision();
  }
  return true;
}

namespace {
TCustomDriveDescriptionList::TScanDialog& ScanDialog() {
  // A single function-local dialog is shared by every list, so installing it once serves all
  // scans.
  static TCustomDriveDescriptionList::TScanDialog dialog;
  return dialog;
}
}  // namespace

TCustomDriveDescriptionList::TCustomDriveDescriptionList()
    : TDriveDescriptionList([](DWORD number, BYTE kind) {
        return std::make_unique<TCustomDriveDescription>(number, kind);
      }) {}

TCustomDriveDescriptionList::TScanDialog TCustomDriveDescriptionList::SetScanDialog(
    TScanDialog dialog) {
  // Returns the previous dialog so that a caller can restore it.
  return std::exchange(ScanDialog(), std::move(dialog));
}

void TCustomDriveDescriptionList::Scan(THDAPIContext* context, BYTE kinds) {
  // A scan with a context runs in the caller's thread; this is the path the worker thread takes.
  if (context) return TDriveDescriptionList::Scan(context, kinds);
  TDevScanThread thread(*this, kinds);
  // Without a dialog the scan runs synchronously through Run.
  if (ScanDialog())
    ScanDialog()(thread);
  else
    thread.Run();
}

void TDevScanThread::DoWork() {
  TThreadContext context(*this);
  // The non-null context sends the virtual Scan straight to the base scan, and terminating the
  // thread cancels it between devices.
  FList.Scan(&context, FKinds);
}
