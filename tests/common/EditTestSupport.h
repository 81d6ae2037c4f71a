// Helpers shared by the edit control tests.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>

#include "tests/support/Screenshot.h"
