// A test program's environment that owns its one Qt application object: App is QCoreApplication
// for an event loop alone, QApplication for windows. The application is made before the first
// test, runs offscreen unless the run names a platform, and goes at the end of the test run,
// before the exit handlers that would otherwise outlive what it uses.
#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>
#include <memory>
#include <string>

template <class App>
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  explicit QtApplicationEnvironment(std::string name) : FName(std::move(name)) {}

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FApplication = std::make_unique<App>(FArgc, FArgv);
  }
  void TearDown() override { FApplication.reset(); }

 private:
  std::string FName;
  int FArgc = 1;
  char* FArgv[2] = {FName.data(), nullptr};
  std::unique_ptr<App> FApplication;
};
