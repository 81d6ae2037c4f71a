#include "tests/support/TestSandbox.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

void SetDefault(const char* variable, const std::filesystem::path& value) {
  setenv(variable, value.c_str(), /*overwrite=*/0);
}

}  // namespace

TestSandbox::TestSandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "drivebench-test-XXXXXX");
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create the test sandbox folder");
  FFolder = pattern;
  std::filesystem::create_directory(FFolder / "run");
  std::ofstream(FFolder / "devices.map") << "# no devices unless a test names its own\n";
  SetDefault("DRIVEBENCH_REGISTRY", FFolder / "registry.db");
  SetDefault("DRIVEBENCH_RUNTIME_DIR", FFolder / "run");
  SetDefault("DRIVEBENCH_DEVICE_MAP", FFolder / "devices.map");
}

TestSandbox::~TestSandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}
