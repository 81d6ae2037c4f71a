// The binary-data editor, the clipboard host and the image manager through their interfaces.
#include "tools/hexedit/KsBinaryDataImpl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QToolBar>

#include "common/ssClipboard.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileSizeBound.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/ufEmbBinDataEdit.h"

namespace {

using Bytes = std::vector<BYTE>;

class EditClient : public ComObject<EditClient, IKsBinDataEditClient> {
 public:
  HRESULT get_Profile(IKsProfileItem** Value) override {
    *Value = nullptr;
    return S_OK;
  }
  HRESULT Close() override {
    ++Closes;
    return S_OK;
  }
  // The settings leave as a raw address into this object, so the editor reads this very Settings
  // field; the fixture holds FClient for the whole test, which keeps that address valid.
  HRESULT get_Settings(LONG_PTR* Value) override {
    *Value = reinterpret_cast<LONG_PTR>(&Settings);
    return S_OK;
  }
  // Starts at the defaults; DataSelectionAndStatus checks that the grid's bytes per line equal
  // BytePerRow here.
  THexEditSettings Settings = THexEditSettings::Defaults();
  // Counts Close calls, so CloseCommandTellsTheHost can see the editor's close command reach the
  // host exactly once.
  int Closes = 0;
};

// A database of the storage generation: only its identity matters here.
#define NOT_USED(...) \
  override { return E_NOTIMPL; }
// Every method answers E_NOTIMPL through NOT_USED; the image manager only has to accept this
// object as an IDatabase where it refuses the clipboard host.
class TestDatabase : public ComObject<TestDatabase, IDatabase> {
 public:
  HRESULT Reserved7() NOT_USED() HRESULT get_RootFolder(IDispatch**) NOT_USED() HRESULT
      FolderById(LONG, IDispatch**) NOT_USED() HRESULT ModuleById(LONG, IDispatch**)
          NOT_USED() HRESULT ExportFolders(VARIANT, BSTR) NOT_USED() HRESULT
      get_Settings(IDispatch**) NOT_USED() HRESULT Open() NOT_USED() HRESULT
      Close() NOT_USED() HRESULT Backup(BSTR, IDispatch**) NOT_USED() HRESULT Restore(BSTR)
          NOT_USED() HRESULT AddClient(IDispatch*) NOT_USED() HRESULT EndOpen() NOT_USED() HRESULT
      Reserved19() NOT_USED() HRESULT ImportFile(BSTR) NOT_USED() HRESULT
      FindFolder(BSTR, IDispatch**) NOT_USED() HRESULT CreateFolder(BSTR, BSTR, IDispatch**)
          NOT_USED() HRESULT DeleteModule(LONG) NOT_USED() HRESULT SetClientData(VARIANT)
              NOT_USED() HRESULT get_Reserved25(VARIANT*) NOT_USED() HRESULT Reserved26()
                  NOT_USED() HRESULT Reserved27() NOT_USED() HRESULT ModuleInfoById(LONG, VARIANT*)
                      NOT_USED() HRESULT Reindex() NOT_USED() HRESULT
      Search(VARIANT, VARIANT, BSTR, IDispatch**) NOT_USED() HRESULT RemoveClient(IDispatch*)
          NOT_USED() HRESULT SearchFolders(LONG, LONG, DATE, DATE, BSTR, VARIANT*)
              NOT_USED() HRESULT GetInfo(VARIANT*) NOT_USED() HRESULT Reserved34()
                  NOT_USED() HRESULT Reserved35() NOT_USED() HRESULT Reserved36() NOT_USED() HRESULT
      ModuleEntry(LONG, VARIANT*) NOT_USED() HRESULT FolderKeys(VARIANT, BSTR*) NOT_USED() HRESULT
      FolderProfileNames(VARIANT, BSTR*) NOT_USED() HRESULT Reserved40() NOT_USED() HRESULT
      BeginBatch() NOT_USED() HRESULT EndBatch() NOT_USED()
};
#undef NOT_USED

class BinDataEditor : public ::testing::Test {
 protected:
  // The clipboard goes in as a pointer-sized integer, 0 for none, and the editor's window comes
  // back the same way and is cast to the form.
  TfrmEmbBinDataEdit* Init(LONG_PTR clipboard = 0) {
    LONG_PTR window = 0;
    OleCheck(FEditor->Init(0, clipboard, FClient.Get(), &window));
    return reinterpret_cast<TfrmEmbBinDataEdit*>(window);
  }
  void SetBytes(const Bytes& bytes) {
    OleCheck(FEditor->SetData(reinterpret_cast<LONG_PTR>(bytes.data()),
                              static_cast<LONG>(bytes.size())));
  }
  Bytes GetBytes(LONG size, LONG offset = 0) {
    // Prefilled with 0xCC so bytes the editor leaves unwritten stay visible: 8 bytes from offset
    // 60 of 64 give bytes 60 to 63 and then four 0xCC.
    Bytes bytes(static_cast<std::size_t>(size), 0xCC);
    OleCheck(FEditor->GetData(reinterpret_cast<LONG_PTR>(bytes.data()), size, offset));
    return bytes;
  }
  // Calls any LONG getter of the interface through a member pointer; starting at -1 exposes a
  // getter that succeeds without writing its result.
  LONG Long(HRESULT (IKsBinaryDataEditor::*get)(LONG*)) {
    LONG value = -1;
    OleCheck((FEditor.Get()->*get)(&value));
    return value;
  }

