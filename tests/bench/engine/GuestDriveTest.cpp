// The drive layer against the kernel's SCSI stack, run inside the guest that run-vm boots (as
// scripts/vm-tests.sh sets it up): PhysicalDrive0 is an AHCI SATA disk (model BENCHDISK,
// serial SN1, 64 MiB, an ext4 partition from sector 2048 mounted at /tmp/vol), PhysicalDrive1
// a scsi_debug disk whose sectors 4660 to 4663 fail with MEDIUM ERROR in descriptor sense.
// smartctl (smartmontools) must be installed: the SATA disk's identity is checked against it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/engine/ATATransports.h"
#include "bench/engine/HDAPI.h"
#include "bench/engine/SPTIDevice.h"
#include "bench/engine/aaATAClasses.h"
#include "common/ssScsiDefs.h"
#include "common/ssStrProcs.h"
#include "platform/storage/StorageLayer.h"

namespace {

class GuestDrives : public ::testing::Test {
 protected:
  void SetUp() override { InstallStorageLayer(); }
};

TEST_F(GuestDrives, SataDiskCapacityAndSectors) {
  TSPTIDevice disk(0, false, DEVICE_KIND_DISK);
  disk.ReadCapacity();
  EXPECT_EQ(disk.LastLBA(), 64u * 2048 - 1);
  EXPECT_EQ(disk.SectorSize(), 512u);
  EXPECT_FALSE(disk.Use16());

  // Sectors before the partition are free to use.
  std::vector<BYTE> data(8 * 512), back(8 * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 13);
  disk.WriteSectors(8, data.data(), 100);
  disk.ReadSectors(8, back.data(), 100);
  EXPECT_EQ(back, data);
  disk.VerifySectors(8, 100);
}

TEST_F(GuestDrives, IdentifyAndSMARTOverTheATARoads) {
  TSPTIDevice disk(0, false, DEVICE_KIND_DISK);
  TATAIdData viaSAT, viaIoctl;
  viaSAT.SetSize(ATA_SECTOR);
  viaIoctl.SetSize(ATA_SECTOR);
  SATReadIdentify(disk.Handle(), 0, viaSAT.Memory(), &disk.RequestBuffer(), SAT_MODE_STANDARD,
                  ATA_SECTOR);
  ReadIdentifyIoctl(disk.Handle(), viaIoctl.Memory(), 0);
  EXPECT_EQ(viaSAT.ModelNumber().substr(0, 9), "BENCHDISK");
  EXPECT_EQ(viaSAT.SerialNumber().find("SN1"), 0u);
  EXPECT_EQ(viaIoctl.ModelNumber(), viaSAT.ModelNumber());
  EXPECT_EQ(viaSAT.MaxLBA(), 64u * 2048);
  EXPECT_TRUE(viaSAT.SMARTSupported());

  TSMARTList::TBlock data{}, thresholds{};
  SATReadSMARTData(disk.Handle(), 0, data.data(), &disk.RequestBuffer(), SAT_MODE_STANDARD,
                   ATA_SECTOR);
  ReadSMARTThresholdsIoctl(disk.Handle(), thresholds.data(), 0);
  TSMARTList list;
  list.LoadData(data, thresholds);
  EXPECT_NE(list.FindAttribute(1), nullptr);
}

// The "Name: value" lines that `smartctl -i` prints for a disk.
std::map<std::string, std::string> SmartctlInfo(const std::string& device) {
  std::map<std::string, std::string> fields;
  FILE* output = ::popen(("smartctl -i " + device + " 2>&1").c_str(), "r");
  if (!output) return fields;
  char line[512];
  while (std::fgets(line, sizeof line, output)) {
    const std::string text(line);
    const size_t colon = text.find(':');
    if (colon != std::string::npos) fields[text.substr(0, colon)] = Trim(text.substr(colon + 1));
  }
  ::pclose(output);
  return fields;
}

// "67,108,864 bytes [67.1 MB]" as a number.
std::uint64_t CapacityBytes(const std::string& text) {
  std::uint64_t bytes = 0;
  for (char c : text.substr(0, text.find(" bytes")))
    if (c >= '0' && c <= '9') bytes = bytes * 10 + static_cast<std::uint64_t>(c - '0');
  return bytes;
}

TEST_F(GuestDrives, IdentityAgreesWithSmartctl) {
  const auto smartctl = SmartctlInfo("/dev/sda");  // PhysicalDrive0
  ASSERT_TRUE(smartctl.count("Device Model") && smartctl.count("User Capacity"))
      << "smartctl -i /dev/sda gave no identity; is smartmontools installed?";
  TSPTIDevice disk(0, false, DEVICE_KIND_DISK);
  disk.ReadCapacity();
  TATAIdData id;
  id.SetSize(ATA_SECTOR);
  SATReadIdentify(disk.Handle(), 0, id.Memory(), &disk.RequestBuffer(), SAT_MODE_STANDARD,
                  ATA_SECTOR);

  EXPECT_EQ(Trim(id.ModelNumber()), smartctl.at("Device Model"));
  EXPECT_EQ(Trim(id.SerialNumber()), smartctl.at("Serial Number"));
  EXPECT_EQ(Trim(id.FirmwareRevision()), smartctl.at("Firmware Version"));
  const std::uint64_t capacity = CapacityBytes(smartctl.at("User Capacity"));
  EXPECT_EQ((disk.LastLBA() + 1) * disk.SectorSize(), capacity);
  EXPECT_EQ(id.MaxLBA() * ATA_SECTOR, capacity);
}

TEST_F(GuestDrives, MediumErrorInDescriptorSense) {
  TSPTIDevice disk(1, false, DEVICE_KIND_DISK);
  disk.ReadCapacity();
  std::vector<BYTE> buffer(512);
  disk.ReadSectors(1, buffer.data(), 4659);
  try {
    disk.ReadSectors(1, buffer.data(), 4660);
    FAIL() << "sector 4660 is bad";
  } catch (const ESCSIError& e) {
    EXPECT_EQ(e.Message(), "Sectors 4 660(1) reading error; Medium Error : Unrecovered Read Error");
    EXPECT_EQ(e.Status(), SCSISTAT_CHECK_CONDITION);
  }
}

TEST_F(GuestDrives, ScanFindsBothDisksAndThePartition) {
  TDriveDescriptionList list;
  list.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  const TDriveDescription* sata = list.FindDevice(DEVICE_KIND_DISK, 0);
  const TDriveDescription* debug = list.FindDevice(DEVICE_KIND_DISK, 1);
  ASSERT_NE(sata, nullptr);
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(sata->LastLBA(), 64u * 2048 - 1);
  EXPECT_NE(sata->VolumeMask(), 0u);
  EXPECT_EQ(debug->VolumeMask(), 0u);
}

}  // namespace
