// The profile tests run with one Qt application and with the servers the profiles reach through
// COM registered in a temporary hive: the tree store, the collection server, the progress server,
// the language library and the tools server itself.
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("profilesTests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libTally.so",
                          "libKestrelLngCommon.so", "libKsHDDTools.so"});

}  // namespace