  ComPtr<EditClient> FClient = MakeComObject<EditClient>();
  ComPtr<TKsBinaryDataEditor> FEditor = MakeComObject<TKsBinaryDataEditor>();
};

// Before Init, Changed already answers false and Close succeeds, while the data and message
// members fail with the Init error.
TEST_F(BinDataEditor, MembersWaitForInit) {
  VARIANT_BOOL changed = VARIANT_TRUE;
  OleCheck(FEditor->get_Changed(&changed));
  EXPECT_EQ(changed, VARIANT_FALSE);
  LONG size = 0;
  EXPECT_EQ(FailureOf([&] { OleCheck(FEditor->get_DataSize(&size)); }), "Missig call Init method!");
  EXPECT_EQ(FailureOf([&] { OleCheck(FEditor->put_Msg4(BStr(u"x"))); }),
            "Missig call Init method!");
  EXPECT_EQ(FEditor->Close(), S_OK);
}

TEST_F(BinDataEditor, DataSelectionAndStatus) {
  TfrmEmbBinDataEdit* window = Init();
  ASSERT_NE(window, nullptr);
  // Init alone applies the client's settings to the grid, before any data is set.
  EXPECT_EQ(window->Frame()->heMain()->BytesPerLine(), FClient->Settings.BytePerRow);
  SetBytes(PatternBytes(64));
  EXPECT_EQ(Long(&IKsBinaryDataEditor::get_DataSize), 64);
  EXPECT_EQ(GetBytes(8, 60),
            (Bytes{PatternBytes(64)[60], PatternBytes(64)[61], PatternBytes(64)[62],
                   PatternBytes(64)[63], 0xCC, 0xCC, 0xCC, 0xCC}));  // cut at the end
  // With nothing selected the size reads as 1, the byte under the cursor.
  EXPECT_EQ(Long(&IKsBinaryDataEditor::get_SelSize), 1);             // no selection
  OleCheck(FEditor->SelectData(16, 4));
  EXPECT_EQ(Long(&IKsBinaryDataEditor::get_SelStart), 16);
  EXPECT_EQ(Long(&IKsBinaryDataEditor::get_SelSize), 4);
  // Start 70 lies past the 64 bytes, so the selection is refused and the earlier one, 16 and 4, is
  // not the point here.
  EXPECT_EQ(FailureOf([&] { OleCheck(FEditor->SelectData(70, 2)); }), "Invalid SelStart");
  OleCheck(FEditor->put_Msg4(BStr(u"module 7")));
  BStr text;
  OleCheck(FEditor->get_Msg4(&text));
  EXPECT_EQ(text.View(), u"module 7");

  // Fixed size: the grid keeps the size; Changed follows the grid and FlushChanged clears it.
  VARIANT_BOOL value = VARIANT_FALSE;
  OleCheck(FEditor->get_FixedSize(&value));
  EXPECT_EQ(value, VARIANT_TRUE);
  // Typing 'A' at offset 0 marks the data changed; FlushChanged then clears both the flag and the
  // grid's change marks, though the size stays fixed.
  window->Frame()->heMain()->SetSelStart(0);
  window->Frame()->heMain()->TypeChar('A');
  OleCheck(FEditor->get_Changed(&value));
  EXPECT_EQ(value, VARIANT_TRUE);
  OleCheck(FEditor->FlushChanged());
  OleCheck(FEditor->get_Changed(&value));
  EXPECT_EQ(value, VARIANT_FALSE);
  EXPECT_TRUE(window->Frame()->heMain()->ChangeMarks().Empty());

  OleCheck(FEditor->put_CanBeClosed(VARIANT_FALSE));
  EXPECT_FALSE(window->Action("actClose")->isVisible());
  OleCheck(FEditor->put_DisplayToolbar(VARIANT_FALSE));
  OleCheck(FEditor->get_DisplayToolbar(&value));
  EXPECT_EQ(value, VARIANT_FALSE);
  OleCheck(FEditor->put_DisplayToolbar(VARIANT_TRUE));
  // Showing the window and processing events first lets it lay out at 1000 by 400 before the
  // screenshot.
  window->resize(1000, 400);
  window->show();
  QApplication::processEvents();
  SaveScreenshot(*window, "BinaryDataEditor");
  window->close();
}

// ApplyPlugins takes one category; ApplyPluginsExt takes an array and skips an unknown category,
// so both give the same three actions, while a non-array argument empties the menu.
TEST_F(BinDataEditor, PluginsByCategoryOrArray) {
  TfrmEmbBinDataEdit* window = Init();
  OleCheck(FEditor->ApplyPlugins(BStr(u"Samples")));
  EXPECT_EQ(window->Frame()->PluginsPopup()->actions().size(), 3);
  const OleVariant two =
      OleVariant::ArrayOf({OleVariant(u"Samples"), OleVariant(u"No such category")});
  OleCheck(FEditor->ApplyPluginsExt(two));
  EXPECT_EQ(window->Frame()->PluginsPopup()->actions().size(), 3);
  OleCheck(FEditor->ApplyPluginsExt(OleVariant(u"Samples")));  // no array: the menus empty
  EXPECT_TRUE(window->Frame()->PluginsPopup()->actions().isEmpty());
  window->close();
}

TEST_F(BinDataEditor, LoadAndSaveFiles) {
  const ScratchFolder folder("bindata");
  TfrmEmbBinDataEdit* window = Init();
  SetBytes(PatternBytes(100));
  const std::string saved = folder.File("module.bin");
  // The handler answers the next modal dialog by choosing the target file and accepting, so the
  // action runs without a user.
  OnNextModal([&](QDialog& dialog) {
    auto& files = dynamic_cast<QFileDialog&>(dialog);
    files.selectFile(QString::fromStdString(saved));
    dialog.done(QDialog::Accepted);
  });
  window->Action("actToFile")->trigger();
  EXPECT_EQ(ReadFileBytes(saved), PatternBytes(100));
  VARIANT_BOOL changed = VARIANT_TRUE;
  OleCheck(FEditor->get_Changed(&changed));
  // Saving to a file leaves Changed false: the flag tracks the data against the host's copy, not
  // against files.
  EXPECT_EQ(changed, VARIANT_FALSE);  // saved to a file, still as the host has it

  // A file of another size is refused while the size is fixed; the data stays.
  WriteFileBytes(folder.File("short.bin"), PatternBytes(10, 9));
  QString message;
  // Besides choosing the file, the handler arranges for the message box that follows to be
  // answered with OK and its text kept in message.
  OnNextModal([&](QDialog& dialog) {
    dynamic_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(folder.File("short.bin")));
    AnswerMessage("mbOK", &message);
    dialog.done(QDialog::Accepted);
  });
  window->Action("actFromFile")->trigger();
  EXPECT_NE(message.indexOf("nothing was loaded"), -1) << message.toStdString();
  // After the refused load all 100 bytes still read back as the first pattern.
  EXPECT_EQ(GetBytes(100), PatternBytes(100));

