// The sector view of the tools server over the test bench's client and an emulated drive with a
// fault map: reading, editing and writing back (the image changes exactly there), a failed read
// and a failed write, a lock issued during a read, read-only mode, the system drive, and the
// client's own rules.
#include "bench/window/uSectorView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "bench/options/uMainSettings.h"
#include "bench/window/uBenchDevices.h"
#include "bench/window/uProfile.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/ManualClock.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/bench/window/BenchOptions.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "typelibs/KsBinaryDataIntf.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("sectorviewtests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libKestrelLngCommon.so", "libKsHDDTools.so", "libArbor.so",
                          "libPrefstore.so", "libTally.so"});

using Bytes = std::vector<BYTE>;
constexpr int kSector = 512;

// The main window as the client sees it: the open drive, the bench's own profile, the clipboard
// host made on the first request, the view settings record.
class TestHost : public TSectorViewHost {
 public:
  TestHost(TMainSettings& options, const std::string& profileRoot)
      : Device(options, 0, false, DEVICE_KIND_DISK),
        FProfile(MakeComObject<TSysProfileImpl>(profileRoot).Get()) {
    Device.Open();
    Device.ReadCapacity();
  }
  TCustomDevice& Drive() override { return Device; }
  ComPtr<IKsProfileItem> Profile() override { return FProfile; }
  LONG_PTR Clipboard() override {
    if (!FClipboardHost) FClipboardHost = CoHEClipboardHost::Create();
    LONG_PTR address = 0;
    OleCheck(FClipboardHost->get_Clipboard(&address));
    return address;
  }
  THexEditSettings& HexEditSettings() override { return Settings; }
  void CloseSectorView() override {
    ++Closes;
    if (OnClose) OnClose();
  }
  // Called on the view's thread.
  void Log(const std::string& line) override {
    const std::lock_guard guard(FLogged);
    Logged.push_back(line);
  }
  std::vector<std::string> LoggedLines() {
    const std::lock_guard guard(FLogged);
    return Logged;
  }

  TBenchDevice Device;
  THexEditSettings Settings = THexEditSettings::Defaults();
  int Closes = 0;
  std::function<void()> OnClose;

 private:
  ComPtr<IKsProfileItem> FProfile;
  ComPtr<IHEClipboardHost> FClipboardHost;
  std::mutex FLogged;
  std::vector<std::string> Logged;
};

Bytes Pattern(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 512);
  return bytes;
}

Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SectorViewOverDrive : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    FImage = Folder() + "/disk0.img";
    std::ofstream(FImage, std::ios::binary)
        .write(reinterpret_cast<const char*>(FBefore.data()),
               static_cast<std::streamsize>(FBefore.size()));
    SetSingleDrive(
        "sectors = 2048\nsector size = 512\nfault = read 20-21\nfault = write 40\n"
        "fault = slow 30-31 delay 400\n");
    FHost = std::make_unique<TestHost>(*FOptions, Folder() + "/profile");
    FClient = MakeComObject<TKsSectorViewClient>(*FHost);
  }
  void TearDown() override {
    FView = nullptr;
    FClient = nullptr;
    FHost.reset();
  }

  // Opens the view at the LBA through the warning (ticking read-only when asked) and the LBA
  // dialog; the window is shown in a page of the test's own.
  QWidget* Open(std::int64_t lba, bool readOnly = false) {
    OnNextModal([lba, readOnly](QDialog& warning) {
      if (readOnly) warning.findChild<QCheckBox*>()->setChecked(true);
      OnNextModal([lba](QDialog& dialog) {
        Child<QLineEdit>(dialog, "edLBA")->setText(QString::number(lba));
        Click(dialog, "btOk");
      });
      Click(warning, "mbYes");
    });
    FView = CoKsSectorView::Create();
    LONG_PTR address = 0;
    OleCheck(FView->GetForm(FClient.Get(), &address));
    auto* window = reinterpret_cast<QWidget*>(address);
    if (window) {
      window->setParent(&FPage);
      window->setGeometry(0, 0, 900, 520);
      FPage.resize(900, 520);
      FPage.show();
      window->show();
      QApplication::processEvents();
    }
    return window;
  }
  // The window's own commands (its frame has commands of the same names).
  static QAction* Command(QWidget& window, const char* name) {
    return window.findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
  }
  // Types hex digits over the first bytes of the screen; the window sees the change once the
  // grid's state message has arrived.
  static void Type(QWidget& window, const char* digits) {
    auto* grid = window.findChild<QWidget*>("heMain");
    grid->setFocus();
    QTest::keyClicks(grid, digits);
    QApplication::processEvents();
  }

  std::shared_ptr<TMainSettings> FOptions = NewOptions();
  Bytes FBefore = Pattern(2048 * kSector);
  std::string FImage;
  std::unique_ptr<TestHost> FHost;
  ComPtr<TKsSectorViewClient> FClient;
  ComPtr<IKsSectorView> FView;
  QWidget FPage;
};

