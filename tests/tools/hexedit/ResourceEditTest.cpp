// The resource editor against a host client that reads and writes in the editor's worker
// thread: reading, editing and writing, a failed write, data handed in by the host, navigation,
// and closing the window while a worker hands data over.
#include "tools/hexedit/KsResorceEditImpl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QToolBar>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/ufResourceEdit.h"

namespace {

using Bytes = std::vector<BYTE>;

// The host: one resource it fills with its own bytes; hooks the tests set run in the worker.
class HostClient : public ComObject<HostClient, IResourceEditClient3> {
 public:
  // Reports that nothing was selected.
  HRESULT SelectResource(VARIANT*, VARIANT*, VARIANT_BOOL*, VARIANT_BOOL* Value) override {
    *Value = VARIANT_FALSE;
    return S_OK;
  }
  // Records which thread ran the read. A DuringRead hook replaces the copy; otherwise
  // min(Host.size(), ASize) bytes are copied, so with Size 20 and 4 host bytes only bytes 0-3 are
  // written and the rest keep the editor's DE AD fill.
  HRESULT ReadResource(VARIANT, LONG_PTR AData, LONG ASize, IKsThread* AThread) override {
    OnWorker = !TThread::IsMainThread();
    if (DuringRead) return DuringRead(AThread);
    std::memcpy(reinterpret_cast<void*>(AData), Host.data(),
                std::min<std::size_t>(Host.size(), ASize));
    return S_OK;
  }
  // Supplies the writing information that the editor passes back to WriteResource, where the test
  // finds it as "to the drive".
  HRESULT RequestWritingInformation(VARIANT* AWritingInformation, VARIANT_BOOL* Value) override {
    OleVariant(u"to the drive").Detach(AWritingInformation);
    *Value = VARIANT_TRUE;
    return S_OK;
  }
  // Records the thread and the writing information before the FailWrite check, so a failed write
  // still shows where it ran; on success it keeps all ASize bytes.
  HRESULT WriteResource(VARIANT, VARIANT AWritingInformation, LONG_PTR AData, LONG ASize,
                        IKsThread*) override {
    OnWorker = !TThread::IsMainThread();
    WritingInformation = OleVariant(AWritingInformation).ToWide();
    if (FailWrite) return E_FAIL;
    const auto* data = reinterpret_cast<const BYTE*>(AData);
    Written.assign(data, data + ASize);
    return S_OK;
  }
  HRESULT get_Clipboard(LONG_PTR* Value) override {
    *Value = 0;
    return S_OK;
  }
  HRESULT get_PluginCategory(BSTR* Value) override {
    *Value = BStr(u"").Detach();
    return S_OK;
  }
  // Frees the editor's strings and returns new ones; the editor shows " Module 7" and "(service
  // area)\r\n" as "Module 7 (service area)", trimming the outer space and line break and joining
  // the two with one space.
  HRESULT UpdateStatusBar(VARIANT, BSTR* AText3, BSTR* AText4) override {
    SysFreeString(*AText3);
    SysFreeString(*AText4);
    *AText3 = BStr(u" Module 7").Detach();
    *AText4 = BStr(u"(service area)\r\n").Detach();
    return S_OK;
  }
  // Counts locks and keeps the operation text ("Reading..." or "Writing..."); the tests compare
  // Locks with Unlocks to see that every transfer released its lock.
  HRESULT Lock(BSTR AOperation) override {
    Operation = BstrView(AOperation);
    ++Locks;
    return S_OK;
  }
  HRESULT Unlock() override {
    ++Unlocks;
    return S_OK;
  }
  // The size the editor asks for; 0 leaves the size to the data the host hands in through
  // SetResourceData.
  HRESULT GetDataSize(VARIANT, LONG* Value) override {
    *Value = Size;
    return S_OK;
  }
  HRESULT get_Requester(IDispatch** Value) override {
    *Value = nullptr;
    return S_OK;
  }
  HRESULT Close() override { return S_OK; }
  // Passes the address of the Settings member, so it is valid only while this client lives.
  HRESULT get_Settings(LONG_PTR* Value) override {
    *Value = reinterpret_cast<LONG_PTR>(&Settings);
    return S_OK;
  }
  HRESULT GetValCol(LONG*, LONG*, BYTE, LONG, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL,
                    VARIANT_BOOL) override {
    return S_OK;
  }
  // Bit flags indexed by the REO_* constants; the navigation tests combine them.
  HRESULT get_Options(LONG* Value) override {
    *Value = Options;
    return S_OK;
  }
  // Neither direction moves; GoPrior gives the same answer.
  HRESULT GoNext(VARIANT_BOOL* Value) override {
    *Value = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GoPrior(VARIANT_BOOL* Value) override { return GoNext(Value); }
  // These hints become the status tips of the navigation actions when those actions are on.
  HRESULT get_HintNext(BSTR* Value) override {
    *Value = BStr(u"Next module").Detach();
    return S_OK;
  }
  HRESULT get_HintPrior(BSTR* Value) override {
    *Value = BStr(u"Prior module").Detach();
    return S_OK;
  }

  Bytes Host{0x11, 0x22, 0x33, 0x44};
  LONG Size = 20;
  LONG Options = 0;
  bool FailWrite = false;
  std::function<HRESULT(IKsThread*)> DuringRead;
  // Atomic because the worker writes it while the main thread reads it.
  std::atomic<bool> OnWorker{false};
  std::u16string Operation, WritingInformation;
  Bytes Written;
  int Locks = 0, Unlocks = 0;
  THexEditSettings Settings = THexEditSettings::Defaults();
};

class ResourceEdit : public ::testing::Test {
 protected:
  // Init returns the editor's window as a LONG_PTR; the tests own it and delete it.
  TfrmResourceEdit* Init() {
    LONG_PTR window = 0;
    OleCheck(FEditor->Init(FClient.Get(), &window));
    return reinterpret_cast<TfrmResourceEdit*>(window);
  }
  // Shows resource 7; it returns only after the worker's read, since the tests check the read's
  // effects right after it.
  HRESULT View() { return FEditor->ViewResource(OleVariant(7), OleVariant(), VARIANT_FALSE); }
  // Reads the grid's whole buffer, its size taken from the grid, not from the host.
  Bytes Data(TfrmResourceEdit& window) {
    Bytes bytes(static_cast<std::size_t>(window.Frame()->heMain()->GetDataSize()));
    window.Frame()->ReadData(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
    return bytes;
  }
  // A one-byte selection replaced by one byte: an edit in place that keeps the data size.
  static void EditByte(TfrmResourceEdit& window, std::int64_t offset, BYTE value) {
    THexEditor& grid = *window.Frame()->heMain();
    grid.SetSelStart(offset);
    grid.SetSelEnd(offset);
    grid.ReplaceSelection(&value, 1);
  }
  // Runs on the main thread while the worker waits; the main thread is in the editor's run.
  static void OnMainThread(const std::function<void()>& action) {
    std::atomic<bool> done{false};
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          action();
          done = true;
        },
        Qt::QueuedConnection);
    while (!done) std::this_thread::yield();
  }

