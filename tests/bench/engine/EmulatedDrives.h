// Emulated drives for the engine tests: descriptions and a device map in a temporary folder
// that the storage layer reads on every open. The device map variable gets its earlier value
// back after each test, so no later test reaches the machine's own disks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness/TempFolder.h"
#include "platform/storage/DeviceMap.h"

class EmulatedDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes <name>.drive (with an image <name>.img beside it) and returns its file name.
  std::string AddDrive(const std::string& name, const std::string& description);
  // The device map: lines such as "PhysicalDrive0 = disk0.drive".
  void SetMap(const std::string& text);
  // A map with PhysicalDrive0 alone.
  void SetSingleDrive(const std::string& description);
  std::string Folder() const { return FFolder.Path(); }

 private:
  TempFolder FFolder;
  ScopedVariable FMapVariable{storage::kDeviceMapVariable};
};
