// The script manager and the selection window over a document with folders and projects.
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <fstream>

#include "harness/TempFolder.h"
#include "tests/support/FileText.h"
#include "tests/support/MessageButtons.h"
#include "tests/support/MessagesDuring.h"
#include "tests/support/SaveDialogs.h"
#include "tests/tools/script/ScriptTestSupport.h"
#include "tools/script/ScriptDebug.h"
#include "tools/script/ScriptEditUnit.h"
#include "tools/script/ScriptWizardModal.h"

namespace {

class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
    root.Load();
    TFolder& tools = root.NewSubFolder("Tools");
    root.NewSubFolder("Reports");
    FFirst = StoreTestProject(FEngine, "First",
                              {{"[Root]", "Function Main(A)\r\n  Main = 1\r\nEnd Function\r\n"}});
    FFailing = StoreTestProject(
        FEngine, "Failing",
        {{"[Root]",
          "Function Main(A)\r\n  Main = VBProgram.LibUnit(\"Lib\").Bad\r\nEnd Function\r\n"},
         {"Lib", "Function Bad()\r\n  Bad = 1 / 0\r\nEnd Function\r\n"}});
    FNoMain = StoreTestProject(FEngine, "No main", {{"[Root]", "x = 1\r\n"}});
    for (std::int32_t id : {FFirst, FFailing, FNoMain}) tools.AddProject(id);
  }
  QTreeWidgetItem* FolderNode(TScriptWizardForm& form, const char* name) {
    const auto found =
        form.Tree()->findItems(QString::fromLatin1(name), Qt::MatchRecursive | Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
  }

  ComPtr<IArborData> FDocument = CoArborData::Create();
  TStorageScriptEngine FEngine{FDocument, "Scripts"};
  std::int32_t FFirst = 0, FFailing = 0, FNoMain = 0;
};

TEST_F(Manager, ListsFoldersAndProjectsAndEnablesCommandsByFocus) {
  TfrmScriptWizard form(FEngine);
  QTreeWidgetItem* root = form.Tree()->topLevelItem(0);
  EXPECT_EQ(root->text(0), "All scripts");
  ASSERT_EQ(root->childCount(), 2);
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  EXPECT_EQ(form.List()->topLevelItemCount(), 3);
  EXPECT_TRUE(form.Action("NewSubFolder")->isEnabled());
  EXPECT_FALSE(form.Action("RunAct")->isEnabled());
  form.List()->setCurrentItem(form.List()->topLevelItem(0));
  EXPECT_TRUE(form.Action("RunAct")->isEnabled());
  EXPECT_FALSE(form.Action("NewSubFolder")->isEnabled());
  form.Tree()->setCurrentItem(root);
  EXPECT_FALSE(form.Action("NewAct")->isEnabled());
  EXPECT_TRUE(form.Action("NewSubFolder")->isEnabled());
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  form.show();
  SaveScreenshot(form, "ScriptManager");
}

// The manager opens with the root selected, and its commands are those of the root at once.
TEST_F(Manager, OpensWithTheRootsCommands) {
  TfrmScriptWizard form(FEngine);
  ASSERT_EQ(form.Tree()->currentItem(), form.Tree()->topLevelItem(0));
  EXPECT_EQ(form.Focus(), TScriptWizardForm::fcTree);
  for (const char* action : {"UnitsAct", "NewSubFolder"})
    EXPECT_TRUE(form.Action(action)->isEnabled()) << action;
  for (const char* action : {"NewAct", "EditAct", "DelAct", "RunAct"})
    EXPECT_FALSE(form.Action(action)->isEnabled()) << action;
  form.show();
  SaveScreenshot(form, "ScriptManagerAtOpen");
}

