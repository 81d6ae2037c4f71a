/*
 * Builds the table that maps drive names (PhysicalDriveN, CdRomN) and volume letters to Linux
 * block devices or emulated drive descriptions. Load reads the map file named by the environment
 * variable when it is set and non-empty, and otherwise inspects the machine. FromMachine numbers
 * sd and sr devices by their position in ListBlockDevices. It gives letters from C upward to
 * mounted block filesystems, the root first, and locates each volume's extents on those disks.
 * FromFile parses key=value lines, and with "real devices = yes" it lays the listed entries over
 * the machine's. Drive and Volume return pointers into the maps, or null.
 */
#include "platform/storage/DeviceMap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/storage/EmulatedDriveDescription.h"
#include "platform/storage/Sysfs.h"
#include "platform/storage/TextFields.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

namespace fs = std::filesystem;

namespace storage {

namespace {

// Replaces each escape, `lead` and then `digits` digits of `base`, by the byte it gives; what
// does not parse stays as it is.
std::string Unescape(const std::string& text, const std::string& lead, std::size_t digits,
                     int base) {
  std::string plain;
  // An escape is taken only when all its digits fit in the text. A failed parse falls through, and
  // the lead character is copied as plain text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, lead.size(), lead) == 0 && i + lead.size() + digits <= text.size()) {
      try {
        plain += static_cast<char>(ParseInteger<BYTE>(text.substr(i + lead.size(), digits), base));
        // Minus one because the loop increments i: "a\040b" consumes four characters for the
        // blank.
        i += lead.size() + digits - 1;
        continue;
      } catch (const Exception&) {
      }
    }
    plain += text[i];
  }
  return plain;
}

// Mount points in the mount table escape blanks and a few other characters as \ooo.
std::string UnescapeMountField(const std::string& field) { return Unescape(field, "\\", 3, 8); }

// udev's /dev/disk/by-label names a labelled filesystem's device; blanks come as \x20.
std::string LabelOf(const std::string& deviceName) {
  std::error_code error;
  // When the folder is missing, the error code stops the iteration and the result is empty.
  for (const auto& link : fs::directory_iterator("/dev/disk/by-label", error)) {
    // Each link resolves to a node such as /dev/sdb1, whose file name is compared with the device
    // name.
    if (fs::canonical(link.path(), error).filename() != deviceName) continue;
    return Unescape(link.path().filename().string(), "\\x", 2, 16);
  }
  return {};
}

// Field 2 of a mountinfo line, its unescaped field 4, and the filesystem type that follows the "-"
// separator.
struct MountedDevice {
  std::string majorMinor;
  std::string mountPoint;
  std::string fileSystem;
};

// Block-device filesystems of the mount table, each device once, and first the root
// filesystem whatever lies under it (the last mount on "/" is the one in sight).
std::vector<MountedDevice> MountedBlockDevices() {
  std::vector<MountedDevice> mounts;
  std::optional<MountedDevice> root;
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    auto fields = SplitWords(line);
    auto dash = std::find(fields.begin(), fields.end(), "-");
    // Lines without the separator or without a type after it are skipped.
    if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()) continue;
    MountedDevice mount{fields[2], UnescapeMountField(fields[4]), *(dash + 1)};
    // Each mount on "/" replaces the previous one. Other mounts are kept only when their major
    // number is not 0 and sysfs has a block device for them.
    if (mount.mountPoint == "/")
      root = mount;
    else if (mount.majorMinor.rfind("0:", 0) != 0 &&
             fs::exists("/sys/dev/block/" + mount.majorMinor))
      mounts.push_back(mount);
  }
  // Putting the root first gives it letter C and lets the deduplication keep it over later mounts
  // of the same device.
  if (root) mounts.insert(mounts.begin(), *root);
  std::set<std::string> seen;
  // set::insert fails on a repeat, so only the first mount of each device remains.
  std::erase_if(mounts,
                [&](const MountedDevice& mount) { return !seen.insert(mount.majorMinor).second; });
  return mounts;
}

DISK_EXTENT MakeExtent(DWORD disk, ULONGLONG offset, ULONGLONG length) {
  DISK_EXTENT extent{};
  extent.DiskNumber = disk;
  extent.StartingOffset.QuadPart = static_cast<LONGLONG>(offset);
  extent.ExtentLength.QuadPart = static_cast<LONGLONG>(length);
  return extent;
}

// The position is the drive number, matching the numbering in FromMachine.
std::optional<DWORD> IndexOf(const std::vector<std::string>& names, const std::string& name) {
  auto at = std::find(names.begin(), names.end(), name);
  if (at == names.end()) return std::nullopt;
  return static_cast<DWORD>(at - names.begin());
}