  ComPtr<HostClient> FClient = MakeComObject<HostClient>();
  ComPtr<TKsResorceEdit> FEditor = MakeComObject<TKsResorceEdit>();
};

TEST_F(ResourceEdit, ViewNeedsInit) {
  // The data calls stay successful no-ops before Init, while View refuses.
  EXPECT_EQ(FailureOf([&] { OleCheck(View()); }), "Missing call \"Init\"");
  // Before Init the data calls do nothing.
  EXPECT_TRUE(SUCCEEDED(FEditor->SetResourceData(0, 0, nullptr, nullptr, VARIANT_FALSE)));
}

TEST_F(ResourceEdit, ReadEditAndWriteInTheWorker) {
  TfrmResourceEdit* window = Init();
  OleCheck(View());
  // View returned, but the read ran in the worker.
  EXPECT_TRUE(FClient->OnWorker);
  // The bytes the host left alone show DE AD.
  Bytes expected{0x11, 0x22, 0x33, 0x44};
  // 4 host bytes plus 8 pairs of DE AD give the 20 bytes of Size.
  for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {0xDE, 0xAD});
  EXPECT_EQ(Data(*window), expected);
  EXPECT_EQ(FClient->Operation, u"Reading...");
  EXPECT_EQ(window->Frame()->PanelText(3), QStringLiteral("Module 7 (service area)"));

