// The process set-up of the sync tests: an application object for the main thread's event
// loop. The test sandbox gives the process its own runtime folder and registry hive.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

namespace {

class SyncTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FApplication = std::make_unique<QCoreApplication>(FArgc, FArgv); }
  void TearDown() override { FApplication.reset(); }

 private:
  int FArgc = 1;
  char FName[10] = "synctests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QCoreApplication> FApplication;
};

// gtest owns the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SyncTestEnvironment);

}  // namespace
