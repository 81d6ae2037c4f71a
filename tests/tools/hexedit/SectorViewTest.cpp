// The sector view over a client of the test's own: opening, the navigation rules for plain and
// extended clients, options, lock and busy state, failed transfers, read-only mode, the LBA
// dialog, the requester adapters and the worker thread handed to the host.
#include "tools/hexedit/ufSectorView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <cstring>
#include <functional>

#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"
#include "tools/foundation/uToolsThreads.h"
#include "tools/hexedit/KsSectorViewImpl.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uRequesterClientImpl.h"
#include "tools/hexedit/ufLBA.h"

namespace {

using Bytes = std::vector<BYTE>;

// The drive behind the test's clients: sectors of 512 bytes holding their own LBA, reads and
// writes that fail at chosen LBAs, and hooks the test sets.
struct TestDrive {
  static constexpr int kSectorSize = 512;
  // The value both get_MaxLBA and get_MaxLBAExt report; with 100 the tests expect 99 to be the
  // last LBA reached by navigation and accepted by the LBA dialog.
  std::int64_t Size = 100;  // M
  // Sectors per screen for the extended client, and the number of sectors the shared buffer holds.
  int Count = 8;            // N
  // Each transfer appends its LBA before any failure check, so failed reads and writes are listed
  // too.
  std::vector<std::int64_t> Reads, Writes;
  // -1 disables the failure, since every LBA the tests use is zero or above.
  std::int64_t FailRead = -1, FailWrite = -1;
  // The one sector buffer the view edits through get_SectorData and Write copies from, shared by
  // every read and write.
  Bytes Buffer;
  // Keyed by LBA; a later successful write at the same LBA replaces the earlier copy.
  std::map<std::int64_t, Bytes> Written;
  // Counted by ShowError and Close, so tests can check how often the view called them.
  int Errors = 0, Closes = 0;
  bool Options = true;
  std::function<bool()> OnEditOptions;
  std::function<void(IKsThread*)> DuringRead;
  THexEditSettings Settings = THexEditSettings::Defaults();