  const BYTE edit = 0x99;
  EditByte(*window, 5, edit);
  expected[5] = edit;
  ASSERT_TRUE(window->Frame()->IsModified());
  // Cleared so that the next check proves the write, not the earlier read, ran in the worker.
  FClient->OnWorker = false;
  window->WriteResource();
  EXPECT_TRUE(FClient->OnWorker);
  EXPECT_EQ(FClient->Written, expected);
  EXPECT_EQ(FClient->WritingInformation, u"to the drive");
  EXPECT_EQ(FClient->Operation, u"Writing...");
  EXPECT_FALSE(window->Frame()->IsModified());
  EXPECT_EQ(FClient->Locks, FClient->Unlocks);
  EXPECT_FALSE(window->Busy());
  delete window;
}

TEST_F(ResourceEdit, FailedWriteKeepsTheEditsModified) {
  TfrmResourceEdit* window = Init();
  OleCheck(View());
  const BYTE edit = 0x55;
  EditByte(*window, 0, edit);
  FClient->FailWrite = true;
  // FailureOf returns "(no failure)" when nothing is thrown, so this means the failed write threw.
  EXPECT_NE(FailureOf([&] { window->WriteResource(); }), "(no failure)");
  EXPECT_TRUE(window->Frame()->IsModified());
  EXPECT_EQ(Data(*window)[0], edit);
  EXPECT_TRUE(window->Action("actSave")->isEnabled());
  VARIANT_BOOL changed = VARIANT_FALSE;
  OleCheck(FEditor->get_DataChanged(&changed));
  EXPECT_EQ(changed, VARIANT_TRUE);
  delete window;
}

TEST_F(ResourceEdit, HostHandsTheDataInAndOutFromTheWorker) {
  TfrmResourceEdit* window = Init();
  // Size 0 leaves the size to the 6 bytes the hook hands in.
  FClient->Size = 0;
  const Bytes host{1, 2, 3, 4, 5, 6};
  Bytes back(4, 0);
  HRESULT set = E_FAIL, get = E_FAIL;
  // Runs in the worker inside the read: it hands in 6 bytes with two panel texts and read-only on,
  // then reads back the first 4.
  FClient->DuringRead = [&](IKsThread*) {
    set = FEditor->SetResourceData(reinterpret_cast<LONG_PTR>(host.data()), 6, BStr(u"Zone 2"),
                                   BStr(u"read-only"), VARIANT_TRUE);
    get = FEditor->GetResourceData(reinterpret_cast<LONG_PTR>(back.data()), 4);
    return S_OK;
  };
  Bytes untouched(2, 0xCC);
  // Before any data GetResourceData succeeds and leaves the buffer alone.
  OleCheck(FEditor->GetResourceData(reinterpret_cast<LONG_PTR>(untouched.data()), 2));
  EXPECT_EQ(untouched, Bytes(2, 0xCC));  // no data yet: nothing to copy
  OleCheck(View());
  EXPECT_TRUE(SUCCEEDED(set));
  EXPECT_TRUE(SUCCEEDED(get));
  EXPECT_EQ(Data(*window), host);
  EXPECT_EQ(back, Bytes(host.begin(), host.begin() + 4));
  // The host's texts, not UpdateStatusBar, until the next read.
  EXPECT_EQ(window->Frame()->PanelText(3), QStringLiteral("Zone 2 read-only"));
  EXPECT_TRUE(window->Frame()->ReadOnly());
  delete window;
}