// A new project is stored only under a name. Leaving its editor with Yes to saving the unit
// and the project opens the project options first: Cancel there stores nothing, not even the
// unit, and keeps the editor open; a blank name is refused; the name given is the stored
// project's, which the manager then lists in the selected folder.
TEST_F(Manager, ANewProjectIsNamedBeforeItIsStored) {
  TfrmScriptWizard form(FEngine);
  form.Tree()->setCurrentItem(FolderNode(form, "Reports"));
  form.SetFocusOn(TScriptWizardForm::fcList);
  const auto stored = [this] {
    return std::make_pair(FEngine.ListProjects().size(), FEngine.ListUnits().size());
  };
  const auto before = stored();
  std::vector<std::string> asked;
  const auto text = [](QWidget* message) {
    return message->findChild<QLabel*>("Message")->text().toStdString();
  };
  // Exit, Yes to the unit and to the project; `options` answers the project options, if asked.
  const auto exitSaving = [&](QWidget* editor, std::function<void(QWidget*)> options) {
    WhenModalOver(editor, [&, editor, options](QWidget* unit) {
      asked.push_back(text(unit));
      WhenModalOver(editor, [&, editor, options](QWidget* project) {
        asked.push_back(text(project));
        WhenModalOver(editor, options);
        project->findChild<QPushButton*>("mbYes")->click();
      });
      unit->findChild<QPushButton*>("mbYes")->click();
    });
    static_cast<TScriptDebugForm*>(editor)->Action("actExit")->trigger();
  };
  bool keptOpen = false, storedNothing = false;
  std::string refusal;
  WhenModal([&](QWidget* editor) {
    ASSERT_NE(dynamic_cast<TScriptDebugForm*>(editor), nullptr);
    WhenModalOver(editor, [](QWidget* unit) {
      unit->findChild<QLineEdit*>("edName")->setText("Main");
      unit->findChild<QPushButton*>("btOk")->click();
    });
    static_cast<TScriptDebugForm*>(editor)->Action("actNewUnit")->trigger();

    exitSaving(editor, [&](QWidget* options) {
      asked.push_back(options->windowTitle().toStdString());
      options->findChild<QPushButton*>("btCancel")->click();
    });
    keptOpen = editor->isVisible();
    storedNothing = stored() == before;
    if (!keptOpen) return;

    exitSaving(editor, [&](QWidget* options) {
      auto* name = options->findChild<QLineEdit*>("edName");
      name->setText("  ");
      WhenModalOver(options, [&](QWidget* message) {
        refusal = text(message);
        message->findChild<QPushButton*>("mbOK")->click();
      });
      options->findChild<QPushButton*>("btOk")->click();
      name->setText("Named");
      options->findChild<QPushButton*>("btOk")->click();
    });
  });
  form.Action("NewAct")->trigger();

  const std::string unitQuestion = "Unit \"Main\" changed! Do You want to save it?";
  const std::string projectQuestion = "Project \"<No name>\" changed! Do You want to save it?";
  EXPECT_EQ(asked,
            (std::vector<std::string>{unitQuestion, projectQuestion, "Script project options",
                                      unitQuestion, projectQuestion}));
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(storedNothing);
  EXPECT_EQ(refusal, "Enter a name for the project.");
  ASSERT_EQ(form.List()->topLevelItemCount(), 1);
  EXPECT_EQ(form.List()->topLevelItem(0)->text(0), "Named");
  const std::int32_t id = form.RootFolder().Items(1).Projects().at(0);
  EXPECT_EQ(FEngine.ProjectName(id), "Named");
  TMyProject named(FEngine);
  named.LoadById(id);
  ASSERT_EQ(named.UnitCount(), 1);
  EXPECT_EQ(named.Unit(0).Name, "Main");
}

// An imported project file without a name is named before it is stored as well; cancelled, the
// import stores and lists nothing.
TEST_F(Manager, AnImportedProjectWithoutANameIsNamedBeforeItIsStored) {
  TempFolder folder;
  const std::string file = folder / "unnamed.spf";
  {
    TMyProject unnamed(FEngine);
    unnamed.LoadById(FFirst);
    unnamed.Name.clear();
    unnamed.ExportToFile(file);
  }
  TfrmScriptWizard form(FEngine);
  form.Tree()->setCurrentItem(FolderNode(form, "Reports"));
  const std::size_t projects = FEngine.ListProjects().size();
  WhenModal([](QWidget* options) { options->findChild<QPushButton*>("btCancel")->click(); });
  form.ImportFromFile(file);
  EXPECT_EQ(FEngine.ListProjects().size(), projects);
  EXPECT_EQ(form.List()->topLevelItemCount(), 0);
  EXPECT_TRUE(form.RootFolder().Items(1).Projects().empty());

  WhenModal([](QWidget* options) {
    options->findChild<QLineEdit*>("edName")->setText("Imported");
    options->findChild<QPushButton*>("btOk")->click();
  });
  form.ImportFromFile(file);
  ASSERT_EQ(form.List()->topLevelItemCount(), 1);
  EXPECT_EQ(form.List()->topLevelItem(0)->text(0), "Imported");
  EXPECT_EQ(FEngine.ProjectName(form.RootFolder().Items(1).Projects().at(0)), "Imported");
}

