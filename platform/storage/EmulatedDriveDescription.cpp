#include "platform/storage/EmulatedDriveDescription.h"

#include <fstream>
#include <sstream>

#include "platform/storage/TextFields.h"
#include "platform/win32/Exceptions.h"

namespace storage {

namespace {

struct NamedBus {
  const char* name;
  STORAGE_BUS_TYPE type;
};
constexpr NamedBus kBuses[] = {
    {"scsi", BusTypeScsi}, {"atapi", BusTypeAtapi}, {"ata", BusTypeAta},   {"1394", BusType1394},
    {"ssa", BusTypeSsa},   {"fibre", BusTypeFibre}, {"usb", BusTypeUsb},   {"raid", BusTypeRAID},
    {"iscsi", BusTypeiScsi}, {"sas", BusTypeSas},   {"sata", BusTypeSata}, {"sd", BusTypeSd},
    {"mmc", BusTypeMmc},   {"virtual", BusTypeVirtual}};

struct NamedBridge {
  const char* name;
  BridgeForm form;
};
constexpr NamedBridge kBridges[] = {{"none", BridgeForm::None},       {"sat", BridgeForm::Sat},
                                    {"samsung", BridgeForm::Samsung}, {"logitec", BridgeForm::Logitec},
                                    {"sunplus", BridgeForm::Sunplus}, {"jmicron", BridgeForm::JMicron},
                                    {"cypress", BridgeForm::Cypress}};

// "KK/AA/QQ" in hexadecimal.
void ParseSense(const std::string& text, FaultRange& fault) {
  auto parts = SplitOn(text, '/');
  if (parts.size() != 3) throw Exception("sense must read KK/AA/QQ, not \"" + text + "\"");
  fault.key = ParseHex<BYTE>(parts[0]);
  fault.asc = ParseHex<BYTE>(parts[1]);
  fault.ascq = ParseHex<BYTE>(parts[2]);
}

// "<kind> FIRST-LAST [sense KK/AA/QQ] [times N] [delay MS]"
FaultRange ParseFault(const std::string& value) {
  auto words = SplitWords(value);
  if (words.size() < 2) throw Exception("a fault needs a kind and an LBA range");
  FaultRange fault;
  const std::string& kind = words[0];
  if (kind == "read") fault.kind = FaultKind::ReadError;
  else if (kind == "write") { fault.kind = FaultKind::WriteError; fault.asc = 0x0C; }
  else if (kind == "intermittent") fault.kind = FaultKind::Intermittent;
  else if (kind == "slow") fault.kind = FaultKind::Slow;
  else if (kind == "hang") fault.kind = FaultKind::Hang;
  else throw Exception("unknown fault kind \"" + kind + "\"");
  auto range = SplitOn(words[1], '-');
  if (range.size() > 2) throw Exception("an LBA range reads FIRST-LAST");
  fault.first = ParseNumber<ULONGLONG>(range[0]);
  fault.last = range.size() == 2 ? ParseNumber<ULONGLONG>(range[1]) : fault.first;
  if (fault.last < fault.first) throw Exception("an LBA range ends before it starts");
  if (fault.kind == FaultKind::Intermittent) fault.times = 1;
  for (std::size_t i = 2; i < words.size(); i += 2) {
    if (i + 1 >= words.size()) throw Exception("\"" + words[i] + "\" needs a value");
    const std::string& option = words[i];
    const std::string& argument = words[i + 1];
    if (option == "sense") ParseSense(argument, fault);
    else if (option == "times") fault.times = ParseNumber<DWORD>(argument);
    else if (option == "delay") fault.delayMs = ParseNumber<DWORD>(argument);
    else throw Exception("unknown fault option \"" + option + "\"");
  }
  return fault;
}

// "flags XXXX value N worst N raw N threshold N"
SmartAttribute ParseAttribute(BYTE id, const std::string& value) {
  SmartAttribute attribute;
  attribute.id = id;
  auto words = SplitWords(value);
  if (words.size() % 2 != 0) throw Exception("attribute fields come in name-value pairs");
  for (std::size_t i = 0; i < words.size(); i += 2) {
    const std::string& field = words[i];
    const std::string& argument = words[i + 1];
    if (field == "flags") attribute.flags = ParseHex<WORD>(argument);
    else if (field == "value") attribute.value = ParseNumber<BYTE>(argument);
    else if (field == "worst") attribute.worst = ParseNumber<BYTE>(argument);
    else if (field == "raw") attribute.raw = ParseNumber<ULONGLONG>(argument);
    else if (field == "threshold") attribute.threshold = ParseNumber<BYTE>(argument);
    else throw Exception("unknown attribute field \"" + field + "\"");
  }
  return attribute;
}

std::vector<BYTE> ParseHexBytes(const std::string& value) {
  std::vector<BYTE> bytes;
  for (const auto& word : SplitWords(value)) bytes.push_back(ParseHex<BYTE>(word));
  return bytes;
}

bool ParseYesNo(const std::string& value) {
  if (value == "yes" || value == "enabled") return true;
  if (value == "no" || value == "disabled") return false;
  throw Exception("expected yes or no, not \"" + value + "\"");
}

class DescriptionReader {
 public:
  explicit DescriptionReader(EmulatedDriveDescription& d, std::string folder)
      : d(d), FFolder(std::move(folder)) {}

