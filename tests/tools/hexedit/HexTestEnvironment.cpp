// The environment of every hex editor test: the application, then a temporary hive with the
// servers the hex editor creates (and the sample plug-ins) registered in it, and the common texts.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/CommonTextsEnvironment.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("hexeditortests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libPrefstore.so", "libTally.so",
                          "libHexPluginSamples.so", "libKsDataStorage.so"});
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

}  // namespace