TEST_F(ResourceEdit, RereadKeepsTheRowAndDropsTheEdits) {
  // 400 bytes make row 10 exist and start a row above 0, so the caret row check is not trivially
  // 0.
  FClient->Size = 400;
  TfrmResourceEdit* window = Init();
  OleCheck(View());
  THexEditor& grid = *window->Frame()->heMain();
  EditByte(*window, 10 * grid.BytesPerLine(), 0x01);
  const std::int64_t row = grid.Caret().Row;
  ASSERT_GT(row, 0);
  window->Reread();
  EXPECT_EQ(grid.Caret().Row, row);
  EXPECT_FALSE(window->Frame()->IsModified());
  // The reread restores the fill at the edited offset, so the 0x01 edit is gone.
  EXPECT_EQ(Data(*window)[static_cast<std::size_t>(10 * grid.BytesPerLine())], 0xDE);
  delete window;
}

TEST_F(ResourceEdit, LoadedFileMustFitAFixedSize) {
  TfrmResourceEdit* window = Init();
  OleCheck(View());
  const ScratchFolder folder("resedit");
  // 20 bytes match Size exactly; 21 is one byte too many and must be refused with nothing changed.
  const Bytes fits = PatternBytes(20), longer = PatternBytes(21);
  WriteFileBytes(folder.File("fits.bin"), fits);
  WriteFileBytes(folder.File("longer.bin"), longer);
  const Bytes before = Data(*window);
  EXPECT_NE(
      FailureOf([&] { window->LoadDataFile(QString::fromStdString(folder.File("longer.bin"))); }),
      "(no failure)");
  EXPECT_EQ(Data(*window), before);
  EXPECT_FALSE(window->Frame()->IsModified());
  // The grid's own menu holds to the same size.
  QString message;
  // Picks the oversized file in the grid's own file dialog and catches the message it sets off.
  OnNextModal([&](QDialog& dialog) {
    dynamic_cast<QFileDialog&>(dialog).selectFile(
        QString::fromStdString(folder.File("longer.bin")));
    AnswerMessage("mbOK", &message);
    dialog.done(QDialog::Accepted);
  });
  window->Frame()->Action("actLoad")->trigger();
  EXPECT_NE(message.indexOf("nothing was loaded"), -1) << message.toStdString();
  EXPECT_EQ(Data(*window), before);
  EXPECT_FALSE(window->Frame()->IsModified());
  // A file of the fixed size is loaded and counts as an unsaved edit.
  window->LoadDataFile(QString::fromStdString(folder.File("fits.bin")));
  EXPECT_EQ(Data(*window), fits);
  EXPECT_TRUE(window->Frame()->IsModified());
  delete window;
}

TEST_F(ResourceEdit, NavigationFollowsTheOptions) {
  struct Case {
    LONG Options;
    bool NextVisible, PriorVisible;
  };
  // Without REO_EXT_NAVIGATION neither action is on, even with next available; with it only
  // actNext is on, because REO_ACT_PRIOR_AVL is not set. actPrior's tip stays empty in both cases.
  for (const Case& c : {Case{1 << REO_ACT_NEXT_AVL, false, false},
                        Case{(1 << REO_EXT_NAVIGATION) | (1 << REO_ACT_NEXT_AVL), true, false}}) {
    FClient->Options = c.Options;
    // A fresh editor for each case, so each Init reads that case's options.
    FEditor = MakeComObject<TKsResorceEdit>();
    TfrmResourceEdit* window = Init();
    EXPECT_EQ(window->Action("actNext")->isEnabled(), c.NextVisible) << c.Options;
    EXPECT_EQ(window->Action("actPrior")->isEnabled(), c.PriorVisible) << c.Options;
    EXPECT_EQ(window->Action("actNext")->statusTip(),
              c.NextVisible ? QStringLiteral("Next module") : QString());
    EXPECT_TRUE(window->Action("actPrior")->statusTip().isEmpty());
    delete window;
  }
}