TEST_F(SectorViewOverDrive, ReadEditAndWriteBackChangeTheImageExactlyThere) {
  QWidget* window = Open(10);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->parentWidget(), &FPage);
  EXPECT_FALSE(window->isWindow());
  Type(*window, "ABCD");
  ASSERT_TRUE(Command(*window, "actSave")->isEnabled());
  EXPECT_FALSE(Command(*window, "actNext")->isEnabled());  // no stepping away from edits
  SaveScreenshot(*window, "SectorView_Editing");
  Command(*window, "actSave")->trigger();
  EXPECT_FALSE(Command(*window, "actSave")->isEnabled());

  Bytes expected = FBefore;
  expected[10 * kSector] = 0xAB;
  expected[10 * kSector + 1] = 0xCD;
  EXPECT_EQ(ReadFile(FImage), expected);
  // The log says what was written where.
  EXPECT_EQ(FHost->LoggedLines(),
            std::vector<std::string>{"Sectors written......................... : 10 - 10 (1)"});
}

TEST_F(SectorViewOverDrive, FailedReadAndFailedWrite) {
  QWidget* window = Open(19);
  ASSERT_NE(window, nullptr);
  QString message;
  AnswerMessage("mbOK", &message);
  Command(*window, "actNext")->trigger();  // LBA 20 answers MEDIUM ERROR
  EXPECT_NE(message.indexOf("20"), -1) << message.toStdString();
  EXPECT_TRUE(Command(*window, "actNext")->isEnabled());  // the view stands at 20 all the same
  QApplication::processEvents();
  SaveScreenshot(*window, "SectorView_ReadError");

  OnNextModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edLBA")->setText("40");
    Click(dialog, "btOk");
  });
  Command(*window, "actCustom")->trigger();
  Type(*window, "11");
  AnswerMessage("mbOK", &message);
  Command(*window, "actSave")->trigger();  // LBA 40 refuses writes
  EXPECT_NE(message.indexOf("writing"), -1) << message.toStdString();
  // The edit stays on screen, still to be written; the image is as it was, the log silent.
  EXPECT_TRUE(Command(*window, "actSave")->isEnabled());
  EXPECT_EQ(ReadFile(FImage), FBefore);
  EXPECT_TRUE(FHost->LoggedLines().empty());
}

// Goto's Max enters the drive's last LBA, as the test dialogs' Max does, and goes there.
TEST_F(SectorViewOverDrive, GotosMaxEntersTheDrivesLastLBA) {
  QWidget* window = Open(0);
  ASSERT_NE(window, nullptr);
  QString entered;
  OnNextModal([&](QDialog& dialog) {
    Click(dialog, "btMax");
    entered = Child<QLineEdit>(dialog, "edLBA")->text();
    Click(dialog, "btOk");
  });
  Command(*window, "actCustom")->trigger();
  EXPECT_EQ(entered, "2047");
  EXPECT_FALSE(Command(*window, "actNext")->isEnabled());
}

TEST_F(SectorViewOverDrive, ALockDuringAReadIsKept) {
  TManualClock clock;
  QWidget* window = Open(29);
  ASSERT_NE(window, nullptr);
  // The test bench locks the view when a test starts, here while the slow read of 30 stands on
  // the held clock.
  clock.Hold();
  bool locked = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!clock.Waiting()) return;
    poll.stop();
    OleCheck(FView->Lock());
    locked = true;
    clock.Run();
  });
  poll.start(1);
  Command(*window, "actNext")->trigger();
  ASSERT_TRUE(locked);
  EXPECT_FALSE(Command(*window, "actNext")->isEnabled());
  EXPECT_FALSE(Command(*window, "actCustom")->isEnabled());
  OleCheck(FView->Unlock());
  EXPECT_TRUE(Command(*window, "actNext")->isEnabled());
}

TEST_F(SectorViewOverDrive, ReadOnlyWritesNothing) {
  QWidget* window = Open(5, true);
  ASSERT_NE(window, nullptr);
  QAction* write = Command(*window, "actSave");
  EXPECT_FALSE(write->isVisible());
  Type(*window, "FF");  // the grid refuses typing
  EXPECT_FALSE(write->isEnabled());
  QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
  write->trigger();
  EXPECT_EQ(ReadFile(FImage), FBefore);
  QApplication::processEvents();
  SaveScreenshot(*window, "SectorView_ReadOnly");
}

