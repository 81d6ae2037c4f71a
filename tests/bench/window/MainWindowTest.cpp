// The test bench's main window as a technician uses it, on an emulated drive with a fault map:
// start-up on the drive of the command line, a verify test set up in the wizard and run through
// the window's actions, its results in the defects tab, the log, the timing map and the chart;
// Stop and Continue in a second run, a close refused while it runs; a second process on the same
// drive; and the window grabbed with each tab.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "bench/options/ufSettings.h"
#include "bench/window/LogClasses.h"
#include "bench/window/ViewSupport.h"
#include "bench/window/dmImg.h"
#include "bench/window/fmHDDId.h"
#include "bench/window/fmLog.h"
#include "bench/window/fmSMART.h"
#include "bench/window/fmStop.h"
#include "bench/window/uCMDControls.h"
#include "bench/window/uPassport.h"
#include "bench/window/uProfile.h"
#include "bench/window/uTimingChart.h"
#include "bench/window/uTimingMap.h"
#include "bench/window/ufCMD.h"
#include "bench/window/ufCMDBase.h"
#include "bench/window/ufMain.h"
#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "platform/registry/Registry.h"
#include "platform/win32/ManualClock.h"
#include "platform/win32/ScopeExit.h"
#include "platform/win32/Shell.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/bench/window/HelpPages.h"
#include "tests/bench/window/ModalDriving.h"
#include "tests/bench/window/RunChecks.h"
#include "tests/support/EventWait.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WholeSeconds.h"
#include "tools/chart/ufPerfomanceChartSet.h"
#include "typelibs/DefListIntf.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("mainwindowtests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libKsHDDTools.so", "libArbor.so", "libCollection.so", "libPrefstore.so",
                          "libFolio.so", "libTally.so", "libHelpBridge.so"});

// 40,960 sectors in blocks of 128. Sectors 10,000 to 10,003 fail; block 160 answers in 10 ms
// (slow: between the verify thresholds of 5 and 20 ms), block 200 in 40 ms (a hang); the range
// from 30,000 on answers in 25 ms a block, where a held clock keeps a run going.
constexpr char kDrive[] =
    "sectors = 40960\n"
    "max transfer = 65536\n"
    "vendor = ATA\nproduct = BENCH DISK\nrevision = BD01\nserial = BENCH0001\n"
    "model = BENCH DISK 20M\nfirmware = BD01\n"
    "bus = sata\nata = sat\n"
    "smart = enabled\n"
    "attribute 5 = flags 0033 value 100 worst 100 raw 4 threshold 36\n"
    "attribute 9 = flags 0032 value 99 worst 99 raw 1200 threshold 0\n"
    "attribute 194 = flags 0022 value 110 worst 100 raw 38 threshold 0\n"
    "fault = read 10000-10003\n"
    "fault = slow 20480-20607 delay 10\n"
    "fault = slow 25600-25727 delay 40\n"
    "fault = slow 30000-40959 delay 25\n";

// Handles events until `done`; false after the watchdog.
bool ProcessUntil(const std::function<bool()>& done) { return ProcessEventsUntil(done); }

QAction* Action(QWidget& window, const char* name) { return Find<QAction>(window, name); }

// Leaves each wizard page as a technician would for a verify test of [start, end] with its
// defects saved; any other modal window fails the test and is closed.
class TWizardDriver {
 public:
  TWizardDriver(std::int64_t start, std::int64_t end) : FStart(start), FEnd(end) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Drive(); });
    FTimer.start(1);
  }
  std::vector<std::string> Pages;
  // The messages after the wizard (about the defect list), answered with `Answer`, or OK where
  // a message has no such button.
  std::vector<std::string> Questions;
  const char* Answer = "mbYes";
  // The defect list to name on the error page; empty: the one proposed.
  std::string DefectFile;
  // Off: the error page is left as the wizard has it, "Save defects" off.
  bool SaveDefects = true;
  // From 1 on: a partial test of this many areas (the test mode page shows with ExtScan).
  int Areas = 0;

 private:
  void Drive() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == FHandled) return;
    FHandled = modal;
    auto* page = dynamic_cast<TfrmCMDBase*>(modal);
    if (auto* message = dynamic_cast<TMessageForm*>(modal)) {
      Questions.push_back(Find<QLabel>(*message, "Message")->text().toStdString());
      Click(*message, message->findChild<QAbstractButton*>(Answer) ? Answer : "mbOK");
      return;
    }
    if (!page) {
      ADD_FAILURE() << "unexpected window " << modal->objectName().toStdString() << ": "
                    << modal->windowTitle().toStdString();
      modal->close();
      return;
    }
    Pages.push_back(page->objectName().toStdString());
    if (page->objectName() == "frmCMDOperation") {
      for (const char* box : {"chbRead", "chbWrite", "chbCacheTest"})
        if (Find<QCheckBox>(*page, box)->isChecked()) Find<QCheckBox>(*page, box)->click();
      if (!Find<QCheckBox>(*page, "chbVerify")->isChecked())
        Find<QCheckBox>(*page, "chbVerify")->click();
    } else if (page->objectName() == "frmCMDTestMode") {
      Find<QAbstractButton>(*page, Areas > 0 ? "rbPercent" : "rbRange")->click();
    } else if (page->objectName() == "frmCMDPercent") {
      Find<QSpinBox>(*page, "udAreas")->setValue(Areas);
    } else if (page->objectName() == "frmCMDRange") {
      Find<QLineEdit>(*page, "edStart")->setText(QString::number(FStart));
      Find<QLineEdit>(*page, "edStop")->setText(QString::number(FEnd));
    } else if (page->objectName() == "frmCMDErr") {
      if (Find<QCheckBox>(*page, "chbSaveDefects")->isChecked() != SaveDefects)
        Find<QCheckBox>(*page, "chbSaveDefects")->click();
      if (!DefectFile.empty())
        Find<QLineEdit>(*page, "edDefects")->setText(QString::fromStdString(DefectFile));
    }
    Find<QAbstractButton>(*page, "btNext")->click();
  }

  std::int64_t FStart, FEnd;
  QPointer<QWidget> FHandled;
  QTimer FTimer;
};

