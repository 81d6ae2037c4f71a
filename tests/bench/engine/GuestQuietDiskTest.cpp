// Listing, identifying, reading S.M.A.R.T. data and reading sectors leave the guest's disks
// alone: no device node is closed after being open for writing, which is what makes udev probe
// a disk again (its watch turns that close into a "change" event) and can wake a sleeping one.
// Run inside the guest (scripts/vm-tests.sh).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/engine/DiskAccess.h"
#include "bench/engine/HDAPI.h"
#include "bench/engine/aaATAClasses.h"
#include "platform/storage/StorageLayer.h"
#include "platform/win32/FileIo.h"

namespace {

// Watches every /dev/sd? node for a close after writing, as udev does.
class TCloseWriteWatch {
 public:
  TCloseWriteWatch() : FFile(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 3 && name.rfind("sd", 0) == 0) {
        FNames[inotify_add_watch(FFile.Get(), entry.path().c_str(), IN_CLOSE_WRITE)] = name;
      }
    }
  }
  bool Watching() const { return FFile.Valid() && !FNames.empty(); }

  // The nodes closed after writing since the last call.
  std::vector<std::string> Closed() {
    std::vector<std::string> closed;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = ::read(FFile.Get(), buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        closed.push_back(FNames[event->wd]);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return closed;
  }

 private:
  TFileDescriptor FFile;
  std::map<int, std::string> FNames;
};

TEST(GuestQuietDisk, ListingIdentityAndReadingNeverOpenTheDisksForWriting) {
  InstallStorageLayer();
  TCloseWriteWatch watch;
  ASSERT_TRUE(watch.Watching());
  {
    struct Never : THDAPIContext {
      bool Cancelled() override { return false; }
    } context;
    TCustomDriveDescriptionList list;
    list.Scan(&context, DeviceKindBit(DEVICE_KIND_DISK) | DeviceKindBit(DEVICE_KIND_CDROM));
    ASSERT_NE(list.FindDevice(DEVICE_KIND_DISK, 0), nullptr);

    TCustomDevice disk(0, false, DEVICE_KIND_DISK);
    disk.ReadCapacity();
    disk.DetectAccess();
    std::array<BYTE, ATA_BLOCK_SIZE> block{};
    disk.ReadIdentify(block.data());
    disk.ReadSMARTData(block.data());
    disk.ReadSMARTThresholds(block.data());
    std::vector<BYTE> sectors(64 * 512);
    for (std::uint64_t lba = 0; lba < 4096; lba += 64) {
      disk.ReadSectors(64, sectors.data(), lba);
      disk.VerifySectors(64, lba);
    }
  }
  EXPECT_EQ(watch.Closed(), std::vector<std::string>{});

  // A write does open the disk for writing, and the watch sees it closed after: a sector
  // before the partition, written back as it was.
  {
    TCustomDevice disk(0, false, DEVICE_KIND_DISK);
    std::vector<BYTE> sector(512);
    disk.ReadSectors(1, sector.data(), 100);
    disk.WriteSectors(1, sector.data(), 100);
  }
  EXPECT_EQ(watch.Closed(), std::vector<std::string>{"sda"});
}

}  // namespace
