// Helpers shared by the edit control tests.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>

// Saves a picture of the widget as <name>.png in the build's screenshot folder.
inline void SaveScreenshot(QWidget& widget, const char* name) {
  std::filesystem::create_directories(SCREENSHOT_DIR);
  widget.grab().save(QString::fromUtf8(SCREENSHOT_DIR) + "/" + name + ".png");
}
