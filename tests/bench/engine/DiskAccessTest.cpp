/*
 * Checks how TCustomDevice finds an ATA road for each emulated bus and bridge, how it refuses
 * S.M.A.R.T. and off-line commands without one, and how a drive scan takes identify strings. Each
 * test first writes a drive description and device map through EmulatedDrivesTest and only then
 * builds the device, so the device opens the drive just described. DetectAccess does the probing,
 * ATAAccess and SATMode report its choice, and the Read* calls go over that road.
 */
#include "bench/engine/DiskAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>

#include "bench/engine/ATATransports.h"
#include "bench/engine/aaATAClasses.h"
#include "tests/bench/engine/EmulatedDrives.h"

namespace {

class DiskAccessTest : public EmulatedDrivesTest {};

// Base description that the tests extend with bus, ata, identify or revision lines; each road must
// carry back attribute 5, with value 99 and threshold 36.
const char kDiskAccessDrive[] =
    "sectors = 1000000\nmodel = BENCH MODEL 7\nfirmware = FW42\nserial = SER123\n"
    "attribute 5 = flags 0033 value 99 worst 98 raw 12 threshold 36\n"
    "attribute 194 = flags 0022 value 40 worst 30 raw 40 threshold 0\n";

// Gives all 256 identify words the same value, a one-pattern block that probing must reject.
std::string SameByteIdentify() {
  std::string lines;
  for (int word = 0; word < 256; ++word) lines += "identify " + std::to_string(word) + " = 4040\n";
  return lines;
}

// A device whose road is given, as the window's options may limit it.
class GivenRoadDevice : public TCustomDevice {
 public:
  // Presets FATAAccess instead of calling DetectAccess, so ExecuteOffline meets a fixed road.
  GivenRoadDevice(BYTE access) : TCustomDevice(0, false, DEVICE_KIND_DISK) { FATAAccess = access; }
};

}  // namespace

TEST_F(DiskAccessTest, ProbingFindsTheRoadOfEachBusAndBridge) {
  const struct {
    const char* description;
    BYTE access;
    BYTE mode;
  } cases[] = {
      {"bus = sata\nata = sat\n", aaSMARTIoctl | aaIdePassThrough, 0},
      {"bus = usb\nata = sat\n", aaSAT, SAT_MODE_STANDARD},
      {"bus = usb\nata = samsung\n", aaSAT, SAT_MODE_SAMSUNG},
      {"bus = usb\nata = logitec\n", aaSAT, SAT_MODE_LOGITEC},
      {"bus = usb\nata = sunplus\n", aaSAT, SAT_MODE_SUNPLUS},
      {"bus = usb\nata = jmicron\n", aaSAT, SAT_MODE_JMICRON},
      {"bus = usb\nata = cypress\n", aaSAT, SAT_MODE_CYPRESS},
      {"bus = scsi\nata = none\n", aaNone, 0},
      {"bus = usb\nata = none\n", aaNone, 0},
  };
  // Each case rewrites disk0 before it builds a new device, so no case sees the previous
  // description.
  for (const auto& c : cases) {
    SetSingleDrive(std::string(kDiskAccessDrive) + c.description);
    TCustomDevice device(0, false, DEVICE_KIND_DISK);
    device.DetectAccess();
    EXPECT_EQ(device.ATAAccess(), c.access) << c.description;
    EXPECT_EQ(device.SATMode(), c.mode) << c.description;
    if (c.access == aaNone) continue;
    // Every feature read goes over the road found.
    TSMARTList list;
    TSMARTList::TBlock data{}, thresholds{};
    device.ReadSMARTData(data.data());
    device.ReadSMARTThresholds(thresholds.data());
    // LoadData pairs the data and threshold blocks, so value 99 and threshold 36 show that both
    // reads came over the road found.
    list.LoadData(data, thresholds);
    ASSERT_NE(list.FindAttribute(5), nullptr) << c.description;
    EXPECT_EQ(list.FindAttribute(5)->Value, 99);
    EXPECT_EQ(list.FindAttribute(5)->Threshold, 36);
  }
}

TEST_F(DiskAccessTest, AnIdentifyOfOneRepeatedByteIsNoRoad) {
  SetSingleDrive(std::string(kDiskAccessDrive) + "bus = sata\n" + SameByteIdentify());
  TCustomDevice device(0, false, DEVICE_KIND_DISK);
  device.DetectAccess();
  EXPECT_EQ(device.ATAAccess(), aaNone);
  std::array<BYTE, 512> block{};
  // An all-zero block fails the check, and setting byte 511 to 1 is enough to pass it.
  EXPECT_FALSE(IdentifyLooksValid(block.data()));
  block[511] = 1;
  EXPECT_TRUE(IdentifyLooksValid(block.data()));
}

