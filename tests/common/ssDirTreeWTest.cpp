/*
 * Tests for the folder chooser TDirTreeFormW and for its helpers ChildFolderPath and
 * DeleteFolderTree. The fixture builds a fresh tree for each test, base/inner/data.bin and
 * keep/kept.txt, inside a scratch folder, and removes it afterwards. Tests that open the chooser
 * modally queue a zero-delay timer before calling Execute, so the driver runs inside the dialog's
 * own event loop. AnswerMessage does the same for message boxes that a folder action raises. Mode
 * changes between browsing and the edit modes are checked through the form's Mode and the
 * visibility of its actions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/ssDirTreeW.h"
#include "common/ssDlgExtW.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"

#include "tests/support/Screenshot.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder that every create, rename and delete of these tests stays inside.
class DirTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests from sharing a
    // folder.
    FRoot = fs::temp_directory_path() /
            ("dirtree-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left behind by an earlier run that ended before TearDown.
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "base" / "inner");
    std::ofstream(FRoot / "base" / "inner" / "data.bin") << "data";
    fs::create_directories(FRoot / "keep");
    std::ofstream(FRoot / "keep" / "kept.txt") << "kept";
  }
  void TearDown() override { fs::remove_all(FRoot); }

  std::string Path(const char* relative) const { return (FRoot / relative).string(); }

  fs::path FRoot;
};

// Reports a missing child as a failure and returns null, because gtest's ASSERT macros work only
// in functions that return void.
template <class T>
T* Child(QWidget& form, const char* name) {
  T* child = form.findChild<T*>(name);
  if (!child) ADD_FAILURE() << "no " << name;
  return child;
}

// Once the next modal dialog is up, presses its button `name` (mbYes, mbNo, mbOK).
void AnswerMessage(const char* name) {
  // The timer fires only once an event loop runs, so this must be called before the action that
  // opens the message box. With no matching button, the dialog is closed so the test cannot hang.
  QTimer::singleShot(0, [name] {
    QWidget* dialog = QApplication::activeModalWidget();
    auto* button = dialog ? dialog->findChild<QPushButton*>(name) : nullptr;
    if (!button) {
      ADD_FAILURE() << "no message dialog with " << name;
      if (dialog) dialog->close();
      return;
    }
    button->click();
  });
}

// Runs Execute and, once the chooser is up, `drive` on it; a chooser left open is cancelled.
bool ExecuteWhile(std::string& dir, bool allowNew, const std::u16string& description,
                  const std::function<void(TDirTreeFormW&)>& drive) {
  // Capturing by reference is sound here because Execute blocks until the dialog closes, before
  // this function returns.
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TDirTreeFormW*>(QApplication::activeModalWidget());
    if (!form) {
      ADD_FAILURE() << "no folder chooser is shown";
      return;
    }
    drive(*form);
    // A driver that leaves the chooser open gets it rejected, so Execute returns false instead of
    // waiting forever.
    if (form->isVisible()) form->done(QDialog::Rejected);
  });
  return TDirTreeFormW::Execute(u"Copy profile data", description, dir, allowNew);
}

TEST(ChildFolderPath, TakesOnlyOnePlainName) {
  // A trailing slash on the parent is not doubled. Empty names, dot names, any name with a slash,
  // and absolute paths throw EOSError.
  EXPECT_EQ(ChildFolderPath("/tmp/a", "New folder"), "/tmp/a/New folder");
  EXPECT_EQ(ChildFolderPath("/tmp/a/", "b"), "/tmp/a/b");
  for (const char* name : {"", ".", "..", "../x", "x/y", "/etc"})
    EXPECT_THROW(ChildFolderPath("/tmp/a", name), EOSError) << name;
}

TEST_F(DirTreeTest, DeleteFolderTreeRemovesLinksWithoutFollowingThem) {
  fs::create_directory_symlink(FRoot / "keep", FRoot / "base" / "inner" / "linked");
  fs::create_directory_symlink(FRoot / "keep", FRoot / "toplink");

  // Deleting a top-level link removes only the link itself, and symlink_status confirms that the
  // link entry is gone.
  DeleteFolderTree(Path("toplink"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(FRoot / "toplink")));
  DeleteFolderTree(Path("base"));
  EXPECT_FALSE(fs::exists(FRoot / "base"));
  // base held a link to keep, so kept.txt surviving shows that the deletion did not descend
  // through the link.
  EXPECT_TRUE(fs::exists(FRoot / "keep" / "kept.txt"));
  EXPECT_THROW(DeleteFolderTree(Path("missing")), EOSError);
}

// The top of a volume is refused before anything in it is touched. /proc is used because its
// entries could not be deleted even if the check were missing.
TEST(DeleteFolderTree, RefusesTheTopOfAVolume) {
  struct stat proc {
  }, root{};
  // If /proc/self is on the same device as /, /proc is not a mount of its own here and the check
  // cannot be exercised.
  if (stat("/proc/self", &proc) != 0 || stat("/", &root) != 0 || proc.st_dev == root.st_dev)
    GTEST_SKIP() << "/proc is not a volume of its own here";
  try {
    DeleteFolderTree("/proc");
    ADD_FAILURE() << "the top of a volume was deleted";
  } catch (const EOSError& error) {
    // The refusal carries ERROR_ACCESS_DENIED, and its message ends with the refused path.
    EXPECT_EQ(error.ErrorCode(), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_TRUE(std::string_view(error.what()).ends_with(" /proc")) << error.what();
  }
}

TEST_F(DirTreeTest, ExecuteSetsUpTheDialogAndReturnsTheChosenFolder) {
  std::string dir = Path("base/inner");
  // An empty description hides lbDescr, and allowNew set to false hides the New folder action.
  const bool chosen = ExecuteWhile(dir, false, u"", [&](TDirTreeFormW& form) {
    EXPECT_EQ(form.windowTitle(), "Copy profile data");
    EXPECT_EQ(form.Directory(), Path("base/inner"));
    EXPECT_EQ(Child<QLabel>(form, "DirLabel")->text().toStdString(), Path("base/inner"));
    EXPECT_FALSE(Child<QLabel>(form, "lbDescr")->isVisible());
    EXPECT_FALSE(Child<QAction>(form, "actNew")->isVisible());
    EXPECT_EQ(Child<QPushButton>(form, "btCancel")->text(), "Cancel");
    EXPECT_EQ(Child<QAction>(form, "actDel")->text(), "Delete folder");
    EXPECT_EQ(form.focusWidget(), Child<QTreeWidget>(form, "DirectoryLB"));
    form.SetDirectory(Path("keep"));
    Child<QPushButton>(form, "OkButton")->click();
  });
  EXPECT_TRUE(chosen);
  // dir is both the starting folder and the output: on OK it takes the folder shown at that
  // moment.
  EXPECT_EQ(dir, Path("keep"));
}

TEST_F(DirTreeTest, MissingStartFolderOpensOnTheProgramFolderAndCancelKeepsDir) {
  std::string dir = Path("missing");
  const bool chosen =
      ExecuteWhile(dir, true, u"Select the destination folder", [&](TDirTreeFormW& form) {
        // A start folder that does not exist makes the chooser open on the application's own
        // folder.
        EXPECT_EQ(form.Directory(), QCoreApplication::applicationDirPath().toStdString());
        EXPECT_TRUE(Child<QLabel>(form, "lbDescr")->isVisible());
        EXPECT_TRUE(Child<QAction>(form, "actNew")->isVisible());
      });
  EXPECT_FALSE(chosen);
  // Cancelling leaves dir exactly as it was passed in, even though it named a missing folder.
  EXPECT_EQ(dir, Path("missing"));
}

TEST_F(DirTreeTest, EscapeLeavesAnEditModeFirstThenClosesTheDialog) {
  std::string dir = Path("base");
  const bool chosen = ExecuteWhile(dir, true, u"", [&](TDirTreeFormW& form) {
    Child<QAction>(form, "actEdit")->trigger();
    EXPECT_EQ(form.Mode(), TDirTreeFormW::dmRename);
    EXPECT_TRUE(Child<QWidget>(form, "EditPanel")->isVisible());
    // The first Escape only leaves rename mode and hides the edit panel. The second one closes the
    // dialog, and it counts as a cancel.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(form.Mode(), TDirTreeFormW::dmBrowse);
    EXPECT_FALSE(Child<QWidget>(form, "EditPanel")->isVisible());
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
  });
  EXPECT_FALSE(chosen);
}

// The dialog shown without Execute, for the folder actions.
class DirTreeFormTest : public DirTreeTest {
 protected:
  // The form is shown without Execute, so the actions run on a non-modal form. Message boxes they
  // raise are still modal, which is why AnswerMessage is queued first.
  void SetUp() override {
    DirTreeTest::SetUp();
    FForm.SetDirectory(Path("base"));
    FForm.show();
  }
  // Types into the edit field and presses OK, which commits whatever edit mode is active.
  void Confirm(const char* typed) {
    Child<QLineEdit>(FForm, "DirEdit")->setText(typed);
    Child<QPushButton>(FForm, "OkButton")->click();
  }

  TDirTreeFormW FForm;
};

TEST_F(DirTreeFormTest, ModesSetTheEditLabelAndProposal) {
  const struct {
    const char* trigger;
    int mode;
    const char* label;
    std::string proposal;
  } cases[] = {
      {"actNew", TDirTreeFormW::dmNewFolder, "New folder", "NewFolder"},
      {"actEdit", TDirTreeFormW::dmRename, "Folder renaming", "base"},
      {"actNet", TDirTreeFormW::dmNetwork, "Network path", "base"},
  };
  for (const auto& c : cases) {
    Child<QAction>(FForm, c.trigger)->trigger();
    EXPECT_EQ(FForm.Mode(), c.mode) << c.trigger;
    EXPECT_EQ(Child<QLabel>(FForm, "lbEdit")->text(), c.label) << c.trigger;
    EXPECT_EQ(Child<QLineEdit>(FForm, "DirEdit")->text().toStdString(), c.proposal) << c.trigger;
    EXPECT_FALSE(Child<QAction>(FForm, "actDel")->isVisible()) << c.trigger;
    EXPECT_TRUE(Child<QPushButton>(FForm, "OkButton")->isDefault()) << c.trigger;
    FForm.SetMode(TDirTreeFormW::dmBrowse);
    EXPECT_TRUE(Child<QAction>(FForm, "actDel")->isVisible());
  }
}

TEST_F(DirTreeFormTest, NewFolderIsMadeInsideTheCurrentFolderOnly) {
  Child<QAction>(FForm, "actNew")->trigger();
  // The escaping name is refused with a message; its OK is pressed, and the form stays in
  // new-folder mode so the name can be retyped.
  AnswerMessage("mbOK");
  Confirm("../escaped");
  EXPECT_FALSE(fs::exists(FRoot / "escaped"));
  EXPECT_EQ(FForm.Mode(), TDirTreeFormW::dmNewFolder);

  Confirm("Made");
  EXPECT_TRUE(fs::is_directory(FRoot / "base" / "Made"));
  // After a successful create, the form moves into the new folder and returns to browsing.
  EXPECT_EQ(FForm.Directory(), Path("base/Made"));
  EXPECT_EQ(FForm.Mode(), TDirTreeFormW::dmBrowse);

  QCoreApplication::processEvents();  // the toolbar lays its buttons out again
  SaveScreenshot(FForm, "DirTreeFormW");
}

TEST_F(DirTreeFormTest, RenameKeepsAnExistingFolderAndMovesTheCurrentOne) {
  FForm.SetDirectory(Path("base/inner"));
  Child<QAction>(FForm, "actEdit")->trigger();
  fs::create_directory(FRoot / "base" / "taken");
  // Renaming onto an existing sibling is refused with a message, and inner keeps its contents.
  AnswerMessage("mbOK");
  Confirm("taken");
  EXPECT_TRUE(fs::exists(FRoot / "base" / "inner" / "data.bin"));
  EXPECT_EQ(FForm.Mode(), TDirTreeFormW::dmRename);

  Confirm("renamed");
  EXPECT_TRUE(fs::exists(FRoot / "base" / "renamed" / "data.bin"));
  EXPECT_FALSE(fs::exists(FRoot / "base" / "inner"));
  // A successful rename moves the folder with its contents, and the form follows it to the new
  // name.
  EXPECT_EQ(FForm.Directory(), Path("base/renamed"));
}

TEST_F(DirTreeFormTest, DeleteAsksFirstAndThenShowsTheParent) {
  FForm.SetDirectory(Path("base/inner"));
  // The answer is queued before the trigger because triggering delete blocks in the confirmation
  // box.
  AnswerMessage("mbNo");
  Child<QAction>(FForm, "actDel")->trigger();
  EXPECT_TRUE(fs::exists(FRoot / "base" / "inner" / "data.bin"));

  AnswerMessage("mbYes");
  Child<QAction>(FForm, "actDel")->trigger();
  EXPECT_FALSE(fs::exists(FRoot / "base" / "inner"));
  // After a confirmed delete, the form shows the parent of the deleted folder.
  EXPECT_EQ(FForm.Directory(), Path("base"));
}

TEST_F(DirTreeFormTest, GoToMovesOnlyToAnExistingFolder) {
  // Clicking the path label enters go-to mode with the current path proposed for editing.
  QTest::mouseClick(Child<QLabel>(FForm, "DirLabel"), Qt::LeftButton);
  ASSERT_EQ(FForm.Mode(), TDirTreeFormW::dmGoTo);
  EXPECT_EQ(Child<QLineEdit>(FForm, "DirEdit")->text().toStdString(), Path("base"));
  Confirm(Path("missing").c_str());
  // A path that does not exist keeps the form in go-to mode instead of moving.
  EXPECT_EQ(FForm.Mode(), TDirTreeFormW::dmGoTo);
  Confirm(Path("keep").c_str());
  EXPECT_EQ(FForm.Mode(), TDirTreeFormW::dmBrowse);
  EXPECT_EQ(FForm.Directory(), Path("keep"));
}

}  // namespace
