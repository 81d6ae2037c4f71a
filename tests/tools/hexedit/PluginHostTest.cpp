// The plug-in host against the sample plug-in server: discovery from the registry, the category
// tree and the stored choice, the menus, the run protocol, and the categories dialog.
#include "tools/hexedit/uHEPlugins.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QTreeWidget>
#include <fstream>

#include "outside/hexplugins/HexPluginSamples.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/CodePage.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexFrameTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"
#include "typelibs/Prefstore.h"

namespace {

using Bytes = std::vector<BYTE>;

// Collects the captions in the manager's own unit order, so comparing them with a list checks both
// which plug-ins were found and how they were sorted.
std::vector<std::u16string> Captions(const THEPluginManager& manager) {
  std::vector<std::u16string> captions;
  for (const auto& unit : manager.Units()) captions.push_back(unit->Caption);
  return captions;
}

// Looks only at the direct children of the node and returns the first whose name matches; nullptr
// means no such category.
THEPluginNode* Child(THEPluginNode& node, const std::string& name) {
  for (const auto& child : node.Children())
    if (child->Name() == name) return child.get();
  return nullptr;
}

// Writes one plug-in key; values not given stay missing.
void WritePlugin(const std::string& category, const std::string& key,
                 std::initializer_list<std::pair<const char*, std::string>> values,
                 std::initializer_list<std::pair<const char*, std::string>> platforms = {}) {
  // The key is created when missing, under the local-machine root, at the editor's plug-ins key
  // plus the category and the plug-in key.
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  const std::string path = std::string("\\") + kHexEditorPluginsKey + category + "\\" + key;
  ASSERT_TRUE(registry.OpenKey(path, true));
  for (const auto& [name, value] : values) registry.WriteString(name, value);
  // A plug-in written without platforms gets no Platforms subkey at all, which differs from an
  // empty one.
  if (platforms.size() == 0) return;
  ASSERT_TRUE(registry.OpenKey(path + "\\Platforms", true));
  for (const auto& [name, value] : platforms) registry.WriteString(name, value);
}

// Deletes the whole category key with everything under it, so the plug-ins a test wrote there are
// not found by later tests.
void RemoveCategory(const std::string& category) {
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  registry.DeleteKey(std::string("\\") + kHexEditorPluginsKey + category);
}

// A class registered with a server file of the given age in days.
GUID ClassWithServerFile(const std::string& file, const char* id, int daysOld) {
  // The file only needs to exist with a time stamp; its content is never loaded.
  std::ofstream(file) << "server";
  // Both access and modification times go back by whole days: 400 days old is 400 * 86400 = 34 560
  // 000 seconds before now.
  const time_t when = time(nullptr) - daysOld * 86400;
  const utimbuf times{when, when};
  utime(file.c_str(), &times);
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  // The class's InprocServer32 default value names the server file, which is how a class is tied
  // to the age of its file.
  EXPECT_TRUE(registry.OpenKey(std::string("\\CLSID\\") + id + "\\InprocServer32", true));
  registry.WriteString("", file);
  return *StringToGuid(id);
}

// The sample server registers three plug-ins under "Samples", one of them filed into the
// "Selection" sub-category.
TEST(HexPluginHost, FindsTheSamplesWithTheirOptionsAndCategories) {
  EXPECT_NE(std::find(THEPluginManager::GetCategoryNames().begin(),
                      THEPluginManager::GetCategoryNames().end(), "Samples"),
            THEPluginManager::GetCategoryNames().end());
  THEPluginManager manager;
  manager.LoadCategory("Samples", "", OleVariant());
  EXPECT_EQ(Captions(manager),
            (std::vector<std::u16string>{u"Data summary", u"Invert selection", u"Failing sample"}));
  EXPECT_EQ(manager.Units()[0]->Options, 0);
  EXPECT_EQ(manager.Units()[1]->Options, 3);
  EXPECT_EQ(manager.Units()[1]->ClassId, CLASS_HexSampleInvert);
  // "Samples\Selection" files the inverting plug-in one level down.
  THEPluginNode* samples = Child(manager.Root(), "Samples");
  ASSERT_NE(samples, nullptr);
  // A node's plug-ins are only its own: the inverting one is counted under "Selection", leaving
  // the summary and the failing sample here.
  EXPECT_EQ(samples->Plugins().size(), 2u);
  THEPluginNode* selection = Child(*samples, "Selection");
  ASSERT_NE(selection, nullptr);
  // Paths join the category levels with " ** ", and a top-level category is depth 0, so
  // "Selection" is depth 1.
  EXPECT_EQ(selection->GetPath(), "Samples ** Selection");
  EXPECT_EQ(selection->Depth(), 1);
  EXPECT_EQ(selection->Plugins()[0]->Caption, u"Invert selection");
}

// The key "not a class id" is no class id and is dropped, since "Nothing" never appears among the
// captions.
TEST(HexPluginHost, RegistryEdgeCases) {
  const ScratchFolder folder("hexplugins");
  const GUID older =
      ClassWithServerFile(folder.File("old.so"), "{5B1D6C40-2E7A-4F31-9C55-0A8B7E3D1F71}", 400);
  WritePlugin("Tools", GuidToString(CLASS_HexSampleSummary),
              {{"Caption", "Zeta"}, {"Index", "5"}, {"CategoryExt", "Disk\\Tables"}},
              {{"old", GuidToString(older)}});
  WritePlugin("Tools", GuidToString(CLASS_HexSampleInvert), {{"Caption", "Alpha"}, {"Index", "5"}});
  WritePlugin("Tools", GuidToString(CLASS_HexSampleFailing),
              {{"Caption", "Omega"}, {"Index", "many"}});
  WritePlugin("Tools", "not a class id", {{"Caption", "Nothing"}});
  WritePlugin("Tools", GuidToString(older),
              {{"Caption", "Old only"}, {"Index", "9"}, {"Options", "x"}},
              {{"arm", GuidToString(CLASS_HexSampleInvert)}});

  THEPluginManager manager;
  manager.LoadCategory("Tools", "", OleVariant());
  // The index orders, then the caption; a text that is no number counts as 0.
  EXPECT_EQ(Captions(manager),
            (std::vector<std::u16string>{u"Omega", u"Alpha", u"Zeta", u"Old only"}));
  const auto unit = [&](const char16_t* caption) {
    for (const auto& u : manager.Units())
      if (u->Caption == caption) return u.get();
    return static_cast<THEPluginUnit*>(nullptr);
  };
  // Without a platform a build with a newer server file wins; an older one keeps the own class.
  EXPECT_EQ(unit(u"Zeta")->ClassId, CLASS_HexSampleSummary);
  // Old only's own class has the 400-day-old server file, and its only platform entry names the
  // inverting sample, which is taken instead.
  EXPECT_EQ(unit(u"Old only")->ClassId, CLASS_HexSampleInvert);
  // An Options text that is no number gives -1, unlike an Index text, which gives 0.
  EXPECT_EQ(unit(u"Old only")->Options, -1);
  // CategoryExt files Zeta under "Disk", then "Tables", although its key is in the "Tools"
  // category.
  THEPluginNode* tables = Child(*Child(manager.Root(), "Disk"), "Tables");
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->Plugins()[0]->Caption, u"Zeta");

