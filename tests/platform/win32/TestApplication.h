// The one Qt application of the win32 tests, owned by a test environment so that it is made
// before the first test and goes before the process's exit handlers run.
#pragma once

#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"

inline const auto* const kWin32TestApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("win32_tests"));