  // A file of the same 100 bytes is accepted and, unlike a save, sets Changed for the host.
  WriteFileBytes(folder.File("same.bin"), PatternBytes(100, 5));
  OnNextModal([&](QDialog& dialog) {
    auto& files = dynamic_cast<QFileDialog&>(dialog);
    files.selectFile(QString::fromStdString(folder.File("same.bin")));
    dialog.done(QDialog::Accepted);
  });
  window->Action("actFromFile")->trigger();
  EXPECT_EQ(GetBytes(100), PatternBytes(100, 5));
  OleCheck(FEditor->get_Changed(&changed));
  EXPECT_EQ(changed, VARIANT_TRUE);
  window->close();
}

// A save that the disk cannot hold says why, leaves the file as it was, and its progress
// window goes with it.
TEST_F(BinDataEditor, ASaveOntoAFullDiskClosesItsProgressAndKeepsTheFile) {
  const ScratchFolder folder("bindatafull");
  TfrmEmbBinDataEdit* window = Init();
  SetBytes(PatternBytes(100000));
  const std::string file = folder.File("module.bin");
  // This 4000-byte file must come through the failed 100000-byte save unchanged.
  WriteFileBytes(file, PatternBytes(4000, 3));
  int shown = 0, closed = 0;
  // The view counts its own destruction, so closed equals shown only when every progress window
  // the factory made has been destroyed.
  struct TView : THexProgressView {
    int* Closed;
    void Step(std::int64_t) override {}
    ~TView() override { ++*Closed; }
  };
  // The frame builds its progress windows through this factory; the caption and total it is given
  // are ignored here.
  window->Frame()->ProgressFactory = [&](const std::u16string&, std::int64_t) {
    ++shown;
    auto view = std::make_unique<TView>();
    view->Closed = &closed;
    return view;
  };
  QString message;
  OnNextModal([&](QDialog& dialog) {
    dynamic_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
    AnswerMessage("mbOK", &message);
    dialog.done(QDialog::Accepted);
  });
  {
    // While fullDisk lives, files are held to 16 << 10 = 16384 bytes, far under the 100000 to
    // write; leaving the block lifts the bound before the file is read back.
    const TFileSizeBound fullDisk(16 << 10);
    window->Action("actToFile")->trigger();
  }
  // The error message must name the file that could not be written.
  EXPECT_NE(message.indexOf(QString::fromStdString(file)), -1) << message.toStdString();
  EXPECT_EQ(ReadFileBytes(file), PatternBytes(4000, 3));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(closed, shown);
  window->close();
}

