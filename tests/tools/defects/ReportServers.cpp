// The report tests reach the tools server's objects through COM, and print through the report
// server: both are registered in the test program's own hive, with the collection server.
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libKsHDDTools.so", "libCollection.so", "libFolio.so"});

}  // namespace