class MainWindow : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    InstallDeviceScanDialog();
    SetMap("PhysicalDrive0 = " + AddDrive("bench", kDrive) + "\n");
    std::filesystem::create_directories(Folder() + "/profile");
    Profile = MakeComObject<TSysProfileImpl>(Folder() + "/profile");
    Images = std::make_unique<TdmfImg>();
  }

  std::unique_ptr<TfrmMain> Start(TDeviceKey device = {0, DEVICE_KIND_DISK},
                                  std::string commandLineProblem = {}) {
    auto window =
        std::make_unique<TfrmMain>(device, Profile, *Images, std::move(commandLineProblem));
    window->show();
    EXPECT_TRUE(ProcessUntil([&] { return window->Started() || window->StartupClosed(); }));
    return window;
  }

  // The drive's own list of today.
  std::string DefectFile() const {
    return DefaultDefectFileName(Folder() + "/profile/Defects", "BENCH DISK 20M", "BENCH0001",
                                 QDate::currentDate().toString(Qt::ISODate).toStdString());
  }

  // Closes the Defects tab, answering its question with Cancel; the question asked.
  static QString CloseDefectsTabCancelling(TfrmMain& window) {
    QString question;
    OnModal<QDialog>([&](QDialog& dialog) {
      question = Find<QLabel>(dialog, "Message")->text();
      Find<QAbstractButton>(dialog, "mbCancel")->click();
    });
    Action(window, "actDefectsEdit")->trigger();
    return question;
  }

  // The initial LBA of each row of the defects editor.
  static std::vector<QString> DefectRows(TfrmMain& window) {
    std::vector<QString> rows;
    auto* table =
        window.Tabs()->widget(TfrmMain::tbDefects)->findChild<QAbstractItemView*>("vtvForm");
    if (!table || !table->isVisibleTo(window.Tabs()->widget(TfrmMain::tbDefects))) return rows;
    QAbstractItemModel& model = *table->model();
    for (int row = 0; row < model.rowCount(); ++row)
      rows.push_back(model.index(row, 1).data().toString());
    return rows;
  }

  // The saved list again in the editor, as the technician last saw it, for the screenshot.
  void ShowDefectFile(TfrmMain& window) {
    OnModal<QDialog>([&](QDialog& dialog) {
      auto* files = qobject_cast<QFileDialog*>(&dialog);
      ASSERT_TRUE(files) << dialog.objectName().toStdString();
      files->selectFile(QString::fromStdString(DefectFile()));
      static_cast<QDialog*>(files)->accept();
    });
    Action(*window.Tabs()->widget(TfrmMain::tbDefects), "actOpen")->trigger();
  }

  static std::vector<std::string> LogLines(TfrmMain& window) {
    std::vector<std::string> lines;
    for (const TLogLine& line : window.LogFrame().Lines())
      lines.push_back((line.Kind == lkError ? "! " : "") + line.Text);
    return lines;
  }

  // Opens the Sector edit tab on the LBA, past the warning and the LBA question it asks first;
  // the sector view, or none.
  static QWidget* OpenSectorEdit(TfrmMain& window, const char* lba) {
    OnModal<QDialog>([lba](QDialog& warning) {
      OnModal<QDialog>([lba](QDialog& question) {
        Find<QLineEdit>(question, "edLBA")->setText(lba);
        Click(question, "btOk");
      });
      Click(warning, "mbYes");
    });
    Action(window, "actSectorEdit")->trigger();
    if (!window.TabVisible(TfrmMain::tbSectorEdit)) return nullptr;
    return window.Tabs()
        ->widget(TfrmMain::tbSectorEdit)
        ->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  }

  // The "Results" of a chart page, by name.
  static std::map<std::u16string, std::string> ChartResults(TfrmMain& window, int page) {
    LONG_PTR handle = 0;
    OleCheck(window.ChartSet()->GetForm(&handle));
    auto* form =
        dynamic_cast<TfrmPerfomanceChartSet*>(WindowObject(reinterpret_cast<HWND>(handle)));
    return form ? ::ChartResults(*form, page) : std::map<std::u16string, std::string>{};
  }

  static std::vector<std::u16string> ChartPages(TfrmMain& window) {
    std::vector<std::u16string> pages;
    LONG_PTR handle = 0;
    OleCheck(window.ChartSet()->GetForm(&handle));
    auto* form =
        dynamic_cast<TfrmPerfomanceChartSet*>(WindowObject(reinterpret_cast<HWND>(handle)));
    if (!form) return pages;
    for (int i = 0; i < form->Charts().Count(); ++i)
      pages.push_back(form->PageControl()->tabText(i).toStdU16String());
    return pages;
  }

  // Grabs the window with the tab in front, on the offscreen platform only (one set of pictures).
  static void Grab(TfrmMain& window, TfrmMain::TTab tab, const char* name) {
    if (QGuiApplication::platformName() != "offscreen") return;
    window.Tabs()->setCurrentIndex(tab);
    QApplication::processEvents();
    SaveScreenshot(window, ("MainWindow-" + std::string(name)).c_str());
  }

  // Handles events until `done`, letting the walk go one drive command at a time on the held
  // clock: `done` is asked while the walk stands still, once the reports before it are handled.
  bool StepUntil(const std::function<bool()>& done) {
    return ProcessUntil([&] {
      if (!Clock.Waiting()) return false;
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      if (done()) return true;
      Clock.Step();
      return false;
    });
  }

  // A verify of the whole drive with the wizard's defaults ("Save defects" off), interrupted on
  // the held clock in the slow part of kContinueDrive, past its bad area at 10 000: a hundred
  // blocks of 128, and twenty more.
  void RunUnsavedAndInterrupt(TfrmMain& window) {
    Clock.Hold();
    {
      TWizardDriver wizard(0, 40959);
      wizard.SaveDefects = false;
      Action(window, "actTestRun")->trigger();
      EXPECT_TRUE(wizard.Questions.empty());
    }
    ASSERT_TRUE(ProcessUntil([&] { return window.Busy(); }));
    ASSERT_TRUE(StepUntil([&] { return window.Map().Queue()->Count() >= 120; }));
    RunClockOnStop(window);
    Action(window, "actTestStop")->trigger();
    ASSERT_FALSE(window.Busy());
  }

  // Lets the held clock run once the window has asked the test to stop (its Stop command goes
  // grey first): the walk ends the command it stands in, then stops.
  void RunClockOnStop(TfrmMain& window) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [this, poll, stop = Action(window, "actTestStop")] {
      if (stop->isEnabled()) return;
      poll->stop();
      poll->deleteLater();
      Clock.Run();
    });
    poll->start(1);
  }

  ComPtr<IKsProfileItem> Profile;
  std::unique_ptr<TdmfImg> Images;
  // The drive's delays pass on this clock alone: a block takes what the fault map gives it, and
  // a held clock keeps a run going while the test looks at it, however busy the machine.
  TManualClock Clock;
};

TEST(MainWindowCommandLine, DriveNumberAndKindAreHexadecimalWithDefaults) {
  const struct {
    QStringList Arguments;
    DWORD Number;
    BYTE Kind;
  } cases[] = {
      {{"DriveBench", "1", "0"}, 1, 0}, {{"DriveBench", "A", "1"}, 10, 1},
      {{"DriveBench", "ZZ"}, 255, 0},   {{"DriveBench"}, 255, 0},
      {{"DriveBench", "2", "Q"}, 2, 0},
  };
  for (const auto& c : cases) {
    const TDeviceKey key = CommandLineDevice(c.Arguments);
    EXPECT_EQ(key.Number, c.Number) << c.Arguments.join(' ').toStdString();
    EXPECT_EQ(key.Kind, c.Kind) << c.Arguments.join(' ').toStdString();
  }
}

// Drive 1 of the command line opens without asking; a command line that names no drive asks,
// and cancelling the question ends the program.
TEST_F(MainWindow, TheCommandLinePicksTheDriveOrTheUserDoes) {
  SetMap("PhysicalDrive0 = " + AddDrive("first", "sectors = 2048\n") +
         "\nPhysicalDrive1 = " + AddDrive("second", "sectors = 4096\nserial = SECOND\n") + "\n");
  std::unique_ptr<TfrmMain> second = Start(CommandLineDevice({"DriveBench", "1", "0"}));
  ASSERT_TRUE(second->Started());
  EXPECT_EQ(second->StatusPanel(1)->text(), "01");
  EXPECT_EQ(second->Passport().Rows().back().Value, CapacityText(512, 4096) + " (4 096 * 512)");
  second->close();

  // A command line that names no drive, or one that is not there, says so before asking.
  const struct {
    QStringList Arguments;
    std::string Said;  // "" for nothing
  } cases[] = {
      {{"DriveBench"}, ""},
      {{"DriveBench", "FF"}, ""},
      {{"DriveBench", "ZZ"},
       "\"ZZ\" is not a drive number: the command line takes the drive number and the device kind "
       "(0 physical "
       "drive, 1 CD-ROM device) in hexadecimal, as in \"DriveBench 0 0\"."},
      {{"DriveBench", "99", "0"},
       "The command line names \\\\.\\PhysicalDrive153 (its numbers are read as hexadecimal), "
       "which is not among "
       "the drives found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.join(' ').toStdString());
    std::string said;
    QString asked;
    // A message, when there is one, comes before the device menu.
    QTimer answer;
    answer.setInterval(1);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* message = dynamic_cast<TMessageForm*>(modal); message && message->isVisible()) {
        said = Find<QLabel>(*message, "Message")->text().toStdString();
        Click(*message, "mbOK");
      } else if (auto* menu = dynamic_cast<TfrmSPTIDevMenu*>(modal); menu && menu->isVisible()) {
        answer.stop();
        asked = menu->windowTitle();
        Click(*menu, "btCancel");
      }
    });
    answer.start();
    std::unique_ptr<TfrmMain> none =
        Start(CommandLineDevice(c.Arguments), CommandLineProblem(c.Arguments));
    EXPECT_EQ(said, c.Said);
    EXPECT_EQ(asked, "Select device to work with");
    EXPECT_TRUE(none->StartupClosed());
    EXPECT_TRUE(ProcessUntil([&] { return !none->isVisible(); }));
  }
}

// Help opens the contents page beside the program in the desktop's browser; without a device
// manager or disk tool installed, their commands are disabled and say what to install.
TEST_F(MainWindow, HelpOpensItsPageAndTheDesktopToolsSayWhatIsMissing) {
  SetMap("PhysicalDrive0 = " + AddDrive("help", "sectors = 2048\n") + "\n");
  std::vector<std::vector<std::string>> launched;
  const DesktopLauncher previous =
      SetDesktopLauncher([&](const std::vector<std::string>& arguments) {
        launched.push_back(arguments);
        return ProgramEndedWith(0);
      });
  const TempFolder noPrograms;
  const ScopedVariable path("PATH", noPrograms.Path());
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  auto* help = window->findChild<QAction*>("miHelp");
  EXPECT_TRUE(help->isVisible());
  help->trigger();
  const QString contents =
      QUrl::fromLocalFile(
          QString::fromStdString(
              (std::filesystem::path(DRIVEBENCH_PROGRAM).parent_path() / "DriveBench.chm/index.htm")
                  .string()))
          .toString();
  EXPECT_EQ(launched,
            (std::vector<std::vector<std::string>>{{"xdg-open", contents.toStdString()}}));

  // A desktop without a browser: once its opener has failed, the suite's help window shows the
  // page.
  SetDesktopLauncher([](const std::vector<std::string>&) { return ProgramEndedWith(3); });
  help->trigger();
  QWidget* helpWindow = nullptr;
  EXPECT_TRUE(ProcessUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "frmHelp" && widget->isVisible()) helpWindow = widget;
    return helpWindow != nullptr;
  }));
  const bool grabbing = QGuiApplication::platformName() == "offscreen";  // one set of pictures
  if (helpWindow) {
    if (grabbing) SaveScreenshot(*helpWindow, "MainWindowHelpFallback");
    helpWindow->close();
  }

  // The greyed desktop tools say in the Tools menu what to install.
  auto* tools = window->findChild<QMenu*>("miTools");
  tools->popup(window->mapToGlobal(QPoint(40, 40)));
  for (const char* name : {"actDeviceManager", "actDiskManager"}) {
    auto* tool = window->findChild<QAction*>(name);
    EXPECT_FALSE(tool->isEnabled()) << name;
    EXPECT_TRUE(tool->toolTip().startsWith("No ")) << tool->toolTip().toStdString();
    const QPoint at = tools->actionGeometry(tool).center();
    QHelpEvent hover(QEvent::ToolTip, at, tools->mapToGlobal(at));
    QApplication::sendEvent(tools, &hover);
    EXPECT_TRUE(QToolTip::isVisible()) << name;
    EXPECT_EQ(QToolTip::text(), tool->toolTip()) << name;
  }
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (grabbing && widget->inherits("QTipLabel") && widget->isVisible())
      SaveScreenshot(*widget, "MainWindowToolsMenuTip");
  tools->hide();
  QToolTip::hideText();
  SetDesktopLauncher(previous);
  window->close();
}

