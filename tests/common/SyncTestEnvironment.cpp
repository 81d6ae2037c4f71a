// The process set-up of the sync tests: an application object for the main thread's event
// loop, and a runtime folder and registry hive of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class SyncTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    FFolder = std::filesystem::temp_directory_path() /
              ("drivebench-sync-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FFolder);
    setenv("DRIVEBENCH_RUNTIME_DIR", (FFolder / "run").c_str(), 1);
    setenv("DRIVEBENCH_REGISTRY", (FFolder / "hive.db").c_str(), 1);
    FApplication = std::make_unique<QCoreApplication>(FArgc, FArgv);
  }
  void TearDown() override {
    FApplication.reset();
    std::filesystem::remove_all(FFolder);
  }

 private:
  int FArgc = 1;
  char FName[10] = "synctests";
  char* FArgv[2] = {FName, nullptr};
  std::filesystem::path FFolder;
  std::unique_ptr<QCoreApplication> FApplication;
};

// gtest owns the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SyncTestEnvironment);

}  // namespace