  // With a platform: its entry, or the own class when it has none.
  manager.LoadCategory("Tools", "old", OleVariant());
  EXPECT_EQ(unit(u"Zeta")->ClassId, older);
  EXPECT_EQ(unit(u"Old only")->ClassId, older);
  // Neither plug-in has an "arm" entry that moves Zeta, so Zeta keeps its own class; Old only's
  // "arm" entry names the inverting sample.
  manager.LoadCategory("Tools", "arm", OleVariant());
  EXPECT_EQ(unit(u"Zeta")->ClassId, CLASS_HexSampleSummary);
  EXPECT_EQ(unit(u"Old only")->ClassId, CLASS_HexSampleInvert);

  // The flat menu of two categories: a separator between them, and hints naming the category.
  TestFrame frame;
  frame.SetPluginCategories({"Samples", "Tools"}, OleVariant());
  const QList<QAction*> items = frame.PluginsPopup()->actions();
  // Three sample plug-ins, one separator, then the four Tools plug-ins in their sorted order, so
  // item 4 is Omega and item 6 is Zeta.
  ASSERT_EQ(items.size(), 3 + 1 + 4);
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(items[4]->toolTip(), "Tools / Omega");
  EXPECT_EQ(items[6]->toolTip(), "Tools / Zeta");
  EXPECT_TRUE(frame.PluginsMenu()->menuAction()->isVisible());
  RemoveCategory("Tools");
}

