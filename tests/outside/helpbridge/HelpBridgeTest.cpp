// The help adapter stand-in created by class identifier, as the configuration program and the
// script engine use it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBrowser>
#include <QUrl>
#include <fstream>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/win32/Shell.h"
#include "tests/support/EventWait.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/TestSandbox.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "typelibs/HelpBridge.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("helpbridge_tests"));
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{"libHelpBridge.so"});

QWidget* HelpWindow() {
  for (QWidget* widget : QApplication::allWidgets())
    if (widget->objectName() == "frmHelp" && widget->isVisible()) return widget;
  return nullptr;
}

QString ShownPage() {
  QWidget* window = HelpWindow();
  return window ? window->findChild<QTextBrowser*>("brTopic")->source().fileName() : QString();
}

// A help file of three pages, one of them in a folder and one outside the help file. The
// desktop's browser is a stand-in that records what it was asked to open; unless a test says
// otherwise it cannot be started, so pages show in the help window.
class HelpBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLauncher = SetDesktopLauncher([this](const std::vector<std::string>& arguments) {
      FLaunched.push_back(arguments);
      return FBrowser ? ProgramEndedWith(0) : ProgramEnd();
    });
    std::filesystem::create_directories(FHelpFile + "/about");
    Write("Settings.htm",
          "<html><head><title>Options</title></head><body><h1>Options</h1>"
          "<p>The page <b>Access to ATA</b> chooses how each bus reaches a drive's S.M.A.R.T. "
          "data.</p><p>See also <a href=\"about/new_script.htm\">scripts</a>.</p></body></html>");
    Write("about/new_script.htm",
          "<html><body><h1>A new script</h1><p>Scripts use VBScript.</p></body></html>");
    std::ofstream(FFolder / "secret.htm") << "<html><body>outside</body></html>";
    FHelp = CoHelpBridgeObject::Create();
    OleCheck(FHelp->Init(0, BStr::FromUtf8(FHelpFile).Get()));
  }
  void TearDown() override {
    FHelp = nullptr;
    SetDesktopLauncher(FLauncher);
  }

  void Write(const std::string& page, const std::string& html) {
    std::ofstream(FHelpFile + "/" + page) << html;
  }
  std::string ShowTopic(const char* topic) {
    return FailureOf([&] { OleCheck(FHelp->ShowTopic(BStr::FromUtf8(topic).Get())); });
  }
  std::string ShowKeyword(const char* keyword) {
    return FailureOf([&] { OleCheck(FHelp->ShowKeyword(BStr::FromUtf8(keyword).Get())); });
  }

  TempFolder FFolder;
  const std::string FHelpFile = FFolder / "DriveBench.chm";
  ComPtr<IHelpBridgeObject> FHelp;
  DesktopLauncher FLauncher;
  bool FBrowser = false;
  std::vector<std::vector<std::string>> FLaunched;
};

TEST_F(HelpBridgeTest, OpensTheTopicInTheDesktopsBrowser) {
  FBrowser = true;
  const std::string settings =
      QUrl::fromLocalFile(QString::fromStdString(FHelpFile + "/Settings.htm"))
          .toString()
          .toStdString();
  EXPECT_EQ(ShowTopic("Settings.htm"), "(no failure)");
  EXPECT_EQ(ShowTopic("about\\new_script.htm#top"), "(no failure)");
  EXPECT_EQ(ShowKeyword("S.M.A.R.T."), "(no failure)");
  const std::string script =
      QUrl::fromLocalFile(QString::fromStdString(FHelpFile + "/about/new_script.htm"))
          .toString()
          .toStdString() +
      "#top";
  EXPECT_EQ(FLaunched, (std::vector<std::vector<std::string>>{
                           {"xdg-open", settings}, {"xdg-open", script}, {"xdg-open", settings}}));
  EXPECT_EQ(HelpWindow(), nullptr);
}

TEST_F(HelpBridgeTest, WithoutABrowserShowsATopicInTheHelpWindow) {
  EXPECT_EQ(ShowTopic("Settings.htm"), "(no failure)");
  EXPECT_EQ(FLaunched.size(), 1u);  // the browser was tried first
  QWidget* window = HelpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "DriveBench Help");
  EXPECT_EQ(ShownPage(), "Settings.htm");
  EXPECT_TRUE(window->findChild<QTextBrowser*>("brTopic")->toPlainText().contains("Access to ATA"));
  SaveScreenshot(*window, "HelpBridgeTopic");

  // Folders of a topic may be given with "\"; the same window shows the next page.
  EXPECT_EQ(ShowTopic("about\\new_script.htm#top"), "(no failure)");
  EXPECT_EQ(HelpWindow(), window);
  EXPECT_EQ(ShownPage(), "new_script.htm");
}