// The host frees the window while its worker is in the read and then hands data over.
TEST_F(ResourceEdit, ClosingDuringTheTransfer) {
  // QPointer turns null when the main thread deletes the window, which the test checks after View.
  QPointer<TfrmResourceEdit> window = Init();
  FClient->Size = 0;
  HRESULT set = S_OK;
  VARIANT_BOOL terminated = VARIANT_FALSE;
  const Bytes host{1, 2, 3};
  FClient->DuringRead = [&](IKsThread* thread) {
    // Deletes the window on the main thread while the worker is still in the read; the hand-over
    // after it must fail and the worker's thread must be marked terminated.
    OnMainThread([&] { delete window.data(); });
    set = FEditor->SetResourceData(reinterpret_cast<LONG_PTR>(host.data()), 3, nullptr, nullptr,
                                   VARIANT_FALSE);
    thread->get_Terminated(&terminated);
    return S_OK;
  };
  OleCheck(View());
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(FAILED(set));
  EXPECT_EQ(terminated, VARIANT_TRUE);
  // One lock and one unlock even though the window went away in the middle of the read.
  EXPECT_EQ(FClient->Locks, 1);
  EXPECT_EQ(FClient->Unlocks, 1);
}

// A host thread waits on a transfer while the main thread, not handling messages, frees the
// window and waits for that thread.
TEST_F(ResourceEdit, MainThreadWaitingForTheWorker) {
  TfrmResourceEdit* window = Init();
  // Holds the transfers past the window's deletion, so Pending can still be polled.
  const std::shared_ptr<TResourceTransfers> transfers = window->Transfers();
  const Bytes host{1, 2, 3};
  HRESULT set = S_OK;
  // A host thread outside any read hands data over and waits until the main thread serves or
  // cancels the transfer.
  std::thread worker([&] {
    set = FEditor->SetResourceData(reinterpret_cast<LONG_PTR>(host.data()), 3, nullptr, nullptr,
                                   VARIANT_FALSE);
  });
  while (transfers->Pending() == 0) std::this_thread::yield();
  // Deleting the window must release the waiting worker with a failure; otherwise join would never
  // return.
  delete window;
  worker.join();
  EXPECT_TRUE(FAILED(set));
  // After the window is gone, reads fail too.
  EXPECT_TRUE(FAILED(FEditor->GetResourceData(reinterpret_cast<LONG_PTR>(host.data()), 1)));
}

TEST_F(ResourceEdit, Window) {
  FClient->Options = (1 << REO_EXT_NAVIGATION) | (1 << REO_ACT_NEXT_AVL) | (1 << REO_ACT_PRIOR_AVL);
  TfrmResourceEdit* window = Init();
  // Set after Init but before View, which is when the size is read; 200 host bytes in a 300-byte
  // buffer leave 100 bytes of fill.
  FClient->Size = 300;
  FClient->Host = Bytes(200);
  for (std::size_t i = 0; i < FClient->Host.size(); ++i)
    FClient->Host[i] = static_cast<BYTE>(i * 7);
  OleCheck(View());
  OleCheck(FEditor->put_SaveAction(BStr(u"Write module")));
  window->resize(1100, 420);
  window->show();
  QApplication::processEvents();
  SaveScreenshot(*window, "ResourceEditor");
  EXPECT_EQ(window->Action("actSave")->toolTip(), QStringLiteral("Write module"));
  // Without resizing, the frame's grid keeps its size fixed.
  OleCheck(FEditor->put_CanDataResize(VARIANT_FALSE));
  EXPECT_TRUE(window->Frame()->GetNoSizeChange());
  OleCheck(FEditor->put_SaveActionAvl(VARIANT_FALSE));
  EXPECT_TRUE(window->Action("actSave")->isEnabled());

  // Escape leaves the embedded window open; its close command closes and frees it.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(window, &escape);
  EXPECT_TRUE(window->isVisible());
  const QPointer<TfrmResourceEdit> closed(window);
  window->Action("actClose")->trigger();
  // actClose frees the window through a deferred delete, so posted deletes must be flushed before
  // the QPointer is null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull());
}

}  // namespace