// The page Help opens, read from the help folder, names the window's tabs, menus and commands as
// the window shows them.
TEST_F(MainWindow, HelpsPageNamesTheTabsMenusAndCommands) {
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  // With a tab open, the tab control shows.
  Action(*window, "actTimingMap")->trigger();
  const std::filesystem::path folder = HELP_FOLDER;
  std::string topic;
  window->SetHelp(THelpAdapter(
      [&](const std::string& asked) { topic = asked; },
      [&](const std::string& asked) { return std::filesystem::is_regular_file(folder / asked); }));
  Action(*window, "miHelp")->trigger();
  ASSERT_FALSE(topic.empty());
  EXPECT_EQ(HelpPageDifferences(folder / topic, MainWindowNames(*window)), "") << topic;
  window->close();
}

// Sector edit asks one question, as it opens (its Write asks nothing more: see the sector view's
// tests); the help's Sector edit tells of that question by its read-only box.
TEST_F(MainWindow, HelpTellsTheQuestionSectorEditOpensWith) {
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  QString readOnly;
  OnModal<QDialog>([&](QDialog& question) {
    if (const auto* box = question.findChild<QCheckBox*>()) readOnly = box->text();
    OnModal<QDialog>([](QDialog& lba) { Click(lba, "btOk"); });
    Click(question, "mbYes");
  });
  Action(*window, "actSectorEdit")->trigger();
  ASSERT_TRUE(window->TabVisible(TfrmMain::tbSectorEdit));
  ASSERT_FALSE(readOnly.isEmpty());
  THelpPage page = ReadHelpPage(ReadPage(std::filesystem::path(HELP_FOLDER) / "index.htm"),
                                MainWindowNames(*window).Tabs);
  const std::string& sectorEdit = page.Sections["Sector edit"];
  EXPECT_NE(sectorEdit.find(readOnly.toStdString()), std::string::npos) << sectorEdit;
  window->close();
}

// Max in the one-page test dialog enters the drive's last LBA: a test "to the maximum" finds a
// bad last sector.
TEST_F(MainWindow, TheTestDialogsMaxReachesABadLastSector) {
  SetMap("PhysicalDrive0 = " +
         AddDrive("lastbad", "sectors = 4096\nmax transfer = 8192\nfault = read 4095\n") + "\n");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  // The option goes back to its default, the wizard, for the tests after this one.
  const TScopeExit wizardBack([] {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Marlow Lab\\KestrelSys\\Settings\\MainSettings");
  });
  OnModal<TfrmSettings>([](TfrmSettings& options) {
    Click(options, "chUseWizard");
    Click(options, "btOk");
  });
  Action(w, "actSettings")->trigger();
  ASSERT_FALSE(w.Options().UseWaizard);

  std::string entered;
  OnModal<TfrmCMD>([&](TfrmCMD& dialog) {
    Find<QLineEdit>(dialog, "edStop")->setText("100");
    Click(dialog, "sbMax");
    entered = Find<QLineEdit>(dialog, "edStop")->text().toStdString();
    Click(dialog, "btOk");
  });
  Action(w, "actTestRun")->trigger();
  EXPECT_EQ(entered, "4 095");
  // The dialog leaves "Save defects" off: the test's end asks about its list.
  bool asked = false;
  OnModal<TMessageForm>([&](TMessageForm& question) {
    asked = true;
    Click(question, "mbNo");
  });
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy() && asked; }));
  EXPECT_EQ(w.Params().EndLBA, 4095);
  ASSERT_TRUE(w.TabVisible(TfrmMain::tbDefects));
  EXPECT_EQ(DefectRows(w), (std::vector<QString>{"4 095"}));
}

// The log tells what the tools wrote and where: a S.M.A.R.T. self-test from its start to its end
// (the drive's self-test log then shows it), the sectors Sector edit wrote to the drive, and the
// file the defects editor saved a list to.
TEST_F(MainWindow, TheLogTellsWhatTheToolsWroteAndWhere) {
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;

  Action(w, "actSMART")->trigger();
  TframeSMART& smart = w.SMARTFrame();
  auto* pages = Find<QTabWidget>(smart, "pcSMART");
  pages->setCurrentWidget(Find<QWidget>(smart, "tsSelfTestLog"));
  auto* selfTests = Find<QTreeWidget>(smart, "lvSelfTestLog");
  ASSERT_EQ(selfTests->topLevelItemCount(), 21);
  EXPECT_EQ(selfTests->topLevelItem(0)->text(0), "00");  // no self-test ever ran
  pages->setCurrentWidget(Find<QWidget>(smart, "tsSelfTest"));
  auto* kinds = Find<QComboBox>(smart, "cbTestType");
  kinds->setCurrentIndex(kinds->findData(1));
  Click(smart, "btStart");
  const std::string shortTest =
      "Execute SMART Short self-test routine immediately in off-line mode";
  ExpectLinesInOrder(LogLines(w),
                     {"Test \"" + shortTest + "\" started", "Test \"" + shortTest + "\" completed",
                      LogParamLine("Self-test execution status", "00 - ")});
  EXPECT_EQ(selfTests->topLevelItem(0)->text(0), "01");
  EXPECT_FALSE(selfTests->topLevelItem(0)->icon(0).isNull());  // the most recent
  pages->setCurrentWidget(Find<QWidget>(smart, "tsSelfTestLog"));
  Grab(w, TfrmMain::tbSMART, "SMARTSelfTestLogged");

  // Sector edit at LBA 9 999, one byte changed and written.
  QWidget* sectors = OpenSectorEdit(w, "9999");
  ASSERT_TRUE(sectors);
  auto* grid = sectors->findChild<QWidget*>("heMain");
  grid->setFocus();
  for (const auto& [key, text] : {std::pair(Qt::Key_A, "A"), std::pair(Qt::Key_B, "B")}) {
    QKeyEvent typed(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
    QApplication::sendEvent(grid, &typed);
  }
  QApplication::processEvents();
  QAction* write = sectors->findChild<QAction*>("actSave", Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(write && write->isEnabled());
  write->trigger();
  const std::string written = LogParamLine("Sectors written", "9 999 - 9 999 (1)");
  EXPECT_TRUE(ProcessUntil([&] {
    const std::vector<std::string> lines = LogLines(w);
    return std::find(lines.begin(), lines.end(), written) != lines.end();
  })) << written;

  // A new list in the defects editor, saved under a name of the technician's.
  Action(w, "actDefectsEdit")->trigger();
  QWidget& defects = *w.Tabs()->widget(TfrmMain::tbDefects);
  Action(defects, "actNew")->trigger();
  const std::string saved = Folder() + "/profile/Defects/Mine.lba";
  OnModal<QDialog>([&](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_TRUE(files) << dialog.objectName().toStdString();
    files->selectFile(QString::fromStdString(saved));
    static_cast<QDialog*>(files)->accept();
  });
  Action(defects, "actSaveAs")->trigger();
  EXPECT_TRUE(std::filesystem::exists(saved));
  ExpectLinesInOrder(LogLines(w), {written, LogParamLine("Defect list saved", saved)});
  EXPECT_TRUE(w.close());
}

// A partial test logs the areas it walks, as the walk builds them: 3 % of the drive in three
// areas spread from its first LBA to its last.
TEST_F(MainWindow, APartialTestLogsItsAreas) {
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  // Partial tests come with the extended errors handling; the option goes back afterwards.
  const TScopeExit optionBack([] {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Marlow Lab\\KestrelSys\\Settings\\MainSettings");
  });
  OnModal<TfrmSettings>([](TfrmSettings& options) {
    Click(options, "chExtScan");
    Click(options, "btOk");
  });
  Action(w, "actSettings")->trigger();
  ASSERT_TRUE(w.Options().ExtScan);
  {
    TWizardDriver wizard(0, 0);
    wizard.Areas = 3;
    Action(w, "actTestRun")->trigger();
    EXPECT_EQ(wizard.Pages,
              (std::vector<std::string>{"frmCMDOperation", "frmCMDTestMode", "frmCMDPercent",
                                        "frmCMDErrExt", "frmCMDTiming"}));
  }
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy() && w.FinishEvent().WaitFor(0); }));
  ExpectLinesInOrder(
      LogLines(w),
      {"Test \"Verifying\" started", LogParamLine("Scan", "3 %"),
       LogParamLine("Test areas number", "3"), LogParamLine("Test area 1", "0 - 408"),
       LogParamLine("Test area 2", "20 275 - 20 683"),
       LogParamLine("Test area 3", "40 550 - 40 959"), "Test \"Verifying\" completed"});
  for (auto* scroll : w.LogFrame().findChildren<QScrollBar*>()) scroll->setValue(0);  // its start
  Grab(w, TfrmMain::tbTimingMap, "PartialTestAreas");
  EXPECT_TRUE(w.close());
}

