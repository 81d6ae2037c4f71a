// The type-library wizard over the registered libraries, scripts using a library's constants,
// and the unit browser.
#include <QPushButton>

#include "tests/support/FailureOf.h"
#include "tests/support/MessageButtons.h"
#include "tests/tools/script/ScriptTestSupport.h"
#include "tools/script/ScriptTLWizard.h"
#include "tools/script/ScriptUnitWizard.h"
#include "typelibs/KsHDDToolsLib.h"

namespace {

// Every test builds its own tree document and a storage engine over it, so projects, stored
// library sets and defaults written by one test never reach another.
class TypeLibWizard : public ::testing::Test {
 protected:
  // Finds the wizard's row for a library by comparing the GUID text in column 2 with GuidToString
  // of `libid`; gives nullptr when no top-level row matches, which the tests check before using
  // the row.
  QTreeWidgetItem* Row(TScriptTLWizardForm& form, const GUID& libid) {
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
      if (form.List()->topLevelItem(i)->text(2).toStdString() == GuidToString(libid))
        return form.List()->topLevelItem(i);
    return nullptr;
  }
  // Reads the "Libs" value stored on the node at `path` and decodes it into the list of library
  // GUIDs and their version values that the wizard saved.
  TVBStrings StoredLibs(const std::string& path) {
    return DecodeLibs(ReadNodeValue(*NodeBy(*FDocument, path), "Libs"));
  }

  ComPtr<IArborData> FDocument = CoArborData::Create();
  // The engine keeps its projects under "Scripts" in FDocument, which is why StoredLibs can look
  // at the document directly.
  TStorageScriptEngine FEngine{FDocument, "Scripts"};
};

TEST_F(TypeLibWizard, ListsTheSuitesLibrariesAndSavesTheTickedSet) {
  TMyProject project(FEngine);
  project.LoadById(StoreTestProject(FEngine, "Libs", {{"[Root]", ""}}));
  TScriptTLWizardForm form(FEngine, "Type library of : \"Libs\"", project);
  // With nothing stored for the project yet, the wizard starts in "All items" mode, so every
  // registered library of the suite is listed and none is ticked.
  EXPECT_TRUE(form.Action("All items")->isChecked());
  for (const GUID& libid : {LIBID_KsHDDTools, LIBID_Arbor, LIBID_Prefstore, LIBID_VBProject})
    ASSERT_NE(Row(form, libid), nullptr) << GuidToString(libid);
  EXPECT_EQ(Row(form, LIBID_KsHDDTools)->text(0), "KsHDDTools Library");
  EXPECT_EQ(Row(form, LIBID_KsHDDTools)->checkState(0), Qt::Unchecked);

  Row(form, LIBID_KsHDDTools)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(form.Changed());
  form.Save();
  EXPECT_FALSE(form.Changed());
  const TVBStrings saved = StoredLibs(FEngine.ProjectPath(project.Id));
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved[0], GuidToString(LIBID_KsHDDTools));
  // The stored value is the version value; by VersionValue, 1 stands for version 1.0 (major 1,
  // minor 0).
  EXPECT_EQ(saved.Value(0), 1u);
  form.show();
  SaveScreenshot(form, "TypeLibWizard");

  // Opened again, only the chosen library is listed.
  TScriptTLWizardForm again(FEngine, "again", project);
  // A second form over the same project sees the stored set and starts in "Selected items only"
  // mode, so only the one ticked library is listed.
  EXPECT_TRUE(again.Action("Selected items only")->isChecked());
  EXPECT_EQ(again.List()->topLevelItemCount(), 1);
  // Defaults: none stored yet, then the set written as the default is not a change.
  EXPECT_NE(FailureOf([&] { again.LoadDefaults(); }).find("does not exist"), std::string::npos);
  // UseAsDefault asks a modal question that blocks until answered, so the Yes click is queued
  // before the call and runs inside that modal loop.
  WhenModal([](QWidget* question) { question->findChild<QPushButton*>("mbYes")->click(); });
  again.UseAsDefault();
  EXPECT_EQ(StoredLibs(FEngine.DefaultsPath()), saved);
  EXPECT_FALSE(again.Changed());
}

TEST_F(TypeLibWizard, FindsARowByItsGuidText) {
  TMyProject project(FEngine);
  project.LoadById(StoreTestProject(FEngine, "Find", {{"[Root]", ""}}));
  TScriptTLWizardForm form(FEngine, "find", project);
  // Skips the first character of the GUID text and takes the next eight; lowercasing them shows
  // the search finds the row regardless of letter case.
  form.SearchText = GuidToString(LIBID_KsHDDTools).substr(1, 8);
  for (char& c : form.SearchText)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(form.FindFrom(0));
  EXPECT_EQ(form.List()->currentItem(), Row(form, LIBID_KsHDDTools));
}