// A project file keeps its text in the ANSI code page. Export of a project whose name, unit
// names or script hold characters outside it first names each of them with its place; No
// leaves the file as it was, Yes writes it as before, with "?" in their place. A project of
// plain text (Cyrillic is in the code page) is written without a question.
TEST_F(Manager, ExportNamesTheCharactersTheFileCannotKeepAndWritesOnlyWhenTheUserAgrees) {
  const std::int32_t greek = StoreTestProject(
      FEngine, "ωmega",
      {{"Main", "Function Main(A)\r\n  Main = UCase(\"ωmega\")\r\nEnd Function\r\n"},
       {"Libω", "x = \"☃ и ω\"\r\n"}});
  const std::int32_t cyrillic =
      StoreTestProject(FEngine, "Проект", {{"Main", "x = \"текст\"\r\n"}});
  {
    TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
    root.Load();
    root.Items(0).AddProject(greek);
    root.Items(0).AddProject(cyrillic);
  }
  TfrmScriptWizard form(FEngine);
  form.show();
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  const auto select = [&](const QString& name) {
    const auto rows = form.List()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << name.toStdString();
    form.List()->setCurrentItem(rows.first());
  };
  TempFolder folder;
  const std::string file = folder / "greek.spf";
  std::ofstream(file, std::ios::binary) << "former";
  const auto exportAnswering = [&](const char* button) {
    return MessagesDuring(
        button, [&] { form.ExportToFile(file); },
        [](QWidget& question) { SaveScreenshot(question, "ExportUnkeptText"); });
  };

  select(QString::fromUtf8("ωmega"));
  const std::vector<QString> asked = exportAnswering("mbNo");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdString(),
            "\"greek.spf\" keeps its text in the ANSI code page (Windows-1251), which has no "
            "place for these characters: each would be written as \"?\".\n\n"
            "Project \"ωmega\": ω (U+03C9)\n"
            "Unit \"Main unit\", line 2: ω (U+03C9)\n"
            "Unit \"Libω unit\": ω (U+03C9)\n"
            "Unit \"Libω unit\", internal name: ω (U+03C9)\n"
            "Unit \"Libω unit\", line 1: ☃ (U+2603), ω (U+03C9)\n\n"
            "Write the file all the same?");
  EXPECT_EQ(FileText(file), "former");

  EXPECT_EQ(exportAnswering("mbYes").size(), 1u);
  ComPtr<IArborData> written = CoArborData::Create();
  OleCheck(written->LoadFromFile(BStr::FromUtf8(file)));
  TMyProject read(FEngine);
  read.ReadFrom(*written);
  EXPECT_EQ(read.Name, "?mega");
  ASSERT_EQ(read.UnitCount(), 2);
  EXPECT_NE(read.Unit(0).Script().Text().find("UCase(\"?mega\")"), std::string::npos);
  EXPECT_EQ(read.Unit(1).Name, "Lib? unit");

  select(QString::fromUtf8("Проект"));
  EXPECT_TRUE(exportAnswering("mbNo").empty());
  OleCheck(written->LoadFromFile(BStr::FromUtf8(file)));
  read.ReadFrom(*written);
  EXPECT_EQ(read.Name, "Проект");
}

// A name of 3,000 characters and a hundred lines to name: the question still fits the screen.
// Export to file asks about the file it will write: "keep" typed beside "keep.spf" asks about
// "keep.spf", and No keeps its bytes and the dialog open; Yes writes the project there.
TEST_F(Manager, ExportAsksAboutTheFileANameWithoutItsExtensionNames) {
  TfrmScriptWizard form(FEngine);
  form.show();
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  form.List()->setCurrentItem(form.List()->topLevelItem(0));
  TempFolder folder;
  const std::string kept = folder / "keep.spf";
  std::ofstream(kept, std::ios::binary) << "ORIGINAL";
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
    QString question;
    bool open = false;
    WhenModal([&](QWidget* dialog) {
      auto& files = *qobject_cast<QFileDialog*>(dialog);
      question = SaveTypedName(files, QString::fromStdString(folder.Path()), "keep", answer);
      open = files.isVisible();
      if (open) files.reject();
    });
    form.Action("actExportToFile")->trigger();
    EXPECT_EQ(question.toStdString(), "keep.spf already exists.\nDo you want to replace it?");
    EXPECT_EQ(open, answer == QMessageBox::No);
    EXPECT_EQ(FileText(kept) == "ORIGINAL", answer == QMessageBox::No);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "keep"));
}