// A drive without serial shows three passport rows; one past 2^31 sectors moves the progress
// bar in units of 100 sectors.
TEST_F(MainWindow, PassportAndProgressOfALargeDriveWithoutSerial) {
  SetMap("PhysicalDrive0 = " +
         AddDrive("large", "sectors = 3000000000\nvendor = ATA\nproduct = LARGE\n") + "\n");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  const std::vector<TPassportRow> rows = window->Passport().Rows();
  ASSERT_EQ(rows.size(), 3u);
  // The model as the drive's IDENTIFY gives it; the names right-aligned.
  EXPECT_EQ(PassportText(rows), "   Model : LARGE\nFirmware : " + rows[1].Value + "\nCapacity : " +
                                    CapacityText(512, 3000000000) + " (3 000 000 000 * 512)\n");
  window->SetProgressRange(3000000000);
  window->Progress(50, 0, 0, 1500000000);
  const auto* bar = window->findChild<QProgressBar*>("pbTest");
  EXPECT_EQ(bar->maximum(), 30000000);
  EXPECT_EQ(bar->value(), 15000000);
  EXPECT_EQ(window->findChild<QLabel*>("lbPercent")->text(), "50.0%");
}

TEST_F(MainWindow, ScenarioOnADriveWithAFaultMap) {
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;

  // The drive as start-up found it.
  EXPECT_EQ(w.StatusPanel(1)->text(), "00");
  EXPECT_EQ(w.StatusPanel(2)->text(), "Disk");
  // The options let a SATA drive be reached by the S.M.A.R.T. codes and IDE pass-through only.
  EXPECT_EQ(w.StatusPanel(4)->text(), "S.M.A.R.T.");
  EXPECT_TRUE(w.StatusPanel(4)->isEnabled());
  EXPECT_TRUE(w.StatusPanel(5)->isEnabled());
  EXPECT_EQ(w.StatusPanel(6)->text(), "SCSI IDE(ATA)");
  EXPECT_FALSE(w.StatusPanel(6)->isEnabled());  // drawn grey
  EXPECT_EQ(w.StatusPanel(7)->text(), "");
  const std::vector<TPassportRow> rows = w.Passport().Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Value, "BENCH DISK 20M");
  EXPECT_EQ(rows[1].Value, "BD01");
  EXPECT_EQ(rows[2].Value, "BENCH0001");
  EXPECT_EQ(rows[3].Value, CapacityText(512, 40960) + " (40 960 * 512)");
  EXPECT_FALSE(w.Tabs()->isVisible());  // no tab open yet: the log fills the window
  EXPECT_TRUE(Action(w, "actTestRun")->isEnabled());
  EXPECT_FALSE(Action(w, "actTestStop")->isEnabled());

  // A verify test of [0, 29 999], set up in the wizard, run to its end; the held clock keeps it
  // at its first slow block while the window is closed.
  Clock.Hold();
  {
    TWizardDriver wizard(0, 29999);
    Action(w, "actTestRun")->trigger();
    EXPECT_EQ(wizard.Pages, (std::vector<std::string>{"frmCMDOperation", "frmCMDRange", "frmCMDErr",
                                                      "frmCMDTiming"}));
  }
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  // Closing says why the window stays and offers to interrupt the test; No lets it run.
  QString why;
  OnModal<TMessageForm>([&](TMessageForm& message) {
    why = Find<QLabel>(message, "Message")->text();
    Click(message, "mbNo");
  });
  EXPECT_FALSE(w.close()) << "a window with a running test must not close";
  EXPECT_TRUE(why.startsWith("A test is running")) << why.toStdString();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Busy());
  Clock.Run();
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  // The ended thread's last act, setting the finish event, holds for every later wait (closing,
  // the next start): before it the thread may still touch the window.
  EXPECT_TRUE(w.FinishEvent().WaitFor(kWatchdogMs));
  EXPECT_TRUE(w.FinishEvent().WaitFor(0));

  // The fault map's bad sectors in the defect file and in the Defects tab's editor.
  EXPECT_EQ(DefectsIn(DefectFile()), (Ranges{{10000, 10003}}));
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbDefects));
  EXPECT_EQ(DefectRows(w), (std::vector<QString>{"10 000"}));
  // The log tells what happened.
  ExpectLinesInOrder(
      LogLines(w),
      {"Test \"Verifying\" started", "! ERROR! LBA : 9 984", "Defect 10 000 - 10 003 (4)",
       "! " + FormatNameValue("Errors", "1 (4)", 40, '.'), "Test \"Verifying\" completed"});
  // Each block of the range is one cell, classed as the fault map says: one slow, one hang, one
  // error, the others good; and the bar chart counts what the counters count.
  const TTimingCounters& counts = w.Counters();
  EXPECT_EQ(counts.Slow, 1);
  EXPECT_EQ(counts.Hang, 1);
  EXPECT_EQ(counts.Error, 1);
  EXPECT_EQ(counts.Good + counts.Slow + counts.Hang + counts.Error, w.Map().Queue()->Count());
  for (int series = 0; series < TTimingBarChart::SeriesCount; ++series)
    EXPECT_TRUE(w.BarChart().Value(series));
  EXPECT_EQ(*w.BarChart().Value(1), counts.Slow);
  EXPECT_EQ(*w.BarChart().Value(2), counts.Hang);
  // The chart tab came with the test, and the timing map with it.
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbPerformanceChart));
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbTimingMap));
  EXPECT_EQ(ChartPages(w), std::vector<std::u16string>{u"Verifying"});
  EXPECT_FALSE(
      Action(w, "actTestContinue")->isEnabled());  // a finished test has nothing to continue

  // A changed list is not lost unasked: closing the tab asks, and Cancel keeps it.
  QWidget& defects = *w.Tabs()->widget(TfrmMain::tbDefects);
  OnModal<QDialog>([](QDialog& dialog) {
    Find<QLineEdit>(dialog, "edLBA")->setText("20000");
    Find<QLineEdit>(dialog, "edCount")->setText("8");
    Find<QAbstractButton>(dialog, "btOk")->click();
  });
  Action(defects, "actAdd")->trigger();
  EXPECT_EQ(DefectRows(w).size(), 2u);
  const QString question = CloseDefectsTabCancelling(w);
  EXPECT_TRUE(question.contains("has been changed")) << question.toStdString();
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbDefects));
  EXPECT_TRUE(Action(w, "actDefectsEdit")->isChecked());
  EXPECT_EQ(DefectRows(w).size(), 2u);
  OnModal<QDialog>([](QDialog& dialog) { Find<QAbstractButton>(dialog, "mbNo")->click(); });
  Action(w, "actDefectsEdit")->trigger();
  EXPECT_FALSE(w.TabVisible(TfrmMain::tbDefects));
  QCoreApplication::sendPostedEvents(nullptr,
                                     QEvent::DeferredDelete);  // the released editor's window goes
  // Opened again, the tab holds a fresh editor without the earlier list.
  Action(w, "actDefectsEdit")->trigger();
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbDefects));
  EXPECT_TRUE(DefectRows(w).empty());
  ShowDefectFile(w);
  EXPECT_EQ(DefectRows(w), (std::vector<QString>{"10 000"}));
  Grab(w, TfrmMain::tbDefects, "Defects");

  // The drive's identification and S.M.A.R.T. tabs, the latter refreshing itself.
  Action(w, "actHDDId")->trigger();
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbDriveId));
  Action(w, "actSMART")->trigger();
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbSMART));
  EXPECT_GE(w.SMARTFrame().Attributes().Count(), 3);
  TframeSMART& smart = w.SMARTFrame();
  Find<QCheckBox>(smart, "chbAutoRefresh")->setChecked(true);
  // The sector view on LBA 9 999.
  QWidget* sectors = OpenSectorEdit(w, "9999");
  ASSERT_TRUE(sectors);
  QAction* nextSector = sectors->findChild<QAction*>("actNext", Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(nextSector);
  EXPECT_TRUE(nextSector->isEnabled());
  QAction* smartRefresh = Find<QAction>(smart, "actRefresh");
  QTimer* smartTimer = Find<QTimer>(smart, "tmRefresh");
  EXPECT_TRUE(smartRefresh->isEnabled());
  EXPECT_TRUE(smartTimer->isActive());

  // A second run over the slow end of the drive, stopped in the middle and continued at once.
  Clock.Hold();
  {
    TWizardDriver wizard(30000, 40959);
    Action(w, "actTestRun")->trigger();
  }
  // Nothing but the test talks to the drive while it runs: the S.M.A.R.T. view's refresh
  // timer, Refresh and self-test commands wait, and the drive-ID view is off.
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  EXPECT_FALSE(smartRefresh->isEnabled());
  EXPECT_FALSE(Find<QWidget>(smart, "btStart")->isEnabled());
  EXPECT_FALSE(smartTimer->isActive());
  EXPECT_FALSE(w.DriveIdFrame().isEnabled());
  EXPECT_FALSE(Action(w, "actSMART")->isEnabled());
  EXPECT_FALSE(nextSector->isEnabled());  // the sector view is locked
  ASSERT_TRUE(StepUntil([&] {
    return w.findChild<QLabel*>("lbStatus")->text().contains("3") && w.Map().Queue()->Count() >= 10;
  }));
  EXPECT_FALSE(w.StatusPanel(0)->text().isEmpty());  // the running walker's caption
  Grab(w, TfrmMain::tbTimingMap, "Running");
  EXPECT_GE(w.findChild<QSplitter*>("spLog")->sizes().value(1), 150);  // the log keeps its height
  RunClockOnStop(w);
  Action(w, "actTestStop")->trigger();
  // Stop returns with the window idle; Continue at once keeps its new thread.
  EXPECT_FALSE(w.Busy());
  ASSERT_TRUE(Action(w, "actTestContinue")->isEnabled());
  Action(w, "actTestContinue")->trigger();
  EXPECT_TRUE(w.Busy());
  Press<TMessageForm>("mbNo");
  EXPECT_FALSE(w.close());
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  EXPECT_FALSE(Action(w, "actTestContinue")->isEnabled());  // the continued run ended
  EXPECT_TRUE(smartRefresh->isEnabled());
  EXPECT_TRUE(smartTimer->isActive());
  EXPECT_TRUE(w.DriveIdFrame().isEnabled());
  EXPECT_TRUE(nextSector->isEnabled());
  ExpectLinesInOrder(LogLines(w), {"Test \"Verifying\" started", "Test \"Verifying\" interrupted",
                                   "Test \"Verifying\" continued", "Continuation from LBA",
                                   "Test \"Verifying\" completed"});
  EXPECT_EQ(ChartPages(w), (std::vector<std::u16string>{u"Verifying", u"Verifying"}));

  // The program's own resources carry the style sheet of the exported pages.
  const std::string page = Folder() + "/identify.htm";
  const TSaveDialogHandler dialogs = SetSaveDialogHandler([&](TSaveDialogRequest& request) {
    request.FileName = page;
    request.FilterIndex = 2;  // "HTML file (*.htm)"
    return true;
  });
  const DesktopLauncher launcher =
      SetDesktopLauncher([](const std::vector<std::string>&) { return ProgramEndedWith(0); });
  EXPECT_TRUE(w.DriveIdFrame().SaveReport());
  SetSaveDialogHandler(dialogs);
  SetDesktopLauncher(launcher);
  std::ifstream saved(page, std::ios::binary);
  const std::string html{std::istreambuf_iterator<char>(saved), {}};
  EXPECT_NE(html.find("<style>"), std::string::npos);

  Grab(w, TfrmMain::tbPerformanceChart, "Chart");
  Grab(w, TfrmMain::tbTimingMap, "TimingMap");
  Grab(w, TfrmMain::tbSectorEdit, "SectorEdit");
  Grab(w, TfrmMain::tbDriveId, "DriveId");
  Grab(w, TfrmMain::tbSMART, "SMART");

  // A second process on the same drive brings this window to the front and ends at once.
  w.showMinimized();
  QApplication::processEvents();
  // The watchdog catches a second process that waits for this one instead of ending.
  std::unique_ptr<ChildProcess> second = ChildProcess::Start(DRIVEBENCH_PROGRAM, {"0", "0"});
  ASSERT_TRUE(second);
  ASSERT_TRUE(ProcessUntil([&] { return second->Wait(0); }));
  EXPECT_EQ(second->ExitCode(), 0u);
  EXPECT_FALSE(w.isMinimized());

  // Idle, the window closes.
  EXPECT_TRUE(w.close());
}

