// The first-generation database window tests run with one Qt application and with the servers
// they reach through COM registered in a temporary hive.
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("database1Tests"));
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{
        "libArbor.so", "libCollection.so", "libKsDataServer.so", "libKestrelLngCommon.so"});

}  // namespace