TEST(HexPluginHost, StoredChoiceAndMenuModes) {
  WritePlugin("Forms", GuidToString(CLASS_HexSampleSummary),
              {{"Caption", "Top"}, {"CategoryExt", "Forms"}});
  WritePlugin("Forms", GuidToString(CLASS_HexSampleInvert),
              {{"Caption", "Inner"}, {"CategoryExt", "Forms\\Inner"}});
  THEPluginManager manager;
  manager.LoadCategories({"Samples", "Forms"}, "", OleVariant());
  // Checked state is set per node: checking "Forms" and then unchecking its child leaves "Inner"
  // unchecked before the save.
  Child(manager.Root(), "Forms")->SetChecked(true);
  Child(*Child(manager.Root(), "Forms"), "Inner")->SetChecked(false);
  Child(*Child(manager.Root(), "Samples"), "Selection")->SetChecked(true);
  manager.MenuMode = 1;
  ComPtr<IPrefstoreObject> settings = CoPrefstoreObject::Create();
  OleCheck(settings->SetRoot(BStr(u"Software\\Marlow Lab\\Kestrel\\Settings\\")));
  manager.SaveSelection(u"Plugins", *settings);
  LONG count = 0;
  // Num counts the stored entries: here two, "Forms" and "Samples ** Selection".
  OleCheck(settings->ReadInteger(BStr(u"Plugins"), BStr(u"Num"), 0, &count));
  EXPECT_EQ(count, 2);

  // A stored parent path checks all its sub-categories, also those unchecked when saved.
  TestFrame frame;
  frame.SetPluginCategories({"Samples", "Forms"}, OleVariant());
  frame.LoadPluginSelection(u"Plugins", *settings);
  THEPluginManager& loaded = frame.PluginManager();
  EXPECT_EQ(loaded.MenuMode, 1);
  EXPECT_TRUE(Child(*Child(loaded.Root(), "Forms"), "Inner")->Checked());
  // Only the sub-category was stored, so "Samples" itself stays unchecked while still reporting a
  // checked node below it.
  EXPECT_FALSE(Child(loaded.Root(), "Samples")->Checked());
  EXPECT_TRUE(Child(loaded.Root(), "Samples")->HasChecked());

  // Two levels: a checked sub-category comes before its checked parent.
  frame.RebuildPluginMenu();
  QStringList titles;
  for (QAction* item : frame.PluginsPopup()->actions())
    titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
  // Menu mode 1 lists each checked category by its path and closes each top-level group with a
  // separator, the last one too.
  EXPECT_EQ(titles, (QStringList{"Forms ** Inner", "Forms", "-", "Samples ** Selection", "-"}));
  // Hierarchical: a submenu per checked top-level category.
  loaded.MenuMode = 0;
  frame.RebuildPluginMenu();
  titles.clear();
  for (QAction* item : frame.PluginsPopup()->actions()) titles << item->text();
  // Mode 0 gives one entry per top-level category with something checked, "Samples" included,
  // although only its sub-category is checked.
  EXPECT_EQ(titles, (QStringList{"Forms", "Samples"}));
  // The second entry is the "Samples" submenu; a plain action would have no menu here.
  QMenu* samples = frame.PluginsPopup()->actions()[1]->menu();
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(samples->actions()[0]->text(),
            "Selection");  // the sub-category, before any plug-in of its own
  RemoveCategory("Forms");
}

class HexPluginRun : public HexFrame {
 protected:
  // Loading the category fills the frame's plug-ins popup, which is where Plugin looks its actions
  // up by their text.
  HexPluginRun() { FFrame.LoadCategoryPlugins("Samples", OleVariant()); }
  QAction* Plugin(const char* caption) {
    for (QAction* action : FFrame.PluginsPopup()->actions())
      if (action->text() == caption) return action;
    // A missing caption fails the test without stopping it and returns nullptr.
    ADD_FAILURE() << "no plug-in " << caption;
    return nullptr;
  }
};

