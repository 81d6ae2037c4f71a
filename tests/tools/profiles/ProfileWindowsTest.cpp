// The choose/create window, its management variant, the profile editor and the folder-in-use
// window, driven through their components' names over profiles in a temporary folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "common/ssDirTreeW.h"
#include "platform/win32/Shell.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/profiles/ProfileTestSupport.h"
#include "tools/profiles/ufProfileCheck.h"
#include "tools/profiles/ufProfileShow.h"

namespace {

// Collects column 1, the profile name, of each top-level row in the order the list shows them, so
// comparing the result checks the sorting as well as the contents.
QStringList ListNames(QDialog& window) {
  QStringList names;
  auto* list = Child<QTreeWidget>(window, "lvProfiles");
  for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(1);
  return names;
}

// A current row that is not selected counts as no selection, so the result is empty both when
// there is no current item and when typing has deselected it.
QString SelectedName(QDialog& window) {
  auto* list = Child<QTreeWidget>(window, "lvProfiles");
  QTreeWidgetItem* item = list->currentItem();
  return item && item->isSelected() ? item->text(1) : QString();
}

// QLineEdit::setText does not emit textEdited, so the signal is emitted by hand to run the
// window's typing handlers as real typing would.
void TypeName(QDialog& window, const QString& text) {
  auto* edit = Child<QLineEdit>(window, "edName");
  edit->setText(text);
  emit edit->textEdited(text);
}

// A missing or disabled action fails the assertion with the action's name; the fatal assertion
// returns only from this helper, and the test goes on.
void Trigger(QDialog& window, const char* action) {
  auto* found = Child<QAction>(window, action);
  ASSERT_TRUE(found && found->isEnabled()) << action;
  found->trigger();
}

// Puts the focus on the profile list, as a click into it does.
void FocusList(QDialog& window) {
  // The window is made active first because the focus only takes effect in the active window;
  // processEvents delivers the focus events before the caller goes on.
  QApplication::setActiveWindow(&window);
  Child<QTreeWidget>(window, "lvProfiles")->setFocus();
  QCoreApplication::processEvents();
}

// Picks a folder in the folder chooser and confirms it.
void ChooseFolder(QDialog& dialog, const std::string& folder) {
  // The cast checks that the dialog that opened is the folder chooser; if it is not, the failure
  // names the dialog's objectName.
  auto* chooser = dynamic_cast<TDirTreeFormW*>(&dialog);
  ASSERT_NE(chooser, nullptr) << dialog.objectName().toStdString();
  chooser->SetDirectory(folder);
  Click(dialog, "OkButton");
}

// Three profiles of the family Fast, used on days 44000, 45000 and 44500.
class ProfileWindows : public ::testing::Test {
 protected:
  // Last used on days 45000, 44500 and 44000, the profiles are listed newest first as ST2000-B,
  // WD500-C, ST1000-A; only WD500-C lies in the family folder "Other".
  void SetUp() override {
    FProfiles = FFixture.Open();
    FUtility = &FProfiles->UtilityFor(FFixture.Family.Get());
    TLoadedProfiles loaded(*FUtility);
    AddProfile(*FUtility, u"ST1000-A", "Fam", 44000).SetDescription("Spare drive");
    // AddProfile has already saved ST1000-A before its description was set, so the first profile
    // added is saved again to store the description.
    FUtility->GetItem(0)->Save();
    AddProfile(*FUtility, u"ST2000-B", "Fam", 45000);
    AddProfile(*FUtility, u"WD500-C", "Other", 44500);
  }

