// The folder name and report options dialogs, driven offscreen.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>

#include "tests/support/CommonTextsEnvironment.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/ufDBDirEdit.h"
#include "tools/database/ufDBReport.h"

namespace {

// The common texts for every test of this program.
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

TEST(FolderDialogs, FolderNameDialogShowsTheFolderAndReturnsTheNameOnlyOnOk) {
  std::u16string name = u"Family A";
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Folder renaming");
    EXPECT_TRUE(Child<QLineEdit>(dialog, "edFolderKey")->isReadOnly());
    EXPECT_EQ(Child<QLineEdit>(dialog, "edFolderKey")->text(), "{5B0E9C31-UTL}");
    EXPECT_TRUE(Child<QLineEdit>(dialog, "edDate")->isReadOnly());
    Child<QLineEdit>(dialog, "edName")->setText("Family B");
    SaveScreenshot(dialog, "DBDirEdit");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBDirEdit::Execute(u"Folder renaming", u"{5B0E9C31-UTL}", name, u"14.12.2026 16:27:00"));
  EXPECT_EQ(name, u"Family B");

  OnNextModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edName")->setText("Other");
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmDBDirEdit::Execute(u"Folder renaming", u"K", name, u""));
  EXPECT_EQ(name, u"Family B");
}

TEST(FolderDialogs, ReportDialogKeepsTheLevelWithinItsRange) {
  int level = 3;
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Report");
    SaveScreenshot(dialog, "DBReport");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBReport::Execute(level));
  EXPECT_EQ(level, 3);
  OnNextModal([](QDialog& dialog) {
    Child<QSpinBox>(dialog, "udLevel")->setValue(25);
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBReport::Execute(level));
  EXPECT_EQ(level, 10);
}

}  // namespace
