#include "common/ssAboutW.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "platform/win32/Exceptions.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"

namespace fs = std::filesystem;

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("abouttests"));

// Gives the path of the running executable through Linux procfs; the tests read the version data
// built into it.
std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

QString Text(const QWidget& form, const char* name) {
  const auto* label = form.findChild<QLabel*>(name);
  // A missing label gives a marker that names it, so the failure message shows which label was not
  // found.
  return label ? label->text() : QString("<no %1>").arg(name);
}

int RightEdge(const QWidget& form, const char* name) {
  return form.findChild<QWidget*>(name)->geometry().right();
}

TEST(AboutFormW, ShowsTheVersionDataOfTheFile) {
  TAboutFormW form;
  form.Fill(u"Plug-in", Self());
  EXPECT_EQ(form.windowTitle(), "About");
  const struct {
    const char* name;
    const char* text;
  } labels[] = {
      {"lbProductTtl", "Product"},
      {"lbCopyrightTtl", "Legal copyright"},
      {"lbProdVerTtl", "Product version"},
      {"lbBuildTtl", "Build"},
      {"lbLang", "Language"},
      {"ProductLabel", "KestrelSys (About box test)"},
      {"lbCopright", "(c) Marlow Lab"},
      {"lbProductVersion", "3.2"},
      {"lbBuildNumber", "3.2.1.45"},
      {"lbLangValue", "(1251) - Russian (Russia)"},
  };
  for (const auto& label : labels) EXPECT_EQ(Text(form, label.name), label.text) << label.name;
  // While the texts fit, the form keeps this size and the Close button this place.
  EXPECT_EQ(form.size(), QSize(382, 159));
  EXPECT_EQ(form.findChild<QPushButton*>("CloseButton")->geometry(), QRect(297, 124, 75, 25));

  form.show();
  SaveScreenshot(form, "AboutFormW");
}

TEST(AboutFormW, LongCopyrightWidensTheBoxToTheButtonEdge) {
  TAboutFormW form;
  form.Fill(u"", ABOUT_BARE);
  EXPECT_EQ(Text(form, "ProductLabel"), "Plug");
  EXPECT_GT(form.width(), 382);
  EXPECT_EQ(RightEdge(form, "lbCopright"), RightEdge(form, "CloseButton"));
}

TEST(AboutFormW, UnreadableVersionDataRaisesAndShowsNothing) {
  const fs::path plain = fs::temp_directory_path() / "about-plain.bin";
  // A file with no version data in it.
  if (FILE* f = std::fopen(plain.c_str(), "wb")) {
    std::fputs("no version here", f);
    std::fclose(f);
  }
  bool shown = false;
  // Should a box come up after all, close it so that the test goes on.
  QTimer watch;
  // Every 10 ms the timer closes any modal box that is up, so a box that appears cannot stall the
  // test; shown records that one did.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      shown = true;
      modal->close();
    }
  });
  watch.start(10);
  // Unreadable version data raises EOSError, and an unknown language raises Exception; in both
  // cases no box comes up.
  EXPECT_THROW(TAboutFormW::Execute(u"", plain.string()), EOSError);
  EXPECT_THROW(TAboutFormW::Execute(u"", ABOUT_UNKNOWN_LANGUAGE), Exception);
  EXPECT_FALSE(shown);
  fs::remove(plain);
}

TEST(AboutFormW, ExecuteShowsTheBoxUntilOkIsPressed) {
  QString caption;
  // The zero-delay timer fires inside Execute's modal loop, finds the box and clicks Close, and
  // that click lets Execute return.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    caption = modal->windowTitle();
    modal->findChild<QPushButton*>("CloseButton")->click();
  });
  TAboutFormW::Execute(u"Plug-in", Self());
  EXPECT_EQ(caption, "About");
}

}  // namespace
