// The dialog tests run with one Qt application and with the common texts of the language
// library of this build, handed in the way a host hands in its own.
#include <QApplication>

#include "tests/support/CommonTextsEnvironment.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("defectDialogTests"));
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

}  // namespace