  // Resizing on every call keeps the buffer at Count sectors after Count changes, keeping the
  // leading bytes already there.
  BYTE* Data() {
    Buffer.resize(static_cast<std::size_t>(kSectorSize) * static_cast<std::size_t>(Count));
    return Buffer.data();
  }
  // The hook runs before the failure check, with the thread the extended client was given (nullptr
  // for the plain client). Each sector is filled with its own LBA as 8-byte values; for lba 90 and
  // i 1, offsets 512 to 1023 hold 91 repeated.
  HRESULT Read(std::int64_t lba, int count, IKsThread* thread) {
    Reads.push_back(lba);
    if (DuringRead) DuringRead(thread);
    if (lba == FailRead) return E_FAIL;
    BYTE* data = Data();
    for (int i = 0; i < count; ++i) {
      const std::int64_t sector = lba + i;
      for (int b = 0; b < kSectorSize; b += 8) std::memcpy(data + i * kSectorSize + b, &sector, 8);
    }
    return S_OK;
  }
  // Only a successful write snapshots the buffer; a failing one leaves Written as it was but is
  // still listed in Writes.
  HRESULT Write(std::int64_t lba, int count) {
    Writes.push_back(lba);
    if (lba == FailWrite) return E_FAIL;
    Written[lba] = Bytes(Data(), Data() + static_cast<std::ptrdiff_t>(count) * kSectorSize);
    return S_OK;
  }
};

// The members of a plain client over the drive; Base is the COM object it completes.
template <class Base>
class ClientMembers : public Base {
 public:
  // Holds a reference, so the drive must outlive every client made over it.
  explicit ClientMembers(TestDrive& drive) : FDrive(drive) {}
  // The 32-bit LBA is read as unsigned before it widens to the drive's 64-bit LBA; one sector per
  // call.
  HRESULT ReadSector(LONG ALBA) override {
    return FDrive.Read(static_cast<std::uint32_t>(ALBA), 1, nullptr);
  }
  HRESULT WriteSector(LONG ALBA) override {
    return FDrive.Write(static_cast<std::uint32_t>(ALBA), 1);
  }
  HRESULT get_MaxLBA(LONG* Value) override {
    *Value = static_cast<LONG>(FDrive.Size);
    return S_OK;
  }
  // No profile: the out value is cleared and E_NOTIMPL returned.
  HRESULT get_Profile(IKsProfileItem** Value) override {
    *Value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT get_SectorSize(LONG* Value) override {
    *Value = TestDrive::kSectorSize;
    return S_OK;
  }
  HRESULT Close() override {
    ++FDrive.Closes;
    return S_OK;
  }
  HRESULT get_Clipboard(LONG_PTR* Value) override {
    *Value = 0;
    return S_OK;
  }
  // Hands the view the drive's buffer address, so edits on screen land in Buffer and a write
  // copies them from there.
  HRESULT get_SectorData(LONG_PTR* Value) override {
    *Value = reinterpret_cast<LONG_PTR>(FDrive.Data());
    return S_OK;
  }
  HRESULT ShowError() override {
    ++FDrive.Errors;
    return S_OK;
  }
  HRESULT get_Settings(LONG_PTR* Value) override {
    *Value = reinterpret_cast<LONG_PTR>(&FDrive.Settings);
    return S_OK;
  }
  HRESULT get_DisplayOptions(VARIANT_BOOL* Value) override {
    *Value = FDrive.Options ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Reports changed options only when a hook is set and returns true; the tests use this to decide
  // whether the view rereads.
  HRESULT EditOptions(VARIANT_BOOL* Value) override {
    *Value = FDrive.OnEditOptions && FDrive.OnEditOptions() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  // Protected so ExtClient's sector methods reach the same drive.
  TestDrive& FDrive;
};

// Implements only the plain interface: one sector per transfer, no screens.
class PlainClient : public ClientMembers<ComObject<PlainClient, IKsSectorViewClient>> {
 public:
  using ClientMembers::ClientMembers;
};

// Transfers Count sectors per call and reports a 64-bit maximum LBA.
class ExtClient : public ClientMembers<ComObject<ExtClient, IKsSectorViewClientExt>> {
 public:
  using ClientMembers::ClientMembers;
  // Uses the current Count, so raising it in an options hook changes the screen size of the next
  // read.
  HRESULT ReadSectorExt(LONGLONG ALBA, IKsThread* AThread) override {
    return FDrive.Read(ALBA, FDrive.Count, AThread);
  }
  HRESULT WriteSectorExt(LONGLONG ALBA, IKsThread*) override {
    return FDrive.Write(ALBA, FDrive.Count);
  }
  HRESULT get_MaxLBAExt(LONGLONG* Value) override {
    *Value = FDrive.Size;
    return S_OK;
  }
  HRESULT get_SectorCount(LONG* Value) override {
    *Value = FDrive.Count;
    return S_OK;
  }
};

// Answers the warning (Yes, with the read-only box as given) and the LBA dialog with the LBA.
void AnswerOpening(std::int64_t lba, bool readOnly = false) {
  // The LBA dialog's handler is queued inside the warning's handler, so it waits for the modal
  // that follows the warning. The checkbox is the first one found in the warning.
  OnNextModal([lba, readOnly](QDialog& warning) {
    if (readOnly) warning.findChild<QCheckBox*>()->setChecked(true);
    OnNextModal([lba](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edLBA")->setText(QString::number(lba));
      Click(dialog, "btOk");
    });
    // Clicking Yes comes after queuing the LBA handler, because Yes leads straight to the LBA
    // dialog.
    Click(warning, "mbYes");
  });
}

class SectorView : public ::testing::Test {
 protected:
  // The answers are queued before GetForm because GetForm shows both modals itself. A declined or
  // cancelled opening gives nullptr; otherwise the form is shown and pending events handled before
  // the test looks at it.
  TfrmSectorView* Open(IKsSectorViewClient* client, std::int64_t lba, bool readOnly = false) {
    AnswerOpening(lba, readOnly);
    LONG_PTR window = 0;
    OleCheck(FView->GetForm(client, &window));
    auto* form = reinterpret_cast<TfrmSectorView*>(window);
    if (form) {
      form->show();
      QApplication::processEvents();
    }
    return form;
  }
  bool Enabled(TfrmSectorView& form, const char* name) { return form.Action(name)->isEnabled(); }
  void Run(TfrmSectorView& form, const char* name) { form.Action(name)->trigger(); }

  // Declared before FView, so the view and its window are released first, while the drive they
  // read is still there.
  TestDrive FDrive;
  ComPtr<TKsSectorView> FView = MakeComObject<TKsSectorView>();
};

TEST_F(SectorView, DecliningOrCancellingGivesNoWindow) {
  // Nothing happens before there is a window.
  EXPECT_EQ(FView->Lock(), S_OK);
  EXPECT_EQ(FView->Unlock(), S_OK);
  EXPECT_EQ(FView->ApplySettings(reinterpret_cast<LONG_PTR>(&FDrive.Settings)), S_OK);

  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(FDrive);
  QString warning;
  AnswerMessage("mbNo", &warning);
  // Starts at 1 so the test sees GetForm clear it when the warning gets No.
  LONG_PTR window = 1;
  OleCheck(FView->GetForm(client.Get(), &window));
  EXPECT_EQ(window, 0);
  EXPECT_TRUE(warning.startsWith("Sector Edit can save data directly to HDD surface."))
      << warning.toStdString();

  // Yes on the warning, then Cancel on the LBA dialog: still no window, and no sector has been
  // read.
  OnNextModal([](QDialog& dialog) {
    OnNextModal([](QDialog& lba) { Click(lba, "btCancel"); });
    Click(dialog, "mbYes");
  });
  OleCheck(FView->GetForm(client.Get(), &window));
  EXPECT_EQ(window, 0);
  EXPECT_TRUE(FDrive.Reads.empty());
  // A third try asks again and opens.
  TfrmSectorView* form = Open(client.Get(), 0);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(FView->Form(), form);
}

TEST_F(SectorView, ExtendedClientScreens) {
  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(FDrive);
  TfrmSectorView* form = Open(client.Get(), 90);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(FDrive.Reads.back(), 90);
  EXPECT_EQ(form->Frame()->heMain()->GetDataSize(), 8 * 512);
  EXPECT_TRUE(form->Action("actNextScreen")->isVisible());
  // With Size 100 and 8 sectors a screen, the last screen starts at 92; 90 + 8 = 98 is past it, so
  // the view reads 92.
  Run(*form, "actNextScreen");  // 90 + 8 would pass the last screen
  EXPECT_EQ(FDrive.Reads.back(), 92);
  EXPECT_EQ(form->Frame()->PanelText(3), "LBA : 92 (8)");
  EXPECT_FALSE(Enabled(*form, "actNext"));
  EXPECT_FALSE(Enabled(*form, "actLast"));
  Run(*form, "actFirst");
  Run(*form, "actLast");
  EXPECT_EQ(FDrive.Reads.back(), 92);
  OnNextModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edLBA")->setText("5");
    Click(dialog, "btOk");
  });
  Run(*form, "actCustom");
  EXPECT_EQ(FDrive.Reads.back(), 5);
  // 5 - 8 is below zero, so the prior screen starts at 0, where First and Prior turn off.
  Run(*form, "actPriorScreen");
  EXPECT_EQ(FDrive.Reads.back(), 0);
  EXPECT_FALSE(Enabled(*form, "actFirst"));
  EXPECT_FALSE(Enabled(*form, "actPrior"));
}

TEST_F(SectorView, PlainClientSectors) {
  FDrive.Count = 1;
  const ComPtr<PlainClient> client = MakeComObject<PlainClient>(FDrive);
  TfrmSectorView* form = Open(client.Get(), 98);
  ASSERT_NE(form, nullptr);
  // A plain client has no screens, so both screen actions are hidden and the panel shows no count.
  EXPECT_FALSE(form->Action("actNextScreen")->isVisible());
  EXPECT_FALSE(form->Action("actPriorScreen")->isVisible());
  EXPECT_EQ(form->Frame()->PanelText(3), "LBA : 98");
  EXPECT_TRUE(Enabled(*form, "actNext"));
  // 98 + 1 = 99 is the last LBA, after which Next is disabled.
  Run(*form, "actNext");
  EXPECT_EQ(FDrive.Reads.back(), 99);
  EXPECT_FALSE(Enabled(*form, "actNext"));
  Run(*form, "actFirst");
  Run(*form, "actLast");
  EXPECT_EQ(FDrive.Reads.back(), 99);
}

TEST_F(SectorView, OptionsLockAndSettings) {
  FDrive.Count = 1;
  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(FDrive);
  // With Count 1 this opens at 96.
  TfrmSectorView* form = Open(client.Get(), FDrive.Size - 4);
  ASSERT_NE(form, nullptr);
  // Options the host reports as unchanged do not reload.
  const std::size_t reads = FDrive.Reads.size();
  FDrive.OnEditOptions = [] { return false; };
  Run(*form, "actOptions");
  EXPECT_EQ(FDrive.Reads.size(), reads);
  // Raising N to 16 near the end reads the last full screen.
  FDrive.OnEditOptions = [this] {
    FDrive.Count = 16;
    return true;
  };
  Run(*form, "actOptions");
  EXPECT_EQ(FDrive.Reads.back(), FDrive.Size - 16);
  EXPECT_EQ(form->Frame()->heMain()->GetDataSize(), 16 * 512);

  // An edit enables Write and Cancel; a lock disables them until it is lifted.
  form->Frame()->heMain()->SetSelStart(0);
  form->Frame()->heMain()->TypeChar('A');
  form->Frame()->UpdateStatus();
  EXPECT_TRUE(Enabled(*form, "actSave"));
  EXPECT_TRUE(Enabled(*form, "actCancel"));
  EXPECT_EQ(form->Frame()->PanelText(4), "Editing");
  // A lock disables the frame itself, not only the write actions, and the panel shows the access
  // text until Unlock.
  OleCheck(FView->Lock());
  EXPECT_FALSE(Enabled(*form, "actSave"));
  EXPECT_FALSE(Enabled(*form, "actCancel"));
  EXPECT_FALSE(form->Frame()->isEnabled());
  EXPECT_EQ(form->Frame()->PanelText(4), "HDD Access ...");
  OleCheck(FView->Unlock());
  EXPECT_TRUE(Enabled(*form, "actSave"));

  THexEditSettings settings = THexEditSettings::Defaults();
  settings.BytePerRow = 32;
  // Settings travel as a pointer cast to LONG_PTR; 32 bytes per row reaches the grid's line width.
  OleCheck(FView->ApplySettings(reinterpret_cast<LONG_PTR>(&settings)));
  EXPECT_EQ(form->Frame()->heMain()->BytesPerLine(), 32);
}

TEST_F(SectorView, ALockIssuedDuringAReadIsKept) {
  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(FDrive);
  TfrmSectorView* form = Open(client.Get(), 0);
  ASSERT_NE(form, nullptr);
  bool busyDuring = false, onMain = false;
  // The host locks the view from its thread's synchronised call while the read runs.
  FDrive.DuringRead = [&](IKsThread* thread) {
    VARIANT_BOOL terminated = VARIANT_TRUE;
    OleCheck(thread->get_Terminated(&terminated));
    EXPECT_EQ(terminated, VARIANT_FALSE);
    // Syncronize runs this on the main thread while the form is busy with the read, and the lock
    // taken there is held after it.
    const TKsThreadMethod method = [&] {
      busyDuring = form->Busy();
      onMain = TThread::IsMainThread();
      OleCheck(FView->Lock());
    };
    OleCheck(thread->Syncronize(ThreadMethodToVariant(method)));
  };
  Run(*form, "actNext");
  EXPECT_TRUE(busyDuring);
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(form->Busy());  // the lock outlives the read
  EXPECT_FALSE(Enabled(*form, "actNext"));
  FDrive.DuringRead = nullptr;
  OleCheck(FView->Unlock());
  EXPECT_FALSE(form->Busy());
  EXPECT_TRUE(Enabled(*form, "actNext"));
}

TEST_F(SectorView, FailedTransfersAndWriteBack) {
  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(FDrive);
  TfrmSectorView* form = Open(client.Get(), 10);
  ASSERT_NE(form, nullptr);
  // A failed read: an empty screen, "Error", and the LBA moves all the same.
  FDrive.FailRead = 18;
  Run(*form, "actNextScreen");
  // The LBA still moves, the screen is empty, and the client's ShowError is called once.
  EXPECT_EQ(form->LBA(), 18);
  EXPECT_EQ(form->Frame()->heMain()->GetDataSize(), 0);
  EXPECT_EQ(form->Frame()->PanelText(4), "Error");
  EXPECT_EQ(FDrive.Errors, 1);

  Run(*form, "actPriorScreen");
  THexEditor& grid = *form->Frame()->heMain();
  // Two hex digits typed at offset 3 make that byte 0xFF; byte 3 of sector 10 was 0 before.
  grid.SetSelStart(3);
  grid.TypeChar('F');
  grid.TypeChar('F');
  form->Frame()->UpdateStatus();
  ASSERT_TRUE(form->Frame()->IsModified());
  // A failed write keeps the edits on screen and still to be written.
  FDrive.FailWrite = 10;
  Run(*form, "actSave");
  EXPECT_EQ(FDrive.Errors, 2);
  EXPECT_TRUE(form->Frame()->IsModified());
  EXPECT_TRUE(Enabled(*form, "actSave"));
  EXPECT_EQ(grid.GetMemory(3), 0xFF);
  // Once the drive takes it, the edit is written and the screen is clean.
  FDrive.FailWrite = -1;
  Run(*form, "actSave");
  EXPECT_FALSE(form->Frame()->IsModified());
  // The successful write stores the whole 8-sector screen, 4096 bytes, with the edit at offset 3.
  ASSERT_EQ(FDrive.Written.count(10), 1u);
  EXPECT_EQ(FDrive.Written[10][3], 0xFF);
  EXPECT_EQ(FDrive.Written[10].size(), 8u * 512);
  QApplication::processEvents();
  SaveScreenshot(*form, "SectorView_Unit");
}

TEST_F(SectorView, ReadOnlyModeWritesNothing) {
  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(FDrive);
  // The read-only box is ticked in the warning before Yes.
  TfrmSectorView* form = Open(client.Get(), 0, true);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->ReadOnlyMode());
  EXPECT_FALSE(form->Action("actSave")->isVisible());
  EXPECT_FALSE(form->findChild<QToolBar*>("tbForm")->isVisible());
  EXPECT_TRUE(form->findChild<QToolBar*>("tbFormRO")->isVisible());
  THexEditor& grid = *form->Frame()->heMain();
  grid.SetSelStart(0);
  grid.TypeChar('1');  // the grid refuses it
  form->Frame()->UpdateStatus();
  EXPECT_FALSE(form->Frame()->IsModified());
  // Not even the key nor a direct call writes.
  form->Frame()->SetModified(true);
  EXPECT_FALSE(Enabled(*form, "actSave"));
  QTest::keyClick(&grid, Qt::Key_S, Qt::ControlModifier);
  form->Write();
  EXPECT_TRUE(FDrive.Writes.empty());
  EXPECT_FALSE(form->Frame()->Action("actPasteAsText")->isEnabled());
  EXPECT_FALSE(form->Frame()->Action("actPasteCustomData")->isEnabled());
}

TEST_F(SectorView, CloseAndRelease) {
  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(FDrive);
  TfrmSectorView* form = Open(client.Get(), 0);
  ASSERT_NE(form, nullptr);
  // QPointer turns null when the window is deleted, so the test can see when it goes.
  const QPointer<TfrmSectorView> watch(form);
  // Close reaches the client's Close exactly once.
  Run(*form, "actClose");
  QApplication::processEvents();
  EXPECT_EQ(FDrive.Closes, 1);
  FView = nullptr;  // the host releases the object: the window goes with it
  EXPECT_TRUE(watch.isNull());
}

TEST_F(SectorView, ReleasedDuringAReadTheWindowGoesAfterIt) {
  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(FDrive);
  const QPointer<TfrmSectorView> window(Open(client.Get(), 0));
  ASSERT_FALSE(window.isNull());
  // The host drops its last reference to the view from inside the read's synchronised call.
  FDrive.DuringRead = [this](IKsThread* thread) {
    const TKsThreadMethod release = [this] { FView = nullptr; };  // the host lets the view go
    OleCheck(thread->Syncronize(ThreadMethodToVariant(release)));
  };
  window->Action("actNext")->trigger();
  // The window survives until its read returns; its deletion is deferred, and flushing
  // DeferredDelete events completes it.
  EXPECT_FALSE(window.isNull());  // not while its read ran
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST(SectorViewParts, LBADialogBounds) {
  TestDrive drive;
  const ComPtr<ExtClient> client = MakeComObject<ExtClient>(drive);
  const ComPtr<IRequesterClient> requester = MakeRequesterClient(*client.Get());
  struct TCase {
    std::int64_t Low, High, Value;
    bool Accepted;
  };
  // With both bounds -1, 0 to 99 passes, from the client's size. With only a low bound of 10, 5000
  // is also accepted, 9 is below it, and 51 is above a high bound of 50. A refused value leaves
  // the dialog visible.
  const TCase cases[] = {{-1, -1, 99, true}, {-1, -1, 100, false}, {-1, -1, -1, false},
                         {10, -1, 10, true}, {10, -1, 5000, true}, {10, -1, 9, false},
                         {0, 50, 51, false}};
  for (const TCase& c : cases) {
    bool stayed = false;
    OnNextModal([&](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edLBA")->setText(QString::number(c.Value));
      Click(dialog, "btOk");
      stayed = dialog.isVisible();
    });
    std::int64_t lba = 0;
    const bool ok = TfrmLBA::Execute(requester.Get(), u"Goto", u"LBA", lba, true, c.Low, c.High);
    EXPECT_EQ(ok, c.Accepted) << c.Value;
    EXPECT_EQ(stayed, !c.Accepted) << c.Value;
    if (ok) {
      EXPECT_EQ(lba, c.Value);
    }
  }
  OnNextModal([](QDialog& dialog) {
    // Max fills in the client's last LBA, 99.
    Click(dialog, "btMax");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edLBA")->text(), "99");
    EXPECT_EQ(Child<QWidget>(dialog, "btCancel")->property("text").toString(), "Cancel");
    SaveScreenshot(dialog, "SectorView_LBA");
    Click(dialog, "btOk");
  });
  std::int64_t lba = 0;
  EXPECT_TRUE(TfrmLBA::Execute(requester.Get(), u"Goto", u"LBA", lba, true, -1, -1));
  EXPECT_EQ(lba, 99);
}

TEST(SectorViewParts, RequesterAdaptersServeOnlyTheSize) {
  TestDrive drive;
  // 5 << 32 is 21474836480, beyond 32 bits, so only the 64-bit path can report it.
  drive.Size = std::int64_t{5} << 32;
  const ComPtr<IRequesterClient> extended =
      MakeRequesterClient(*MakeComObject<ExtClient>(drive).Get());
  ComPtr<IRequesterClientExt> ext;
  ASSERT_EQ(extended->QueryInterface(IidOf<IRequesterClientExt>(), ext.AsOut()), S_OK);
  LONGLONG size = 0;
  OleCheck(ext->get_MaxLBAExt(&size));
  EXPECT_EQ(size, drive.Size);
  // Preset to 7 so the check shows the adapter writes 0.
  LONG_PTR clipboard = 7;
  OleCheck(ext->get_Clipboard(&clipboard));
  EXPECT_EQ(clipboard, 0);
  BStr folder;
  // The data folder and database calls fail with this message, and the folder string stays null.
  EXPECT_EQ(FailureOf([&] { OleCheck(ext->get_DataFolderId(&folder)); }),
            "Method is not assesible in this context");
  EXPECT_EQ(folder.Get(), nullptr);
  ComPtr<IDispatch> database;
  EXPECT_EQ(FailureOf([&] { OleCheck(ext->get_Database(&database)); }),
            "Method is not assesible in this context");

  const ComPtr<IRequesterClient> plain =
      MakeRequesterClient(*MakeComObject<PlainClient>(drive).Get());
  // An adapter over a plain client offers no extended requester interface.
  EXPECT_EQ(plain->QueryInterface(IidOf<IRequesterClientExt>(), ext.AsOut()), E_NOINTERFACE);
}

TEST(SectorViewParts, ThreadObjectOutlivesNothing) {
  struct IdleThread : TToolsLifeThread {
    void DoWork() override {}
  } thread;
  const ComPtr<TKsThreadImplementation> object = MakeComObject<TKsThreadImplementation>(thread);
  // Terminate sets the flag get_Terminated reads back.
  OleCheck(object->Terminate());
  VARIANT_BOOL terminated = VARIANT_FALSE;
  OleCheck(object->get_Terminated(&terminated));
  EXPECT_EQ(terminated, VARIANT_TRUE);
  // A variant holding the number 0 carries no method to run, so Syncronize fails.
  EXPECT_EQ(FailureOf([&] { OleCheck(object->Syncronize(OleVariant(LONGLONG{0}))); }),
            "No method to synchronize");
  // After Detach, calls on the object fail with a message containing "no longer valid".
  object->Detach();
  EXPECT_NE(FailureOf([&] { OleCheck(object->Terminate()); }).find("no longer valid"),
            std::string::npos);
}

}  // namespace
