// The script editor window on stored projects: the unit tree, running with the error at its
// place, failures without a script error, Break on a runaway script, search, typed text and
// the close questions.
#include <sys/stat.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <fstream>
#include <random>

#include "harness/TempFolder.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileSizeBound.h"
#include "tests/support/FileText.h"
#include "tests/support/MessageButtons.h"
#include "tests/support/MessagesDuring.h"
#include "tests/support/SaveDialogs.h"
#include "tests/tools/script/ScriptTestSupport.h"
#include "tools/script/RAHLEditor.h"
#include "tools/script/ScriptDebug.h"

namespace {

class EditorWindow : public ::testing::Test {
 protected:
  // Opens the editor on the project and runs `check` on the shown window, then closes it.
  void WithEditor(TMyProject& project, std::function<void(TScriptDebugForm&)> check) {
    bool ran = false;
    WhenModal([&](QWidget* modal) {
      auto* form = dynamic_cast<TScriptDebugForm*>(modal);
      ASSERT_NE(form, nullptr);
      check(*form);
      ran = true;
      form->done(0);
    });
    TScriptDebugForm::Execute(project);
    EXPECT_TRUE(ran);
  }

  ComPtr<IArborData> FDocument = CoArborData::Create();
  TStorageScriptEngine FEngine{FDocument, "Scripts"};
};

// A new project saved before it was given a name asks for one first; cancelled, nothing is
// stored.
TEST_F(EditorWindow, SavingANewProjectWithoutANameAsksForItFirst) {
  TMyProject project(FEngine);
  project.MarkNew();
  std::unique_ptr<TVBUnit> root = project.NewUnit(true);
  root->SetUnitName("[Root]");
  project.AddUnit(std::move(root));
  project.Modified = true;  // as after the editor's "New unit"
  WithEditor(project, [&](TScriptDebugForm& form) {
    ASSERT_TRUE(form.Action("actSaveAll")->isEnabled());
    WhenModal([](QWidget* options) { qobject_cast<QDialog*>(options)->reject(); });
    form.Action("actSaveAll")->trigger();
    EXPECT_TRUE(project.IsNew);
    EXPECT_TRUE(FEngine.ListUnits().empty());
    WhenModal([](QWidget* options) {
      options->findChild<QLineEdit*>("edName")->setText("Named");
      qobject_cast<QDialog*>(options)->accept();
    });
    form.Action("actSaveAll")->trigger();
  });
  ASSERT_FALSE(project.IsNew);
  TMyProject stored(FEngine);
  stored.LoadById(project.Id);
  EXPECT_EQ(stored.Name, "Named");
}

// Enter on the question before a new unit is removed answers by its default, No: the unit stays.
TEST_F(EditorWindow, EnterOnTheDeleteUnitQuestionKeepsTheUnit) {
  TMyProject project(FEngine);
  project.MarkNew();
  for (const char* name : {"[Root]", "Lib"}) {
    std::unique_ptr<TVBUnit> unit = project.NewUnit(true);
    unit->SetUnitName(name);
    project.AddUnit(std::move(unit));
  }
  WithEditor(project, [&](TScriptDebugForm& form) {
    auto* tree = form.findChild<QTreeWidget*>("UnitTree");
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    ASSERT_TRUE(form.Action("actDeleteUnit")->isEnabled());
    bool noByDefault = false;
    WhenModal([&](QWidget* question) { noByDefault = EnterOnQuestion(*question); });
    form.Action("actDeleteUnit")->trigger();
    EXPECT_TRUE(noByDefault);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(project.UnitCount(), 2);
  });
}

TEST_F(EditorWindow, ShowsTheUnitsAndMarksTheFirstErrorAtItsPlace) {
  const std::int32_t id =
      StoreTestProject(FEngine, "Checker",
                       {{"[Root]",
                         "' Entry point\r\nFunction Main(A)\r\n  Main = "
                         "VBProgram.LibUnit(\"Lib\").Check(A)\r\nEnd Function\r\n"},
                        {"Lib",
                         "Function Check(X)\r\n  Dim s\r\n  s = \"value\" & X\r\n  s = \"Ωμέγα\" "
                         ": Check = 10 / X\r\nEnd Function\r\n"}});
  TMyProject project(FEngine);
  project.LoadById(id);
  WithEditor(project, [&](TScriptDebugForm& form) {
    auto* tree = form.findChild<QTreeWidget*>("UnitTree");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "[ROOT]");
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Lib");
    // With two units the root cannot be removed.
    EXPECT_FALSE(form.Action("actDeleteUnit")->isEnabled());
    EXPECT_EQ(form.StatusText(4), "Edit");
    EXPECT_EQ(form.StatusText(5), "[Root] unit");
    EXPECT_EQ(form.StatusText(6), "");

    form.Action("actRun")->trigger();
    EXPECT_EQ(form.ErrorText().toStdString(), "VBScript runtime error Division by zero");
    EXPECT_TRUE(form.StatusText(6).startsWith("Run ended with an error at "))
        << form.StatusText(6).toStdString();
    TVBUnit& lib = project.Units(1);
    EXPECT_EQ(form.SelectedUnit(), &lib);
    EXPECT_EQ(lib.Editor().ErrorLine(), 3);
    int line = 0, index = 0, lineTo = 0, indexTo = 0;
    lib.Editor().getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(index, static_cast<int>(project.Error().CharPosition));
    // From the failing statement to the line's end, whatever the letters before it.
    EXPECT_EQ(lib.Editor().selectedText().toStdString(), "Check = 10 / X");
    lib.Editor().SetBookmark(1, 1);
    SaveScreenshot(form, "EditorError");

    // A second run after a fix shows nothing of the old error.
    lib.Editor().SetLinesText("Function Check(X)\r\n  Check = X + 1\r\nEnd Function\r\n");
    form.Action("actRun")->trigger();
    EXPECT_TRUE(form.ErrorText().isEmpty());
    // A run that succeeds says when it ended and how long it took.
    EXPECT_TRUE(QRegularExpression("^Run ended at \\d\\d:\\d\\d:\\d\\d, took \\d+\\.\\d\\d s$")
                    .match(form.StatusText(6))
                    .hasMatch())
        << form.StatusText(6).toStdString();
    SaveScreenshot(form, "EditorRunEnded");
    EXPECT_EQ(form.StatusText(3), "Ch. unit");
    lib.Modified = false;
  });
}