// 2,000,000 sectors in blocks of 128: sectors 10,000 to 10,003 fail, block 4,992 fails once and
// reads good on retry, and the range from 300,000 on answers slowly enough to be jumped over.
constexpr char kLongDrive[] =
    "sectors = 2000000\n"
    "max transfer = 65536\n"
    "vendor = ATA\nproduct = BENCH DISK\nrevision = BD01\nserial = BENCH0001\n"
    "model = BENCH DISK 20M\nfirmware = BD01\n"
    "bus = sata\nata = sat\n"
    "fault = read 10000-10003\n"
    "fault = intermittent 5000-5003 times 1\n"
    "fault = slow 300000-340000 delay 20\n";

// What the counter, the chart's results, the log, the timing map and the saved list say of one
// run agrees: one defect of four sectors, a recovered block that is no error, and a map of the
// blocks tested (those after a user jump of 250,000 sectors) from the first on.
TEST_F(MainWindow, CounterChartLogMapAndListTellTheSame) {
  SetMap("PhysicalDrive0 = " + AddDrive("long", kLongDrive) + "\n");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  // A list of the same name from an earlier run is replaced only after the question.
  std::filesystem::create_directories(std::filesystem::path(DefectFile()).parent_path());
  std::ofstream(DefectFile()) << "earlier";
  Clock.Hold();  // the walk goes on as the test looks, in the slow range
  {
    TWizardDriver wizard(0, 1999999);
    Action(w, "actTestRun")->trigger();
    ASSERT_EQ(wizard.Questions.size(), 1u);
    EXPECT_NE(wizard.Questions[0].find(DefectFile() + "\" exists. Replace it?"), std::string::npos)
        << wizard.Questions[0];
  }
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  ASSERT_TRUE(StepUntil([&] { return w.Map().Queue()->Count() >= 2400; }));  // in the slow range
  // The live counter (cleared with the progress at the end).
  // Beside its caption "Errors", and the walk's LBA beside its own.
  EXPECT_EQ(w.findChild<QLabel*>("lbErrorsCaption")->text(), "Errors");
  EXPECT_EQ(w.findChild<QLabel*>("lbCounter")->text(), "1 / 4 sect");
  EXPECT_EQ(w.findChild<QLabel*>("lbStatusCaption")->text(), "LBA");
  EXPECT_FALSE(w.findChild<QLabel*>("lbStatus")->text().isEmpty());
  Find<QMenu>(w, "pmJump")->actions().front()->trigger();  // 250 000
  Clock.Run();
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));

  EXPECT_EQ(DefectsIn(DefectFile()), (Ranges{{10000, 10003}}));
  const auto results = ChartResults(w, 0);
  EXPECT_EQ(results.at(u"Test status"), "Failed");
  EXPECT_EQ(results.at(u"Error count"), "1");
  EXPECT_EQ(results.at(u"Error sectors"), "4");
  const std::vector<std::string> log = LogLines(w);
  ExpectLinesInOrder(
      log, {"LBA : 4 992 - 5 119 recovered: read good on retry after ", "! ERROR! LBA : 9 984",
            "Defect 10 000 - 10 003 (4)", "! " + FormatNameValue("Errors", "1 (4)", 40, '.'),
            "Test \"Verifying\" completed"});
  // The failed block, then the first and last bad sector its searches met; the recovered block has
  // none.
  std::vector<std::string> errors;
  for (const std::string& line : log)
    if (line.rfind("! ERROR!", 0) == 0) errors.push_back(line);
  ASSERT_EQ(errors.size(), 3u);
  ExpectLinesInOrder(errors,
                     {"! ERROR! LBA : 9 984 ", "! ERROR! LBA : 10 000 ", "! ERROR! LBA : 10 003 "});

  // One cell per block tested: 1,750,000 sectors in blocks of 128, the last one short.
  const TMapQueue& cells = *w.Map().Queue();
  const TTimingCounters& counts = w.Counters();
  EXPECT_EQ(cells.Count(), 13672);
  EXPECT_EQ(counts.Good + counts.Slow + counts.Hang + counts.Error, cells.Count());
  EXPECT_EQ(counts.Error, 1);
  std::map<std::uint64_t, BYTE> classOf;
  std::uint64_t previous = 0;
  for (int i = 0; i < cells.Count(); ++i) {
    const auto& cell = static_cast<const TTimingMapMapItem&>(cells.Item(i));
    if (i > 0) {
      EXPECT_GE(cell.LBA, previous + 128) << i;
    }
    previous = cell.LBA;
    classOf[cell.LBA] = cell.Class;
  }
  // A recovered block is no error; the slow range's blocks of 20 ms are hangs.
  EXPECT_EQ(classOf[0], tcGood);
  EXPECT_EQ(classOf[4992], tcGood);
  EXPECT_EQ(classOf[299904], tcHang);
  EXPECT_EQ(classOf[9984], tcError);
  for (int series = 0; series < TTimingBarChart::SeriesCount; ++series)
    ASSERT_TRUE(w.BarChart().Value(series));
  EXPECT_EQ(*w.BarChart().Value(3), 1);

  // The map scrolls back to its first cells.
  QScrollBar* scroll = Find<QScrollArea>(w, "sbTiming")->verticalScrollBar();
  w.Tabs()->setCurrentIndex(TfrmMain::tbTimingMap);
  QApplication::processEvents();
  EXPECT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());  // it followed the test
  Grab(w, TfrmMain::tbTimingMap, "TimingMapEnd");
  scroll->setValue(0);
  Grab(w, TfrmMain::tbTimingMap, "TimingMapStart");
  Grab(w, TfrmMain::tbPerformanceChart, "ChartResults");
}

