/*
 * Builds the sandbox each test process runs in: a fresh folder under the temporary directory
 * holding a runtime folder and a device map with no devices, environment defaults that point the
 * registry, runtime folder and device map into it, a fixed offscreen screen, and a script opener
 * placed first on PATH. The constructor sets all of this up before any test runs, and the
 * destructor removes the folder with everything in it.
 */
#include "tests/support/TestSandbox.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Passing overwrite 0 keeps any value the environment already holds, so a run can name its own
// registry, runtime folder or device map.
void SetDefault(const char* variable, const std::filesystem::path& value) {
  setenv(variable, value.c_str(), /*overwrite=*/0);
}

// Window tests run on an offscreen screen of 1024 x 768, the smallest a technician's desktop is
// expected to have, so a window that does not fit it fails there.
void UseTestScreen(const std::filesystem::path& folder) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A platform other than offscreen is left alone; an unset or empty value, or plain "offscreen",
  // gets the configured screen.
  if (platform && *platform && std::string_view(platform) != "offscreen") return;
  const std::filesystem::path config = folder / "screen.json";
  std::ofstream(config)
      << R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1024, "height": 768,)"
         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  // This overwrites even a plain "offscreen" so that the screen file is used.
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
}

// The desktop's opener in front of any installed one.
void UseStandInOpener(const std::filesystem::path& folder) {
  const std::filesystem::path programs = folder / "bin";
  std::filesystem::create_directory(programs);
  std::ofstream(programs / "xdg-open")
      << "#!/bin/sh\n"
      << "[ -z \"$" << kOpenerRecordVariable << "\" ] || printf '%s\\n' \"$@\" >> \"$"
      << kOpenerRecordVariable << "\"\n"
      << "[ -z \"$" << kOpenerHoldVariable << "\" ] || read -r line < \"$" << kOpenerHoldVariable
      << "\"\n"
      << "exit \"${" << kOpenerExitVariable << ":-0}\"\n";
  std::filesystem::permissions(programs / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  // The folder is prepended so this opener wins over an installed one. An unset or empty PATH
  // gives just the folder, with no trailing colon, which would add an empty entry.
  setenv("PATH", (programs.string() + (path && *path ? ":" + std::string(path) : "")).c_str(), 1);
}

}  // namespace

TestSandbox::TestSandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "drivebench-test-XXXXXX");
  // mkdtemp fills in the six X's in place, which is why the name sits in a writable string.
  // Throwing here means no test ever runs outside a sandbox.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create the test sandbox folder");
  FFolder = pattern;
  std::filesystem::create_directory(FFolder / "run");
  std::ofstream(FFolder / "devices.map") << "# no devices unless a test names its own\n";
  SetDefault("DRIVEBENCH_REGISTRY", FFolder / "registry.db");
  SetDefault("DRIVEBENCH_RUNTIME_DIR", FFolder / "run");
  SetDefault("DRIVEBENCH_DEVICE_MAP", FFolder / "devices.map");
  UseTestScreen(FFolder);
  UseStandInOpener(FFolder);
}

TestSandbox::~TestSandbox() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(FFolder, ignored);
}