  void Apply(const std::string& key, const std::string& value) {
    std::string lowered = Lower(value);
    if (key == "image") d.imagePath = ResolvePath(FFolder, value);
    else if (key == "sectors") d.sectors = ParseNumber<ULONGLONG>(value);
    else if (key == "sector size") d.sectorSize = ParseNumber<DWORD>(value);
    else if (key == "vendor") d.info.vendor = Padded(value, 8);
    else if (key == "product") d.info.product = Padded(value, 16);
    else if (key == "revision") d.info.revision = Padded(value, 4);
    else if (key == "serial") d.info.serial = value;
    else if (key == "model") d.model = value;
    else if (key == "firmware") d.firmware = value;
    else if (key == "bus") d.info.busType = Lookup(kBuses, lowered, "bus").type;
    else if (key == "ata") d.bridge = Lookup(kBridges, lowered, "ATA road").form;
    else if (key == "removable") d.info.removable = ParseYesNo(lowered);
    else if (key == "max transfer") d.info.maxTransfer = ParseNumber<DWORD>(value);
    else if (key == "max pages") d.info.maxPhysicalPages = ParseNumber<DWORD>(value);
    else if (key == "smart") d.smartEnabled = ParseYesNo(lowered);
    else if (key == "offline status") d.offlineStatus = ParseHex<BYTE>(value);
    else if (key == "self-test status") d.selfTestStatus = ParseHex<BYTE>(value);
    else if (key == "self-test result") d.selfTestResult = ParseHex<BYTE>(value);
    else if (key == "offline capability") d.offlineCapability = ParseHex<BYTE>(value);
    else if (key == "smart capability") d.smartCapability = ParseHex<WORD>(value);
    else if (key == "offline time") d.offlineSeconds = ParseNumber<WORD>(value);
    else if (key == "short polling") d.shortPolling = ParseNumber<BYTE>(value);
    else if (key == "extended polling") d.extendedPolling = ParseNumber<BYTE>(value);
    else if (key == "conveyance polling") d.conveyancePolling = ParseNumber<BYTE>(value);
    else if (key == "fault") d.faults.push_back(ParseFault(lowered));
    else if (key == "vanish after") d.vanishAfter = ParseNumber<DWORD>(value);
    else if (key == "time scale") d.timeScale = ParseScale(value);
    else if (auto index = Suffix(key, "identify ")) {
      int word = ParseNumber<int>(*index);
      if (word > 255) throw Exception("IDENTIFY has words 0 to 255");
      d.identifyWords[word] = ParseHex<WORD>(value);
    } else if (auto id = Suffix(key, "attribute ")) {
      d.attributes.push_back(ParseAttribute(ParseNumber<BYTE>(*id), lowered));
    } else if (auto address = Suffix(key, "log ")) {
      auto& log = d.logs[ParseHex<BYTE>(*address)];
      auto bytes = ParseHexBytes(value);
      log.insert(log.end(), bytes.begin(), bytes.end());
      if (log.size() > 512) throw Exception("a log holds 512 bytes");
    } else {
      throw Exception("unknown key \"" + key + "\"");
    }
  }

 private:
  template <class Table, std::size_t N>
  static const Table& Lookup(const Table (&table)[N], const std::string& name, const char* what) {
    for (const auto& entry : table)
      if (name == entry.name) return entry;
    throw Exception(std::string("unknown ") + what + " \"" + name + "\"");
  }

  static std::optional<std::string> Suffix(const std::string& key, const std::string& prefix) {
    if (key.rfind(prefix, 0) != 0) return std::nullopt;
    return key.substr(prefix.size());
  }

  static double ParseScale(const std::string& value) {
    double scale = 0;
    std::istringstream in(value);
    if (!(in >> scale) || scale <= 0) throw Exception("time scale must be a positive number");
    return scale;
  }

  EmulatedDriveDescription& d;
  std::string FFolder;
};

}  // namespace

EmulatedDriveDescription LoadEmulatedDriveDescription(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Exception("cannot read the drive description " + path);
  EmulatedDriveDescription d;
  d.info.vendor = Padded("ATA", 8);
  d.info.product = Padded("EMULATED DISK", 16);
  d.info.revision = Padded("1.0", 4);
  d.info.busType = BusTypeSata;
  d.info.maxTransfer = 1 << 20;
  d.info.maxPhysicalPages = 257;
  DescriptionReader reader(d, FolderOf(path));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      auto entry = ParseKeyValueLine(line);
      if (entry) reader.Apply(Lower(entry->first), entry->second);
    } catch (const Exception& e) {
      throw Exception(path + ":" + std::to_string(number) + ": " + e.Message());
    }
  }
  if (d.imagePath.empty()) throw Exception(path + ": no image file named");
  if (d.sectors == 0) throw Exception(path + ": the drive has no sectors");
  if (d.sectorSize < 512 || (d.sectorSize & (d.sectorSize - 1)) != 0)
    throw Exception(path + ": the sector size must be a power of two from 512");
  if (d.model.empty()) d.model = Trimmed(d.info.product);
  if (d.firmware.empty()) d.firmware = Trimmed(d.info.revision);
  return d;
}

}  // namespace storage
