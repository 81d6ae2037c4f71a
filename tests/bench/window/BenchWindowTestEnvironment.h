// What the window tests share: an empty settings store on the test bench's root, and
// screenshots of windows into the build folder.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <functional>

#include "tests/support/Screenshot.h"
#include "typelibs/Prefstore.h"

// A settings object on "Software\Marlow Lab\KestrelSys", with nothing stored below it.
ComPtr<IPrefstoreObject> FreshSettingsStore();
// Runs `show`, and once its modal dialog is up, `drive` on it; a dialog the driver leaves open
// is rejected, so that a failing check cannot hang the test.
bool WhileModal(const std::function<bool()>& show, const std::function<void(QDialog&)>& drive);
