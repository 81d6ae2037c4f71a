// The storage servers, and the settings server whose document they are tried with, registered
// once for the test program in a temporary hive of its own, with COM initialised.
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libPrefstore.so"});

}  // namespace