// 40,960 sectors in blocks of 128: sectors 10,000 to 10,003 fail; from 12,800 on each block
// takes 30 ms, where a held clock keeps a run going to be interrupted; block 29,952 fails once and
// reads good on retry, its sectors 30,000 to 30,003 answering in 5 ms; sectors 38,000 and 38,001
// fail.
constexpr char kContinueDrive[] =
    "sectors = 40960\n"
    "max transfer = 65536\n"
    "vendor = ATA\nproduct = BENCH DISK\nrevision = BD01\nserial = BENCH0001\n"
    "model = BENCH DISK 20M\nfirmware = BD01\n"
    "bus = sata\nata = sat\n"
    "fault = read 10000-10003\n"
    "fault = slow 12800-29951 delay 30\n"
    "fault = intermittent 30000-30003 times 1\n"
    "fault = slow 30000-30003 delay 5\n"
    "fault = read 38000-38001\n";

// The seconds of the last "Duration" line after the line that starts with `after`.
int DurationAfter(const std::vector<std::string>& log, const std::string& after) {
  const auto from = std::find_if(
      log.rbegin(), log.rend(), [&](const std::string& line) { return line.rfind(after, 0) == 0; });
  const auto line = std::find_if(log.begin() + (log.rend() - from), log.end(),
                                 [](const std::string& l) { return l.rfind("Duration", 0) == 0; });
  if (from == log.rend() || line == log.end()) return -1;
  int hours = 0, minutes = 0, seconds = 0;
  if (std::sscanf(line->substr(line->rfind(" : ") + 3).c_str(), "%d:%d:%d", &hours, &minutes,
                  &seconds) != 3)
    return -1;
  return hours * 3600 + minutes * 60 + seconds;
}

// A verify test that replaces the list an earlier one saved, interrupted with no error found
// yet and continued: at every moment the Defects tab shows what the file holds for this run,
// and once it has ended the map, its bar chart and the log's closing lines describe the whole
// test. A block that read good on retry is classed by all the time the drive took for it.
TEST_F(MainWindow, InterruptAndContinueDescribeTheWholeTest) {
  SetMap("PhysicalDrive0 = " + AddDrive("continued", kContinueDrive) + "\n");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  // The earlier test's list, in its file and in the tab.
  {
    TWizardDriver wizard(0, 12799);
    Action(w, "actTestRun")->trigger();
  }
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  ASSERT_EQ(DefectsIn(DefectFile()), (Ranges{{10000, 10003}}));
  ASSERT_EQ(DefectRows(w), (std::vector<QString>{"10 000"}));

  // The test of [12 800, 40 959] replaces that list; it is interrupted after three seconds in its
  // slow part, before it found anything. It starts 10 ms before a whole second of the wall clock:
  // its three seconds span four of them.
  RunToBeforeAWholeSecond(Clock, 10'000'000);
  Clock.Hold();
  const LONGLONG started = Clock.Now();
  {
    TWizardDriver wizard(12800, 40959);
    Action(w, "actTestRun")->trigger();
    ASSERT_EQ(wizard.Questions.size(), 1u);  // Replace it? Yes.
  }
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  ASSERT_TRUE(StepUntil([&] { return Clock.Now() - started >= 3'000'000'000; }));
  ASSERT_TRUE(w.Busy());
  RunClockOnStop(w);
  Action(w, "actTestStop")->trigger();
  ASSERT_FALSE(w.Busy());
  const int interrupted = w.Map().Queue()->Count();
  ASSERT_GT(interrupted, 0);
  ASSERT_LT(interrupted, 134);  // before the block that recovers
  EXPECT_EQ(DefectsIn(DefectFile()), Ranges{});
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbDefects));
  EXPECT_TRUE(ProcessUntil([&] { return DefectRows(w).empty(); }))
      << DefectRows(w).front().toStdString();
  Grab(w, TfrmMain::tbDefects, "Interrupted");

  ASSERT_TRUE(Action(w, "actTestContinue")->isEnabled());
  const LONGLONG continued = Clock.Now();
  Action(w, "actTestContinue")->trigger();
  EXPECT_EQ(w.Map().Queue()->Count(), interrupted);  // the map goes on
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  const auto continuedFor = static_cast<int>((Clock.Now() - continued) / 1'000'000'000);

  EXPECT_EQ(DefectsIn(DefectFile()), (Ranges{{38000, 38001}}));
  EXPECT_TRUE(ProcessUntil([&] { return DefectRows(w) == std::vector<QString>{"38 000"}; }));
  // One cell for each block of the whole test, in order, and the bar chart counts them all.
  const TMapQueue& cells = *w.Map().Queue();
  ASSERT_EQ(cells.Count(), 220);
  std::map<std::uint64_t, BYTE> classOf;
  for (int i = 0; i < cells.Count(); ++i) {
    const auto& cell = static_cast<const TTimingMapMapItem&>(cells.Item(i));
    EXPECT_EQ(cell.LBA, 12800u + 128u * static_cast<unsigned>(i));
    classOf[cell.LBA] = cell.Class;
  }
  std::int64_t charted = 0;
  for (int series = 0; series < TTimingBarChart::SeriesCount; ++series) {
    ASSERT_TRUE(w.BarChart().Value(series));
    charted += *w.BarChart().Value(series);
  }
  EXPECT_EQ(charted, 220);
  EXPECT_EQ(*w.BarChart().Value(3), 1);
  // The recovered block: its failed attempt and five sectors of its retries took 5 ms each, more
  // than the verify threshold of 20 ms in all, though no single retry was slow.
  EXPECT_EQ(classOf[29952], tcHang);
  EXPECT_EQ(classOf[37888], tcError);

  // The log's closing lines give the whole test's time on the clock, the interrupted part
  // included.
  const std::vector<std::string> log = LogLines(w);
  ExpectLinesInOrder(
      log, {"Test \"Verifying\" started", "Test \"Verifying\" interrupted",
            "Test \"Verifying\" continued", "LBA : 29 952 - 30 079 recovered",
            "Defect 38 000 - 38 001 (2)", "! " + FormatNameValue("Errors", "1 (2)", 40, '.'),
            "Test \"Verifying\" completed"});
  const int first = DurationAfter(log, "Test \"Verifying\" interrupted");
  const int whole = DurationAfter(log, "Test \"Verifying\" completed");
  // Whole seconds of each part: the sum of the parts may come to one more.
  EXPECT_EQ(first, 3);
  EXPECT_GE(continuedFor, 1);
  EXPECT_GE(whole, first + continuedFor);
  EXPECT_LE(whole, first + continuedFor + 1);
  Grab(w, TfrmMain::tbTimingMap, "Continued");
}

// Interrupted while it searches a failed block, the test lists the sectors it had not searched
// as a defect, and the log and the Defects tab say that they were not searched; Continue searches
// them, and then the list holds the bad sector alone and the tab says nothing more.
TEST_F(MainWindow, AnInterruptedSearchIsSaidSoUntilContinueSearchesOn) {
  // Sector 30,100 fails, in the range a held clock keeps a run going: the Stop comes while the
  // failed block 30,000-30,127 is searched.
  SetMap("PhysicalDrive0 = " + AddDrive("searched", std::string(kDrive) + "fault = read 30100\n") +
         "\n");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  Clock.Hold();
  {
    TWizardDriver wizard(30000, 30463);
    Action(w, "actTestRun")->trigger();
  }
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  // The probe, the failed block, then ten of its sectors searched.
  int commands = 0;
  ASSERT_TRUE(StepUntil([&] { return ++commands == 12; }));
  RunClockOnStop(w);
  Action(w, "actTestStop")->trigger();
  ASSERT_FALSE(w.Busy());

  const Ranges listed = DefectsIn(DefectFile());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_GT(listed[0].first, 30000);
  EXPECT_LE(listed[0].first, 30100);
  EXPECT_EQ(listed[0].second, 30127);
  const std::string said = UnsearchedText({listed[0].first, listed[0].second});
  // The sectors not searched are no errors: the log, the counter and the tab count them apart.
  const std::int64_t unsearched = listed[0].second - listed[0].first + 1;
  ExpectLinesInOrder(
      LogLines(w),
      {said, FormatNameValue("Errors", "0", 40, '.'),
       FormatNameValue("Not searched", "1 (" + IntToGroupedStr(unsearched) + ")", 40, '.'),
       "Test \"Verifying\" interrupted"});
  EXPECT_EQ(w.findChild<QLabel*>("lbCounter")->text().toStdString(),
            "0 / 0 sect, " + std::to_string(unsearched) + " not searched");
  QWidget* page = w.Tabs()->widget(TfrmMain::tbDefects);
  auto* note = Find<QLabel>(*page, "lbUnsearched");
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbDefects));
  EXPECT_TRUE(ProcessUntil([&] {
    return DefectRows(w) ==
           std::vector<QString>{QString::fromStdString(IntToGroupedStr(listed[0].first))};
  }));
  EXPECT_EQ(Find<QLabel>(*page, "sbPanel2")->text(), "0 / 0");
  // The editor shows the interrupted list with its note, and the note is said once: in the
  // list's words, which hold what was not searched and why, not what this test can do.
  const std::string read = said.substr(0, said.find(", Continue"));
  ASSERT_NE(read, said);
  const auto shownNotes = [&] {
    std::vector<std::string> notes;
    for (const QLabel* label : page->findChildren<QLabel*>())
      if (label->isVisibleTo(page) && label->text().toStdString().starts_with(read))
        notes.push_back(label->objectName().toStdString() + ": " + label->text().toStdString());
    return notes;
  };
  EXPECT_EQ(shownNotes(), std::vector<std::string>{"lbUnsearchedNote: " + read});
  Grab(w, TfrmMain::tbDefects, "Unsearched");

  ASSERT_TRUE(Action(w, "actTestContinue")->isEnabled());
  Action(w, "actTestContinue")->trigger();
  EXPECT_FALSE(note->isVisibleTo(w.Tabs()->widget(TfrmMain::tbDefects)));
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  EXPECT_EQ(DefectsIn(DefectFile()), (Ranges{{30100, 30100}}));
  EXPECT_TRUE(ProcessUntil([&] { return DefectRows(w) == std::vector<QString>{"30 100"}; }));
  EXPECT_FALSE(note->isVisibleTo(w.Tabs()->widget(TfrmMain::tbDefects)));
  ExpectLinesInOrder(LogLines(w), {"Test \"Verifying\" continued",
                                   FormatNameValue("Continuation from LBA",
                                                   IntToGroupedStr(listed[0].first), 40, '.'),
                                   "Defect 30 100 - 30 100 (1)", "Test \"Verifying\" completed"});
}

