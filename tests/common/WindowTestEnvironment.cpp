// The process set-up of the window tests: one widget application, offscreen unless the run
// names a platform.
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("windowtests"));

}  // namespace