TEST_F(Manager, TheExportQuestionFitsTheScreenWhateverTheProjectHolds) {
  std::string name, script;
  for (int i = 0; i < 3000; ++i) name += "\u03C9";
  for (int i = 0; i < 100; ++i) script += "x = \"\u03C9\"\r\n";
  const std::int32_t id = StoreTestProject(FEngine, name, {{"Main", script}});
  {
    TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
    root.Load();
    root.Items(0).AddProject(id);
  }
  TfrmScriptWizard form(FEngine);
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  form.List()->setCurrentItem(form.List()->topLevelItem(form.List()->topLevelItemCount() - 1));
  TempFolder folder;
  const std::vector<QString> asked = MessagesDuring(
      "mbNo", [&] { form.ExportToFile(folder / "long.spf"); },
      [](QWidget& question) { SaveScreenshot(question, "ExportUnkeptTextLong"); });
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].contains("... and 91 more places")) << asked[0].toStdString();
}

// Internal names that differ only in characters the code page has no byte for are written
// alike. The export question names them, a stored unit's too. An import that meets a stored
// unit of the name with other code keeps both and says so: the stored one stays as it was, the
// imported project stores its own under a free name, and each project runs its own library.
// One that meets a unit of the name with its code shares it, without a word.
TEST_F(Manager, InternalNamesWrittenAlikeAreNamedOnExportAndKeptApartOnImport) {
  const auto storeWithLibrary = [&](const char* name, const std::string& library,
                                    const std::string& result) {
    const std::int32_t id =
        StoreTestProject(FEngine, name,
                         {{"[Root]", "Function Main(A)\r\n  Main = VBProgram.LibUnit(\"" + library +
                                         "\").F\r\nEnd Function\r\n"},
                          {library, "Function F()\r\n  F = " + result + "\r\nEnd Function\r\n"}});
    TMyProject project(FEngine);
    project.LoadById(id);
    project.Unit(1).IsGlobal = true;
    project.Unit(1).Save(false);
    TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
    root.Load();
    root.Items(0).AddProject(id);
  };
  storeWithLibrary("Omega", "\u03A9lib", "1 / 0");
  storeWithLibrary("Sigma", "\u03A3lib", "CLng(\"x\")");
  TfrmScriptWizard form(FEngine);
  TempFolder folder;
  const auto exportYes = [&](const char* project) {
    form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
    form.List()->setCurrentItem(form.List()->findItems(project, Qt::MatchExactly).at(0));
    return MessagesDuring("mbYes",
                          [&] { form.ExportToFile(folder / (project + std::string(".spf"))); });
  };
  const std::vector<QString> asked = exportYes("Omega");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdString(),
            "\"Omega.spf\" keeps its text in the ANSI code page (Windows-1251), which has no "
            "place for these characters: each would be written as \"?\".\n\n"
            "Unit \"[Root] unit\", line 2: \u03A9 (U+03A9)\n"
            "Unit \"\u03A9lib unit\": \u03A9 (U+03A9)\n"
            "Unit \"\u03A9lib unit\", internal name: \u03A9 (U+03A9)\n\n"
            "These names would become one:\n"
            "Unit \"\u03A9lib unit\", internal name \"\u03A9lib\" and the stored unit "
            "\"\u03A3lib unit\", internal name \"\u03A3lib\": both \"?lib\"\n\n"
            "Write the file all the same?");
  EXPECT_EQ(exportYes("Sigma").size(), 1u);

  form.Tree()->setCurrentItem(FolderNode(form, "Reports"));
  const auto import = [&](const char* project) {
    return MessagesDuring(
        "mbOK", [&] { form.ImportFromFile(folder / (project + std::string(".spf"))); },
        [](QWidget& message) { SaveScreenshot(message, "ImportKeptApart"); });
  };
  EXPECT_TRUE(import("Omega").empty());
  const std::vector<QString> told = import("Sigma");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].toStdString(),
            "The stored unit \"?lib unit\" and the imported project's unit of the same internal "
            "name \"?lib\" have other code: both are kept, the imported one as \"?lib unit (2)\".");
  const std::size_t units = FEngine.ListUnits().size();
  EXPECT_TRUE(import("Sigma").empty());
  EXPECT_EQ(FEngine.ListUnits().size(), units + 1);  // its root; the library is shared

  const std::vector<std::int32_t> imported = form.RootFolder().Items(1).Projects();
  ASSERT_EQ(imported.size(), 3u);
  const std::string ownLibrary[] = {
      "Unit: ?lib unit, line 2, column 3\nVBScript runtime error\nDivision by zero",
      "Unit: ?lib unit (2), line 2, column 3\nVBScript runtime error\nType mismatch",
      "Unit: ?lib unit (2), line 2, column 3\nVBScript runtime error\nType mismatch"};
  for (std::size_t i = 0; i < imported.size(); ++i)
    EXPECT_EQ(form.RunProject(imported[i]), ownLibrary[i]) << i;
}

