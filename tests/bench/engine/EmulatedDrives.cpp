#include "tests/bench/engine/EmulatedDrives.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/storage/DeviceMap.h"
#include "platform/storage/StorageLayer.h"

void EmulatedDrivesTest::SetUp() {
  InstallStorageLayer();
  char folder[] = "/tmp/engine-test-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  FFolder = folder;
}

void EmulatedDrivesTest::TearDown() {
  ::unsetenv(storage::kDeviceMapVariable);
  std::filesystem::remove_all(FFolder);
}

std::string EmulatedDrivesTest::AddDrive(const std::string& name, const std::string& description) {
  std::ofstream(FFolder + "/" + name + ".drive") << "image = " << name << ".img\n" << description;
  return name + ".drive";
}

void EmulatedDrivesTest::SetMap(const std::string& text) {
  const std::string path = FFolder + "/devices.map";
  std::ofstream(path) << text;
  ::setenv(storage::kDeviceMapVariable, path.c_str(), 1);
}

void EmulatedDrivesTest::SetSingleDrive(const std::string& description) {
  SetMap("PhysicalDrive0 = " + AddDrive("disk0", description) + "\n");
}