// Answers every question the window asks with No, keeping its text; `OnAsked`, when set, sees
// the window as it stands while the question is asked.
class TQuestionsAnswered {
 public:
  TQuestionsAnswered() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* message = dynamic_cast<TMessageForm*>(QApplication::activeModalWidget());
      if (!message || !message->isVisible() || message == FHandled) return;
      FHandled = message;
      Asked.push_back(Find<QLabel>(*message, "Message")->text().toStdString());
      if (OnAsked) OnAsked();
      Click(*message, message->findChild<QAbstractButton*>("mbNo") ? "mbNo" : "mbOK");
    });
    FTimer.start(1);
  }
  std::vector<std::string> Asked;
  std::function<void()> OnAsked;

 private:
  QPointer<QWidget> FHandled;
  QTimer FTimer;
};

// Under the wizard's defaults ("Save defects" off), interrupted after its first bad area and
// continued: the Defects tab shows the interrupted list as the progress panel counts it, then the
// whole test's list, which replaces it without a question about the interrupted one; the test's
// end asks about the whole list; saved, the list holds both areas.
TEST_F(MainWindow, AnUnsavedTestInterruptedAndContinuedEndsWithItsWholeList) {
  SetMap("PhysicalDrive0 = " + AddDrive("continued", kContinueDrive) + "\n");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  TQuestionsAnswered questions;
  RunUnsavedAndInterrupt(w);
  EXPECT_TRUE(ProcessUntil([&] { return DefectRows(w) == std::vector<QString>{"10 000"}; }));
  QLabel* counter = w.findChild<QLabel*>("lbCounter");
  EXPECT_EQ(counter->text(), "1 / 4 sect");

  // Continue starts with the list the tab shows, and counts it so.
  Clock.Hold();
  Action(w, "actTestContinue")->trigger();
  ASSERT_TRUE(StepUntil([&] { return w.Busy(); }));
  QWidget& defects = *w.Tabs()->widget(TfrmMain::tbDefects);
  EXPECT_EQ(Find<QLabel>(defects, "sbPanel2")->text(), "1 / 4");
  EXPECT_EQ(counter->text(), "1 / 4 sect");
  Clock.Run();
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  EXPECT_TRUE(ProcessUntil([&] {
    return DefectRows(w) == std::vector<QString>{"10 000", "38 000"};
  }));
  ASSERT_EQ(questions.Asked.size(), 1u);
  EXPECT_NE(questions.Asked[0].find(DefectFile()), std::string::npos) << questions.Asked[0];
  ExpectLinesInOrder(LogLines(w), {"Test \"Verifying\" continued",
                                   "! " + FormatNameValue("Errors", "2 (6)", 40, '.'),
                                   "Test \"Verifying\" completed"});
  EXPECT_FALSE(std::filesystem::exists(DefectFile()));
  OnModal<QDialog>([&](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_TRUE(files) << dialog.objectName().toStdString();
    static_cast<QDialog*>(files)->accept();
  });
  Action(defects, "actSave")->trigger();
  EXPECT_EQ(DefectsIn(DefectFile()), (Ranges{{10000, 10003}, {38000, 38001}}));
}

// A test's list that was not saved is asked about when that test has ended, once, with the
// test's commands off and the list in the Defects tab: an earlier test's list, asked about at its
// own end, stays in the tab through the next test's Interrupt and goes unasked once that test's
// list is whole.
TEST_F(MainWindow, EachTestsUnsavedListIsAskedAboutOnceWhenItEnds) {
  SetMap("PhysicalDrive0 = " + AddDrive("continued", kContinueDrive) + "\n");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  TQuestionsAnswered questions;
  // What the window shows as each question is asked: the rows in the tab and the commands of a
  // running test that are on.
  std::vector<std::vector<QString>> rowsAsked;
  std::vector<std::vector<std::string>> commandsOn;
  questions.OnAsked = [&] {
    rowsAsked.push_back(DefectRows(w));
    std::vector<std::string> on;
    for (const char* command : {"actTestStop", "actTestPause", "actJump"})
      if (Action(w, command)->isEnabled()) on.push_back(command);
    commandsOn.push_back(on);
  };
  {
    TWizardDriver wizard(0, 12799);
    wizard.SaveDefects = false;
    Action(w, "actTestRun")->trigger();
  }
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  ASSERT_EQ(DefectRows(w), (std::vector<QString>{"10 000"}));
  ASSERT_EQ(questions.Asked.size(), 1u);
  EXPECT_NE(questions.Asked[0].find(DefectFile()), std::string::npos) << questions.Asked[0];

  // The next test finds the same bad area before its Interrupt, which asks nothing.
  RunUnsavedAndInterrupt(w);
  for (int i = 0; i < 50; ++i) QApplication::processEvents();
  EXPECT_EQ(questions.Asked.size(), 1u);
  EXPECT_EQ(DefectRows(w), (std::vector<QString>{"10 000"}));

  Action(w, "actTestContinue")->trigger();
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  EXPECT_TRUE(ProcessUntil([&] {
    return DefectRows(w) == std::vector<QString>{"10 000", "38 000"};
  }));
  for (int i = 0; i < 50; ++i) QApplication::processEvents();
  ASSERT_EQ(questions.Asked.size(), 2u);
  EXPECT_EQ(rowsAsked, (std::vector<std::vector<QString>>{{"10 000"}, {"10 000", "38 000"}}));
  EXPECT_EQ(commandsOn, (std::vector<std::vector<std::string>>{{}, {}}));

  // Declined once, the list is not asked about again when the tab closes.
  Action(w, "actDefectsEdit")->trigger();
  EXPECT_FALSE(w.TabVisible(TfrmMain::tbDefects));
  EXPECT_EQ(questions.Asked.size(), 2u);
}

