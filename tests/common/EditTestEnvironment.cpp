// The process set-up of the edit control tests: one widget application for all of them.
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"

namespace {

// gtest owns the environment.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("edittests"));

}  // namespace
