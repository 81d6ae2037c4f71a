// What the programs say about the environment they start in: a fresh hive, servers that are
// missing, a home that cannot hold the hive, a device map naming files that are not there, and
// no display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "bench/start/uProgramStart.h"
#include "harness/ComTestSupport.h"
#include "platform/storage/DeviceMap.h"
#include "platform/storage/StorageLayer.h"
#include "typelibs/Prefstore.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::string PartsSay(const TProgramParts& parts) {
  return Joined(parts.Fatal.empty() ? parts.Missing : std::vector<std::string>{parts.Fatal});
}

// What creating the settings server says; "" when it is created.
std::string SettingsServerSays() {
  try {
    CoPrefstoreObject::Create();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

const char* const kNoArguments[] = {"DriveBench", nullptr};

TEST(ProgramStart, EachEnvironmentGetsItsMessage) {
  CoInitialize(nullptr);
  struct Case {
    const char* environment;
    // Sets the environment up in the folder and returns what the program says.
    std::function<std::string(TempFolder&)> start;
    std::vector<std::string> says;  // nothing when empty
  } cases[] = {
      {"a fresh hive, the servers beside the program",
       [](TempFolder&) {
         const TemporaryHive hive;
         const std::string said = PartsSay(FindProgramParts(BinFolder()));
         return said + SettingsServerSays();  // after the registration
       },
       {}},
      {"a fresh hive, no servers beside the program",
       [](TempFolder& folder) {
         const TemporaryHive hive;
         const std::string said = PartsSay(FindProgramParts(folder.Path()));
         return said + SettingsServerSays();
       },
       {"of libPrefstore.so cannot be created: it is not registered in the hive ",
        "libPrefstore.so is not in "}},
      {"a home that cannot hold the hive",
       [](TempFolder& folder) {
         const ScopedVariable hive(kRegistryHiveVariable), config("XDG_CONFIG_HOME"),
             home("HOME", folder / "home");
         unsetenv(kRegistryHiveVariable);
         unsetenv("XDG_CONFIG_HOME");
         // Root writes into a read-only folder, so there the home is a file.
         if (geteuid() == 0)
           std::ofstream(folder / "home") << "";
         else
           ::mkdir((folder / "home").c_str(), 0555);
         return PartsSay(FindProgramParts(BinFolder()));
       },
       {"The registry hive \"", "/home/.config/drivebench/registry.db\" cannot be created: "}},
      {"a device map naming a missing description and device",
       [](TempFolder& folder) {
         std::ofstream(folder / "devices.map")
             << "PhysicalDrive0 = missing.drive\nPhysicalDrive1 = /dev/drivebench-none\n";
         const ScopedVariable map(storage::kDeviceMapVariable, folder / "devices.map");
         return Joined(storage::DeviceMapProblems());
       },
       {"PhysicalDrive0: cannot read the drive description ", "/missing.drive",
        "PhysicalDrive1: the device /dev/drivebench-none does not exist"}},
      {"a device map that is a folder",
       [](TempFolder& folder) {
         const ScopedVariable map(storage::kDeviceMapVariable, folder.Path());
         return Joined(storage::DeviceMapProblems());
       },
       {"the device map ", " is a folder, not a file"}},
      {"no display",
       [](TempFolder&) {
         const ScopedVariable display("DISPLAY"), wayland("WAYLAND_DISPLAY"),
             platform("QT_QPA_PLATFORM");
         for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
         return DisplayProblem("DriveBench", 1, kNoArguments);
       },
       {"DriveBench needs a graphical display (X11 or Wayland), but DISPLAY and WAYLAND_DISPLAY "
        "are unset",
        "xvfb-run"}},
      {"no display, the offscreen platform",
       [](TempFolder&) {
         const ScopedVariable display("DISPLAY"), wayland("WAYLAND_DISPLAY"),
             platform("QT_QPA_PLATFORM", "offscreen");
         unsetenv("DISPLAY");
         unsetenv("WAYLAND_DISPLAY");
         return DisplayProblem("DriveBench", 1, kNoArguments);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    TempFolder folder;
    const std::string said = c.start(folder);
    if (c.says.empty()) {
      EXPECT_EQ(said, "");
    }
    for (const std::string& part : c.says) EXPECT_NE(said.find(part), std::string::npos) << said;
  }
  CoUninitialize();
}

// The programs themselves: one line on the error stream and exit code 1, no abort.
TEST(ProgramStart, WithoutADisplayTheProgramsSayItInOneLine) {
  for (const char* program : {"DriveBench", "DriveBenchCFG"}) {
    SCOPED_TRACE(program);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                BinFolder() + "/" + program + " 0 0 2>&1";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, output)) said += buffer;
    const int status = ::pclose(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(said, std::string(program) +
                        " needs a graphical display (X11 or Wayland), but DISPLAY and "
                        "WAYLAND_DISPLAY are unset; "
                        "start it in a desktop session, or without one under xvfb-run.\n");
  }
}

}  // namespace
