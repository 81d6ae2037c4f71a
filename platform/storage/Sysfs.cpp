#include "platform/storage/Sysfs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/storage/TextFields.h"

namespace fs = std::filesystem;

namespace storage {

namespace {

constexpr ULONGLONG kSysfsSector = 512;  // sysfs sizes count 512-byte units

void CollectPieces(const fs::path& device, int depth, std::vector<DiskPiece>& pieces) {
  if (depth > 8) return;  // stacked devices are shallow; a loop in sysfs is not followed
  std::error_code error;
  fs::path slaves = device / "slaves";
  if (fs::is_directory(slaves, error) && !fs::is_empty(slaves, error)) {
    for (const auto& slave : fs::directory_iterator(slaves, error))
      CollectPieces(fs::canonical(slave.path(), error), depth + 1, pieces);
    return;
  }
  ULONGLONG size = ReadSysfsNumber((device / "size").string()).value_or(0) * kSysfsSector;
  if (fs::exists(device / "partition", error)) {
    ULONGLONG start = ReadSysfsNumber((device / "start").string()).value_or(0) * kSysfsSector;
    pieces.push_back({device.parent_path().filename().string(), start, size});
  } else {
    pieces.push_back({device.filename().string(), 0, size});
  }
}

struct RootMount {
  std::string majorMinor;
  std::string source;
};

// The mount of "/" a mount table line describes, if it does.
std::optional<RootMount> ParseRootMount(const std::string& line) {
  auto fields = SplitWords(line);
  auto dash = std::find(fields.begin(), fields.end(), "-");
  if (fields.size() < 5 || fields[4] != "/" || dash == fields.end() || fields.end() - dash < 3)
    return std::nullopt;
  return RootMount{fields[2], *(dash + 2)};
}

// The sysfs folder of the block device a device path ("/dev/sda2", "/dev/mapper/root") names;
// empty when there is none.
fs::path SysfsBlockDevice(const std::string& devicePath, const std::string& sys) {
  if (devicePath.rfind("/dev/", 0) != 0) return {};
  const std::string name = fs::path(devicePath).filename().string();
  std::error_code error;
  const fs::path block = sys + "/class/block";
  if (fs::exists(block / name, error)) return fs::canonical(block / name, error);
  // Device-mapper devices go by their mapped name.
  for (const auto& device : fs::directory_iterator(block, error))
    if (ReadSysfsText((device.path() / "dm" / "name").string()) == name)
      return fs::canonical(device.path(), error);
  return {};
}

}  // namespace

std::string ReadSysfsText(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trimmed(line);
}

std::optional<ULONGLONG> ReadSysfsNumber(const std::string& path) {
  std::string text = ReadSysfsText(path);
  try {
    return ParseNumber<ULONGLONG>(text);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

std::string ReadUnitSerial(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
  std::size_t length = static_cast<unsigned char>(page[3]);
  return page.substr(4, length);
}

bool IsSataPath(const std::string& devicePath) {
  for (const auto& part : fs::path(devicePath)) {
    std::string name = part.string();
    if (name.size() > 3 && name.rfind("ata", 0) == 0 &&
        std::all_of(name.begin() + 3, name.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; })) {
      std::string speed = ReadSysfsText("/sys/class/ata_link/link" + name.substr(3) + "/sata_spd");
      return !speed.empty() && speed.find("unknown") == std::string::npos;
    }
  }
  return false;
}

std::vector<std::string> ListBlockDevices(const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/block", error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

std::vector<DiskPiece> DiskPiecesOf(const std::string& majorMinor, const std::string& sys) {
  std::vector<DiskPiece> pieces;
  std::error_code error;
  fs::path device = fs::canonical(sys + "/dev/block/" + majorMinor, error);
  if (!error) CollectPieces(device, 0, pieces);
  return pieces;
}

std::optional<std::vector<DiskPiece>> RootPieces(const std::string& mountInfo,
                                                 const std::string& sys) {
  // The last mount on "/" is the one in sight.
  std::optional<RootMount> root;
  std::ifstream in(mountInfo);
  for (std::string line; std::getline(in, line);)
    if (auto mount = ParseRootMount(line)) root = mount;
  if (!root) return std::nullopt;
  std::vector<DiskPiece> pieces;
  if (root->majorMinor.rfind("0:", 0) != 0) {
    pieces = DiskPiecesOf(root->majorMinor, sys);
  } else {
    // No block device behind the device number: the source names one member.
    std::error_code error;
    const fs::path source = SysfsBlockDevice(root->source, sys);
    if (source.empty()) return std::nullopt;
    std::vector<fs::path> members{source};
    for (const auto& filesystem : fs::directory_iterator(sys + "/fs/btrfs", error)) {
      std::vector<fs::path> devices;
      for (const auto& device : fs::directory_iterator(filesystem.path() / "devices", error))
        devices.push_back(fs::canonical(device.path(), error));
      if (std::find(devices.begin(), devices.end(), source) != devices.end()) members = devices;
    }
    for (const fs::path& member : members) CollectPieces(member, 0, pieces);
  }
  if (pieces.empty()) return std::nullopt;
  return pieces;
}

}  // namespace storage
