// The Qt application and the registered Collection server come from the environments of
// this test program (PerformanceChartTest.cpp).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/chart/fmProfileExt.h"
#include "tools/chart/frPerformanceChart.h"
#include "tools/chart/ufPerformanceChartProfileExt.h"

#include "tests/support/Screenshot.h"

namespace {

// Writes a value into the named category of a profile; both the sample profiles and the test that
// changes a page while its profile is shown use it.
void SetEntry(IVBProfile* profile, const char16_t* category, const char16_t* name,
              const OleVariant& value) {
  ComPtr<IVBTable> table;
  OleCheck(profile->get_Categorirs(BStr(category), &table));
  OleCheck(table->SetEntry(BStr(name), value));
}

// Drive: Model "Disk One", Capacity 1234567; Test: Passes 2.
ComPtr<IVBProfile> SampleProfile() {
  // Two categories of different sizes, so the tests see both ordering and the alignment across
  // categories.
  ComPtr<IVBProfile> profile = CoVBProfile::Create();
  SetEntry(profile.Get(), u"Drive", u"Model", OleVariant(u"Disk One"));
  SetEntry(profile.Get(), u"Drive", u"Capacity", OleVariant(1234567));
  SetEntry(profile.Get(), u"Test", u"Passes", OleVariant(2));
  return profile;
}

// The tree's rows as "name=value" lines, children indented, in display order.
QStringList Rows(const QTreeWidget& tree) {
  // A category row has an empty second column, so it appears as "Drive="; child rows get a leading
  // space.
  QStringList rows;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* category = tree.topLevelItem(i);
    rows << category->text(0) + "=" + category->text(1);
    for (int j = 0; j < category->childCount(); ++j)
      rows << " " + category->child(j)->text(0) + "=" + category->child(j)->text(1);
  }
  return rows;
}

QString ClipboardText() { return QGuiApplication::clipboard()->text(); }

// Runs `inspect` on the modal window once it shows, then closes it with its Escape action.
void WhileModal(const std::function<void(QWidget&)>& inspect) {
  // A zero-delay timer fires only once an event loop runs, which is the modal window's own loop;
  // it must be scheduled before the call that opens the window, because that call blocks until the
  // window closes.
  QTimer::singleShot(0, [inspect] {
    QWidget* window = QApplication::activeModalWidget();
    // With no modal window nothing is inspected, and the caller's captured values keep their
    // initial contents.
    if (!window) return;
    inspect(*window);
    // Closing through the window's own action makes the blocking call return, so the test can go
    // on.
    window->findChild<QAction*>("actClose")->trigger();
  });
}

TEST(ProfileView, CopyAllAlignsValuesOnTheLongestElementName) {
  // Names are padded with dots to the longest name plus three: "Capacity" is 8 letters plus 3
  // dots, so "Model" gets 6 dots and "Passes" 5, all reaching column 11. Lines are joined with
  // CRLF, with none after the last, and numbers are grouped with spaces.
  const TProfileData data = TProfileData::Read(SampleProfile().Get());
  EXPECT_EQ(data.Text(),
            u"Drive\r\n"
            u" Model......Disk One\r\n"
            u" Capacity...1 234 567\r\n"
            u"Test\r\n"
            u" Passes.....2");
}

