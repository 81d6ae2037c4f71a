// The editor tests use the collection server for lists and host actions, the report server for
// printing and the tools server for its editor object: all are registered in the test program's
// own hive.
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libKsHDDTools.so", "libCollection.so", "libFolio.so"});

}  // namespace
