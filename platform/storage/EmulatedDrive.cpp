#include "platform/storage/EmulatedDrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/storage/ByteOrder.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Timing.h"

namespace storage {

namespace {

constexpr DWORD kDefaultTimeoutSeconds = 60;

LONGLONG Nanoseconds(double milliseconds) { return std::llround(milliseconds * 1e6); }
constexpr BYTE kSelfTestLog = 0x06;
constexpr std::size_t kSelfTestEntries = 21;

// The answers of a failing command are cold: their branches stay off the road of a good read.
[[gnu::cold]] ScsiReply Failed(DWORD error) {
  ScsiReply reply;
  reply.error = error;
  return reply;
}

[[gnu::cold]] ScsiReply CheckCondition(BYTE key, BYTE asc, BYTE ascq,
                                       std::optional<ULONGLONG> information = std::nullopt) {
  ScsiReply reply;
  SetFixedSense(reply, key, asc, ascq, information);
  return reply;
}

[[gnu::cold]] ScsiReply InvalidCdb() {
  return CheckCondition(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ADSENSE_INVALID_CDB, 0x00);
}

[[gnu::cold]] ScsiReply LbaOutOfRange() {
  return CheckCondition(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ADSENSE_ILLEGAL_BLOCK, 0x00);
}

ScsiReply AtaAborted() { return AtaOutcomeReply(AtaOutcome{kAtaErrorAbort, 0x51, {}}); }

// Copies an answer of the drive into the caller's data-in area.
ScsiReply DataIn(const ScsiRequest& request, const BYTE* answer, std::size_t size) {
  ScsiReply reply;
  if (request.direction != DataDirection::In) return reply;
  reply.transferred = static_cast<DWORD>(std::min<std::size_t>(size, request.length));
  std::memcpy(request.data, answer, reply.transferred);
  return reply;
}

// Sum of all 512 bytes zero, as ATA data structures carry it in their last byte.
void SetChecksum(std::array<BYTE, 512>& block) {
  BYTE sum = 0;
  for (std::size_t i = 0; i < 511; ++i) sum = static_cast<BYTE>(sum + block[i]);
  block[511] = static_cast<BYTE>(0x100 - sum);
}

// ATA strings hold two characters per word, the first in the high byte.
void SetAtaString(std::array<WORD, 256>& words, int first, int count, const std::string& text) {
  std::string padded = text;
  padded.resize(static_cast<std::size_t>(count) * 2, ' ');
  for (int i = 0; i < count; ++i)
    words[first + i] = static_cast<WORD>((static_cast<BYTE>(padded[2 * i]) << 8) |
                                         static_cast<BYTE>(padded[2 * i + 1]));
}

// The smallest CDB length of an operation code's group.
BYTE CdbLengthOf(BYTE opcode) {
  switch (opcode >> 5) {
    case 0: return 6;
    case 4: return 16;
    case 5: return 12;
    default: return 10;
  }
}

}  // namespace

EmulatedDrive::EmulatedDrive(EmulatedDriveDescription description, bool writable)
    : d(std::move(description)), FWritable(writable) {
  // A missing image is a blank medium: it is made (sparse) whichever way the drive is opened.
  FFile = TFileDescriptor(
      ::open(d.imagePath.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC, 0644));
  if (!FFile.Valid()) {
    const DWORD error = Win32ErrorFromErrno(errno);
    throw EOSError(error,
                   "cannot open the drive image " + d.imagePath + ": " + SysErrorMessage(error));
  }
  // The description was checked when read; what is opened now is what counts.
  struct stat info {};
  if (::fstat(FFile.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw EOSError(ERROR_INVALID_DATA, "the drive image " + d.imagePath + " is not a regular file");
  for (const auto& fault : d.faults) FFailuresLeft.push_back(fault.times);
}

DWORD EmulatedDrive::Describe(DriveInfo& info) {
  if (d.vanishAfter && FCommands >= *d.vanishAfter) return ERROR_DEV_NOT_EXIST;
  info = d.info;
  return 0;
}

// Hot functions: the road of a sector read, kept together by the linker.
[[gnu::hot]] ScsiReply EmulatedDrive::Execute(const ScsiRequest& r) {
  if (d.vanishAfter && FCommands >= *d.vanishAfter) return Failed(ERROR_DEV_NOT_EXIST);
  ++FCommands;
  if (r.cdbLength == 0 || (r.length > 0 && !r.data)) return Failed(ERROR_INVALID_PARAMETER);
  if (r.length > d.info.maxTransfer) return Failed(ERROR_INVALID_PARAMETER);
  // The sector commands first: no bridge carries ATA in their operation codes.
  if (const auto sectors = DecodeSectorCommand(r.cdb, r.cdbLength))
    return Transfer(r, sectors->access, sectors->lba, sectors->count);
  if (auto ata = ParseAtaCdb(r.cdb, r.cdbLength, d.bridge)) return Ata(r, *ata);
  const BYTE* c = r.cdb;
  if (r.cdbLength < CdbLengthOf(c[0])) return InvalidCdb();
  switch (c[0]) {
    case SCSIOP_INQUIRY: return Inquiry(r);
    case SCSIOP_READ_CAPACITY: return ReadCapacity10(r);
    case SCSIOP_READ_CAPACITY16:
      if ((c[1] & 0x1F) == SERVICE_ACTION_READ_CAPACITY16) return ReadCapacity16(r);
      break;
  }
  return CheckCondition(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ADSENSE_ILLEGAL_COMMAND, 0x00);
}

[[gnu::hot]] std::optional<EmulatedDrive::SectorCommand> EmulatedDrive::DecodeSectorCommand(
    const BYTE* c, BYTE length) {
  const auto access = [&](BYTE write, BYTE verify) {
    return c[0] == write ? Access::Write : c[0] == verify ? Access::Verify : Access::Read;
  };
  switch (c[0]) {
    case SCSIOP_READ:
    case SCSIOP_WRITE:
    case SCSIOP_VERIFY:
      if (length < 10) return std::nullopt;
      return SectorCommand{access(SCSIOP_WRITE, SCSIOP_VERIFY), LoadBE32(c + 2), LoadBE16(c + 7)};
    case SCSIOP_READ16:
    case SCSIOP_WRITE16:
    case SCSIOP_VERIFY16:
      if (length < 16) return std::nullopt;
      return SectorCommand{access(SCSIOP_WRITE16, SCSIOP_VERIFY16), LoadBE64(c + 2),
                           LoadBE32(c + 10)};
  }
  return std::nullopt;
}

ScsiReply EmulatedDrive::Inquiry(const ScsiRequest& r) const {
  const BYTE* c = r.cdb;
  std::size_t allocation = (static_cast<std::size_t>(c[3]) << 8) | c[4];
  std::array<BYTE, 96> data{};
  std::size_t size;
  if (c[1] & 0x01) {  // vital product data
    data[1] = c[2];
    if (c[2] == VPD_SUPPORTED_PAGES) {
      data[3] = 2;
      data[4] = VPD_SUPPORTED_PAGES;
      data[5] = VPD_SERIAL_NUMBER;
    } else if (c[2] == VPD_SERIAL_NUMBER) {
      std::string serial = d.info.serial.substr(0, 60);
      data[3] = static_cast<BYTE>(serial.size());
      std::memcpy(&data[4], serial.data(), serial.size());
    } else {
      return InvalidCdb();
    }
    size = 4u + data[3];
  } else {
    if (c[2] != 0) return InvalidCdb();
    data[0] = d.info.deviceType;
    data[1] = d.info.removable ? 0x80 : 0x00;
    data[2] = 0x05;
    data[3] = 0x02;
    data[4] = static_cast<BYTE>(data.size() - 5);
    std::memcpy(&data[8], d.info.vendor.data(), 8);
    std::memcpy(&data[16], d.info.product.data(), 16);
    std::memcpy(&data[32], d.info.revision.data(), 4);
    // Some makers put the serial number in the vendor-specific bytes from 36.
    std::string serial = d.info.serial;
    serial.resize(20, ' ');
    std::memcpy(&data[36], serial.data(), 20);
    size = data.size();
  }
  return DataIn(r, data.data(), std::min(size, allocation));
}

ScsiReply EmulatedDrive::ReadCapacity10(const ScsiRequest& r) const {
  std::array<BYTE, 8> data{};
  // Beyond 32 bits the drive answers FFFFFFFFh and the host asks READ CAPACITY (16).
  ULONGLONG last = std::min<ULONGLONG>(d.sectors - 1, 0xFFFFFFFFu);
  StoreBE32(&data[0], static_cast<DWORD>(last));
  StoreBE32(&data[4], d.sectorSize);
  return DataIn(r, data.data(), data.size());
}

ScsiReply EmulatedDrive::ReadCapacity16(const ScsiRequest& r) const {
  std::array<BYTE, 32> data{};
  StoreBE64(&data[0], d.sectors - 1);
  StoreBE32(&data[8], d.sectorSize);
  return DataIn(r, data.data(), std::min<std::size_t>(data.size(), LoadBE32(r.cdb + 10)));
}

bool EmulatedDrive::Wait(double milliseconds, DWORD timeoutSeconds) const {
  double limit = (timeoutSeconds ? timeoutSeconds : kDefaultTimeoutSeconds) * 1000.0;
  bool answers = milliseconds < limit;
  // A day at most, so that a long time-out times a large scale stays a duration the clock takes.
  constexpr double kLongestWaitMs = 24 * 3600 * 1000.0;
  WaitForMonotonic(
      MonotonicNanoseconds() +
      Nanoseconds(std::min(std::min(milliseconds, limit) * d.timeScale, kLongestWaitMs)));
  return answers;
}

[[gnu::hot]] void EmulatedDrive::MoveAtRate(ULONGLONG lba, DWORD count) {
  if (d.rate.firstMBps <= 0) return;  // no rate: the surface keeps up with any command
  const double milliseconds = d.MediaMilliseconds(lba, count) * d.timeScale;
  if (milliseconds <= 0) return;
  FSurfaceFree = std::max(FSurfaceFree, MonotonicNanoseconds()) + Nanoseconds(milliseconds);
  WaitForMonotonic(FSurfaceFree);
}

[[gnu::hot]] bool EmulatedDrive::MoveSectors(Access access, ULONGLONG lba, DWORD count,
                                             BYTE* data) const {
  const std::size_t size = static_cast<std::size_t>(count) * d.sectorSize;
  const auto offset = static_cast<off_t>(lba * d.sectorSize);
  FdTransfer moved;
  if (access == Access::Write) {
    moved = WriteFully(FFile.Get(), data, size, offset);
  } else {
    // One pread serves nearly every read; ReadFully carries on after a short or broken one.
    const ssize_t n = ::pread(FFile.Get(), data, size, offset);
    moved = n == static_cast<ssize_t>(size) ? FdTransfer{size, 0}
                                            : ReadFully(FFile.Get(), data, size, offset);
  }
  if (moved.error) return false;
  // Past the end of a sparse image: zeros.
  if (moved.done < size) std::memset(data + moved.done, 0, size - moved.done);
  return true;
}

bool EmulatedDrive::ReadMedia(ULONGLONG lba, DWORD count) {
  const DWORD perBlock = std::max<DWORD>(1, kMediaBlockBytes / d.sectorSize);
  FMediaBlock.resize(static_cast<std::size_t>(std::min(perBlock, count)) * d.sectorSize);
  for (DWORD done = 0; done < count;) {
    const DWORD n = std::min(perBlock, count - done);
    if (!MoveSectors(Access::Read, lba + done, n, FMediaBlock.data())) return false;
    done += n;
  }
  return true;
}

[[gnu::hot]] ScsiReply EmulatedDrive::Transfer(const ScsiRequest& r, Access access, ULONGLONG lba,
                                               DWORD count) {
  if (count > d.sectors || lba > d.sectors - count) return LbaOutOfRange();
  ULONGLONG bytes = static_cast<ULONGLONG>(count) * d.sectorSize;
  if (access != Access::Verify) {
    DataDirection wanted = access == Access::Read ? DataDirection::In : DataDirection::Out;
    if (r.direction != wanted || r.length < bytes) return Failed(ERROR_INVALID_PARAMETER);
    if (access == Access::Write && !FWritable) return Failed(ERROR_ACCESS_DENIED);
  }

  // The first failing LBA of the command decides its outcome; slow ranges add their delay.
  ULONGLONG end = lba + count;
  double delay = 0;
  std::optional<std::size_t> failing;
  ULONGLONG failAt = 0;
  std::optional<ULONGLONG> shortAt;
  for (std::size_t i = 0; i < d.faults.size(); ++i) {
    const FaultRange& f = d.faults[i];
    if (f.last < lba || f.first >= end) continue;
    bool fails = false;
    switch (f.kind) {
      case FaultKind::Hang:
        Wait(std::numeric_limits<double>::infinity(), r.timeoutSeconds);
        return Failed(ERROR_SEM_TIMEOUT);
      case FaultKind::Io: return Failed(ERROR_IO_DEVICE);
      case FaultKind::Short:
        if (access == Access::Read)
          shortAt = std::min(shortAt.value_or(end), std::max(f.first, lba));
        break;
      case FaultKind::Slow: delay = std::max<double>(delay, f.delayMs); break;
      case FaultKind::ReadError: fails = access != Access::Write; break;
      case FaultKind::WriteError: fails = access == Access::Write; break;
      case FaultKind::Intermittent: fails = access != Access::Write && FFailuresLeft[i] > 0; break;
    }
    ULONGLONG at = std::max(f.first, lba);
    if (fails && (!failing || at < failAt)) {
      failing = i;
      failAt = at;
    }
  }
  if (delay > 0 && !Wait(delay, r.timeoutSeconds)) return Failed(ERROR_SEM_TIMEOUT);

  // A read that stops short before any failing sector ends with success all the same.
  if (shortAt && (!failing || *shortAt < failAt)) {
    failing.reset();
    count = static_cast<DWORD>(*shortAt - lba);
  }
  // A failing command still moves the sectors before the bad one, as a drive does.
  DWORD good = failing ? static_cast<DWORD>(failAt - lba) : count;
  MoveAtRate(lba, good);
  if (access == Access::Verify ? !ReadMedia(lba, good) : !MoveSectors(access, lba, good, r.data))
    return Failed(ERROR_IO_DEVICE);
  ScsiReply reply;
  if (access != Access::Verify) reply.transferred = good * d.sectorSize;
  if (failing) {
    const FaultRange& f = d.faults[*failing];
    if (f.kind == FaultKind::Intermittent) --FFailuresLeft[*failing];
    SetFixedSense(reply, f.key, f.asc, f.ascq, failAt);
  }
  return reply;
}

ScsiReply EmulatedDrive::Ata(const ScsiRequest& r, const AtaCdb& command) {
  ScsiReply reply;
  if (command.taskFile.command == kAtaIdentify) {
    auto data = IdentifyData();
    reply = DataIn(r, data.data(), data.size());
  } else if (command.taskFile.command == kAtaSmart) {
    reply = Smart(r, command);
  } else {
    return AtaAborted();
  }
  if (reply.status != SCSISTAT_GOOD || !command.returnRegisters) return reply;
  AtaOutcome outcome;
  outcome.registers = command.taskFile;
  if (command.taskFile.command == kAtaSmart && command.taskFile.features == kSmartReturnStatus &&
      ThresholdExceeded()) {
    outcome.registers.lbaMid = 0xF4;
    outcome.registers.lbaHigh = 0x2C;
  }
  ScsiReply registers = AtaOutcomeReply(outcome);
  registers.transferred = reply.transferred;
  return registers;
}

ScsiReply EmulatedDrive::Smart(const ScsiRequest& r, const AtaCdb& command) {
  const AtaTaskFile& tf = command.taskFile;
  if (tf.lbaMid != 0x4F || tf.lbaHigh != 0xC2) return AtaAborted();
  if (tf.features == kSmartEnable) {
    d.smartEnabled = true;
    return {};
  }
  if (!d.smartEnabled) return AtaAborted();
  switch (tf.features) {
    case kSmartReadData: {
      auto data = SmartData();
      return DataIn(r, data.data(), data.size());
    }
    case kSmartReadThresholds: {
      auto data = SmartThresholds();
      return DataIn(r, data.data(), data.size());
    }
    case kSmartReadLog: {
      if (tf.lbaLow != 0x01 && tf.lbaLow != kSelfTestLog && tf.lbaLow != 0x09) return AtaAborted();
      auto data = Log(tf.lbaLow);
      return DataIn(r, data.data(), data.size());
    }
    case kSmartExecuteOffline: return ExecuteOffline(tf.lbaLow);
    case kSmartDisable: d.smartEnabled = false; return {};
    case kSmartAutosave:
    case kSmartReturnStatus: return {};
  }
  return AtaAborted();
}

ScsiReply EmulatedDrive::ExecuteOffline(BYTE subcommand) {
  auto capable = [&](BYTE mask) { return (d.offlineCapability & mask) != 0; };
  switch (subcommand) {
    case 0:
      if (!capable(0x01)) return AtaAborted();
      d.offlineStatus = static_cast<BYTE>((d.offlineStatus & 0x80) | 0x02);
      return {};
    case 1:
    case 2:
    case 129:
    case 130:
      if (!capable(0x10)) return AtaAborted();
      break;
    case 3:
    case 131:
      if (!capable(0x20)) return AtaAborted();
      break;
    case 4:
    case 132:
      if (!capable(0x40)) return AtaAborted();
      break;
    case 127: d.selfTestStatus = 0x10; return {};
    default: return AtaAborted();
  }
  // Self-tests finish at once with the result the description gives.
  d.selfTestStatus = d.selfTestResult;
  RecordSelfTest(subcommand);
  return {};
}

void EmulatedDrive::RecordSelfTest(BYTE subcommand) {
  auto log = Log(kSelfTestLog);
  std::size_t latest = log[508] % kSelfTestEntries + 1;
  BYTE* entry = &log[2 + (latest - 1) * 24];
  std::memset(entry, 0, 24);
  entry[0] = subcommand;
  entry[1] = d.selfTestResult;
  for (const auto& attribute : d.attributes)
    if (attribute.id == 9) StoreLE16(entry + 2, static_cast<WORD>(attribute.raw));
  if ((d.selfTestResult & 0xF0) == 0x70) {  // read element failed: name the first bad LBA
    for (const auto& fault : d.faults)
      if (fault.kind == FaultKind::ReadError) {
        StoreLE32(entry + 5, static_cast<DWORD>(fault.first));
        break;
      }
  }
  log[508] = static_cast<BYTE>(latest);
  d.logs[kSelfTestLog].assign(log.begin(), log.begin() + 511);
}

bool EmulatedDrive::ThresholdExceeded() const {
  return std::any_of(d.attributes.begin(), d.attributes.end(), [](const SmartAttribute& a) {
    return a.threshold != 0 && a.value <= a.threshold;
  });
}

std::array<BYTE, 512> EmulatedDrive::IdentifyData() const {
  std::array<WORD, 256> w{};
  ULONGLONG sectors = d.sectors;
  w[0] = 0x0040;
  w[1] = 16383;
  w[3] = 16;
  w[6] = 63;
  SetAtaString(w, 10, 10, d.info.serial);
  SetAtaString(w, 23, 4, d.firmware);
  SetAtaString(w, 27, 20, d.model);
  w[47] = 0x8010;
  w[49] = 0x0300;
  w[50] = 0x4000;
  w[53] = 0x0007;
  ULONGLONG lba28 = std::min<ULONGLONG>(sectors, 0x0FFFFFFF);
  w[60] = static_cast<WORD>(lba28);
  w[61] = static_cast<WORD>(lba28 >> 16);
  w[63] = 0x0407;
  w[64] = 0x0003;
  w[65] = w[66] = w[67] = w[68] = 120;
  w[80] = 0x01F0;
  w[82] = 0x746B;
  w[83] = 0x7400;  // 48-bit addressing, FLUSH CACHE (EXT)
  w[84] = 0x4003;  // SMART error logging and self-test
  w[85] = static_cast<WORD>(0x7468 | (d.smartEnabled ? 1 : 0));
  w[86] = 0x3400;
  w[87] = 0x4003;
  w[88] = 0x407F;
  for (int i = 0; i < 4; ++i) w[100 + i] = static_cast<WORD>(sectors >> (16 * i));
  w[106] = 0x4000;
  if (d.sectorSize > 512) {
    w[106] |= 0x1000;
    w[117] = static_cast<WORD>(d.sectorSize / 2);
    w[118] = static_cast<WORD>((d.sectorSize / 2) >> 16);
  }
  w[217] = 7200;
  w[222] = d.info.busType == BusTypeSata ? 0x101F : 0;
  w[255] = 0x00A5;
  for (const auto& [index, value] : d.identifyWords) w[index] = value;

  std::array<BYTE, 512> data{};
  for (int i = 0; i < 256; ++i) StoreLE16(&data[2 * i], w[i]);
  if (data[510] == 0xA5) SetChecksum(data);
  return data;
}

namespace {

// A SMART data or thresholds block: revision 10h, then an entry of 12 bytes for each of up to 30
// attributes, which fill() writes.
template <class Fill>
std::array<BYTE, 512> AttributeBlock(const std::vector<SmartAttribute>& attributes, Fill fill) {
  std::array<BYTE, 512> data{};
  StoreLE16(&data[0], 0x0010);
  for (std::size_t slot = 0; slot < std::min<std::size_t>(attributes.size(), 30); ++slot)
    fill(&data[2 + 12 * slot], attributes[slot]);
  return data;
}

}  // namespace

std::array<BYTE, 512> EmulatedDrive::SmartData() const {
  auto data = AttributeBlock(d.attributes, [](BYTE* entry, const SmartAttribute& a) {
    entry[0] = a.id;
    StoreLE16(entry + 1, a.flags);
    entry[3] = a.value;
    entry[4] = a.worst;
    StoreLE(entry + 5, a.raw, 6);
  });
  data[362] = d.offlineStatus;
  data[363] = d.selfTestStatus;
  StoreLE16(&data[364], d.offlineSeconds);
  data[367] = d.offlineCapability;
  StoreLE16(&data[368], d.smartCapability);
  data[370] = 0x01;  // error logging supported
  data[372] = d.shortPolling;
  data[373] = d.extendedPolling;
  data[374] = d.conveyancePolling;
  SetChecksum(data);
  return data;
}

std::array<BYTE, 512> EmulatedDrive::SmartThresholds() const {
  auto data = AttributeBlock(d.attributes, [](BYTE* entry, const SmartAttribute& a) {
    entry[0] = a.id;
    entry[1] = a.threshold;
  });
  SetChecksum(data);
  return data;
}

std::array<BYTE, 512> EmulatedDrive::Log(BYTE address) const {
  std::array<BYTE, 512> data{};
  data[0] = 0x01;  // revision of an empty log
  auto found = d.logs.find(address);
  if (found != d.logs.end()) std::copy(found->second.begin(), found->second.end(), data.begin());
  SetChecksum(data);
  return data;
}

}  // namespace storage
