// The module viewer over modules of a database of the storage server on SQLite.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "tests/tools/dbwindows/DBWindowsTestSupport.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/dbwindows/ufDBResView.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/profiles/fmProfile.h"

namespace {

using ResView = DBWindow;

// Returns the bytes that the hex frame currently holds.
std::vector<BYTE> Shown(TfrmDBResView& view) { return view.Frame()->GetDataVariant().ToBytes(); }

QString ProfileCell(TfrmDBResView& view, int row, int column) {
  QTableWidgetItem* item = view.ProfileFrame()->Grid()->item(row, column);
  // A cell with no item reads as an empty string, so a missing cell fails the comparison instead
  // of being dereferenced.
  return item ? item->text() : QString();
}

TEST_F(ResView, ShowsTheChosenModuleWithItsProfileReadOnly) {
  TfrmDBResView view;
  view.Setup(Client.Get(), Store.Db(),
             Collection({{OleVariant(u"Firmware A"), OleVariant(Module1)},
                         {OleVariant(u"Firmware B"), OleVariant(Module2)}})
                 .Get());
  // Only after ShowCurrent does the first entry of the collection load into the hex frame and the
  // profile grid.
  view.ShowCurrent();
  EXPECT_EQ(view.cbDocs->count(), 2);
  EXPECT_EQ(view.cbDocs->currentText(), "Firmware A");
  EXPECT_TRUE(view.Frame()->ReadOnly());
  EXPECT_TRUE(view.ProfileFrame()->ReadOnly());
  ASSERT_EQ(Shown(view).size(), 64u);
  EXPECT_EQ(Shown(view)[2], 0x22);
  EXPECT_EQ(view.ProfileFrame()->Grid()->rowCount(), 2);
  EXPECT_EQ(ProfileCell(view, 0, 0), "Family");
  EXPECT_EQ(ProfileCell(view, 0, 2), "Alpha");

  // Changing the combo index by itself reloads the data and the profile: Module2 has 0x99 at
  // offset 2 and a one-row profile.
  view.cbDocs->setCurrentIndex(1);
  EXPECT_EQ(Shown(view)[2], 0x99);
  EXPECT_EQ(view.ProfileFrame()->Grid()->rowCount(), 1);
  EXPECT_EQ(ProfileCell(view, 0, 0), "Heads");
  view.show();
  SaveScreenshot(view, "DBResView");
}

TEST_F(ResView, AModuleThatIsGoneLeavesTheViewAsItWas) {
  TfrmDBResView view;
  view.Setup(Client.Get(), Store.Db(),
             Collection({{OleVariant(u"Firmware A"), OleVariant(Module1)},
                         {OleVariant(u"Table"), OleVariant(Short)}})
                 .Get());
  view.ShowCurrent();
  // Short is deleted after Setup, so picking it later cannot load.
  OleCheck(Store.Db()->DeleteModule(Short));
  QString message;
  AnswerMessage("mbOK", &message);
  view.cbDocs->setCurrentIndex(1);
  // The message has to name the missing module's id, and the view keeps Module1's 64 bytes and its
  // two profile rows.
  EXPECT_TRUE(message.contains(QString::number(Short))) << message.toStdString();
  EXPECT_EQ(Shown(view).size(), 64u);
  EXPECT_EQ(view.ProfileFrame()->Grid()->rowCount(), 2);
}

TEST_F(ResView, KeepsThePluginChoiceInTheHostsTreeStorage) {
  {
    const ComPtr<IPrefstoreObject> settings = StorageSettings(Client->Storage.Get());
    OleCheck(settings->WriteValue(BStr(u"Viewer"), BStr(u"P0"), OleVariant(u"Samples")));
    OleCheck(settings->WriteInteger(BStr(u"Viewer"), BStr(u"Num"), 1));
  }
  TfrmDBResView view;
  view.Setup(Client.Get(), Store.Db(),
             Collection({{OleVariant(u"Firmware A"), OleVariant(Module1)}}).Get());
  EXPECT_EQ(MenuTitles(*view.Frame()->PluginsPopup()), QStringList{"Samples"});

  OnNextModal([](QDialog& dialog) {
    auto* tree = Child<QTreeWidget>(dialog, "tvCategories");
    // The iterator visits child items as well as top-level ones, so every category ends up
    // unticked.
    for (QTreeWidgetItemIterator item(tree); *item; ++item)
      (*item)->setCheckState(0, Qt::Unchecked);
    Click(dialog, "btOk");
  });
  view.actSelectPlugins->trigger();
  EXPECT_TRUE(view.Frame()->PluginsPopup()->actions().isEmpty());
  LONG count = -1;
  OleCheck(StorageSettings(Client->Storage.Get())
               ->ReadInteger(BStr(u"Viewer"), BStr(u"Num"), -1, &count));
  // Clearing every category writes a count of 0 back to storage, not just an empty menu.
  EXPECT_EQ(count, 0);
}

TEST_F(ResView, ExitGoesToTheEmbeddingWindowWhenItTakesItOver) {
  TfrmDBResView view;
  view.Setup(Client.Get(), Store.Db(), Collection({}).Get());
  int exits = 0;
  // While OnExit is set, Exit calls it and the window stays visible; once it is cleared, Exit
  // hides the window.
  view.OnExit = [&] { ++exits; };
  view.show();
  view.actExit->trigger();
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(view.isVisible());
  view.OnExit = nullptr;
  view.actExit->trigger();
  EXPECT_FALSE(view.isVisible());
}

}  // namespace
