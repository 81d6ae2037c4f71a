/*
 * Drives the performance chart window through its COM chart set and through the form's own
 * actions. The tests cover the ids and kinds of created charts, the status bar, saving chart files
 * and the questions that come with it, locks that keep a page open, a chart outliving its window,
 * a worker thread feeding a page, range and settings commands, and a screenshot. Each test gets a
 * fresh set bound to a TClient, which counts Close and state updates and hands out a preference
 * store. The fixture's destructor closes the set and lets Qt handle what that posts.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/ColorBox.h"
#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "platform/registry/Registry.h"
#include "tests/support/CommonTextsEnvironment.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileText.h"
#include "tests/support/MessagesDuring.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/SaveDialogs.h"
#include "tests/support/Screenshot.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/chart/uChartFile.h"
#include "tools/chart/uPerfChartImpl.h"
#include "tools/chart/ufPerfomanceChartSettings.h"

namespace {

// These global environments make the QApplication, the COM servers loaded from these libraries and
// the common texts exist before any test.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("chartwindowtests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libPrefstore.so"});
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

// The host's side: counts what the chart tells it and hands out a settings store.
class TClient : public ComObject<TClient, IPerformanceChartClient> {
 public:
  TClient() {
    // The test key is wiped so that each fixture starts with no chart settings stored by an
    // earlier test.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\ChartTests");
    Store = CoPrefstoreObject::Create();
    OleCheck(Store->SetRoot(BStr(u"Software\\ChartTests")));
  }
  HRESULT Close() override {
    ++Closes;
    return S_OK;
  }
  HRESULT get_Profile(IDispatch** Value) override {
    *Value = nullptr;
    return S_OK;
  }
  // Charts load and save their settings through this store;
  // RangeCommandsMarkTheirItemAndSettingsAreKept reads it back with LoadChartSettings.
  HRESULT get_Prefstore(IDispatch** Value) override {
    return Store->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(Value));
  }
  HRESULT ChartsStateUpdated() override {
    ++Updates;
    return S_OK;
  }
  // IdsAreNeverReusedAndTheLastCloseAsksTheClient sets this to false, after which RefreshState
  // disables removing pages and saving.
  HRESULT get_SetCanBeClosed(VARIANT_BOOL* Value) override {
    *Value = CanBeClosed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  ComPtr<IPrefstoreObject> Store;
  int Closes = 0;
  int Updates = 0;
  bool CanBeClosed = true;
};

class ChartWindow : public ::testing::Test {
 protected:
  ChartWindow() : Client(MakeComObject<TClient>()), Set(MakeComObject<TKsPerformanceChartSet>()) {
    // Init binds the set to the client before GetForm can hand out the window.
    OleCheck(Set->Init(0, Client.Get()));
    LONG_PTR handle = 0;
    OleCheck(Set->GetForm(&handle));
    // GetForm gives a window handle, which WindowObject maps back to its form. dynamic_cast leaves
    // Form null if it is not the chart set's form, and the first test asserts against that.
    Form = dynamic_cast<TfrmPerfomanceChartSet*>(WindowObject(reinterpret_cast<HWND>(handle)));
  }
  ~ChartWindow() override {
    // Events are processed after Close so that whatever the close posts is handled before the next
    // fixture builds its own set.
    Set->Close();
    QApplication::processEvents();
  }

  ComPtr<IKsPerformanceChart> NewChart(const char16_t* caption, LONG kind = PFK_MGB_PER_SECOND) {
    ComPtr<IKsPerformanceChart> chart;
    // The test name is always "Verifying". The first test reads back 1999999 as MaxLBA and 256 as
    // the command size, and the status bar then shows "0" and "999 999" for the two range values.
    OleCheck(Set->NewChart(BStr(caption), BStr(u"Verifying"), kind, 0, 999999, 1999999, 256,
                           VARIANT_FALSE, &chart));
    return chart;
  }
  // Lets the window handle what was posted to it.
  static void Settle() {
    // Several passes are made because handling one posted event can post another.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  bool CanClose() {
    VARIANT_BOOL can = VARIANT_FALSE;
    OleCheck(Set->CanClose(&can));
    return can != VARIANT_FALSE;
  }
  QAction* Action(const char* name) { return Form->findChild<QAction*>(name); }
  QString Panel(int index) {
    // The status bar's labels are named sbPanel0, sbPanel1 and so on; index picks one.
    return Form->findChild<QLabel*>(QString("sbPanel%1").arg(index))->text();
  }

  ComPtr<TClient> Client;
  ComPtr<IKsPerformanceChartSet> Set;
  TfrmPerfomanceChartSet* Form = nullptr;
};

TEST_F(ChartWindow, ChartObjectsDescribeTheirPages) {
  ASSERT_NE(Form, nullptr);
  const struct {
    LONG Kind;
    BYTE ProcessKind;
    LONG ReadBack;
  } cases[] = {{PFK_LBA_PER_SECOND, kChartKindLBAps, PFK_LBA_PER_SECOND},
               {PFK_MGB_PER_SECOND, kChartKindMBps, PFK_MGB_PER_SECOND},
               {7, kChartKindMBps, PFK_MGB_PER_SECOND}};
  LONG expectedId = 0;
  for (const auto& c : cases) {
    ComPtr<IKsPerformanceChart> chart = NewChart(u"Verify", c.Kind);
    LONG kind = -1, id = 0, size = 0;
    LONGLONG maxLBA = 0;
    BStr caption;
    OleCheck(chart->get_Kind(&kind));
    OleCheck(chart->get_Id(&id));
    OleCheck(chart->get_CmdSize(&size));
    OleCheck(chart->get_MaxLBA(&maxLBA));
    OleCheck(chart->get_Caption(&caption));
    EXPECT_EQ(kind, c.ReadBack);
    // Ids start at 1 and go up by one for each chart this set creates.
    EXPECT_EQ(id, ++expectedId);
    EXPECT_EQ(size, 256);
    EXPECT_EQ(maxLBA, 1999999);
    EXPECT_EQ(caption.Wide(), u"Verify");
    EXPECT_EQ(Form->ActiveChart()->Frame->Model().Info().ProcessKind, c.ProcessKind);
  }
  // The status bar shows the active page.
  EXPECT_EQ(Panel(0), "0");
  EXPECT_EQ(Panel(1), "999 999");
  EXPECT_EQ(Panel(2), "256");
  EXPECT_EQ(Panel(3), "MB/s");

  ComPtr<IKsPerformanceChart> none;
  // An unknown id is not an error: S_OK comes back with no chart.
  EXPECT_EQ(Set->ChartById(42, &none), S_OK);
  EXPECT_FALSE(none);
  ComPtr<IKsPerformanceChart> second;
  // Id 2 is the second case's chart, which was created as MB per second.
  OleCheck(Set->ChartById(2, &second));
  ASSERT_TRUE(second);
  LONG kind = -1;
  OleCheck(second->get_Kind(&kind));
  EXPECT_EQ(kind, PFK_MGB_PER_SECOND);
}

// A chart file keeps its text in the ANSI code page. A chart whose test's description holds
// characters outside it is saved only when the user agrees to the question that names them with
// the file's item; No leaves the file as it was, Yes writes it as before, with "?" in their
// place. A chart of plain text (Cyrillic is in the code page) is saved without a question.
TEST_F(ChartWindow, SaveNamesTheCharactersTheFileCannotKeep) {
  TempFolder folder;
  const std::string file = folder / "chart.csd";
  // The file already holds "former", so both the overwrite question and a refused save can be
  // checked.
  std::ofstream(file, std::ios::binary) << "former";
  // Saves the active chart into `file`, confirming the file dialog's own overwrite question.
  const auto save = [&](const char* button) {
    return MessagesDuring(button, [&] {
      // The outer handler answers the file dialog. Because the file exists, accepting the dialog
      // raises the overwrite box, so the inner handler is armed first to answer Yes.
      OnNextModal([&](QDialog& files) {
        OnNextModal([](QDialog& overwrite) {
          if (auto* box = qobject_cast<QMessageBox*>(&overwrite))
            box->button(QMessageBox::Yes)->click();
        });
        qobject_cast<QFileDialog*>(&files)->selectFile(QString::fromStdString(file));
        files.accept();
      });
      Action("actStatSave")->trigger();
    });
  };
  const auto savedTestName = [&] {
    ComPtr<IVBProfile> profile = CoVBProfile::Create();
    // The test name is read back from the written file, showing what the code page kept.
    return LoadChartFile(Utf8ToWide(file), profile.Get()).Info.TestName;
  };
  // Only the last character, ω, falls outside the file's code page, so the question lists just
  // that one.
  const std::u16string greek = u"\u041F\u0440\u043E\u0432\u0435\u0440\u043A\u0430 \u03C9";
  ComPtr<IKsPerformanceChart> chart;
  OleCheck(Set->NewChart(BStr(u"Greek"), BStr(greek), PFK_MGB_PER_SECOND, 0, 99, 99, 256,
                         VARIANT_FALSE, &chart));

  const std::vector<QString> asked = save("mbNo");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdU16String(),
            u"\"chart.csd\" keeps its text in the ANSI code page (Windows-1251), which has no "
            u"place for these characters: each would be written as \"?\".\n\n"
            u"Profile\\TestName \"\u041F\u0440\u043E\u0432\u0435\u0440\u043A\u0430 \u03C9\": "
            u"\u03C9 (U+03C9)\n\n"
            u"Write the file all the same?");
  EXPECT_EQ(FileText(file), "former");

  EXPECT_EQ(save("mbYes").size(), 1u);
  // After Yes, ω is written as "?" and the rest of the name stays as it was.
  EXPECT_EQ(savedTestName(), u"\u041F\u0440\u043E\u0432\u0435\u0440\u043A\u0430 ?");

  // The new chart becomes the active page, so the next save writes this one.
  OleCheck(Set->NewChart(BStr(u"Plain"), BStr(u"\u041F\u0440\u043E\u0432\u0435\u0440\u043A\u0430"),
                         PFK_MGB_PER_SECOND, 0, 99, 99, 256, VARIANT_FALSE, &chart));
  // An empty list means no question was asked, even though No was armed.
  EXPECT_TRUE(save("mbNo").empty());
  EXPECT_EQ(savedTestName(), u"\u041F\u0440\u043E\u0432\u0435\u0440\u043A\u0430");
}

// The chart's save asks about the file it will write: "keep" typed beside "keep.csd" asks about
// "keep.csd", and No keeps its bytes and the dialog open; Yes writes the chart there.
TEST_F(ChartWindow, SaveAsksAboutTheFileANameWithoutItsExtensionNames) {
  TempFolder folder;
  const std::string kept = folder / "keep.csd";
  std::ofstream(kept, std::ios::binary) << "ORIGINAL";
  NewChart(u"Verify");
  // No runs before Yes, because the Yes pass replaces the file's bytes and the No pass checks that
  // they are still there.
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
    QString question;
    bool open = false;
    OnNextModal([&](QDialog& dialog) {
      auto& files = *qobject_cast<QFileDialog*>(&dialog);
      // SaveTypedName types "keep" into the folder, answers the replace question with `answer`,
      // and returns that question's text.
      question = SaveTypedName(files, QString::fromStdString(folder.Path()), "keep", answer);
      open = files.isVisible();
      // After No, the dialog stays open, so it is rejected here to let the action's trigger
      // return.
      if (open) files.reject();
    });
    Action("actStatSave")->trigger();
    EXPECT_EQ(question.toStdString(), "keep.csd already exists.\nDo you want to replace it?");
    EXPECT_EQ(open, answer == QMessageBox::No);
    EXPECT_EQ(FileText(kept) == "ORIGINAL", answer == QMessageBox::No);
  }
  // Neither pass wrote a file under the name exactly as it was typed.
  EXPECT_FALSE(std::filesystem::exists(folder / "keep"));
  ComPtr<IVBProfile> profile = CoVBProfile::Create();
  EXPECT_EQ(LoadChartFile(Utf8ToWide(kept), profile.Get()).Info.TestName, u"Verifying");
}

TEST_F(ChartWindow, IdsAreNeverReusedAndTheLastCloseAsksTheClient) {
  for (const char16_t* caption : {u"One", u"Two", u"Three"}) NewChart(caption);
  // The page "Two", with id 2, is selected and removed. "Four" then gets 4, not the freed 2.
  Form->PageControl()->setCurrentIndex(1);
  Action("actRemovePage")->trigger();
  NewChart(u"Four");
  std::vector<std::int32_t> ids;
  for (int i = 0; i < Form->Charts().Count(); ++i) ids.push_back(Form->Charts().Items(i).Id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 3, 4}));

  while (Form->Charts().Count() > 0) Action("actRemovePage")->trigger();
  // With no pages left, removing is still enabled, because triggering it now asks the client to
  // close.
  EXPECT_TRUE(Action("actRemovePage")->isEnabled());
  Action("actRemovePage")->trigger();
  // The close request reaches the client only after events are processed.
  Settle();
  EXPECT_EQ(Client->Closes, 1);

  Client->CanBeClosed = false;
  Form->RefreshState();
  EXPECT_FALSE(Action("actRemovePage")->isEnabled());
  EXPECT_FALSE(Action("actStatSave")->isEnabled());
  // The first panel is empty because there are no pages to show.
  EXPECT_EQ(Panel(0), "");
}

TEST_F(ChartWindow, LocksCountAndKeepThePageOpen) {
  ComPtr<IKsPerformanceChart> chart = NewChart(u"Read");
  OleCheck(chart->Lock());
  // Locks count: two Locks need two Unlocks before the set can close.
  OleCheck(chart->Lock());
  Settle();
  EXPECT_FALSE(CanClose());
  EXPECT_FALSE(Action("actRemovePage")->isEnabled());
  // While the chart is locked, its frame shows the bar.
  EXPECT_TRUE(Form->ActiveChart()->Frame->BarShown());
  OleCheck(chart->Unlock());
  Settle();
  EXPECT_FALSE(CanClose());
  OleCheck(chart->Unlock());
  OleCheck(chart->Unlock());  // one more than locked: nothing below zero
  Settle();
  EXPECT_TRUE(CanClose());
  EXPECT_FALSE(Form->ActiveChart()->Frame->BarShown());
  // Locking works again after the count has been brought back to zero.
  OleCheck(chart->Lock());
  Settle();
  EXPECT_FALSE(CanClose());
}

TEST_F(ChartWindow, AChartReleasedWhileLockedGivesItsLocksBack) {
  ComPtr<IKsPerformanceChart> chart = NewChart(u"Write");
  OleCheck(chart->Lock());
  OleCheck(chart->Lock());
  Settle();
  EXPECT_FALSE(CanClose());
  chart.Reset();  // the test thread that held it failed
  Settle();
  // Releasing the last reference to a locked chart gives back both locks.
  EXPECT_TRUE(CanClose());
  EXPECT_TRUE(Action("actRemovePage")->isEnabled());
}

TEST_F(ChartWindow, AChartOutlivesItsClosedPageAndWindow) {
  ComPtr<IKsPerformanceChart> chart = NewChart(u"Verify");
  // The page goes away, but `chart` still holds the chart object.
  Action("actRemovePage")->trigger();
  ASSERT_EQ(Form->Charts().Count(), 0);
  // Getters answer from what the chart knew; commands for the closed page are dropped.
  BStr name;
  OleCheck(chart->get_TestName(&name));
  EXPECT_EQ(name.Wide(), u"Verifying");
  EXPECT_EQ(chart->SendData(100, VARIANT_FALSE, VARIANT_FALSE, 1000), S_OK);
  EXPECT_EQ(chart->SetProfileItem(BStr(u"Device"), BStr(u"Model"), OleVariant(u"X")), S_OK);
  Settle();

  OleCheck(Set->Close());
  QApplication::processEvents();
  // Once the set is closed, commands fail with this message instead of being dropped.
  EXPECT_EQ(FailureOf([&] { OleCheck(chart->SendData(200, VARIANT_FALSE, VARIANT_FALSE, 2000)); }),
            "The chart window is closed");
  ComPtr<IKsPerformanceChart> found;
  // The set itself reports that it has no form anymore.
  EXPECT_EQ(FailureOf([&] { OleCheck(Set->ChartById(1, &found)); }),
            "The chart window has not been created (GetForm)");
}

TEST_F(ChartWindow, AWorkerThreadFeedsThePage) {
  ComPtr<IKsPerformanceChart> created = NewChart(u"Verify");
  LONG id = 0;
  OleCheck(created->get_Id(&id));
  std::atomic<bool> done{false};
  std::string failure;
  // Failures are kept as text, because an exception thrown in the thread would end the program.
  std::thread worker([&] {
    try {
      // As a continued test does: the page found again by its id, from the worker's side.
      ComPtr<IKsPerformanceChart> chart;
      OleCheck(Set->ChartById(id, &chart));
      OleCheck(chart->Lock());
      OleCheck(chart->SetProfileItem(BStr(u"Device"), BStr(u"Model"), OleVariant(u"First")));
      // The second value for the same category and item replaces the first, so the table ends with
      // a single entry, "Disk".
      OleCheck(chart->SetProfileItem(BStr(u"Device"), BStr(u"Model"), OleVariant(u"Disk")));
      for (LONG i = 0; i < 30; ++i)
        OleCheck(chart->SendData(i * 2048, VARIANT_FALSE, VARIANT_FALSE, 1000 + i * 1000));
      // The value is added at LBA 70000 as given, with its error flag set, as the last point
      // shows.
      OleCheck(chart->SendDataValue(70000, VARIANT_FALSE, VARIANT_TRUE, 3.5));
      OleCheck(chart->Unlock());
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  });
  while (!done) QApplication::processEvents();
  worker.join();
  Settle();
  EXPECT_EQ(failure, "");
  const TfrPerformanceChart& frame = *Form->ActiveChart()->Frame;
  // 1 MB per second between samples: the first sample draws nothing, the second two points.
  ASSERT_EQ(frame.Model().Series().size(), 31u);
  EXPECT_DOUBLE_EQ(frame.Model().Series()[1].Y, 1.0);
  EXPECT_EQ(frame.Model().Series().back(), (TChartPoint{70000, 3.5, true}));
  ComPtr<IVBTable> device;
  OleCheck(frame.Profile()->get_Categorirs(BStr(u"Device"), &device));
  LONG entries = 0;
  OleCheck(device->get_Count(&entries));
  OleVariant model;
  OleCheck(device->get_Items(BStr(u"Model"), model.Out()));
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(model.ToWide(), u"Disk");
  // The worker's Unlock brought the lock count back to zero.
  EXPECT_TRUE(CanClose());
}

TEST_F(ChartWindow, RangeCommandsMarkTheirItemAndSettingsAreKept) {
  ComPtr<IKsPerformanceChart> chart = NewChart(u"Verify");
  auto* range = Form->findChild<QMenu*>("pmRange");
  EXPECT_EQ(range->defaultAction(),
            Action("actRangeTest"));  // a new description shows the test area
  // The chosen range becomes the menu's default item and sets the window's width to 1000000 LBAs.
  Action("actRange1000000")->trigger();
  EXPECT_EQ(range->defaultAction(), Action("actRange1000000"));
  EXPECT_EQ(Form->ActiveChart()->Frame->Model().BottomMax(), 1000000);
  Action("actRangeMax")->trigger();
  // The maximum range is MaxLBA 1999999 plus one.
  EXPECT_EQ(Form->ActiveChart()->Frame->Model().BottomMax(), 2000000);
  EXPECT_EQ(range->defaultAction(), Action("actRangeMax"));

  // Settings: confirmed in the dialog, applied to the pages and kept in the client's store.
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TfrmPerfomanceChartSettings*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QSpinBox*>("udSerWidth")->value(), 1);
    dialog->findChild<QSpinBox*>("udSerWidth")->setValue(3);
    dialog->findChild<TColorBox*>("cbSeries")->SetSelected(0x008000);
    dialog->accept();
  });
  Action("actSettings")->trigger();
  EXPECT_EQ(Form->ActiveChart()->Frame->Settings().SerWidth, 3);
  const TChartSettings stored = LoadChartSettings(Client->Store.Get());
  EXPECT_EQ(stored.SerWidth, 3);
  EXPECT_EQ(stored.SeriesColor, 0x008000u);
  // The chart color was not touched in the dialog, so it is stored as white.
  EXPECT_EQ(stored.ChartColor, 0xFFFFFFu);
}

TEST_F(ChartWindow, Screenshot) {
  ComPtr<IKsPerformanceChart> chart = NewChart(u"Verifying");
  OleCheck(chart->Lock());
  std::uint32_t tick = 1000;
  for (LONG i = 0; i <= 40; ++i) {
    // The step varies in a cycle of seven and drops by 9000 after the 30th sample, so the curve
    // has both ripple and a visible dip.
    const LONG step = 20000 + (i % 7) * 1500 - (i > 30 ? 9000 : 0);
    OleCheck(chart->SendData(static_cast<LONGLONG>(i) * 24000, VARIANT_FALSE, VARIANT_FALSE, tick));
    // The time for 24000 LBAs at `step` LBAs per second: at step 20000, the tick moves on 1200 ms.
    tick += 1000 * 24000 / step;
    Settle();  // the window's own thread posts here: the ring of records has ten
  }
  // A second page adds a tab, and the first page is then selected again for the picture.
  NewChart(u"Reading");
  Form->PageControl()->setCurrentIndex(0);
  Settle();
  Form->resize(900, 520);
  Form->show();
  Settle();
  SaveScreenshot(*Form, "chart-window");
  // The chart is unlocked before the fixture closes the set.
  OleCheck(chart->Unlock());
  Settle();
}

}  // namespace
