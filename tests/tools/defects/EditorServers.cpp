// The editor tests use the collection server for lists and host actions, and the report server
// for printing: both are registered in the test program's own hive.
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{"libCollection.so", "libFolio.so"});

}  // namespace
