// The script tests run with one Qt application and with the servers they reach through COM
// registered in a temporary hive: the tree store, the settings server, the VBScript engine, the
// language library and the tools server (whose type libraries scripts use).
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("scriptTests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libPrefstore.so", "libVBScriptEngine.so",
                          "libKestrelLngCommon.so", "libKsHDDTools.so"});

}  // namespace