TEST_F(HexPluginRun, RunsThePluginsOnTheData) {
  Load(PatternBytes(32));
  // The selection bounds are inclusive: 4 to 7 selects four bytes, and the loop below inverts
  // exactly those.
  Select(4, 7);
  Plugin("Invert selection")->trigger();
  Bytes expected = PatternBytes(32);
  for (int i = 4; i <= 7; ++i)
    expected[static_cast<std::size_t>(i)] =
        static_cast<BYTE>(~expected[static_cast<std::size_t>(i)]);
  EXPECT_EQ(Data(), expected);
  EXPECT_TRUE(FFrame.IsModified());
  // Only the bytes the plug-in changed are marked: 4 and 7 are, the next byte, 8, is not.
  EXPECT_TRUE(Grid().ChangeMarks().Get(4) && Grid().ChangeMarks().Get(7) &&
              !Grid().ChangeMarks().Get(8));
  EXPECT_EQ(Grid().SelLow(), 4);
  EXPECT_EQ(Grid().SelHigh(), 7);
  // The frame remembers the action of the last plug-in run.
  EXPECT_EQ(FFrame.LastPluginAction, Plugin("Invert selection"));

  // A plug-in that changes nothing leaves the data unmodified.
  Load(PatternBytes(32));
  Plugin("Data summary")->trigger();
  EXPECT_EQ(Data(), PatternBytes(32));
  EXPECT_FALSE(FFrame.IsModified());

  // A failure reaches the user; what the plug-in wrote before failing is not taken.
  QString message;
  // Answers the next message box with OK and keeps its text for the check after the run.
  AnswerMessage("mbOK", &message);
  Plugin("Failing sample")->trigger();
  EXPECT_EQ(message, "The sample plug-in failed on purpose");
  // The failing sample's partial writes are discarded, so the data is still the freshly loaded
  // pattern.
  EXPECT_EQ(Data(), PatternBytes(32));

  // Without a selection the selection-only plug-in gets no bytes.
  Grid().ClearSelection();
  Plugin("Invert selection")->trigger();
  EXPECT_EQ(Data(), PatternBytes(32));

  // Read-only data keeps what a plug-in changed away from it.
  FFrame.SetReadOnly(true);
  Select(0, 3);
  AnswerMessage("mbOK", &message);
  Plugin("Invert selection")->trigger();
  // The plug-in still runs, but its changes are refused, and the user is told why.
  EXPECT_EQ(message, "The data is read-only: the changes of the plug-in were not applied.");
  EXPECT_EQ(Data(), PatternBytes(32));
}

TEST_F(HexPluginRun, CategoriesDialogChecksWhatTheUserChose) {
  FFrame.SetPluginCategories({"Samples"}, OleVariant());
  Child(*Child(FFrame.PluginManager().Root(), "Samples"), "Selection")->SetChecked(true);
  OnNextModal([](QDialog& dialog) {
    auto* tree = Child<QTreeWidget>(dialog, "tvCategories");
    QTreeWidgetItem* samples = tree->topLevelItem(0);
    // A checked sub-category under an unchecked parent shows the parent as partially checked.
    EXPECT_EQ(samples->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(samples->child(0)->checkState(0), Qt::Checked);
    tree->setCurrentItem(samples);
    auto* list = Child<QTreeWidget>(dialog, "lvPlugins");
    EXPECT_EQ(list->topLevelItemCount(), 2);
    list->setCurrentItem(list->topLevelItem(0));
    // The first plug-in listed for "Samples" is the data summary, whose class id the clipboard
    // holds afterwards.
    Click(dialog, "btCopyClassId");
    SaveScreenshot(dialog, "HexPluginCategories");
    samples->child(0)->setCheckState(0, Qt::Unchecked);
    samples->setCheckState(0, Qt::Checked);
    Child<QComboBox>(dialog, "cbMenuMode")->setCurrentIndex(1);
    Click(dialog, "btOk");
  });
  // The action opens the modal dialog, and the handler registered above runs inside it and closes
  // it with OK.
  Run("actSelectPlugins");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), GuidToString(CLASS_HexSampleSummary));
  THEPluginNode* samples = Child(FFrame.PluginManager().Root(), "Samples");
  EXPECT_TRUE(samples->Checked());
  EXPECT_FALSE(Child(*samples, "Selection")->Checked());
  EXPECT_EQ(FFrame.PluginManager().MenuMode, 1);
  // Two levels: "Samples" with its own two plug-ins, and its unchecked sub-category left out.
  QStringList titles;
  for (QAction* item : FFrame.PluginsPopup()->actions()) titles << item->text();
  // Menu mode 1 with only "Samples" checked gives its entry followed by a separator, whose text is
  // empty.
  EXPECT_EQ(titles, (QStringList{"Samples", ""}));
}

}  // namespace