// "root=/mnt label=DATA fs=NTFS total=N free=N type=fixed system extent=DISK:START:LENGTH"
VolumeEntry ParseVolume(char letter, const std::string& value, const std::string& folder) {
  VolumeEntry volume;
  volume.letter = letter;
  // "system" is the only bare word. Keys are case-insensitive, and values keep their case. Each
  // extent word adds one extent; a repeated key of another kind overwrites the earlier value. Any
  // unknown key or type throws.
  for (const auto& word : SplitWords(value)) {
    if (word == "system") {
      volume.system = true;
      continue;
    }
    auto equals = word.find('=');
    if (equals == std::string::npos) throw Exception("\"" + word + "\" is not key=value");
    std::string key = Lower(word.substr(0, equals)), argument = word.substr(equals + 1);
    if (key == "root")
      volume.root = ResolvePath(folder, argument);
    else if (key == "label")
      volume.label = argument;
    else if (key == "fs")
      volume.fileSystem = argument;
    else if (key == "total")
      volume.totalBytes = ParseNumber<ULONGLONG>(argument);
    else if (key == "free")
      volume.freeBytes = ParseNumber<ULONGLONG>(argument);
    else if (key == "type") {
      std::string type = Lower(argument);
      if (type == "fixed")
        volume.driveType = DRIVE_FIXED;
      else if (type == "removable")
        volume.driveType = DRIVE_REMOVABLE;
      else if (type == "cdrom")
        volume.driveType = DRIVE_CDROM;
      else
        throw Exception("unknown volume type \"" + argument + "\"");
    } else if (key == "extent") {
      auto parts = SplitOn(argument, ':');
      if (parts.size() != 3) throw Exception("an extent reads DISK:START:LENGTH");
      volume.extents.push_back(MakeExtent(ParseNumber<DWORD>(parts[0]),
                                          ParseNumber<ULONGLONG>(parts[1]),
                                          ParseNumber<ULONGLONG>(parts[2])));
    } else {
      throw Exception("unknown volume field \"" + key + "\"");
    }
  }
  return volume;
}

}  // namespace

