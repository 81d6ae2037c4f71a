// The script tests run with one Qt application and with the servers they reach through COM
// registered in a temporary hive: the tree store, the settings server, the VBScript engine and
// the language library.
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "typelibs/VBProjectLib.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("scriptTests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(new RegisteredServers{
    "libArbor.so", "libPrefstore.so", "libVBScriptEngine.so", "libKestrelLngCommon.so"});

// The library of the program dispatcher, as the tools server registers it.
class VBProjectLibrary : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(RegisterTypeLibInfo(kVBProjectTypeLib, BinFolder() + "/libKsHDDTools.so"), S_OK); }
};
[[maybe_unused]] ::testing::Environment* const gLibrary = ::testing::AddGlobalTestEnvironment(new VBProjectLibrary);

}  // namespace
