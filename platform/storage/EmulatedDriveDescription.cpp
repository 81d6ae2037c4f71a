#include "platform/storage/EmulatedDriveDescription.h"

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <sstream>

#include "platform/storage/TextFields.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

namespace storage {

namespace {

struct NamedBus {
  const char* name;
  STORAGE_BUS_TYPE type;
};
constexpr NamedBus kBuses[] = {
    {"scsi", BusTypeScsi}, {"atapi", BusTypeAtapi},    {"ata", BusTypeAta},
    {"1394", BusType1394}, {"ssa", BusTypeSsa},        {"fibre", BusTypeFibre},
    {"usb", BusTypeUsb},   {"raid", BusTypeRAID},      {"iscsi", BusTypeiScsi},
    {"sas", BusTypeSas},   {"sata", BusTypeSata},      {"sd", BusTypeSd},
    {"mmc", BusTypeMmc},   {"virtual", BusTypeVirtual}};

struct NamedBridge {
  const char* name;
  BridgeForm form;
};
constexpr NamedBridge kBridges[] = {
    {"none", BridgeForm::None},       {"sat", BridgeForm::Sat},
    {"samsung", BridgeForm::Samsung}, {"logitec", BridgeForm::Logitec},
    {"sunplus", BridgeForm::Sunplus}, {"jmicron", BridgeForm::JMicron},
    {"cypress", BridgeForm::Cypress}};

struct NamedFault {
  const char* name;
  FaultKind kind;
  BYTE asc;  // of the default sense, MEDIUM ERROR (03h)
};
constexpr NamedFault kFaults[] = {{"read", FaultKind::ReadError, 0x11},
                                  {"write", FaultKind::WriteError, 0x0C},
                                  {"intermittent", FaultKind::Intermittent, 0x11},
                                  {"slow", FaultKind::Slow, 0x11},
                                  {"hang", FaultKind::Hang, 0x11},
                                  {"io", FaultKind::Io, 0x11},
                                  {"short", FaultKind::Short, 0x11}};

template <class Entry, std::size_t N>
const Entry& Lookup(const Entry (&table)[N], const std::string& name, const char* what) {
  for (const auto& entry : table)
    if (name == entry.name) return entry;
  throw Exception(std::string("unknown ") + what + " \"" + name + "\"");
}

// "<kind> FIRST[-LAST] [sense KK/AA/QQ] [times N] [delay MS]"
FaultRange ParseFault(const std::string& value) {
  auto words = SplitWords(Lower(value));
  if (words.size() < 2) throw Exception("a fault needs a kind and an LBA range");
  const NamedFault& named = Lookup(kFaults, words[0], "fault kind");
  FaultRange fault;
  fault.kind = named.kind;
  fault.asc = named.asc;
  if (fault.kind == FaultKind::Intermittent) fault.times = 1;
  auto range = SplitOn(words[1], '-');
  if (range.size() > 2) throw Exception("an LBA range reads FIRST-LAST");
  fault.first = ParseNumber<ULONGLONG>(range[0]);
  fault.last = range.size() == 2 ? ParseNumber<ULONGLONG>(range[1]) : fault.first;
  if (fault.last < fault.first) throw Exception("an LBA range ends before it starts");
  for (std::size_t i = 2; i < words.size(); i += 2) {
    if (i + 1 >= words.size()) throw Exception("\"" + words[i] + "\" needs a value");
    const std::string& option = words[i];
    const std::string& argument = words[i + 1];
    if (option == "sense") {
      auto parts = SplitOn(argument, '/');
      if (parts.size() != 3) throw Exception("sense reads KK/AA/QQ, not \"" + argument + "\"");
      fault.key = ParseHex<BYTE>(parts[0]);
      fault.asc = ParseHex<BYTE>(parts[1]);
      fault.ascq = ParseHex<BYTE>(parts[2]);
    } else if (option == "times") {
      fault.times = ParseNumber<DWORD>(argument);
    } else if (option == "delay") {
      fault.delayMs = ParseNumber<DWORD>(argument);
      if (fault.delayMs > kMaxFaultDelayMs)
        throw Exception("a delay is at most " + std::to_string(kMaxFaultDelayMs) + " ms");
    } else {
      throw Exception("unknown fault option \"" + option + "\"");
    }
  }
  return fault;
}

// "flags XXXX value N worst N raw N threshold N"
SmartAttribute ParseAttribute(BYTE id, const std::string& value) {
  SmartAttribute attribute;
  attribute.id = id;
  auto words = SplitWords(Lower(value));
  if (words.size() % 2 != 0) throw Exception("attribute fields come in name-value pairs");
  for (std::size_t i = 0; i < words.size(); i += 2) {
    const std::string& field = words[i];
    const std::string& argument = words[i + 1];
    if (field == "flags")
      attribute.flags = ParseHex<WORD>(argument);
    else if (field == "value")
      attribute.value = ParseNumber<BYTE>(argument);
    else if (field == "worst")
      attribute.worst = ParseNumber<BYTE>(argument);
    else if (field == "raw")
      attribute.raw = ParseNumber<ULONGLONG>(argument);
    else if (field == "threshold")
      attribute.threshold = ParseNumber<BYTE>(argument);
    else
      throw Exception("unknown attribute field \"" + field + "\"");
  }
  return attribute;
}

bool ParseYesNo(const std::string& value) {
  std::string lowered = Lower(value);
  if (lowered == "yes" || lowered == "enabled") return true;
  if (lowered == "no" || lowered == "disabled") return false;
  throw Exception("expected yes or no, not \"" + value + "\"");
}

double ParseScale(const std::string& value) {
  double scale = 0;
  std::istringstream in(value);
  if (!(in >> scale) || !(scale > 0 && scale <= kMaxTimeScale))
    throw Exception("time scale must be a positive number up to " +
                    std::to_string(static_cast<int>(kMaxTimeScale)));
  return scale;
}

// "FIRST[-LAST] MB/s": a constant rate, or one that changes linearly from the first LBA to the
// last.
TransferRate ParseRate(const std::string& value) {
  const auto words = SplitWords(Lower(value));
  if (words.size() != 2 || words[1] != "mb/s") throw Exception("rate is \"FIRST[-LAST] MB/s\"");
  const auto positive = [](const std::string& text) {
    double number = 0;
    std::istringstream in(text);
    if (!(in >> number) || !in.eof() || number <= 0)
      throw Exception("\"" + text + "\" is not a positive rate in MB/s");
    return number;
  };
  const auto dash = words[0].find('-');
  TransferRate rate;
  rate.firstMBps = positive(words[0].substr(0, dash));
  rate.lastMBps = dash == std::string::npos ? rate.firstMBps : positive(words[0].substr(dash + 1));
  return rate;
}

// An image is a regular file (or made as one): any other node would turn the emulated drive
// into a road to a real device or nowhere.
std::string ImagePath(const std::string& folder, const std::string& value) {
  const std::string path = ResolvePath(folder, value);
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Exception("the image " + path + " is not a regular file");
  return path;
}

// One key of a description: its name and what it sets. Keys with a number in them
// ("identify 217", "attribute 5", "log 06") are matched by their first word.
struct KeyReader {
  const char* key;
  void (*apply)(EmulatedDriveDescription& d, const std::string& value, const std::string& folder);
};
using D = EmulatedDriveDescription;
using S = const std::string&;

// clang-format off
constexpr KeyReader kKeys[] = {
  {"image", [](D& d, S v, S folder) { d.imagePath = ImagePath(folder, v); }},
  {"sectors", [](D& d, S v, S) { d.sectors = ParseNumber<ULONGLONG>(v); }},
  {"sector size", [](D& d, S v, S) { d.sectorSize = ParseNumber<DWORD>(v); }},
  {"vendor", [](D& d, S v, S) { d.info.vendor = Padded(v, 8); }},
  {"product", [](D& d, S v, S) { d.info.product = Padded(v, 16); }},
  {"revision", [](D& d, S v, S) { d.info.revision = Padded(v, 4); }},
  {"serial", [](D& d, S v, S) { d.info.serial = v; }},
  {"model", [](D& d, S v, S) { d.model = v; }},
  {"firmware", [](D& d, S v, S) { d.firmware = v; }},
  {"bus", [](D& d, S v, S) { d.info.busType = Lookup(kBuses, Lower(v), "bus").type; }},
  {"ata", [](D& d, S v, S) { d.bridge = Lookup(kBridges, Lower(v), "ATA road").form; }},
  {"removable", [](D& d, S v, S) { d.info.removable = ParseYesNo(v); }},
  {"max transfer", [](D& d, S v, S) { d.info.maxTransfer = ParseNumber<DWORD>(v); }},
  {"max pages", [](D& d, S v, S) { d.info.maxPhysicalPages = ParseNumber<DWORD>(v); }},
  {"smart", [](D& d, S v, S) { d.smartEnabled = ParseYesNo(v); }},
  {"offline status", [](D& d, S v, S) { d.offlineStatus = ParseHex<BYTE>(v); }},
  {"self-test status", [](D& d, S v, S) { d.selfTestStatus = ParseHex<BYTE>(v); }},
  {"self-test result", [](D& d, S v, S) { d.selfTestResult = ParseHex<BYTE>(v); }},
  {"offline capability", [](D& d, S v, S) { d.offlineCapability = ParseHex<BYTE>(v); }},
  {"smart capability", [](D& d, S v, S) { d.smartCapability = ParseHex<WORD>(v); }},
  {"offline time", [](D& d, S v, S) { d.offlineSeconds = ParseNumber<WORD>(v); }},
  {"short polling", [](D& d, S v, S) { d.shortPolling = ParseNumber<BYTE>(v); }},
  {"extended polling", [](D& d, S v, S) { d.extendedPolling = ParseNumber<BYTE>(v); }},
  {"conveyance polling", [](D& d, S v, S) { d.conveyancePolling = ParseNumber<BYTE>(v); }},
  {"fault", [](D& d, S v, S) { d.faults.push_back(ParseFault(v)); }},
  {"vanish after", [](D& d, S v, S) { d.vanishAfter = ParseNumber<DWORD>(v); }},
  {"time scale", [](D& d, S v, S) { d.timeScale = ParseScale(v); }},
  {"rate", [](D& d, S v, S) { d.rate = ParseRate(v); }},
};
// clang-format on

// "identify N", "attribute ID" and "log XX": keys that carry a number.
bool ApplyNumberedKey(D& d, const std::string& key, const std::string& value) {
  auto words = SplitWords(key);
  if (words.size() != 2) return false;
  const std::string& number = words[1];
  if (words[0] == "identify") {
    int word = ParseNumber<int>(number);
    if (word > 255) throw Exception("IDENTIFY has words 0 to 255");
    d.identifyWords[word] = ParseHex<WORD>(value);
  } else if (words[0] == "attribute") {
    d.attributes.push_back(ParseAttribute(ParseNumber<BYTE>(number), value));
  } else if (words[0] == "log") {
    auto& log = d.logs[ParseHex<BYTE>(number)];
    for (const auto& byte : SplitWords(value)) log.push_back(ParseHex<BYTE>(byte));
    if (log.size() > 512) throw Exception("a log holds 512 bytes");
  } else {
    return false;
  }
  return true;
}

void ApplyKey(D& d, const std::string& key, const std::string& value, const std::string& folder) {
  for (const auto& reader : kKeys)
    if (key == reader.key) return reader.apply(d, value, folder);
  if (!ApplyNumberedKey(d, key, value)) throw Exception("unknown key \"" + key + "\"");
}

}  // namespace

double EmulatedDriveDescription::MediaMilliseconds(ULONGLONG lba, DWORD count) const {
  if (rate.firstMBps <= 0 || count == 0) return 0;
  // The rate where the command's middle lies.
  const double middle = static_cast<double>(lba) + count / 2.0;
  const double share = sectors > 1 ? std::min(middle / static_cast<double>(sectors - 1), 1.0) : 0.0;
  const double mbps = rate.firstMBps + (rate.lastMBps - rate.firstMBps) * share;
  return static_cast<double>(count) * sectorSize / (mbps * 1e6) * 1000.0;
}

EmulatedDriveDescription LoadEmulatedDriveDescription(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw Exception("the drive description " + path + " is a folder, not a file");
  // A description is a few lines; what is larger or no regular file is no description.
  constexpr std::uint64_t kMaxDescriptionBytes = 1 << 20;
  std::istringstream in;
  try {
    in.str(ReadRegularFile(path, kMaxDescriptionBytes));
  } catch (const Exception& e) {
    throw Exception("cannot read the drive description " + path + ": " + e.Message());
  }
  EmulatedDriveDescription d;
  d.info.vendor = Padded("ATA", 8);
  d.info.product = Padded("EMULATED DISK", 16);
  d.info.revision = Padded("1.0", 4);
  d.info.busType = BusTypeSata;
  d.info.maxTransfer = 1 << 20;
  d.info.maxPhysicalPages = 257;
  std::string folder = FolderOf(path);
  std::string line;
  // Where the transfer limits were given, to name the line that breaks them.
  int limitsLine = 0, maxTransferLine = 0;
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      auto entry = ParseKeyValueLine(line);
      if (!entry) continue;
      const std::string key = Lower(entry->first);
      ApplyKey(d, key, entry->second, folder);
      if (key == "max transfer") maxTransferLine = number;
      if (key == "max transfer" || key == "sector size") limitsLine = number;
    } catch (const Exception& e) {
      throw Exception(path + ":" + std::to_string(number) + ": " + e.Message());
    }
  }
  if (d.imagePath.empty()) throw Exception(path + ": no image file named");
  if (d.sectors == 0) throw Exception(path + ": the drive has no sectors");
  const std::string sectorSizes = "the sector size must be a power of two from " +
                                  std::to_string(kMinSectorSize) + " to " +
                                  std::to_string(kMaxSectorSize);
  if (d.sectorSize < kMinSectorSize || (d.sectorSize & (d.sectorSize - 1)) != 0)
    throw Exception(path + ": " + sectorSizes);
  // A drive that cannot move one sector would fail every read.
  if (d.info.maxTransfer == 0)
    throw Exception(path + ":" + std::to_string(maxTransferLine) +
                    ": max transfer must be above 0");
  if (d.sectorSize > d.info.maxTransfer)
    throw Exception(path + ":" + std::to_string(limitsLine) + ": the sector size (" +
                    std::to_string(d.sectorSize) + ") exceeds the largest transfer (" +
                    std::to_string(d.info.maxTransfer) + ")");
  if (d.sectorSize > kMaxSectorSize) throw Exception(path + ": " + sectorSizes);
  // Sector offsets into the image must not wrap.
  if (d.sectors > static_cast<ULONGLONG>(std::numeric_limits<off_t>::max()) / d.sectorSize)
    throw Exception(path + ": the drive is larger than an image file can hold");
  if (d.model.empty()) d.model = Trimmed(d.info.product);
  if (d.firmware.empty()) d.firmware = Trimmed(d.info.revision);
  return d;
}

}  // namespace storage
