/*
 * Checks the About box. ShowAbout opens it as a modal box filled from the running executable's
 * version data, and the tests check its labels, how its width grows with the product text, that a
 * click on the developer label hands the address to the desktop launcher, and that a file without
 * version data raises before anything is shown. WhenShown queues the inspection ahead of the call
 * that opens the box, so the inspection runs inside that box's modal loop and then closes the box.
 */
#include "bench/window/ufAbout.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/win32/Exceptions.h"
#include "platform/win32/Shell.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"

namespace fs = std::filesystem;

namespace {

// A single application object, made by the support environment, serves every test in this binary.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("benchabouttests"));

// Throws instead of returning null, so a missing label ends the test with its name rather than a
// null dereference.
QLabel& Label(const QWidget& form, const char* name) {
  auto* label = form.findChild<QLabel*>(name);
  if (!label) throw std::runtime_error(std::string("no label ") + name);
  return *label;
}

int RightEdge(const QWidget& widget) { return widget.x() + widget.width(); }

// Runs `inspect` on the modal box once it is up, then presses its Ok button.
void WhenShown(std::function<void(QWidget&)> inspect) {
  // A zero-delay single shot fires only once the event loop runs, which is inside the modal loop
  // of the box opened next. If the ASSERT fails it returns from the lambda only, and the box is
  // not closed there.
  QTimer::singleShot(0, [inspect] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    inspect(*modal);
    modal->findChild<QPushButton*>("CloseButton")->click();
  });
}

TEST(BenchAbout, ShowAboutDescribesTheRunningProgram) {
  std::vector<QString> seen;
  WhenShown([&](QWidget& box) {
    for (const char* name :
         {"lbProductTtl", "lbCopyrightTtl", "lbDeveloperTtl", "lbProdVerTtl", "lbBuildTtl",
          "lbCopright", "lbDeveloper", "lbProductVersion", "lbBuildNumber"})
      seen.push_back(Label(box, name).text());
    seen.push_back(box.windowTitle());
    SaveScreenshot(box, "frmAbout");
  });
  // Returns only after the queued lambda has clicked CloseButton.
  TfrmAbout::ShowAbout();
  EXPECT_EQ(seen,
            (std::vector<QString>{"Product", "Legal copyright", "Developer", "Product version",
                                  "Build", "(c) Marlow Lab", "https://www.marlowlab.example/",
                                  "4.0", "4.0.2.310", "About"}));
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_NE(widget->objectName(), "frmAbout") << "the box outlived ShowAbout";
}

TEST(BenchAbout, OnlyALongProductTextWidensTheBox) {
  TfrmAbout wide;
  // Fill reads the version data of the running test executable, found through /proc/self/exe.
  wide.Fill(fs::read_symlink("/proc/self/exe").string());
  const QLabel& product = Label(wide, "ProductLabel");
  EXPECT_EQ(product.text(), "KestrelSys (Drive test bench for the examination of hard disks)");
  ASSERT_GT(product.width(), 209);
  // The box grows by as much as the product label exceeds 209. A 260-wide label would give 382 +
  // 51 = 433.
  EXPECT_EQ(wide.width(), 382 + product.width() - 209);
  EXPECT_EQ(RightEdge(product), wide.width() - 5);
  EXPECT_EQ(RightEdge(*wide.findChild<QPushButton*>("CloseButton")), wide.width() - 10);

  // A long copyright leaves the width; a missing description leaves out the brackets.
  TAboutForm bare;
  bare.Fill(ABOUT_BARE);
  EXPECT_EQ(Label(bare, "ProductLabel").text(), "Plug");
  EXPECT_GT(RightEdge(Label(bare, "lbCopright")), 382);
  EXPECT_EQ(bare.size(), QSize(382, 127));
}

TEST(BenchAbout, DeveloperAddressGoesToTheDesktopAsOneArgument) {
  std::vector<std::string> launched;
  // The launcher is swapped for one that records its arguments. It is put back before any ASSERT,
  // so a failed check cannot leave the recorder in place.
  const DesktopLauncher previous = SetDesktopLauncher([&](const std::vector<std::string>& args) {
    launched = args;
    return ProgramEndedWith(0);
  });
  TfrmAbout box;
  box.SetDeveloper();
  box.Fill(fs::read_symlink("/proc/self/exe").string());
  box.show();
  QLabel& address = Label(box, "lbDeveloper");
  // (5, 5) lies inside the label, so the click reaches its handler.
  QTest::mouseClick(&address, Qt::LeftButton, {}, QPoint(5, 5));
  SetDesktopLauncher(previous);
  ASSERT_FALSE(launched.empty());
  EXPECT_EQ(launched.back(), "https://www.marlowlab.example/");
  EXPECT_TRUE(box.isVisible());
  // After SetDeveloper the box is 149 high, with CloseButton at y 117.
  EXPECT_EQ(box.size().height(), 149);
  EXPECT_EQ(box.findChild<QPushButton*>("CloseButton")->y(), 117);
}

TEST(BenchAbout, FileWithoutVersionDataRaisesAndShowsNothing) {
  const fs::path plain = fs::temp_directory_path() / "bench-about-plain.bin";
  if (FILE* f = std::fopen(plain.c_str(), "wb")) {
    std::fputs("no version here", f);
    std::fclose(f);
  }
  bool shown = false;
  QTimer watch;  // should a box come up after all, close it so that the test goes on
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      shown = true;
      modal->close();
    }
  });
  watch.start(10);
  TfrmAbout box;
  // Execute throws before any modal box appears. The 10 ms watch would catch and close a box if
  // one came up anyway.
  EXPECT_THROW(box.Execute(plain.string()), EOSError);
  EXPECT_FALSE(shown);
  fs::remove(plain);
}

}  // namespace