TEST_F(Manager, ANewFolderGoesBesideTheSelectedOneAndFoldersCannotMoveIntoThemselves) {
  TfrmScriptWizard form(FEngine);
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  form.SetFocusOn(TScriptWizardForm::fcTree);
  WhenModal([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("edName")->setText("Beside");
    dialog->findChild<QPushButton*>("btOk")->click();
  });
  form.Action("NewAct")->trigger();
  ASSERT_NE(FolderNode(form, "Beside"), nullptr);
  EXPECT_EQ(FolderNode(form, "Beside")->parent(), form.Tree()->topLevelItem(0));

  TFolder& tools = form.RootFolder().Items(0);
  TFolder& reports = form.RootFolder().Items(1);
  EXPECT_FALSE(form.MoveFolder(tools, form.RootFolder()));  // its own parent
  EXPECT_FALSE(form.MoveFolder(tools, tools));
  EXPECT_TRUE(form.MoveFolder(reports, form.RootFolder().Items(0)));
  EXPECT_EQ(FolderNode(form, "Reports")->parent()->text(0), "Tools");
  TFolder& moved = form.RootFolder().Items(0).Items(0);
  EXPECT_FALSE(form.MoveFolder(form.RootFolder().Items(0), moved));  // inside itself
}

TEST_F(Manager, DeletingAProjectKeepsItsUnitsStored) {
  TfrmScriptWizard form(FEngine);
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  form.List()->setCurrentItem(form.List()->topLevelItem(1));
  form.SetFocusOn(TScriptWizardForm::fcList);
  WhenModal([](QWidget* question) { question->findChild<QPushButton*>("mbYes")->click(); });
  form.Action("DelAct")->trigger();
  EXPECT_EQ(form.List()->topLevelItemCount(), 2);
  EXPECT_EQ(form.RootFolder().Items(0).Projects(), (std::vector<std::int32_t>{FFirst, FNoMain}));
  EXPECT_EQ(FEngine.ListUnits().size(), 4u);
  EXPECT_TRUE(FEngine.ProjectsUsingUnit(3).empty());
}