TEST_F(SectorViewOverDrive, CloseGoesThroughTheHost) {
  QPointer<QWidget> window = Open(0);
  ASSERT_FALSE(window.isNull());
  FHost->OnClose = [this] { FView = nullptr; };  // the host releases the view with its tab
  Command(*window, "actClose")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(FHost->Closes, 1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST_F(SectorViewOverDrive, ScreensSavedAndLoadedAsFiles) {
  QWidget* window = Open(10);
  ASSERT_NE(window, nullptr);
  // The save proposes "<LBA>.bin" in the profile's Data folder; the next save starts in the
  // folder of the last one.
  const std::string data = Folder() + "/profile/Data";
  QString proposed, folder;
  OnNextModal([&](QDialog& dialog) {
    auto& files = dynamic_cast<QFileDialog&>(dialog);
    proposed = files.selectedFiles().value(0);
    folder = files.directory().absolutePath();
    dialog.done(QDialog::Accepted);
  });
  Command(*window, "actSaveToFile")->trigger();
  EXPECT_EQ(folder.toStdString(), data);
  EXPECT_TRUE(proposed.endsWith("/10.bin")) << proposed.toStdString();
  const Bytes screen(FBefore.begin() + 10 * kSector, FBefore.begin() + 11 * kSector);
  EXPECT_EQ(ReadFile(data + "/10.bin"), screen);

  // A file of another size than the screen is refused; one of its size becomes the screen.
  std::ofstream(Folder() + "/short.bin", std::ios::binary) << "short";
  QString message;
  OnNextModal([&](QDialog& dialog) {
    dynamic_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(Folder() + "/short.bin"));
    AnswerMessage("mbOK", &message);
    dialog.done(QDialog::Accepted);
  });
  Command(*window, "actLoadFromFile")->trigger();
  EXPECT_NE(message.indexOf("nothing was loaded"), -1) << message.toStdString();
  EXPECT_FALSE(Command(*window, "actSave")->isEnabled());

  const Bytes other(FBefore.begin(), FBefore.begin() + kSector);
  std::ofstream(Folder() + "/sector0.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(other.data()),
             static_cast<std::streamsize>(other.size()));
  OnNextModal([&](QDialog& dialog) {
    dynamic_cast<QFileDialog&>(dialog).selectFile(
        QString::fromStdString(Folder() + "/sector0.bin"));
    dialog.done(QDialog::Accepted);
  });
  Command(*window, "actLoadFromFile")->trigger();
  ASSERT_TRUE(Command(*window, "actSave")->isEnabled());
  Command(*window, "actSave")->trigger();
  Bytes expected = FBefore;
  std::copy(other.begin(), other.end(), expected.begin() + 10 * kSector);
  EXPECT_EQ(ReadFile(FImage), expected);
}

// The grid's own menu loads through the frame: only a file of the screen's size, which is then
// an edit to write; no other size, and nothing onto a screen that could not be read.
TEST_F(SectorViewOverDrive, TheGridsLoadTakesOnlyAWholeScreen) {
  QWidget* window = Open(0);
  ASSERT_NE(window, nullptr);
  QAction* load = window->findChild<QWidget*>("fmHexEditor")
                      ->findChild<QAction*>("actLoad", Qt::FindDirectChildrenOnly);
  ASSERT_NE(load, nullptr);
  const auto loadFile = [&](const std::string& name, const Bytes& bytes, QString* message) {
    const std::string file = Folder() + "/" + name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    OnNextModal([file, message](QDialog& dialog) {
      dynamic_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
      if (message) AnswerMessage("mbOK", message);
      dialog.done(QDialog::Accepted);
    });
    load->trigger();
    QApplication::processEvents();
  };
  const Bytes other(FBefore.begin() + 100 * kSector, FBefore.begin() + 101 * kSector + 1);
  for (const std::size_t size : {kSector + 1, kSector - 1}) {
    SCOPED_TRACE(size);
    QString message;
    loadFile("other.bin", Bytes(other.begin(), other.begin() + size), &message);
    EXPECT_NE(message.indexOf("nothing was loaded"), -1) << message.toStdString();
    EXPECT_FALSE(Command(*window, "actSave")->isEnabled());
  }
  loadFile("sector.bin", Bytes(other.begin(), other.begin() + kSector), nullptr);
  ASSERT_TRUE(Command(*window, "actSave")->isEnabled());  // the loaded screen is an edit
  Type(*window, "FF");
  Command(*window, "actSave")->trigger();
  Bytes expected = FBefore;
  std::copy(other.begin(), other.begin() + kSector, expected.begin());
  expected[0] = 0xFF;
  EXPECT_EQ(ReadFile(FImage), expected);

  // A screen that could not be read is empty: an empty file leaves nothing to write.
  OnNextModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edLBA")->setText("20");
    AnswerMessage("mbOK");
    Click(dialog, "btOk");
  });
  Command(*window, "actCustom")->trigger();
  loadFile("empty.bin", {}, nullptr);
  QString message;
  AnswerMessage("mbOK", &message);
  Command(*window, "actSave")->trigger();
  EXPECT_NE(message.indexOf("nothing was written"), -1) << message.toStdString();
  EXPECT_EQ(ReadFile(FImage), expected);
}