// A Run instead of Continue ends the interrupted test: the list it left, not saved, is asked
// about then, before the new test starts, and Cancel keeps it and starts nothing.
TEST_F(MainWindow, ARunInsteadOfContinueAsksAboutTheInterruptedList) {
  SetMap("PhysicalDrive0 = " + AddDrive("continued", kContinueDrive) + "\n");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  RunUnsavedAndInterrupt(w);
  ASSERT_TRUE(ProcessUntil([&] { return DefectRows(w) == std::vector<QString>{"10 000"}; }));
  {
    TWizardDriver wizard(0, 4095);
    wizard.SaveDefects = false;
    wizard.Answer = "mbCancel";
    Action(w, "actTestRun")->trigger();
    ASSERT_EQ(wizard.Questions.size(), 1u);
    EXPECT_NE(wizard.Questions[0].find(DefectFile()), std::string::npos) << wizard.Questions[0];
  }
  EXPECT_FALSE(w.Busy());
  EXPECT_TRUE(Action(w, "actTestContinue")->isEnabled());
  {
    TWizardDriver wizard(0, 4095);
    wizard.SaveDefects = false;
    wizard.Answer = "mbNo";
    Action(w, "actTestRun")->trigger();
    EXPECT_EQ(wizard.Questions.size(), 1u);
  }
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  EXPECT_FALSE(Action(w, "actTestContinue")->isEnabled());
}

// With the wizard's defaults ("Save defects" off) the run's list opens in the Defects tab
// unsaved: named after the drive as a saved one would be and changed, so that closing asks; no
// file is written until the technician saves it.
TEST_F(MainWindow, ADefaultRunShowsItsDefectsUnsaved) {
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  {
    TWizardDriver wizard(9984, 10111);
    wizard.SaveDefects = false;
    Action(w, "actTestRun")->trigger();
    EXPECT_TRUE(wizard.Questions.empty());
  }
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  // The test's end asks whether to save its list; Cancel leaves it to later.
  QString asked;
  OnModal<QDialog>([&](QDialog& dialog) {
    asked = Find<QLabel>(dialog, "Message")->text();
    Find<QAbstractButton>(dialog, "mbCancel")->click();
  });
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy() && !asked.isEmpty(); }));
  EXPECT_TRUE(asked.contains(QString::fromStdString(DefectFile()))) << asked.toStdString();
  EXPECT_FALSE(std::filesystem::exists(DefectFile()));
  ASSERT_TRUE(w.TabVisible(TfrmMain::tbDefects));
  EXPECT_EQ(DefectRows(w), (std::vector<QString>{"10 000"}));
  QWidget& defects = *w.Tabs()->widget(TfrmMain::tbDefects);
  EXPECT_EQ(Find<QLabel>(defects, "sbPanel0")->text(), "mod.");
  // The status bar shows where a save puts the list, as the close question names it.
  EXPECT_EQ(Find<QLabel>(defects, "sbPanel4")->toolTip().toStdString(), DefectFile());
  Grab(w, TfrmMain::tbDefects, "DefectsUnsaved");

  // Closing the tab asks; Cancel keeps the list.
  const QString question = CloseDefectsTabCancelling(w);
  EXPECT_TRUE(question.contains("has been changed")) << question.toStdString();
  EXPECT_TRUE(question.contains(QString::fromStdString(DefectFile()))) << question.toStdString();
  EXPECT_TRUE(w.TabVisible(TfrmMain::tbDefects));

  // Save asks where, proposing the drive's list of today.
  QString proposed;
  OnModal<QDialog>([&](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_TRUE(files) << dialog.objectName().toStdString();
    proposed = files->selectedFiles().value(0);
    static_cast<QDialog*>(files)->accept();
  });
  Action(defects, "actSave")->trigger();
  EXPECT_EQ(proposed.toStdString(), DefectFile());
  EXPECT_EQ(DefectsIn(DefectFile()), (Ranges{{10000, 10003}}));
  EXPECT_EQ(Find<QLabel>(defects, "sbPanel0")->text(), "");
}

// A program folder that cannot hold the Defects folder leaves the list in the user's data
// folder; a list that cannot be written where the user names it is told before the test, with
// its path, and another file is chosen.
TEST_F(MainWindow, AReadOnlyProgramFolderLosesNoDefectList) {
  std::ofstream(Folder() + "/readonly");  // a file where the program's folder would be
  Profile =
      MakeComObject<TSysProfileImpl>(Folder() + "/readonly/DriveBench", Folder() + "/userdata");
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  const std::string kept =
      DefaultDefectFileName(Folder() + "/userdata/Defects", "BENCH DISK 20M", "BENCH0001",
                            QDate::currentDate().toString(Qt::ISODate).toStdString());
  {
    TWizardDriver wizard(0, 12799);
    Action(w, "actTestRun")->trigger();
    EXPECT_TRUE(wizard.Questions.empty());
  }
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  EXPECT_EQ(DefectsIn(kept), (Ranges{{10000, 10003}}));

  const std::string unwritable = Folder() + "/readonly/list.LBA", chosen = Folder() + "/chosen.LBA";
  std::vector<std::string> offered;
  const TSaveDialogHandler dialogs = SetSaveDialogHandler([&](TSaveDialogRequest& request) {
    offered.push_back(request.FileName);
    request.FileName = chosen;
    return true;
  });
  {
    TWizardDriver wizard(0, 12799);
    wizard.DefectFile = unwritable;
    Action(w, "actTestRun")->trigger();
    ASSERT_EQ(wizard.Questions.size(), 1u);
    EXPECT_NE(wizard.Questions[0].find("The defect list cannot be saved to \"" + unwritable + "\""),
              std::string::npos)
        << wizard.Questions[0];
  }
  SetSaveDialogHandler(dialogs);
  EXPECT_EQ(offered, std::vector<std::string>{unwritable});
  ASSERT_TRUE(ProcessUntil([&] { return w.Busy(); }));
  ASSERT_TRUE(ProcessUntil([&] { return !w.Busy(); }));
  EXPECT_EQ(DefectsIn(chosen), (Ranges{{10000, 10003}}));
  for (const std::string& line : LogLines(w))
    EXPECT_EQ(line.find("Cannot write file"), std::string::npos) << line;
}

// Each tab's own Close command closes its tab, an unchanged defect list without asking.
TEST_F(MainWindow, EveryTabsCloseCommandClosesItsTab) {
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  const struct {
    TfrmMain::TTab tab;
    const char* open;
    const char* close;
  } cases[] = {
      {TfrmMain::tbPerformanceChart, "actPerformanceChart", "actRemovePage"},
      {TfrmMain::tbTimingMap, "actTimingMap", "actTimingMapClose"},
      {TfrmMain::tbSectorEdit, "actSectorEdit", "actClose"},
      {TfrmMain::tbDefects, "actDefectsEdit", "actClose"},
      {TfrmMain::tbDriveId, "actHDDId", "actClose"},
      {TfrmMain::tbSMART, "actSMART", "actClose"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.close);
    SCOPED_TRACE(test.open);
    if (test.tab == TfrmMain::tbSectorEdit)  // past the warning, on the LBA proposed
      OnModal<QDialog>([](QDialog& warning) {
        OnModal<QDialog>([](QDialog& lba) { Click(lba, "btOk"); });
        Click(warning, "mbYes");
      });
    Action(w, test.open)->trigger();
    ASSERT_TRUE(w.TabVisible(test.tab));
    // The timing map's Close is the window's own command, shown on the page as a button.
    QWidget& page = *w.Tabs()->widget(test.tab);
    QAction* close = page.findChild<QAction*>(test.close);
    for (auto* button : page.findChildren<QToolButton*>())
      if (!close && button->defaultAction() && button->defaultAction()->objectName() == test.close)
        close = button->defaultAction();
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(close->isEnabled());
    close->trigger();
    EXPECT_TRUE(ProcessUntil([&] { return !w.TabVisible(test.tab); }));
    EXPECT_FALSE(Action(w, test.open)->isChecked());
  }
  EXPECT_TRUE(w.close());
}

// Yes to the question of a close during a test interrupts it, and the window closes.
TEST_F(MainWindow, ClosingDuringATestOffersToInterruptIt) {
  std::unique_ptr<TfrmMain> window = Start();
  ASSERT_TRUE(window->Started());
  TfrmMain& w = *window;
  Clock.Hold();
  {
    TWizardDriver wizard(30000, 40959);
    Action(w, "actTestRun")->trigger();
  }
  ASSERT_TRUE(StepUntil([&] { return w.Busy() && w.Map().Queue()->Count() >= 5; }));
  RunClockOnStop(w);
  Press<TMessageForm>("mbYes");
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(w.Busy());
  ExpectLinesInOrder(LogLines(w), {"Test \"Verifying\" started", "Test \"Verifying\" interrupted"});
}

}  // namespace