// Enter answers a delete question by its default, No: the project and the folder are kept.
TEST_F(Manager, EnterOnADeleteQuestionKeepsTheProjectAndTheFolder) {
  TfrmScriptWizard form(FEngine);
  const auto enterOnDelete = [&] {
    bool noByDefault = false;
    WhenModal([&](QWidget* question) { noByDefault = EnterOnQuestion(*question); });
    form.Action("DelAct")->trigger();
    EXPECT_TRUE(noByDefault);
  };
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  form.List()->setCurrentItem(form.List()->topLevelItem(1));
  form.SetFocusOn(TScriptWizardForm::fcList);
  enterOnDelete();
  EXPECT_EQ(form.List()->topLevelItemCount(), 3);
  EXPECT_EQ(form.RootFolder().Items(0).Projects(),
            (std::vector<std::int32_t>{FFirst, FFailing, FNoMain}));
  EXPECT_EQ(FEngine.ProjectName(FFailing), "Failing");

  form.Tree()->setCurrentItem(FolderNode(form, "Reports"));
  form.SetFocusOn(TScriptWizardForm::fcTree);
  enterOnDelete();
  EXPECT_NE(FolderNode(form, "Reports"), nullptr);
  TFolder stored(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
  stored.Load();
  EXPECT_EQ(stored.Count(), 2);
}

// A script error names the unit as the user named it and the line and column where the editor
// marks it, counted from 1 as its gutter counts lines.
TEST_F(Manager, RunReportsTheRecordedErrorOrTheFailuresOwnMessage) {
  const std::int32_t broken = StoreTestProject(
      FEngine, "Broken", {{"[Root]", "Function Main(A)\r\n  Main = 1 +\r\nEnd Function\r\n"}});
  {
    TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
    root.Load();
    root.NewSubFolder("Broken").AddProject(broken);
  }
  TfrmScriptWizard form(FEngine);
  EXPECT_EQ(form.RunProject(FFirst), "");
  EXPECT_EQ(form.RunProject(FFailing),
            "Unit: Lib unit, line 2, column 3\nVBScript runtime error\nDivision by zero");
  const std::string compileError =
      "Unit: [Root] unit, line 2, column 13\nVBScript compilation error\nExpected expression";
  EXPECT_EQ(form.RunProject(broken), compileError);
  EXPECT_EQ(form.RunProject(FNoMain), "The root unit has no routine \"Main\"");

  // Run tells it in the application's error message.
  form.show();
  form.Tree()->setCurrentItem(FolderNode(form, "Broken"));
  form.List()->setCurrentItem(form.List()->topLevelItem(0));
  form.SetFocusOn(TScriptWizardForm::fcList);
  ASSERT_TRUE(form.Action("RunAct")->isEnabled());
  std::string shown;
  WhenModal([&](QWidget* message) {
    shown = message->findChild<QLabel*>("Message")->text().toStdString();
    SaveScreenshot(*message, "ScriptManagerRunError");
    message->close();
  });
  form.Action("RunAct")->trigger();
  EXPECT_EQ(shown, compileError);
}

TEST_F(Manager, ShowingTheManagerTwiceShowsOneWindow) {
  TfrmScriptWizard* first = ShowManager(FEngine);
  TfrmScriptWizard* second = ShowManager(FEngine);
  EXPECT_EQ(first, second);
  first->close();
  QApplication::processEvents();
}

TEST_F(Manager, ChooseOrCreateMakesAProjectWithoutUnitsInTheSelectedFolder) {
  std::int32_t id = FFirst;
  WhenModal([](QWidget* modal) {
    auto* form = dynamic_cast<TfrmScriptWizardSelect*>(modal);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->StatusText(0), "All scripts/Tools");
    EXPECT_EQ(form->edName->text(), "First");
    SaveScreenshot(*form, "ScriptSelection");
    form->edName->setText("Brand new");
    form->findChild<QPushButton*>("btOk")->click();
  });
  ASSERT_TRUE(
      SelectProject("Tests (select script)", nullptr, TSelectMode::ChooseOrCreate, id, FEngine));
  EXPECT_EQ(FEngine.ProjectName(id), "Brand new");
  TMyProject made(FEngine);
  made.LoadById(id);
  EXPECT_EQ(made.UnitCount(), 0);
  TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
  root.Load();
  EXPECT_EQ(root.FolderOf(id), &root.Items(0));

  // Choose mode returns the selected project.
  std::int32_t chosen = FNoMain;
  WhenModal([](QWidget* modal) { modal->findChild<QPushButton*>("btOk")->click(); });
  ASSERT_TRUE(SelectProject("Pick", nullptr, TSelectMode::Choose, chosen, FEngine));
  EXPECT_EQ(chosen, FNoMain);
}

