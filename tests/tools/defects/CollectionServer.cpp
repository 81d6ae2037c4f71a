// Every defect list keeps its profile in a table of the collection server: the test program
// registers that server in a temporary hive of its own and initialises COM.
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gCollectionServer =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{"libCollection.so"});

}  // namespace
