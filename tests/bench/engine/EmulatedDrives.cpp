/*
 * Writes drive descriptions and the device map into the test's temporary folder and points the map
 * variable at that map.
 */
#include "tests/bench/engine/EmulatedDrives.h"

#include <fstream>

#include "platform/storage/StorageLayer.h"

void EmulatedDrivesTest::SetUp() { InstallStorageLayer(); }

std::string EmulatedDrivesTest::AddDrive(const std::string& name, const std::string& description) {
  // The image line is written first, and the caller's description follows it unchanged.
  std::ofstream(FFolder / (name + ".drive")) << "image = " << name << ".img\n" << description;
  return name + ".drive";
}

void EmulatedDrivesTest::SetMap(const std::string& text) {
  const std::string path = FFolder / "devices.map";
  std::ofstream(path) << text;
  FMapVariable.Set(path);
}

void EmulatedDrivesTest::SetSingleDrive(const std::string& description) {
  SetMap("PhysicalDrive0 = " + AddDrive("disk0", description) + "\n");
}