TEST_F(BinDataEditor, CloseCommandTellsTheHost) {
  THEClipboard clipboard;
  // The static_cast picks the TClipboardExt base before the address becomes an integer, so the
  // frame gets back the same object the test compares against.
  TfrmEmbBinDataEdit* window =
      Init(reinterpret_cast<LONG_PTR>(static_cast<TClipboardExt*>(&clipboard)));
  EXPECT_EQ(window->Frame()->Clipboard(), &clipboard);
  // The QPointer turns null once the window is deleted; deferred deletes are flushed first, so the
  // close command itself must have deleted it.
  const QPointer<TfrmEmbBinDataEdit> watch(window);
  window->Action("actClose")->trigger();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(FClient->Closes, 1);
  EXPECT_TRUE(watch.isNull());
  LONG size = 0;
  // After the close command the editor is back to needing Init, as before the first call.
  EXPECT_EQ(FailureOf([&] { OleCheck(FEditor->get_DataSize(&size)); }), "Missig call Init method!");
}

// The host hands out one clipboard on every call, with the format name "BinaryData".
TEST(ClipboardHostAndImages, OneClipboardAndNoImages) {
  const ComPtr<THEClipboardHost> host = MakeComObject<THEClipboardHost>();
  LONG_PTR first = 0, second = 0;
  OleCheck(host->get_Clipboard(&first));
  OleCheck(host->get_Clipboard(&second));
  EXPECT_NE(first, 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(reinterpret_cast<TClipboardExt*>(first)->FormatName(), "BinaryData");

  const ComPtr<TKsImageManager> images = MakeComObject<TKsImageManager>();
  // Init refuses an object that is not an IDatabase, here the clipboard host, with an error naming
  // that interface.
  EXPECT_NE(FailureOf([&] { OleCheck(images->Init(0, host.Get())); }).find("IDatabase"),
            std::string::npos);
  const ComPtr<TestDatabase> database = MakeComObject<TestDatabase>();
  OleCheck(images->Init(0, database.Get()));
  ComPtr<IImages> found;
  // With a database given, ObtainImages succeeds yet hands back no images.
  OleCheck(images->ObtainImages(BStr(u"utility"), BStr(u"family"), &found));
  EXPECT_EQ(found.Get(), nullptr);
}

}  // namespace