// A version value holds the major version in the low 16 bits and the minor in the high 16: "2.3"
// gives 2 + 3 * 65536. A minor that is no number counts as 0 ("1.a" gives 1), a text that is no
// number at all gives 1 ("x"), and a lone number is the major ("5" gives 5).
TEST(TypeLibVersion, VersionTextsGiveMajorAndMinor) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1.0", 1}, {"2.3", 2 + 3 * 65536}, {"1.a", 1}, {"x", 1}, {"5", 5}};
  for (const auto& [text, value] : cases) EXPECT_EQ(VersionValue(text), value) << text;
}

TEST_F(TypeLibWizard, AScriptUsesTheToolsServersConstants) {
  TMyProject project(FEngine);
  project.LoadById(StoreTestProject(
      FEngine, "Consts",
      {{"[Root]", "Function Main(A)\r\n  Main = DIK_CYL + RFS_STRIKE_OUT\r\nEnd Function\r\n"}}));
  // Adds the tools server's library at version value 1, that is 1.0, so the script can use its
  // constants; the sum is 12 only if both names resolve through that library.
  project.LibItems.Add(GuidToString(LIBID_KsHDDTools), 1);
  project.EnsureActivated();
  ASSERT_TRUE(project.Start());
  OleVariant argument(0);
  EXPECT_EQ(CallScriptRoutine(project.MainDispatch(), "Main", argument).ToInt(), 12);
}

TEST_F(TypeLibWizard, TheUnitBrowserListsLostUnitsFindsTextAndSelectsAProject) {
  const std::int32_t used = StoreTestProject(
      FEngine, "User", {{"[Root]", "a\r\nb\r\n\U0001F600 find me\r\nc\r\nd\r\ne\r\nfind me\r\n"}});
  TMyUnit lost(&FEngine);
  lost.Name = "Lost one";
  lost.SetUnitName("Lost");
  lost.Save(true);

  TScriptUnitWizardForm form(FEngine);
  form.SetMode(TScriptUnitWizardForm::umAll);
  // In umAll mode the tree lists both the project's unit and the lost one saved with no project.
  ASSERT_EQ(form.Tree()->topLevelItemCount(), 2);
  form.Tree()->setCurrentItem(form.Tree()->topLevelItem(0));
  EXPECT_FALSE(form.Action("Delete")->isEnabled());
  EXPECT_EQ(form.StatusText(1).toStdString(), "Project : \"User\"");
  form.FindUnits("FIND ME", false);
  ASSERT_EQ(form.FindList()->topLevelItemCount(), 1);
  EXPECT_EQ(form.FindList()->topLevelItem(0)->text(1), "3");
  form.show();
  SaveScreenshot(form, "UnitBrowser");
  form.FindList()->setCurrentItem(form.FindList()->topLevelItem(0));
  form.GoTo();
  EXPECT_TRUE(form.ViewEdit()->isVisible());
  EXPECT_EQ(form.ViewEdit()->selectedText(), "find me");
  form.ExitCmd();  // back to the tree
  form.Tree()->setCurrentItem(form.Tree()->topLevelItem(0));
  form.SelectProject();
  EXPECT_EQ(form.SelectedProject(), used);

  form.SetMode(TScriptUnitWizardForm::umLost);
  ASSERT_EQ(form.Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), "Lost one");
  EXPECT_TRUE(form.Action("Delete")->isEnabled());
  // EnterOnQuestion presses Enter on the question; the default button is No, so the first delete
  // keeps the unit, and both units remain stored.
  bool noByDefault = false;  // Enter answers by the default, No, and keeps the unit
  WhenModal([&](QWidget* question) { noByDefault = EnterOnQuestion(*question); });
  form.DeleteUnit();
  EXPECT_TRUE(noByDefault);
  EXPECT_EQ(FEngine.ListUnits().size(), 2u);
  EXPECT_EQ(form.Tree()->topLevelItemCount(), 1);
  // The second delete is answered Yes, leaving only the project's unit.
  WhenModal([](QWidget* question) { question->findChild<QPushButton*>("mbYes")->click(); });
  form.DeleteUnit();
  EXPECT_EQ(FEngine.ListUnits().size(), 1u);
}

}  // namespace
