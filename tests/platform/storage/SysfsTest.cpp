// The disks under the root filesystem, found from a mount table and a sysfs tree laid out in a
// temporary folder as the kernel lays them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/storage/Sysfs.h"

namespace fs = std::filesystem;

namespace {

using Pieces = std::vector<std::tuple<std::string, ULONGLONG, ULONGLONG>>;

// sda (partition sda2 at sector 2048, 1000 sectors), sdb, and dm-0 ("cryptroot") over sdb;
// one btrfs filesystem over sda2 and sdb.
class FakeSysfs {
 public:
  // Lays out a kernel-style tree, with sizes and partition starts in 512-byte sectors. dev/block
  // maps MAJOR:MINOR to a device, class/block maps a name to it, dm-0/slaves lists what dm-0 sits
  // on, and fs/btrfs/<id>/devices lists the filesystem's members. Each link target is relative to
  // the link's own folder.
  FakeSysfs() {
    Write("block/sda/size", "100000");
    Write("block/sda/sda2/partition", "2");
    Write("block/sda/sda2/start", "2048");
    Write("block/sda/sda2/size", "1000");
    Write("block/sdb/size", "4000");
    Write("block/dm-0/size", "4000");
    Write("block/dm-0/dm/name", "cryptroot");
    Link("block/dm-0/slaves/sdb", "../../sdb");
    Link("dev/block/8:0", "../../block/sda");
    Link("dev/block/8:2", "../../block/sda/sda2");
    Link("dev/block/254:0", "../../block/dm-0");
    Link("class/block/sda2", "../../block/sda/sda2");
    Link("class/block/sdb", "../../block/sdb");
    Link("class/block/dm-0", "../../block/dm-0");
    Link("fs/btrfs/4f1c/devices/sda2", "../../../../block/sda/sda2");
    Link("fs/btrfs/4f1c/devices/sdb", "../../../../block/sdb");
  }
  std::string Sys() const { return FFolder / "sys"; }
  // A mount table whose lines are "MAJOR:MINOR MOUNTPOINT FSTYPE SOURCE".
  std::string MountInfo(const std::vector<std::string>& mounts) const {
    const std::string path = FFolder / "mountinfo";
    std::ofstream out(path);
    // Each line follows mountinfo's field order: mount id, parent id, MAJOR:MINOR, root, mount
    // point, options, "-", type, source and super options. Mount ids count up from 20.
    int id = 20;
    for (const std::string& mount : mounts) {
      std::istringstream fields(mount);
      std::string device, point, type, source;
      fields >> device >> point >> type >> source;
      out << id++ << " 1 " << device << " / " << point << " rw,relatime - " << type << " " << source
          << " rw\n";
    }
    return path;
  }

 private:
  void Write(const std::string& file, const std::string& text) {
    const fs::path path = FFolder / ("sys/" + file);
    fs::create_directories(path.parent_path());
    // Each file ends in a newline, as kernel attribute files do.
    std::ofstream(path) << text << "\n";
  }
  void Link(const std::string& link, const std::string& target) {
    const fs::path path = FFolder / ("sys/" + link);
    fs::create_directories(path.parent_path());
    // Directory symlinks, since every target is a device folder.
    fs::create_directory_symlink(target, path);
  }
  TempFolder FFolder;
};

TEST(RootPieces, FindsTheDisksUnderTheRootFilesystem) {
  // Offsets and lengths are in bytes. sda2 starts at 2048 × 512 = 1048576 and is 1000 × 512 =
  // 512000 long, while sdb is whole, from 0 for 4000 × 512 bytes.
  const Pieces sda2{{"sda", 2048 * 512, 1000 * 512}};
  const Pieces sdb{{"sdb", 0, 4000 * 512}};
  Pieces both = sda2;
  both.insert(both.end(), sdb.begin(), sdb.end());
  const struct {
    const char* Name;
    std::vector<std::string> Mounts;
    std::optional<Pieces> Root;
  } cases[] = {
      {"a partition", {"8:2 / ext4 /dev/sda2", "0:21 /proc proc proc"}, sda2},
      {"btrfs on a device number of major 0: every member", {"0:31 / btrfs /dev/sda2"}, both},
      {"a mapped device named by its source", {"0:32 / xfs /dev/mapper/cryptroot"}, sdb},
      {"the last mount on / is the one in sight",
       {"0:40 / overlay overlay", "8:2 / ext4 /dev/sda2"},
       sda2},
      {"overlay", {"0:40 / overlay overlay"}, std::nullopt},
      {"ZFS", {"0:45 / zfs rpool/ROOT/debian"}, std::nullopt},
      {"a source without a device", {"0:31 / btrfs /dev/sdz1"}, std::nullopt},
      {"no root in the table", {"8:2 /home ext4 /dev/sda2"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh tree and mount table.
    const FakeSysfs sys;
    const auto root = storage::RootPieces(sys.MountInfo(c.Mounts), sys.Sys());
    ASSERT_EQ(root.has_value(), c.Root.has_value());
    if (!root) continue;
    Pieces pieces;
    for (const auto& piece : *root) pieces.emplace_back(piece.disk, piece.offset, piece.length);
    // Sorted, because the order in which pieces come back is not part of the check.
    std::sort(pieces.begin(), pieces.end());
    EXPECT_EQ(pieces, *c.Root);
  }
}

}  // namespace