// Each name dialog refuses an empty name (blanks or other invisible characters alone too) with a
// warning and stays open with its input; a name given then is taken.
TEST_F(Manager, EmptyNamesAreRefusedWithAMessageAndTheDialogStaysOpen) {
  // Types `blank` and presses Ok: the warning's text, and whether the dialog stayed open. Then
  // types the name and presses Ok again.
  const auto refuseThenName = [](const char* edit, const QString& blank, const QString& name,
                                 std::string& warning, bool& stayedOpen, const char* ok = "btOk") {
    WhenModal([=, &warning, &stayedOpen](QWidget* dialog) {
      auto* field = dialog->findChild<QLineEdit*>(edit);
      ASSERT_NE(field, nullptr) << edit;
      field->setText(blank);
      WhenModal([&warning](QWidget* message) {
        warning = message->findChild<QLabel*>("Message")->text().toStdString();
        message->findChild<QPushButton*>("mbOK")->click();
      });
      dialog->findChild<QPushButton*>(ok)->click();
      stayedOpen = dialog->isVisible() && dialog->focusWidget() == field && field->text() == blank;
      field->setText(name);
      dialog->findChild<QPushButton*>(ok)->click();
    });
  };
  std::string warning;
  bool stayedOpen = false;

  // A sub-folder.
  TfrmScriptWizard form(FEngine);
  form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
  form.SetFocusOn(TScriptWizardForm::fcTree);
  refuseThenName("edName", "", "Named", warning, stayedOpen);
  form.Action("NewSubFolder")->trigger();
  EXPECT_EQ(warning, "Enter a name for the folder.");
  EXPECT_TRUE(stayedOpen);
  ASSERT_NE(FolderNode(form, "Named"), nullptr);
  EXPECT_EQ(FolderNode(form, "Named")->parent(), FolderNode(form, "Tools"));

  // A renamed folder.
  form.Tree()->setCurrentItem(FolderNode(form, "Reports"));
  warning.clear();
  refuseThenName("edName", "   ", "Results", warning, stayedOpen);
  form.Action("EditAct")->trigger();
  EXPECT_EQ(warning, "Enter a name for the folder.");
  EXPECT_TRUE(stayedOpen);
  EXPECT_NE(FolderNode(form, "Results"), nullptr);

  // A new unit: its name, then its internal name.
  TMyProject project(FEngine);
  project.LoadById(FFirst);
  auto unit = project.NewUnit(true);
  static_cast<TMyUnit&>(*unit).SetUnitName("Helpers");
  warning.clear();
  refuseThenName("edName", "", "Helpers", warning, stayedOpen);
  EXPECT_TRUE(TScriptEditUnitForm::Execute("New Unit", false, static_cast<TMyUnit&>(*unit)));
  EXPECT_EQ(warning, "Enter a name for the unit.");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(static_cast<TMyUnit&>(*unit).Name, "Helpers");
  warning.clear();
  refuseThenName("edInternalName", "", "Helpers", warning, stayedOpen);
  EXPECT_TRUE(TScriptEditUnitForm::Execute("Unit options", false, static_cast<TMyUnit&>(*unit)));
  EXPECT_EQ(warning, "Enter an internal name for the unit: other units reach it by that name.");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(unit->GetName(), "Helpers");

  // A project named in the selection window.
  std::int32_t id = 0;
  warning.clear();
  refuseThenName("edName", "", "Named project", warning, stayedOpen);
  ASSERT_TRUE(
      SelectProject("Tests (select script)", nullptr, TSelectMode::ChooseOrCreate, id, FEngine));
  EXPECT_EQ(warning, "Enter a name for the project.");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(FEngine.ProjectName(id), "Named project");

  // Names of blanks and invisible characters show nothing either.
  for (const QString& invisible : {QStringLiteral(u" \u200B "), QStringLiteral(u"\u2800"),
                                   QStringLiteral(u"\u200C\uFEFF\u3000")}) {
    SCOPED_TRACE(invisible.toStdString());
    form.Tree()->setCurrentItem(FolderNode(form, "Tools"));
    form.SetFocusOn(TScriptWizardForm::fcTree);
    warning.clear();
    refuseThenName("edName", invisible, "Visible", warning, stayedOpen);
    form.Action("NewSubFolder")->trigger();
    EXPECT_EQ(warning, "Enter a name for the folder.");
    EXPECT_TRUE(stayedOpen);
    warning.clear();
    id = 0;  // no project to locate, whose name would fill the field
    refuseThenName("edName", invisible, "Visible project", warning, stayedOpen);
    ASSERT_TRUE(
        SelectProject("Tests (select script)", nullptr, TSelectMode::ChooseOrCreate, id, FEngine));
    EXPECT_EQ(warning, "Enter a name for the project.");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(FEngine.ProjectName(id), "Visible project");
  }
}

}  // namespace
