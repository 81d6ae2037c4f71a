// What the window tests share: an empty settings store on the test bench's root, and
// screenshots of windows into the build folder.
#pragma once

#include <QApplication>
#include <QWidget>

#include "typelibs/Prefstore.h"

// A settings object on "Software\Marlow Lab\KestrelSys", with nothing stored below it.
ComPtr<IPrefstoreObject> FreshSettingsStore();
void SaveScreenshot(QWidget& widget, const char* name);