// The unit's text to a file ("Save to file") and the project to a project file (Export) write
// beside the file and put it in place whole: on a disk that cannot take it an existing file keeps
// its bytes, no new file is made, and the failure names the file; a save that goes through keeps
// the file's mode and leaves the user's "….tmp" beside it alone.
TEST_F(EditorWindow, SavesToFilesKeepTheFileWhenTheDiskIsFull) {
  std::string text;  // lines that no compression makes small
  std::mt19937 random(7);
  for (int i = 0; i < 4000; ++i)
    text += "x = \"" + QString::number(random(), 16).toStdString() +
            QString::number(random(), 16).toStdString() + "\"\r\n";
  const std::int32_t id = StoreTestProject(FEngine, "Long", {{"[Root]", text}});
  TMyProject project(FEngine);
  project.LoadById(id);
  TempFolder folder;
  WithEditor(project, [&](TScriptDebugForm& form) {
    const struct {
      const char* road;
      std::function<std::string(const std::string& file)> save;  // the failure, or ""
    } roads[] = {
        {"Save to file",
         [&](const std::string& file) {
           WhenModalOver(&form, [file](QWidget* dialog) {
             qobject_cast<QFileDialog*>(dialog)->selectFile(QString::fromStdString(file));
             qobject_cast<QDialog*>(dialog)->done(QDialog::Accepted);
           });
           const std::vector<QString> said =
               MessagesDuring("mbOK", [&] { form.Action("actSaveUnitText")->trigger(); });
           return said.empty() ? std::string() : said.front().toStdString();
         }},
        {"Export",
         [&](const std::string& file) {
           const std::string failure = FailureOf([&] { project.ExportToFile(file); });
           return failure == "(no failure)" ? std::string() : failure;
         }},
    };
    for (const auto& road : roads) {
      SCOPED_TRACE(road.road);
      const std::string kept = folder / "kept.vba", fresh = folder / "new.vba";
      std::ofstream(kept, std::ios::binary) << std::string(4000, 'k');
      for (const std::string& file : {kept, fresh}) {
        const TFileSizeBound fullDisk(16 << 10);
        const std::string failure = road.save(file);
        EXPECT_NE(failure.find(file), std::string::npos) << failure;
      }
      EXPECT_TRUE(FileText(kept) == std::string(4000, 'k')) << "the file changed";
      EXPECT_FALSE(std::filesystem::exists(fresh));

      ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
      std::ofstream(kept + ".tmp", std::ios::binary) << "the user's";
      EXPECT_EQ(road.save(kept), "");
      EXPECT_GT(std::filesystem::file_size(kept), 16u << 10);
      struct stat info {};
      ASSERT_EQ(stat(kept.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      EXPECT_EQ(FileText(kept + ".tmp"), "the user's");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
      std::filesystem::remove(kept);
      std::filesystem::remove(kept + ".tmp");
    }
  });
}

// Save to file asks about the file it will write: a name typed without its extension asks about
// the name with it, and No keeps that file and the dialog open; a name that a symbolic link
// holds writes the file the link names and leaves the link a link.
TEST_F(EditorWindow, SaveToFileAsksAboutAndWritesTheFileItWillWrite) {
  const std::int32_t id = StoreTestProject(FEngine, "Saved", {{"[Root]", "x = 1\r\n"}});
  TMyProject project(FEngine);
  project.LoadById(id);
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  std::ofstream(folder / "noext.VBA", std::ios::binary) << "ORIGINAL";
  std::ofstream(folder / "real/target.vba", std::ios::binary) << "ORIGINAL";
  std::filesystem::create_symlink("real/target.vba", folder / "target.vba");
  WithEditor(project, [&](TScriptDebugForm& form) {
    const std::string text = project.Units(0).Editor().LinesText();
    const struct {
      const char* typed;
      QMessageBox::StandardButton answer;
      const char* asked;    // the file the question names
      const char* written;  // the file that holds the text afterwards, or none
    } cases[] = {
        {"noext", QMessageBox::No, "noext.VBA", nullptr},
        {"noext", QMessageBox::Yes, "noext.VBA", "noext.VBA"},
        {"target.vba", QMessageBox::Yes, "target.vba", "real/target.vba"},
    };
    for (const auto& test : cases) {
      SCOPED_TRACE(std::string(test.typed) + (test.answer == QMessageBox::Yes ? " Yes" : " No"));
      QString question;
      bool open = false;
      WhenModalOver(&form, [&](QWidget* dialog) {
        auto& files = *qobject_cast<QFileDialog*>(dialog);
        question =
            SaveTypedName(files, QString::fromStdString(folder.Path()), test.typed, test.answer);
        open = files.isVisible();
        if (open) files.reject();
      });
      form.Action("actSaveUnitText")->trigger();
      EXPECT_EQ(question.toStdString(),
                std::string(test.asked) + " already exists.\nDo you want to replace it?");
      EXPECT_EQ(open, test.written == nullptr);
      EXPECT_EQ(FileText(folder / (test.written ? test.written : test.asked)),
                test.written ? text : "ORIGINAL");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "noext"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "target.vba"));
  });
}

TEST_F(EditorWindow, ARunThatFailsWithoutAScriptErrorShowsTheFailuresMessage) {
  const std::int32_t id =
      StoreTestProject(FEngine, "No main", {{"[Root]", "Sub Other()\r\nEnd Sub\r\n"}});
  TMyProject project(FEngine);
  project.LoadById(id);
  WithEditor(project, [&](TScriptDebugForm& form) {
    form.Action("actRun")->trigger();
    EXPECT_EQ(form.ErrorText().toStdString(), "The root unit has no routine \"Main\"");
  });
}

TEST_F(EditorWindow, BreakStopsARunawayScriptAndTheWindowStaysUsable) {
  const std::int32_t id = StoreTestProject(
      FEngine, "Forever",
      {{"[Root]", "Function Main(A)\r\n  Do\r\n    A = A + 1\r\n  Loop\r\nEnd Function\r\n"}});
  TMyProject project(FEngine);
  project.LoadById(id);
  WithEditor(project, [&](TScriptDebugForm& form) {
    bool busySeen = false;
    QTimer::singleShot(300, &form, [&] {
      busySeen = form.Busy() && form.Action("actBreak")->isEnabled() && form.StatusText(4) == "Run";
      form.Action("actBreak")->trigger();
    });
    form.Action("actRun")->trigger();
    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(form.Busy());
    EXPECT_NE(form.ErrorText().indexOf("interrupted"), -1) << form.ErrorText().toStdString();
    EXPECT_TRUE(form.StatusText(6).startsWith("Run stopped by Break at "))
        << form.StatusText(6).toStdString();
    EXPECT_TRUE(form.Action("actRun")->isEnabled());
    EXPECT_EQ(project.UnitCount(), 1);
    EXPECT_EQ(project.Units(0).Script().Count(), 5);
  });
}

// Types `text` into `editor` a character at a time, as a keyboard does: one key event for each,
// a character outside the Basic Multilingual Plane (two UTF-16 code units) among them.
void TypeInto(QWidget& editor, const QString& text) {
  for (int at = 0; at < text.size(); at += text[at].isHighSurrogate() ? 2 : 1) {
    const QString typed = text.mid(at, text[at].isHighSurrogate() ? 2 : 1);
    const Qt::Key key = typed[0].unicode() < 0x80
                            ? static_cast<Qt::Key>(typed[0].toUpper().unicode())
                            : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::KeyAction::Click, &editor, key, typed, Qt::NoModifier);
  }
}

