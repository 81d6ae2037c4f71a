// The progress server's tests run with one Qt application and the Tally library registered in
// a temporary hive.
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("tallyTests"));
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{"libTally.so"});

}  // namespace