// Matching ignores case and needs at least one character after the prefix, so "PhysicalDrive2"
// gives {Physical, 2}. A bad number returns nothing without trying the other prefix.
std::optional<std::pair<DriveKind, DWORD>> ParseDriveName(const std::string& name) {
  std::string lowered = Lower(name);
  for (auto [prefix, kind] :
       {std::pair{"physicaldrive", DriveKind::Physical}, std::pair{"cdrom", DriveKind::CdRom}}) {
    std::string p = prefix;
    if (lowered.size() <= p.size() || lowered.rfind(p, 0) != 0) continue;
    try {
      return std::make_pair(kind, ParseNumber<DWORD>(lowered.substr(p.size())));
    } catch (const Exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Gives a key under which entries reaching the same device compare equal. An emulated drive whose
// description fails to load gets an empty key.
std::string DriveIdentity(const DriveEntry& entry) {
  std::error_code error;
  if (!entry.emulated) {
    // A partition node reaches its disk.
    const std::string name = fs::canonical(entry.path, error).filename().string();
    // A node that cannot be resolved is named by its path.
    if (error) return "node:" + fs::weakly_canonical(entry.path, error).string();
    // A partition sits under its disk in sysfs, for example .../sda/sda1, so the parent folder
    // names the disk.
    const fs::path block = fs::canonical("/sys/class/block/" + name, error);
    if (!error && fs::exists(block / "partition", error))
      return "disk:" + block.parent_path().filename().string();
    return "disk:" + name;
  }
  std::string image;
  try {
    image = LoadEmulatedDriveDescription(entry.path).imagePath;
  } catch (const Exception&) {
    return "";
  }
  struct stat info {};
  // Device and inode match an image reached by two different paths; the path is used only when
  // stat fails.
  if (::stat(image.c_str(), &info) == 0)
    return "file:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return "file:" + fs::weakly_canonical(image, error).string();
}

DeviceMap DeviceMap::Load() {
  const char* path = std::getenv(kDeviceMapVariable);
  return path && *path ? FromFile(path) : FromMachine();
}

DeviceMap DeviceMap::FromMachine() {
  DeviceMap map;
  auto disks = ListBlockDevices("sd");
  auto cdroms = ListBlockDevices("sr");
  for (DWORD i = 0; i < disks.size(); ++i)
    map.FDrives[{DriveKind::Physical, i}] = DriveEntry{false, "/dev/" + disks[i]};
  for (DWORD i = 0; i < cdroms.size(); ++i)
    map.FDrives[{DriveKind::CdRom, i}] = DriveEntry{false, "/dev/" + cdroms[i]};

  char letter = 'C';
  for (const auto& mount : MountedBlockDevices()) {
    // At most the 24 letters C to Z are given out; further mounts are dropped.
    if (letter > 'Z') break;
    VolumeEntry volume;
    volume.letter = letter;
    volume.root = mount.mountPoint;
    volume.fileSystem = mount.fileSystem;
    volume.system = mount.mountPoint == "/";
    std::error_code error;
    // The resolution error is ignored; an empty name simply finds no label.
    std::string device = fs::canonical("/sys/dev/block/" + mount.majorMinor, error).filename();
    volume.label = LabelOf(device);
    // The root's disks are found also where its device number has no block device.
    const auto pieces = volume.system ? RootPieces().value_or(std::vector<DiskPiece>{})
                                      : DiskPiecesOf(mount.majorMinor);
    for (const auto& piece : pieces) {
      // CD-ROMs are checked before disks. A disk whose sysfs removable value is nonzero makes the
      // volume removable; otherwise driveType is left as it was.
      if (auto cd = IndexOf(cdroms, piece.disk)) {
        volume.driveType = DRIVE_CDROM;
        volume.extents.push_back(MakeExtent(*cd, piece.offset, piece.length));
      } else if (auto disk = IndexOf(disks, piece.disk)) {
        if (ReadSysfsNumber("/sys/block/" + piece.disk + "/removable").value_or(0))
          volume.driveType = DRIVE_REMOVABLE;
        volume.extents.push_back(MakeExtent(*disk, piece.offset, piece.length));
      }
    }
    // The letter advances even for a volume that found no extents.
    map.FVolumes[letter++] = volume;
  }
  return map;
}

DeviceMap DeviceMap::FromFile(const std::string& path) {
  std::error_code error;
  // A folder is rejected before reading, with a clearer message.
  if (fs::is_directory(path, error))
    throw Exception("the device map " + path + " is a folder, not a file");
  std::istringstream in;
  try {
    in.str(ReadRegularFile(path, 1 << 20));  // a map is a few lines
  } catch (const Exception& e) {
    throw Exception("cannot read the device map " + path + ": " + e.Message());
  }
  std::string folder = FolderOf(path);
  bool withMachine = false;
  DeviceMap listed;
  std::string line;
  // Lines are numbered from 1, and every error is rethrown prefixed with "path:number:".
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      auto entry = ParseKeyValueLine(line);
      if (!entry) continue;
      std::string key = Lower(entry->first);
      const std::string& value = entry->second;
      if (key == "real devices") {
        // The last such line wins, and any value other than "yes" (ignoring case) turns the option
        // off.
        withMachine = Lower(value) == "yes";
      } else if (auto drive = ParseDriveName(key)) {
        // Values starting with /dev/ are real nodes. Anything else is an emulated drive
        // description, resolved against the map's folder.
        bool node = value.rfind("/dev/", 0) == 0;
        listed.FDrives[*drive] = DriveEntry{!node, node ? value : ResolvePath(folder, value)};
      } else if (key.size() == 2 && key[1] == ':' && key[0] >= 'a' && key[0] <= 'z') {
        char letter = static_cast<char>(key[0] - 'a' + 'A');
        listed.FVolumes[letter] = ParseVolume(letter, value, folder);
      } else {
        throw Exception("unknown entry \"" + entry->first + "\"");
      }
    } catch (const Exception& e) {
      throw Exception(path + ":" + std::to_string(number) + ": " + e.Message());
    }
  }
  if (!withMachine) return listed;
  // Listed devices take the place of the machine's devices of the same name.
  DeviceMap map = FromMachine();
  // Only one volume may be the system volume, so a listed system volume takes the flag from the
  // machine's volumes.
  bool listedSystem = false;
  for (const auto& [letter, volume] : listed.FVolumes) listedSystem |= volume.system;
  if (listedSystem)
    for (auto& [letter, volume] : map.FVolumes) volume.system = false;
  // Machine entries that are not listed remain.
  for (auto& [key, drive] : listed.FDrives) map.FDrives[key] = drive;
  for (auto& [letter, volume] : listed.FVolumes) map.FVolumes[letter] = volume;
  return map;
}

// The pointer stays valid only while the map lives and is not changed.
const DriveEntry* DeviceMap::Drive(DriveKind kind, DWORD number) const {
  auto found = FDrives.find({kind, number});
  return found == FDrives.end() ? nullptr : &found->second;
}

const VolumeEntry* DeviceMap::Volume(char letter) const {
  auto found = FVolumes.find(letter);
  return found == FVolumes.end() ? nullptr : &found->second;
}

}  // namespace storage