TEST_F(EditorWindow, TypedTextIsStoredWhole) {
  const std::int32_t id = StoreTestProject(FEngine, "Typed", {{"[Root]", ""}});
  TMyProject project(FEngine);
  project.LoadById(id);
  WithEditor(project, [&](TScriptDebugForm& form) {
    TRAHLEditor& editor = project.Units(0).Editor();
    TypeInto(editor, QString::fromUtf8("t = \"A\U0001F600B\""));
    QTest::keyClick(&editor, Qt::Key_Return);
    TypeInto(editor, QString::fromUtf8("'\U0001F600X\u00E9"));
    form.Action("actSaveAll")->trigger();
  });
  TMyProject stored(FEngine);
  stored.LoadById(id);
  ASSERT_GE(stored.Units(0).Script().Count(), 2);
  EXPECT_EQ(stored.Units(0).Script()[0], "t = \"A\U0001F600B\"");
  EXPECT_EQ(stored.Units(0).Script()[1], "'\U0001F600X\u00E9");
}

TEST(ScriptEditor, ADoubleClickSelectsItsLineAndNoMore) {
  TRAHLEditor editor;
  editor.DoubleClickLine = true;
  editor.SetLinesText("Dim a\u00E9\U0001F600\r\nx = 1\r\n");
  editor.resize(400, 200);
  editor.show();
  const QPoint onFirstLine(
      static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0L, 1L)),
      static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0L, 1L)) +
          editor.textHeight(0) / 2);
  QTest::mouseDClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, onFirstLine);
  EXPECT_EQ(editor.selectedText(), QString::fromUtf8("Dim a\u00E9\U0001F600\r\n"));
}