  ProfileFixture FFixture;
  std::unique_ptr<TProfiles> FProfiles;
  // Points at a utility owned by FProfiles, so it is valid only while FProfiles lives.
  TUTLProfile* FUtility = nullptr;
};

// With no model, "Vx", "A1/B" and "X1" join with '-' and '/' becomes '-'. The blank vendor and
// empty firmware are left out, the model " WD<5000>? " is trimmed to "WD-5000--", "S:1" becomes
// "S-1", and the joined result is "WD-5000---S-1".
TEST(ProfileNames, DefaultNameOfTheClientsDrive) {
  const ComPtr<TestClient> client = MakeComObject<TestClient>();
  EXPECT_EQ(DefaultProfileName(client.Get()), u"Vx-A1-B-X1");
  client->Vendor = u"  ";
  client->Model = u" WD<5000>? ";
  client->Firmware = u"";
  client->Serial = u"S:1";
  EXPECT_EQ(DefaultProfileName(client.Get()), u"WD-5000---S-1");
}

TEST_F(ProfileWindows, ChoosingAProfileMarksItUsed) {
  TLoadedProfiles loaded(*FUtility);
  const ComPtr<TestClient> client = MakeComObject<TestClient>();
  client->Vendor = u"ST2";
  client->Firmware = client->Serial = u"";
  // Starts with an empty key; the check fills it from the chosen or created profile, and its Key
  // is then looked up in the document.
  THDDProfile target(*FUtility, {});
  // The handler runs when the next modal dialog opens, so it is registered before
  // ExecuteProfileCheck opens the window; dialogs opened from inside it need handlers nested
  // within it.
  OnNextModal([&](QDialog& window) {
    EXPECT_EQ(window.windowTitle(), "Choose/create profile");
    // Newest first, and the client's name selects the first profile it begins.
    EXPECT_EQ(ListNames(window), (QStringList{"ST2000-B", "WD500-C", "ST1000-A"}));
    EXPECT_EQ(Child<QLineEdit>(window, "edName")->text(), "ST2");
    EXPECT_EQ(SelectedName(window), "ST2000-B");
    EXPECT_FALSE(Child<QPlainTextEdit>(window, "lbDir")->isVisible());
    // "st1" selects ST1000-A, so the prefix match ignores case.
    TypeName(window, "st1");
    EXPECT_EQ(SelectedName(window), "ST1000-A");
    Click(window, "btDesk");
    EXPECT_EQ(Child<QPlainTextEdit>(window, "lbDir")->toPlainText(), "Spare drive");
    EXPECT_EQ(Child<QPushButton>(window, "btDesk")->text(), "Hide deskriptions");
    Trigger(window, "actShowRoot");
    EXPECT_EQ(Child<QPlainTextEdit>(window, "lbDir")->toPlainText(), "ST1000-A");
    Trigger(window, "actShowDesc");
    SaveScreenshot(window, "profile_choose");
    // Text that begins no name clears the selection, and editing then has nothing to act on.
    TypeName(window, "nothing like it");
    EXPECT_EQ(SelectedName(window), "");
    EXPECT_FALSE(Child<QAction>(window, "actEdit")->isEnabled());
    TypeName(window, "ST1");
    Click(window, "btOk");
  });
  ASSERT_TRUE(ExecuteProfileCheck(client.Get(), *FUtility, target));
  EXPECT_EQ(target.Name, u"ST1000-A");
  // 1.0 / 1440 is one minute in days, the unit of TDateTime.
  EXPECT_NEAR(target.Accessed, ProfileNow(), 1.0 / 1440);
  EXPECT_NEAR(FFixture.Value(target.Key, "Accessed").ToDouble(), target.Accessed, 1e-6);
}

// The default name "Vx-A1-B-X1" begins no profile name, so nothing is selected, and OK with no
// selection opens the create editor instead of choosing.
TEST_F(ProfileWindows, OkWithoutSelectionCreatesTheTypedProfile) {
  TLoadedProfiles loaded(*FUtility);
  const ComPtr<TestClient> client = MakeComObject<TestClient>();
  client->Deskription = u"Bench drive 1";
  THDDProfile target(*FUtility, {});
  OnNextModal([&](QDialog& window) {
    EXPECT_EQ(Child<QLineEdit>(window, "edName")->text(), "Vx-A1-B-X1");
    EXPECT_EQ(SelectedName(window), "");
    TypeName(window, "New.drive 7");
    OnNextModal([](QDialog& editor) {
      EXPECT_EQ(editor.windowTitle(), "Create profile");
      // The '.' of "New.drive 7" becomes '-' in the proposed folder name.
      EXPECT_EQ(Child<QLineEdit>(editor, "edDir")->text(), "New-drive 7");
      // The folder follows the name until it is written itself, and keeps to folder names.
      auto* name = Child<QLineEdit>(editor, "edName");
      name->setText("New.drive 8");
      emit name->textEdited(name->text());
      EXPECT_EQ(Child<QLineEdit>(editor, "edDir")->text(), "New-drive 8");
      auto* dir = Child<QLineEdit>(editor, "edDir");
      dir->setText("../Drive/8");
      emit dir->textEdited(dir->text());
      // Each of the two dots and the slashes in "../Drive/8" becomes '-', so the text cannot leave
      // the family folder.
      EXPECT_EQ(dir->text(), "---Drive-8");
      dir->setText("Drive 8");
      emit dir->textEdited(dir->text());
      Child<QPlainTextEdit>(editor, "mmDescr")->setPlainText("Typed notice");
      SaveScreenshot(editor, "profile_create");
      Click(editor, "btOk");
    });
    Click(window, "btOk");
  });
  ASSERT_TRUE(ExecuteProfileCheck(client.Get(), *FUtility, target));
  EXPECT_EQ(target.Name, u"New.drive 8");
  EXPECT_EQ(target.Directory(), FFixture.UtilityFolder() + "/Fam/Drive 8");
  EXPECT_TRUE(Exists(target.Directory() + "/Defects"));
  // Info.txt holds the typed notice, an empty line, then the client's description, each line
  // ending in CRLF.
  EXPECT_EQ(ReadFile(target.Directory() + "/Info.txt"), "Typed notice\r\n\r\nBench drive 1\r\n");
  EXPECT_EQ(FFixture.Value(target.Key, "Name").ToWide(), u"New.drive 8");
  EXPECT_EQ(FUtility->Count(), 4);
}

// "ST2000.B" begins no profile name, but its proposed folder "ST2000-B" is the folder of an
// existing profile, which opens the folder-in-use window.
TEST_F(ProfileWindows, NewProfileInAnotherProfilesFolderCanTakeThatProfile) {
  TLoadedProfiles loaded(*FUtility);
  const ComPtr<TestClient> client = MakeComObject<TestClient>();
  client->Vendor = u"ST2000.B";
  client->Firmware = client->Serial = u"";
  THDDProfile target(*FUtility, {});
  OnNextModal([&](QDialog& window) {
    EXPECT_EQ(SelectedName(window), "");  // ST2000.B begins no name
    OnNextModal([](QDialog& editor) {
      EXPECT_EQ(Child<QLineEdit>(editor, "edDir")->text(), "ST2000-B");
      OnNextModal([](QDialog& inUse) {
        EXPECT_EQ(inUse.windowTitle(), "Внимание!");
        EXPECT_EQ(Child<QLineEdit>(inUse, "edNewProfile")->text(), "ST2000.B");
        EXPECT_EQ(Child<QLineEdit>(inUse, "edProfileExists")->text(), "ST2000-B");
        EXPECT_TRUE(Child<QRadioButton>(inUse, "rbRenameExists")->isChecked());
        SaveScreenshot(inUse, "profile_folder_in_use");
        // The window offers renaming the existing folder first; choosing the existing profile
        // instead creates nothing and hands back ST2000-B.
        Click(inUse, "rbSelExists");
        Click(inUse, "btOk");
      });
      Click(editor, "btOk");
    });
    Click(window, "btOk");
  });
  ASSERT_TRUE(ExecuteProfileCheck(client.Get(), *FUtility, target));
  EXPECT_EQ(target.Name, u"ST2000-B");
  EXPECT_EQ(FUtility->Count(), 3);
  // Nothing was created.
  LONG nodes = 0;
  OleCheck(profile_tree::Find(FFixture.Document.Get(), FUtility->Key())->get_Count(&nodes));
  EXPECT_EQ(nodes, 3);
  EXPECT_FALSE(Exists(FFixture.UtilityFolder() + "/Fam/ST2000-B/-Info.txt"));
}

TEST_F(ProfileWindows, EditorRefusesTheNameOfAnotherProfile) {
  TLoadedProfiles loaded(*FUtility);
  THDDProfile target(*FUtility, {});
  OnNextModal([&](QDialog& window) {
    // Without a client there is no drive to create a profile for.
    EXPECT_FALSE(Child<QAction>(window, "actNew")->isVisible());  // no client
    TypeName(window, "WD");
    OnNextModal([](QDialog& editor) {
      EXPECT_EQ(editor.windowTitle(), "Edit profile");
      EXPECT_TRUE(Child<QLineEdit>(editor, "edDir")->isReadOnly());
      // "st1000-a" differs from ST1000-A only in case and is still refused, so the name check
      // ignores case.
      Child<QLineEdit>(editor, "edName")->setText("st1000-a");
      QString message;
      // Registered before the click so the next message box is answered with mbOK and its text is
      // captured.
      AnswerMessage("mbOK", &message);
      Click(editor, "btOk");
      EXPECT_EQ(message, "Profile \"st1000-a\" already exists!");
      Child<QLineEdit>(editor, "edName")->setText("WD500-C renamed");
      Click(editor, "btOk");
    });
    Trigger(window, "actEdit");
    EXPECT_EQ(SelectedName(window), "WD500-C renamed");
    Click(window, "btCancel");
  });
  // Cancel chooses nothing, so the check returns false, yet the rename done in the editor is
  // already stored in the document.
  EXPECT_FALSE(ExecuteProfileCheck(nullptr, *FUtility, target));
  EXPECT_EQ(FFixture.Value(FUtility->GetItem(2)->Key, "Name").ToWide(), u"WD500-C renamed");
}

// A profile name with nothing visible (empty, blanks, zero-width or other invisible characters)
// is no name: OK keeps the editor open on the name.
TEST_F(ProfileWindows, EditorRefusesANameWithNothingVisible) {
  TLoadedProfiles loaded(*FUtility);
  THDDProfile target(*FUtility, {});
  OnNextModal([&](QDialog& window) {
    TypeName(window, "WD");
    OnNextModal([](QDialog& editor) {
      auto* name = Child<QLineEdit>(editor, "edName");
      for (const QString& invisible :
           {QString(), QStringLiteral(u"   "), QStringLiteral(u" \u200B "),
            QStringLiteral(u"\u2800"), QStringLiteral(u"\u200C\uFEFF\u3000")}) {
        // Labels each failure with the name being tried.
        SCOPED_TRACE(invisible.toStdString());
        name->setText(invisible);
        Click(editor, "btOk");
        // The editor stays open and puts the focus back on the name for every invisible name.
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(editor.focusWidget(), name);
      }
      name->setText("WD500-C named");
      Click(editor, "btOk");
    });
    Trigger(window, "actEdit");
    EXPECT_EQ(SelectedName(window), "WD500-C named");
    Click(window, "btCancel");
  });
  EXPECT_FALSE(ExecuteProfileCheck(nullptr, *FUtility, target));
}

// The management window has no OK button or name field, and Cancel reads Close.
TEST_F(ProfileWindows, ManagementWindowMovesCopiesFindsAndDeletes) {
  TLoadedProfiles loaded(*FUtility);
  const std::string moveTo = FFixture.Folder / "external";
  std::filesystem::create_directories(moveTo);
  const std::string oldFolder = FUtility->GetItem(0)->Directory();
  WriteFile(oldFolder + "/Data/sector.bin", "data");
  QString message;
  OnNextModal([&](QDialog& window) {
    EXPECT_EQ(window.windowTitle(), "Profile management");
    // isVisibleTo judges the widget relative to the window, apart from whether the window itself
    // is already shown.
    EXPECT_FALSE(Child<QPushButton>(window, "btOk")->isVisibleTo(&window));
    EXPECT_FALSE(Child<QLineEdit>(window, "edName")->isVisibleTo(&window));
    EXPECT_EQ(Child<QPushButton>(window, "btCancel")->text(), "Close");

    // Sorting by name, then the other way round.
    auto* header = Child<QTreeWidget>(window, "lvProfiles")->header();
    // Emitting the header's signal drives the sort handler as a click on the name column would; a
    // second click reverses the order.
    emit header->sectionClicked(1);
    EXPECT_EQ(ListNames(window), (QStringList{"ST1000-A", "ST2000-B", "WD500-C"}));
    emit header->sectionClicked(1);
    EXPECT_EQ(ListNames(window), (QStringList{"WD500-C", "ST2000-B", "ST1000-A"}));

    // Find: a notice that one profile has.
    OnNextModal([](QDialog& search) {
      Child<QLineEdit>(search, "edText")->setText("spare");
      // Index 1 searches the notices; "spare" finds "Spare drive" in any case.
      Child<QComboBox>(search, "cbSearchIn")->setCurrentIndex(1);
      Click(search, "btOk");
    });
    Trigger(window, "actSearch");
    EXPECT_EQ(SelectedName(window), "ST1000-A");
    // The repeated search finds no further match, and its message box is answered and captured.
    AnswerMessage("mbOK", &message);
    Trigger(window, "actSearchAgain");
    EXPECT_EQ(message, "Matching profile not found");

    // Move: the data goes to the chosen folder and the profile follows it.
    Child<QTreeWidget>(window, "lvProfiles")
        ->setCurrentItem(Child<QTreeWidget>(window, "lvProfiles")->topLevelItem(2));
    OnNextModal([&](QDialog& chooser) { ChooseFolder(chooser, moveTo); });
    Trigger(window, "actMove");
    SaveScreenshot(window, "profile_management");

    // Copy into a folder that holds the profile's folder already is refused.
    FocusList(window);
    // The error handler is registered before the folder is confirmed, because confirming it opens
    // the error dialog while the chooser is still being handled.
    OnNextModal([&](QDialog& chooser) {
      OnNextModal([&](QDialog& error) {
        message = Child<QLabel>(error, "Message")->text();
        Click(error, "mbOK");
      });
      ChooseFolder(chooser, moveTo);
    });
    Trigger(window, "actCopy");

    // Delete asks first.
    AnswerMessage("mbYes", &message);
    Trigger(window, "actDel");
    EXPECT_EQ(message, "Really delete profile \"ST1000-A\"?");
    EXPECT_EQ(ListNames(window), (QStringList{"WD500-C", "ST2000-B"}));
    Click(window, "btCancel");
  });
  // With no client the management window opens.
  ExecuteProfileShow(nullptr, *FUtility);
  EXPECT_EQ(message, "Really delete profile \"ST1000-A\"?");
  EXPECT_FALSE(Exists(oldFolder));
  EXPECT_FALSE(Exists(moveTo + "/ST1000-A"));  // moved there, then deleted with its profile
  EXPECT_EQ(FUtility->Count(), 2);
}

TEST_F(ProfileWindows, MovedDataIsCompleteAndCopyIsRefusedOntoAnExistingFolder) {
  TLoadedProfiles loaded(*FUtility);
  const std::string moveTo = FFixture.Folder / "external";
  std::filesystem::create_directories(moveTo);
  // Item 1 is ST2000-B, the profile that typing "ST2000" selects.
  THDDProfile& profile = *FUtility->GetItem(1);
  const std::string oldFolder = profile.Directory();
  WriteFile(oldFolder + "/Data/sector.bin", "data");
  QString copyMessage;
  OnNextModal([&](QDialog& window) {
    TypeName(window, "ST2000");
    OnNextModal([&](QDialog& chooser) { ChooseFolder(chooser, moveTo); });
    Trigger(window, "actMove");
    FocusList(window);
    EXPECT_TRUE(Child<QAction>(window, "actCopy")->isEnabled());
    OnNextModal([&](QDialog& chooser) {
      AnswerMessage("mbOK", &copyMessage);
      ChooseFolder(chooser, moveTo);
    });
    Trigger(window, "actCopy");
    Click(window, "btCancel");
  });
  ExecuteProfileShow(nullptr, *FUtility);
  EXPECT_FALSE(Exists(oldFolder));
  EXPECT_EQ(ReadFile(moveTo + "/ST2000-B/Data/sector.bin"), "data");
  EXPECT_TRUE(profile.Ext);
  // ExtPath stores the chosen parent folder, not the profile's own folder under it.
  EXPECT_EQ(FFixture.Value(profile.Key, "ExtPath").ToString(), moveTo);
  // After the move, moveTo already holds ST2000-B, so copying there is refused with this message.
  EXPECT_EQ(copyMessage.toStdString(), "Folder \"" + moveTo + "/ST2000-B\" already exists");
}

TEST_F(ProfileWindows, EmptyListWithSubfoldersOffersTheImport) {
  // A fixture of its own, so the utility starts with none of the three profiles from SetUp.
  ProfileFixture fixture;
  const auto profiles = fixture.Open();
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  std::filesystem::create_directories(fixture.UtilityFolder() + "/Fam/Lost drive/Data");
  TLoadedProfiles loaded(utility);
  QString question;
  THDDProfile target(utility, {});
  OnNextModal([&](QDialog& ask) {
    question = Child<QLabel>(ask, "Message")->text();
    OnNextModal([&](QDialog& window) {
      EXPECT_EQ(ListNames(window), QStringList{"Lost drive"});
      Click(window, "btCancel");
    });
    // Answering yes imports the subfolder as a profile named after it and then opens the list.
    Click(ask, "mbYes");
  });
  // Cancel chooses nothing, but the imported profile stays in the utility.
  EXPECT_FALSE(ExecuteProfileCheck(nullptr, utility, target));
  EXPECT_TRUE(question.startsWith(
      "Profile list is empty but current utility profiles folder contains sub folders."));
  EXPECT_EQ(utility.Count(), 1);
}

}  // namespace
