// The process set-up of the sync tests: an application object for the main thread's event
// loop. The test sandbox gives the process its own runtime folder and registry hive.
#include <QCoreApplication>

#include "tests/support/QtApplicationEnvironment.h"

namespace {

// gtest owns the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QCoreApplication>("synctests"));

}  // namespace
