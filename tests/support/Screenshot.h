// Grabbing a window to a PNG in SCREENSHOT_DIR, and checking that a shown window fits the screen
// the tests run on (1024 x 768, set up by the test sandbox): its frame and every button it shows
// lie inside the screen's available area, so a user can reach them.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScreen>
#include <QWidget>
#include <filesystem>
#include <string>

inline std::string RectText(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
         std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

// What of the shown window lies outside its screen's available area or outside the window
// itself, one line each; empty when everything fits. A tool bar's overflow button counts as a
// button: the commands behind it stay reachable.
inline std::string OutsideScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return "the window has no screen\n";
  const QRect area = screen->availableGeometry();
  std::string outside;
  if (!area.contains(window.frameGeometry()))
    outside += "the window's frame " + RectText(window.frameGeometry()) + " leaves " +
               RectText(area) + "\n";
  const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (button->window() != &window || !button->isVisibleTo(&window)) continue;
    const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
    if (!area.contains(place) || !inside.contains(place))
      outside += "the button \"" + button->text().toStdString() + "\" (" +
                 button->objectName().toStdString() + ") at " + RectText(place) + "\n";
  }
  return outside;
}

// The tool bars of the shown window that hide some of their commands behind the overflow button
// because the window is too narrow for them, one line each.
inline std::string HiddenToolCommands(const QWidget& window) {
  std::string hidden;
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
    if (button->objectName() == QLatin1String("qt_toolbar_ext_button") &&
        button->isVisibleTo(&window))
      hidden += "the tool bar \"" + button->parentWidget()->objectName().toStdString() +
                "\" hides commands\n";
  return hidden;
}

// The shown window fits the test screen of 1024 x 768.
inline void ExpectFitsScreen(const QWidget& window, const char* name) {
  ASSERT_TRUE(window.isVisible()) << name << " is not shown";
  ASSERT_NE(window.screen(), nullptr);
  EXPECT_EQ(window.screen()->geometry().size(), QSize(1024, 768)) << "the tests' screen";
  EXPECT_EQ(OutsideScreen(window), "") << name;
}

// Saves the widget's picture as `name`.png; a shown window must fit the screen as well.
inline void SaveScreenshot(QWidget& widget, const char* name) {
  std::filesystem::create_directories(SCREENSHOT_DIR);
  widget.grab().save(QString::fromUtf8(SCREENSHOT_DIR) + "/" + name + ".png");
  if (widget.isWindow() && widget.isVisible()) ExpectFitsScreen(widget, name);
}