TEST(ProfileView, FrameShowsTheProfileAndCopiesValues) {
  TframeProfileExt frame;
  frame.LoadProfile(SampleProfile().Get());
  // The tree is looked up by object name and dereferenced without a check, so renaming it crashes
  // the test.
  auto& tree = *frame.findChild<QTreeWidget*>("vtvForm");
  EXPECT_EQ(tree.headerItem()->text(0), "Property");
  EXPECT_EQ(tree.headerItem()->text(1), "Value");
  EXPECT_EQ(Rows(tree), QStringList({"Drive=", " Model=Disk One", " Capacity=1 234 567",
                                     "Test=", " Passes=2"}));
  // The second category is expanded as well, not just the first.
  EXPECT_TRUE(tree.topLevelItem(1)->isExpanded());
  EXPECT_TRUE(tree.topLevelItem(0)->child(0)->font(0).bold());

  auto& copyValue = *frame.findChild<QAction*>("actCopyValue");
  EXPECT_EQ(copyValue.text(), "Copy");
  // The clipboard is seeded, so an unchanged "before" proves that copying a category row wrote
  // nothing.
  QGuiApplication::clipboard()->setText("before");
  tree.setCurrentItem(tree.topLevelItem(0));
  copyValue.trigger();
  EXPECT_EQ(ClipboardText(), "before") << "a category has no value to copy";
  tree.setCurrentItem(tree.topLevelItem(0)->child(1));
  copyValue.trigger();
  EXPECT_EQ(ClipboardText(), "1 234 567");

  auto& copyAll = *frame.findChild<QAction*>("actCopyAll");
  EXPECT_EQ(copyAll.text(), "Copy all");
  copyAll.trigger();
  // Copy all places on the clipboard the same text that TProfileData builds.
  EXPECT_EQ(ClipboardText().toStdU16String(), frame.Data().Text());

  // Loading again replaces the tree.
  frame.LoadProfile(CoVBProfile::Create().Get());
  EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST(ProfileView, WindowShowsDescriptionOnlyWhenGiven) {
  // Both an empty and a non-empty description; the caption check shows that the inspector ran in
  // each pass.
  for (const std::u16string description : {u"", u"Drive 0"}) {
    bool labelShown = !description.empty();
    QString caption;
    WhileModal([&](QWidget& window) {
      caption = window.windowTitle();
      labelShown = window.findChild<QLabel*>("lbDesk")->isVisible();
    });
    // Execute blocks until WhileModal's timer closes the window.
    TfrmPerformanceChartProfileExt::Execute(u"Profile", description, SampleProfile().Get());
    EXPECT_EQ(caption, "Profile");
    EXPECT_EQ(labelShown, !description.empty())
        << QString::fromStdU16String(description).toStdString();
  }
}

TEST(ProfileView, PageShowsItsProfileAsClonedWithTheChartDescription) {
  TfrPerformanceChart page;
  TStatDataInfo info;
  info.TestName = u"Verify";
  info.BegLBA = 0;
  // One above 32 bits, so the view shows the full 64-bit value, 4 294 967 296.
  info.EndLBA = 0x1'0000'0000;
  info.CmdSize = 256;
  info.ProcessKind = kChartKindMBps;
  page.SetInfo(info);
  page.AddPoint(false, 0, 10);
  page.AddPoint(false, 2048, 12);

  QString caption;
  QStringList rows;
  WhileModal([&](QWidget& window) {
    // A test writing the page's profile meanwhile changes nothing shown.
    page.LockData();
    SetEntry(page.Profile(), u"Drive", u"Model", OleVariant(u"Late"));
    page.UnlockData();
    // Lets any pending update run, so a view that followed the live profile would have shown
    // "Late" by now.
    QApplication::processEvents();
    caption = window.windowTitle();
    auto* tree = window.findChild<QTreeWidget*>("vtvForm");
    rows = Rows(*tree);
    // A value row is selected so the screenshot shows a selection.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    SaveScreenshot(window, "ChartProfileView");
  });
  page.ShowProfile();

  EXPECT_EQ(caption, "Verify");
  // Only the Base category built from the chart's description is shown; the Model written during
  // display does not appear.
  EXPECT_EQ(rows,
            QStringList({"Base=", " Test name=Verify", " Start LBA=0", " Final LBA=4 294 967 296",
                         " Sector count=256", " Type=MB/s", " Points=2"}));
  // The description went into the copy only.
  LONG categories = -1;
  // The page's profile holds only the Drive category written above, so Base exists in the shown
  // copy alone.
  OleCheck(page.Profile()->get_Count(&categories));
  EXPECT_EQ(categories, 1);
  BStr name;
  OleCheck(page.Profile()->get_Names(0, &name));
  EXPECT_EQ(name.View(), u"Drive");
}

}  // namespace
