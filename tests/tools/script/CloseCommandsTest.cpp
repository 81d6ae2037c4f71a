// Every Exit, Close and Cancel command of the script windows closes its window, and each window
// opens inside the screen.
#include <QAbstractButton>
#include <QPushButton>

#include "tests/tools/script/ScriptTestSupport.h"
#include "tools/script/ScriptDebug.h"
#include "tools/script/ScriptDirEdit.h"
#include "tools/script/ScriptTLWizard.h"
#include "tools/script/ScriptUnitWizard.h"
#include "tools/script/ScriptWizardModal.h"
#include "tools/script/ufUserTestWizard.h"

namespace {

// Each test gets a fresh in-memory document with a script engine over its "Scripts" node, so
// projects stored by one test are never seen by another. ClosesWindow takes the pieces that
// Trigger and Click build: `run` opens a window, and the modal hook hands it to `command`.
class CloseCommands : public ::testing::Test {
 protected:
  // Runs the window modally through `run`, gives the command once the window is up and tells
  // whether the command closed it. A window the command leaves open is closed afterwards, so a
  // failing case cannot hang the test.
  bool ClosesWindow(const char* name, const std::function<void()>& run,
                    const std::function<void(QDialog&)>& command) {
    // This flag is set inside the modal callback and read only after `run()` returns, so it is
    // captured by reference and outlives the callback.
    bool closed = false;
    // The hook is registered before `run()`, because `run()` shows the window modally and does not
    // return until it closes. Registering it afterwards would leave nothing to answer the window.
    WhenModal([&](QWidget* modal) {
      auto* window = qobject_cast<QDialog*>(modal);
      ASSERT_NE(window, nullptr);
      // Both the screen fit and the empty hidden-command list are checked while the window is up,
      // before the command can close it.
      ExpectFitsScreen(*window, name);
      EXPECT_EQ(HiddenToolCommands(*window), "") << name;
      command(*window);
      // Only visibility right after the command counts. A command that closes the window later
      // through the event queue is reported as not closing it.
      closed = !window->isVisible();
      // `done(Rejected)` ends the modal loop, so `run()` returns even when the command failed.
      if (!closed) window->done(QDialog::Rejected);
    });
    run();
    return closed;
  }
  // Trigger finds the QAction by its object name. A disabled action fails the case, because in Qt
  // `trigger()` on a disabled action does nothing and the test would only see an open window.
  static std::function<void(QDialog&)> Trigger(const char* action) {
    return [action](QDialog& window) {
      QAction* command = window.findChild<QAction*>(QString::fromLatin1(action));
      ASSERT_NE(command, nullptr) << action;
      ASSERT_TRUE(command->isEnabled()) << action;
      command->trigger();
    };
  }
  // Click finds any QAbstractButton by its object name. Unlike Trigger, it does not check that the
  // button is enabled.
  static std::function<void(QDialog&)> Click(const char* button) {
    return [button](QDialog& window) {
      auto* found = window.findChild<QAbstractButton*>(QString::fromLatin1(button));
      ASSERT_NE(found, nullptr) << button;
      found->click();
    };
  }

  ComPtr<IArborData> FDocument = CoArborData::Create();
  TStorageScriptEngine FEngine{FDocument, "Scripts"};
};

TEST_F(CloseCommands, EveryExitAndCloseCommandOfTheScriptWindowsClosesIt) {
  // The root unit has a `Main`, so the editor and the selection window open on a runnable project.
  const std::int32_t id =
      StoreTestProject(FEngine, "Stored", {{"[Root]", "Function Main(A)\r\nEnd Function\r\n"}});
  TMyProject project(FEngine);
  project.LoadById(id);
  TUserTests tests(FDocument, "Tests");
  // The context reaches the engine through a callback that returns the fixture's engine, and its
  // second part is null.
  const TUserTestContext context{[this]() -> TStorageScriptEngine& { return FEngine; }, nullptr};
  const auto editor = [&] { TScriptDebugForm::Execute(project); };
  const auto typeLibraries = [&] {
    TScriptTLWizardForm::EditTypeLibraries(FEngine, "Type library", project);
  };
  const auto units = [&] {
    std::int32_t chosen = 0;
    TScriptUnitWizardForm::BrowseUnits(FEngine, chosen);
  };
  const auto selection = [&] {
    std::int32_t chosen = id;
    SelectProject("Script selection", nullptr, TSelectMode::Choose, chosen, FEngine);
  };
  const auto folderName = [] {
    std::string name = "Folder";
    EditFolderName("Edit folder", name);
  };
  const auto userTests = [&] { TfrmUserTestWizard::Execute(tests, context); };
  // The editor's runner appears in three cases. Each case calls it again and so opens a fresh
  // window.
  const struct {
    const char* name;
    std::function<void()> run;
    std::function<void(QDialog&)> command;
  } cases[] = {
      {"editor: Project > Exit", editor, Trigger("actExit")},
      {"editor: Exit on the tool bar", editor, Trigger("actExitTool")},
      {"editor: Escape", editor, [](QDialog& window) { window.reject(); }},
      {"type libraries: Close", typeLibraries, Trigger("Close")},
      {"unit browser: Exit", units, Trigger("Exit")},
      {"script selection: Exit", selection, Trigger("ExitAct")},
      {"script selection: Cancel", selection, Click("btCancel")},
      {"folder name: Cancel", folderName, Click("btCancel")},
      {"user tests: Close", userTests, Click("btClose")},
  };
  // SCOPED_TRACE tags every failure inside ClosesWindow with the case name, and the name is also
  // passed on for the screen-fit message.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_TRUE(ClosesWindow(test.name, test.run, test.command));
  }
}

// A changed project asks before the editor closes: Cancel keeps the window, No closes it.
TEST_F(CloseCommands, TheEditorsExitAsksAboutChangesFirst) {
  TMyProject project(FEngine);
  project.LoadById(StoreTestProject(FEngine, "Changed", {{"[Root]", "x = 1\r\n"}}));
  for (const char* answer : {"mbCancel", "mbNo"}) {
    SCOPED_TRACE(answer);
    project.Modified = true;
    const bool closed = ClosesWindow(
        "editor", [&] { TScriptDebugForm::Execute(project); },
        [answer](QDialog& window) {
          WhenModal(
              [answer](QWidget* question) { question->findChild<QPushButton*>(answer)->click(); });
          window.findChild<QAction*>("actExit")->trigger();
        });
    EXPECT_EQ(closed, std::string(answer) == "mbNo");
  }
}

}  // namespace