TEST_F(DiskAccessTest, WithoutARoadFeaturesAndOffLineCommandsAreRefused) {
  SetSingleDrive(std::string(kDiskAccessDrive) + "bus = sata\nata = sat\n");
  std::array<BYTE, 512> block{};
  {
    TCustomDevice device(0, false, DEVICE_KIND_DISK);
    device.ReadIdentify(block.data());
    // After DisableATAFeatures, ReadSMARTData must throw rather than probe again, as the aaNone
    // check below confirms.
    device.DisableATAFeatures();
    EXPECT_THROW(
        {
          try {
            device.ReadSMARTData(block.data());
          } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Features is not avalabled");
            throw;
          }
        },
        Exception);
    EXPECT_EQ(device.ATAAccess(), aaNone);  // and no probing again
  }
  // The off-line command has no IDE pass-through form: with that road alone, or none, it is
  // refused instead of silently sending nothing.
  for (BYTE access : {BYTE(aaIdePassThrough), BYTE(aaNone)}) {
    GivenRoadDevice device(access);
    EXPECT_THROW(device.ExecuteOffline(1), Exception) << int(access);
  }
  GivenRoadDevice smart(aaSMARTIoctl);
  EXPECT_NO_THROW(smart.ExecuteOffline(1));
}

TEST(DiskAccess, IdentifyCapacityAgreesWithinNineteenSectors) {
  // In these cases a second value 1 or 19 below the first matches (1953525168 − 1953525149 = 19),
  // one 20 below does not, and one 20 above does not.
  EXPECT_TRUE(IdentifyCapacityMatches(1953525168ull, 1953525167ull));
  EXPECT_TRUE(IdentifyCapacityMatches(1953525168ull, 1953525149ull));
  EXPECT_FALSE(IdentifyCapacityMatches(1953525168ull, 1953525148ull));
  EXPECT_FALSE(IdentifyCapacityMatches(1953525148ull, 1953525168ull));
}

TEST_F(DiskAccessTest, ScanTakesIdentifyStringsOfTheSameDrive) {
  // The main thread keeps its events flowing while the scan thread runs.
  int argc = 1;
  char name[] = "engine";
  char* argv[] = {name, nullptr};
  // QCoreApplication keeps references to argc and argv, so both must outlive it, as these locals
  // do.
  QCoreApplication application(argc, argv);
  SetMap("PhysicalDrive0 = " +
         AddDrive("sata", std::string(kDiskAccessDrive) + "bus = sata\nrevision = R1\n") +
         "\nPhysicalDrive1 = " +
         AddDrive("scsi", "sectors = 4096\nbus = scsi\nata = none\nrevision = R2\n") + "\n");
  TCustomDriveDescriptionList list;
  int dialogs = 0;
  // The hook replaces the scan dialog: it counts its calls and runs the scan thread on this
  // thread. The previous hook is put back after each scan.
  auto previous = TCustomDriveDescriptionList::SetScanDialog([&](TDevScanThread& thread) {
    ++dialogs;
    thread.Run();
  });
  list.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  TCustomDriveDescriptionList::SetScanDialog(previous);
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(list.Count(), 2);
  auto* sata = static_cast<TCustomDriveDescription*>(list.FindDevice(DEVICE_KIND_DISK, 0));
  auto* scsi = static_cast<TCustomDriveDescription*>(list.FindDevice(DEVICE_KIND_DISK, 1));
  // The SATA drive's identify matched, so model, firmware and serial equal the description. The
  // SCSI drive's model is empty, and only the first two characters of its revision are compared.
  EXPECT_TRUE(sata->IdentifyMatched());
  EXPECT_EQ(sata->Model(), "BENCH MODEL 7");
  EXPECT_EQ(sata->FirmwareRevision(), "FW42");
  EXPECT_EQ(sata->SerialNumber(), "SER123");
  EXPECT_FALSE(scsi->IdentifyMatched());
  EXPECT_EQ(scsi->Model(), "");
  EXPECT_EQ(scsi->FirmwareRevision().substr(0, 2), "R2");

  // Cancelled from the dialog before the first drive: the scan stops and keeps nothing.
  TCustomDriveDescriptionList::SetScanDialog([](TDevScanThread& thread) {
    // Terminate comes before Run, so the scan stops before the first drive and the list, which
    // held two drives, ends empty.
    thread.Terminate();
    thread.Run();
  });
  list.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  TCustomDriveDescriptionList::SetScanDialog(previous);
  EXPECT_EQ(list.Count(), 0);
}