TEST(RunOutcome, TellsHowARunEndedWhenAndHowLongItTook) {
  const QTime at(14, 3, 22);
  EXPECT_EQ(RunOutcomeText(at, 420, false, false), "Run ended at 14:03:22, took 0.42 s");
  EXPECT_EQ(RunOutcomeText(at, 59990, false, true),
            "Run ended with an error at 14:03:22, took 59.99 s");
  EXPECT_EQ(RunOutcomeText(at, 3723000, true, true),
            "Run stopped by Break at 14:03:22, took 1:02:03");
}

TEST_F(EditorWindow, FindAgainSearchesOnlyAfterTheCaret) {
  const std::int32_t id =
      StoreTestProject(FEngine, "Search", {{"[Root]", "Dim Alpha\r\nDim beta\r\nalpha = 1\r\n"}});
  TMyProject project(FEngine);
  project.LoadById(id);
  WithEditor(project, [&](TScriptDebugForm& form) {
    TRAHLEditor& editor = project.Units(0).Editor();
    form.FindNext("ALPHA", false);
    int line = 0, index = 0, lineTo = 0, indexTo = 0;
    editor.getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(std::make_pair(line, index), std::make_pair(0, 4));
    form.FindNext("ALPHA", false);
    editor.getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(std::make_pair(line, index), std::make_pair(2, 0));
    std::string warning;
    WhenModal([&](QWidget* message) {
      warning = message->findChild<QLabel*>("Message")->text().toStdString();
      message->close();
    });
    form.FindNext("Dim", true);
    EXPECT_EQ(warning, "Text \"Dim\" not found");
  });
}

TEST_F(EditorWindow, CancellingAUnitQuestionLeavesTheProjectQuestionUnasked) {
  const std::int32_t id = StoreTestProject(FEngine, "Changed", {{"[Root]", "x = 1\r\n"}});
  TMyProject project(FEngine);
  project.LoadById(id);
  project.Units(0).Modified = true;
  project.Modified = true;
  std::vector<std::string> questions;
  WhenModal([&](QWidget* message) {
    questions.push_back(message->findChild<QLabel*>("Message")->text().toStdString());
    message->findChild<QPushButton*>("mbCancel")->click();
  });
  EXPECT_FALSE(project.CanClose());
  EXPECT_EQ(questions,
            std::vector<std::string>{"Unit \"[Root] unit\" changed! Do You want to save it?"});
}

}  // namespace