// The desktop's opener started but could not show the page (xdg-open's own exit codes: no
// browser, a browser that failed, ...): once it has ended, the help window shows the page. The
// opener is the test sandbox's stand-in, ending with the code each case names.
TEST_F(HelpBridgeTest, WhenTheDesktopCannotShowThePageTheHelpWindowDoes) {
  SetDesktopLauncher({});
  ScopedVariable exitCode(kOpenerExitVariable);
  for (const char* code : {"1", "2", "3", "4"}) {
    exitCode.Set(code);
    EXPECT_EQ(ShowTopic("Settings.htm"), "(no failure)") << code;
    EXPECT_TRUE(ProcessEventsUntil([] { return HelpWindow() != nullptr; })) << code;
    EXPECT_EQ(ShownPage(), "Settings.htm") << code;
    if (QWidget* window = HelpWindow()) window->close();
  }
  // A keyword's page too, with the word found on it.
  EXPECT_EQ(ShowKeyword("vbscript"), "(no failure)");
  ASSERT_TRUE(ProcessEventsUntil([] { return HelpWindow() != nullptr; }));
  EXPECT_EQ(HelpWindow()->findChild<QTextBrowser*>("brTopic")->textCursor().selectedText(),
            "VBScript");
}

TEST_F(HelpBridgeTest, RefusesTopicsItDoesNotHold) {
  const std::string missing = "The help file \"" + FHelpFile + "\" has no topic ";
  EXPECT_EQ(ShowTopic("Index.htm"), missing + "\"Index.htm\".");
  EXPECT_EQ(ShowTopic("..\\secret.htm"), missing + "\"../secret.htm\".");
  EXPECT_EQ(ShowTopic((FFolder / "secret.htm").c_str()).substr(0, missing.size()), missing);
  EXPECT_EQ(ShowTopic(""), missing + "\"\".");
  EXPECT_EQ(HelpWindow(), nullptr);

  ComPtr<IHelpBridgeObject> unbound = CoHelpBridgeObject::Create();
  EXPECT_EQ(FailureOf([&] { OleCheck(unbound->ShowTopic(BStr(u"Settings.htm").Get())); }),
            "Missing call \"Init\"");
  EXPECT_EQ(FailureOf([&] { OleCheck(unbound->Init(0, BStr(u"").Get())); }),
            "No help file is named");
  OleCheck(unbound->Init(0, BStr::FromUtf8(FFolder / "Missing.chm").Get()));
  EXPECT_EQ(FailureOf([&] { OleCheck(unbound->ShowTopic(BStr(u"Settings.htm").Get())); }),
            "Cannot open the help file \"" + (FFolder / "Missing.chm") + "\".");
}

TEST_F(HelpBridgeTest, FindsAKeywordInThePagesText) {
  EXPECT_EQ(ShowKeyword("vbscript"), "(no failure)");
  EXPECT_EQ(ShownPage(), "new_script.htm");
  EXPECT_EQ(HelpWindow()->findChild<QTextBrowser*>("brTopic")->textCursor().selectedText(),
            "VBScript");
  EXPECT_EQ(ShowKeyword("S.M.A.R.T."), "(no failure)");
  EXPECT_EQ(ShownPage(), "Settings.htm");
  // Markup is not text.
  EXPECT_EQ(ShowKeyword("href"), "No topic of the help file \"" + FHelpFile + "\" holds \"href\".");
}

TEST_F(HelpBridgeTest, HelpAskedForFromAModalDialogCanBeUsed) {
  QDialog dialog;
  dialog.setObjectName("dlgAsking");
  QWidget* helpParent = nullptr;
  OnNextModal([&](QDialog&) {
    EXPECT_EQ(ShowTopic("Settings.htm"), "(no failure)");
    ASSERT_NE(HelpWindow(), nullptr);
    helpParent = HelpWindow()->parentWidget();
    dialog.accept();
  });
  dialog.exec();
  EXPECT_EQ(helpParent, &dialog);
}

}  // namespace