TEST_F(SectorViewOverDrive, ClientSizesBuffersAndOptions) {
  LONG sectorSize = 0, count = 0, maxLBA = 0;
  OleCheck(FClient->get_SectorSize(&sectorSize));
  OleCheck(FClient->get_SectorCount(&count));
  OleCheck(FClient->get_MaxLBA(&maxLBA));
  EXPECT_EQ(sectorSize, 512);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(maxLBA, 2048);
  // Eight sectors a read fill 4,096 bytes of a new buffer, also after a cancelled dialog.
  OnNextModal([](QDialog& dialog) {
    Child<QSpinBox>(dialog, "udCount")->setValue(8);
    SaveScreenshot(dialog, "SectorEditOpts");
    Click(dialog, "btOk");
  });
  VARIANT_BOOL confirmed = VARIANT_FALSE;
  OleCheck(FClient->EditOptions(&confirmed));
  EXPECT_EQ(confirmed, VARIANT_TRUE);
  EXPECT_EQ(FClient->SectorCount(), 8);
  OleCheck(FClient->ReadSectorExt(100, nullptr));
  LONG_PTR data = 0;
  OleCheck(FClient->get_SectorData(&data));
  EXPECT_TRUE(std::equal(FBefore.begin() + 100 * kSector, FBefore.begin() + 108 * kSector,
                         reinterpret_cast<BYTE*>(data)));
  OnNextModal([](QDialog& dialog) { Click(dialog, "btCancel"); });
  OleCheck(FClient->EditOptions(&confirmed));
  EXPECT_EQ(confirmed, VARIANT_FALSE);
  OleCheck(FClient->get_SectorData(&data));
  EXPECT_EQ(reinterpret_cast<BYTE*>(data)[0], 0);  // made anew

  // A failure is kept for ShowError.
  EXPECT_NE(FClient->ReadSectorExt(20, nullptr), S_OK);
  EXPECT_NE(FClient->LastError().find("reading"), std::string::npos) << FClient->LastError();
}

TEST_F(SectorViewOverDrive, TheSystemDriveIsNeverWritten) {
  SetMap("PhysicalDrive0 = disk0.drive\nC: = label=SYS fs=NTFS system extent=0:0:1048576\n");
  FClient = nullptr;
  FHost = std::make_unique<TestHost>(*FOptions, Folder() + "/profile");
  FClient = MakeComObject<TKsSectorViewClient>(*FHost);
  EXPECT_NE(FClient->WriteSectorExt(3, nullptr), S_OK);
  EXPECT_NE(FClient->LastError().find("refused"), std::string::npos) << FClient->LastError();
  EXPECT_EQ(ReadFile(FImage), FBefore);
}

class BigDrive : public EmulatedDrivesTest {};

TEST_F(BigDrive, ThirtyTwoBitLBAsAreUnsigned) {
  SetSingleDrive("sectors = 5000000000\nsector size = 512\n");
  std::shared_ptr<TMainSettings> options = NewOptions();
  TestHost host(*options, Folder() + "/profile");
  const ComPtr<TKsSectorViewClient> client = MakeComObject<TKsSectorViewClient>(host);
  LONG low = 0;
  LONGLONG full = 0;
  OleCheck(client->get_MaxLBA(&low));
  OleCheck(client->get_MaxLBAExt(&full));
  EXPECT_EQ(full, 5000000000LL);
  EXPECT_EQ(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(5000000000LL));
  // FFFFFFFFh is the LBA 4,294,967,295, not -1.
  OleCheck(client->ReadSector(static_cast<LONG>(0xFFFFFFFFu)));
  OleCheck(client->WriteSector(static_cast<LONG>(0xFFFFFFFFu)));
  EXPECT_EQ(client->LastError(), "");
}

}  // namespace
