/*
 * Tests the hex editor frame built around the grid: status texts and panels, which commands are
 * enabled, clipboard and text pastes, bookmarks, change marks and value jumps, checking of
 * settings, file load and save with progress views, and the type-library template panel. The
 * HexFrame fixture supplies the frame, the status texts it reports, the shared clipboard, and
 * helpers that load, select and run actions. A dialog a command will open is answered by queuing
 * OnNextModal or AnswerMessage before running that command. The last test drives the real progress
 * window on a large load.
 */
#include "tools/hexedit/fmHexEditor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/ssClipboard.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tests/support/EventWait.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileRightsOfNobody.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/hexedit/HexFrameTestSupport.h"
#include "tests/tools/hexedit/HexTestSupport.h"
#include "tests/tools/hexedit/TemplateTestSupport.h"
#include "tools/hexedit/frData.h"
#include "tools/hexedit/hexeditor.h"
#include "typelibs/ArborLib.h"
#include "typelibs/Prefstore.h"

namespace {

TEST_F(HexFrame, StatusLineTextsAndPanels) {
  const std::vector<BYTE> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0x09, 0x0A};
  Load(bytes);
  FFrame.SetDocumentName(u"/data/sector.bin");
  Select(0, 0);
  Grid().ClearSelection();
  FFrame.UpdateStatus();
  // With nothing selected, the offset panel shows offset 0 in decimal.
  EXPECT_EQ(FTexts[0], u"0(0)d");
  EXPECT_EQ(FTexts[1], u"");
  EXPECT_EQ(FTexts[2], u"sector.bin");
  // In little-endian order, bytes 01 02 read as the word 0x0201 = 513 and bytes 01 to 04 as
  // 0x04030201 = 67305985. The 0x88 in the top byte makes the quad-word negative.
  EXPECT_EQ(FTexts[3], u"LE B:1-W:513-DW:67305985-QW:-8644934341102468607");

  ClickPanel(2);  // big-endian
  // In big-endian order, the same bytes give 0x0102 = 258 and 0x01020304 = 16909060.
  EXPECT_EQ(FTexts[3], u"BE B:1-W:258-DW:16909060-QW:72623859790382984");
  ClickPanel(0);  // offsets in hex
  Select(4, 5);
  // The two-byte selection at offset 4 is now shown in hex.
  EXPECT_EQ(FTexts[0], u"4(2)h");
  // Two selected bytes give only a byte and a word between the markers: 05 06 big-endian is 0x0506
  // = 1286.
  EXPECT_EQ(FTexts[3], u"BE >B:5-W:1286<");
  Select(2, 4);
  EXPECT_EQ(FTexts[3], u"");  // three bytes are no number
  EXPECT_FALSE(Enabled("actGotoValue"));

  // Copies of the values panel follow its byte order.
  Select(6, 7);
  FFrame.Action("actStatCopyWord")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "1928");  // 07 88 big-endian

  // Insert mode is off, so WriteData overwrites byte 0 instead of inserting, and the status
  // reports a modification.
  Grid().SetAllowInsertMode(false);
  const BYTE b = 0x77;
  Grid().WriteData(&b, 0, 1);
  FFrame.UpdateStatus();
  EXPECT_EQ(FTexts[1], u"mod.");
  FFrame.SetReadOnly(true);
  // Read-only takes precedence over the modified text in the same panel.
  EXPECT_EQ(FTexts[1], u"R/O");
  FFrame.SetReadOnly(false);

  // Without panels nothing is shown, but the texts still go to the host.
  FFrame.SetStatusPanels(0);
  FFrame.SetDocumentName(u"");
  EXPECT_EQ(FTexts[2], u"[no name]");
  FFrame.show();
  QApplication::processEvents();
  SaveScreenshot(FFrame, "HexFrame_NoPanels");
}

TEST_F(HexFrame, CommandsFollowDataSelectionAndModes) {
  // With no data loaded there is no offset to show.
  EXPECT_EQ(FTexts[0], u"");  // no data: no offset
  for (const char* action : {"actCopy", "actCut", "actGotoValue", "actPaste"})
    EXPECT_FALSE(Enabled(action)) << action;
  EXPECT_TRUE(Enabled("actDelete"));
  Load(PatternBytes(32));
  Select(3, 4);
  EXPECT_TRUE(Enabled("actCopy"));
  EXPECT_TRUE(Enabled("actCut"));
  // A fixed size disables Delete, and read-only disables Cut and Paste as text.
  FFrame.SetNoSizeChange(true);
  EXPECT_FALSE(Enabled("actDelete"));
  FFrame.SetReadOnly(true);
  EXPECT_FALSE(Enabled("actCut"));
  EXPECT_FALSE(Enabled("actPasteAsText"));
  // Without a clipboard, Copy is disabled even though bytes are selected.
  FFrame.DetachClipboard();
  EXPECT_FALSE(Enabled("actCopy"));
  // Read-only keeps every command that would change the data disabled.
  for (const char* action : {"actPasteCustomData", "actFill", "actAddIns", "actDelete"})
    EXPECT_FALSE(Enabled(action)) << action;
  EXPECT_TRUE(FFrame.Action("actFill")->isVisible());
  EXPECT_EQ(FFrame.Action("actLoad")->text(), "Load from file");
  EXPECT_EQ(FFrame.Action("actMarkerSet3")->text(), "Bookmark - 3");
}

TEST_F(HexFrame, CopyAndPasteThroughTheSharedClipboard) {
  QApplication::clipboard()->clear();
  // An empty clipboard makes DataSize fail instead of returning zero.
  EXPECT_EQ(FailureOf([&] { FClipboard.DataSize(); }), "Clipboard data is not avalaible");
  // Empty data: the paste appends without asking.
  const std::vector<BYTE> block = {0xAA, 0xBB, 0xCC};
  FClipboard.PutData(block.data(), 3);
  FFrame.UpdateStatus();
  ASSERT_TRUE(Enabled("actPaste"));
  // The three clipboard bytes become the whole data and are selected as offsets 0 to 2.
  Run("actPaste");
  EXPECT_EQ(Data(), block);
  EXPECT_EQ(Grid().SelLow(), 0);
  EXPECT_EQ(Grid().SelHigh(), 2);
  EXPECT_TRUE(FFrame.IsModified());

  Load(PatternBytes(16));
  Select(2, 5);
  Run("actCopy");
  EXPECT_EQ(FClipboard.DataSize(), 8u);  // 4 bytes and the size itself

  // Insert through the paste-mode dialog.
  Select(10, 10);
  OnNextModal([](QDialog& dialog) {
    Child<QRadioButton>(dialog, "rbInsert")->setChecked(true);
    Click(dialog, "btOk");
  });
  Run("actPaste");
  std::vector<BYTE> expected = PatternBytes(16);
  // The four bytes copied from offsets 2 to 5 are inserted at 10 and then selected as 10 to 13,
  // which makes 20 bytes.
  expected.insert(expected.begin() + 10, expected.begin() + 2, expected.begin() + 6);
  EXPECT_EQ(Data(), expected);
  EXPECT_EQ(Grid().SelLow(), 10);
  EXPECT_EQ(Grid().SelHigh(), 13);

  // Fixed size: replace without asking, and refuse what does not fit.
  FFrame.SetNoSizeChange(true);
  Select(0, 0);
  Run("actPaste");
  EXPECT_EQ(Data()[0], expected[2]);
  EXPECT_EQ(Data().size(), expected.size());
  const std::vector<BYTE> before = Data();
  // Four bytes at offset 18 would end at 22, past the 20 fixed bytes, so the paste is refused and
  // the data is kept.
  Select(18, 18);
  QString message;
  AnswerMessage("mbOK", &message);
  Run("actPaste");
  EXPECT_EQ(message, "Size of inserted data too big");
  EXPECT_EQ(Data(), before);
}

TEST_F(HexFrame, PasteAsTextConvertsHexLines) {
  Load(PatternBytes(8));
  QApplication::clipboard()->setText("0A,ff ,1\n20,0102");
  Select(2, 2);
  // The first dialog chooses hex text with ',' as separator. The clipboard's line break also
  // separates values, and spaces around a value are ignored.
  OnNextModal([](QDialog& dialog) {
    Child<QRadioButton>(dialog, "rbBinary")->setChecked(true);
    Child<QLineEdit>(dialog, "edSeparator")->setText(",");
    Click(dialog, "btOk");
  });
  OnNextModal([](QDialog& dialog) { Click(dialog, "btOk"); });  // paste mode: replace
  Run("actPasteAsText");
  std::vector<BYTE> expected = PatternBytes(8);
  // In replace mode, the five parsed bytes overwrite offsets 2 to 6.
  for (int i = 0; i < 5; ++i) expected[2 + i] = std::vector<BYTE>{0x0A, 0xFF, 0x01, 0x20, 0x02}[i];
  EXPECT_EQ(Data(), expected);

  // A value that is not hex makes the conversion fail with this message.
  EXPECT_EQ(FailureOf([] { HexTextToBytes(u"12 zz", u' '); }),
            "'$zz' is not a valid integer value");
}

TEST_F(HexFrame, MarkersChangedBytesAndGotoValue) {
  std::vector<BYTE> bytes = PatternBytes(64);
  // Bytes 8 to 11 hold the little-endian value 40, inside the 64 bytes.
  bytes[8] = 40;  // a 4-byte value pointing into the data
  bytes[9] = bytes[10] = bytes[11] = 0;
  // A value equal to the data size points just past the end, so Goto value does not jump and
  // records nothing to go back to.
  bytes[12] = 64;  // one equal to the size: no jump
  bytes[13] = bytes[14] = bytes[15] = 0;
  Load(bytes);

  Select(20, 20);
  FFrame.SetMarker(3);
  EXPECT_TRUE(FFrame.Action("actMarkerSet3")->isChecked());
  EXPECT_EQ(Grid().GetMarker(3), 1);
  // Setting the same bookmark a second time clears it, and GetMarker then reports -1.
  FFrame.SetMarker(3);
  EXPECT_FALSE(FFrame.Action("actMarkerSet3")->isChecked());
  EXPECT_FALSE(FFrame.Action("actMarkerGo3")->isChecked());
  EXPECT_EQ(Grid().GetMarker(3), -1);

  Select(12, 15);
  Run("actGotoValue");
  EXPECT_EQ(FFrame.GoBackCount(), 0u);
  // Selected from its high end, the selection still reads bytes 8 to 11 as the value.
  Select(11, 8);  // made from its high end
  Run("actGotoValue");
  EXPECT_EQ(Grid().SelLow(), 40);
  EXPECT_EQ(Grid().SelCount(), 1);
  EXPECT_TRUE(Enabled("actGotoBack"));
  // Going back restores the selection from before the jump and empties the history.
  Run("actGotoBack");
  EXPECT_EQ(Grid().SelLow(), 8);
  EXPECT_EQ(Grid().SelHigh(), 11);
  EXPECT_FALSE(Enabled("actGotoBack"));

  // Change marks at 5 and 30. The next and prior commands jump to the nearest mark after or before
  // the caret.
  Grid().ChangeMarks().Set(5);
  Grid().ChangeMarks().Set(30);
  Select(10, 10);
  Run("actCHNext");
  EXPECT_EQ(Grid().SelLow(), 30);
  Run("actCHPrior");
  EXPECT_EQ(Grid().SelLow(), 5);
  Select(63, 63);
  Run("actCHNext");  // nothing after the last byte
  // No mark lies after 63, so the selection stays where it was.
  EXPECT_EQ(Grid().SelLow(), 63);
}

TEST_F(HexFrame, SettingsAreCheckedBeforeTheyApply) {
  Load(PatternBytes(100));
  THexEditSettings settings = THexEditSettings::Defaults();
  settings.BytePerRow = 8;
  settings.BytePerCol = 4;
  settings.FontSize = 10;
  settings.Translation = htEBCDIC;
  settings.RowSpace = 4;
  settings.ScrollMode = 1;
  FFrame.ApplySettings(settings);
  EXPECT_EQ(Grid().BytesPerLine(), 8);
  EXPECT_EQ(Grid().BytesPerColumn(), 4);
  EXPECT_EQ(Grid().Translation(), ttEBCDIC);
  EXPECT_EQ(Grid().RowHeightExtra(), 4);
  EXPECT_EQ(Grid().ScrollMode, 1);
  // The changed-background colour is expected to come from Defaults, because this test never sets
  // it.
  EXPECT_EQ(Grid().Colors().Get(TColors::ChangedBackground), 0xFFFF00);
  EXPECT_EQ(Grid().font().pointSize(), 10);
  // The row width of copy-as-text follows the applied bytes-per-row setting.
  EXPECT_EQ(FFrame.CopyAsText().Setup.BytesPerRow, 8);

  for (const auto& [field, value, message] :
       {std::tuple{&THexEditSettings::BytePerRow, 0, "bytes per row 0"},
        std::tuple{&THexEditSettings::BytePerCol, 0, "bytes per column 0"},
        std::tuple{&THexEditSettings::BytePerRow, 300, "bytes per row 300"},
        std::tuple{&THexEditSettings::RowSpace, 40, "row spacing 40"},
        std::tuple{&THexEditSettings::FontSize, 0, "font size 0"}}) {
    THexEditSettings bad = THexEditSettings::Defaults();
    // A member pointer sets one field out of range on fresh defaults. The failure message must
    // name that field and its value.
    bad.*field = value;
    EXPECT_NE(FailureOf([&] { FFrame.ApplySettings(bad); }).find(message), std::string::npos)
        << message;
  }
  THexEditSettings bad = THexEditSettings::Defaults();
  bad.Translation = 7;
  EXPECT_NE(FailureOf([&] { FFrame.ApplySettings(bad); }).find("text translation 7"),
            std::string::npos);
  EXPECT_EQ(Grid().BytesPerLine(), 8);  // nothing of the refused records was applied
  EXPECT_EQ(Grid().Translation(), ttEBCDIC);
}

TEST_F(HexFrame, LoadAndSaveCommandsWithProgress) {
  const ScratchFolder folder("hexframe");
  const std::string source = folder.File("module.bin");
  WriteFileBytes(source, PatternBytes(200000));
  std::vector<std::pair<std::u16string, std::int64_t>> started;
  std::vector<std::int64_t> steps;
  int ended = 0;
  // TView records every step and counts its own destruction, so ended tells how many progress runs
  // have finished.
  struct TView : THexProgressView {
    std::vector<std::int64_t>* Steps;
    int* Ended;
    void Step(std::int64_t done) override { Steps->push_back(done); }
    ~TView() override { ++*Ended; }
  };
  // The frame asks this factory for one view per load or save, passing a caption and the total
  // byte count.
  FFrame.ProgressFactory = [&](const std::u16string& caption, std::int64_t total) {
    started.emplace_back(caption, total);
    auto view = std::make_unique<TView>();
    view->Steps = &steps;
    view->Ended = &ended;
    return view;
  };
  FFrame.OpenName = Utf8ToWide(source);
  Run("actLoad");
  EXPECT_EQ(Data(), PatternBytes(200000));
  EXPECT_TRUE(FFrame.IsModified());  // the file replaced the host's data
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::pair<std::u16string, std::int64_t>{u"module.bin", 200000}));
  EXPECT_EQ(steps.back(), 200000);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(FTexts[2], u"module.bin");

  Select(0, 0);
  // A hex digit typed at offset 0 sets that byte's high nibble to 0xF.
  Grid().TypeChar('F');
  FFrame.SaveName = Utf8ToWide(source);
  Run("actSave");
  EXPECT_FALSE(FFrame.IsModified());
  EXPECT_EQ(ReadFileBytes(folder.File("module.bak")), PatternBytes(200000));
  EXPECT_EQ(ReadFileBytes(source)[0] >> 4, 0xF);
  // The save first writes a .bak copy of the file's previous contents, and each write has its own
  // progress view.
  EXPECT_EQ(ended, 3);  // the backup and the save

  // A save that fails says why.
  QString message;
  AnswerMessage("mbOK", &message);
  FFrame.SaveName = Utf8ToWide(folder.File("no/folder/x.bin"));
  Run("actSave");
  EXPECT_FALSE(message.isEmpty());
}

TEST_F(HexFrame, LoadIntoAFixedSizeTakesOnlyAFileOfThatSize) {
  const ScratchFolder folder("hexframefixed");
  Load(PatternBytes(512));
  FFrame.SetNoSizeChange(true);
  // With the size fixed at 512, only a file of exactly 512 bytes is taken. Smaller, larger and
  // empty files are refused with a message naming both sizes.
  const struct {
    std::size_t Size;
    bool Taken;
  } cases[] = {{513, false}, {511, false}, {0, false}, {512, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    const std::string file = folder.File(std::to_string(c.Size) + ".bin");
    WriteFileBytes(file, PatternBytes(c.Size, 3));
    FFrame.OpenName = Utf8ToWide(file);
    QString message;
    if (!c.Taken) AnswerMessage("mbOK", &message);
    Run("actLoad");
    EXPECT_EQ(Data(), c.Taken ? PatternBytes(512, 3) : PatternBytes(512));
    EXPECT_EQ(FFrame.IsModified(), c.Taken);
    if (!c.Taken) {
      EXPECT_NE(message.indexOf(QString("holds %1 bytes, the data 512 bytes").arg(c.Size)), -1)
          << message.toStdString();
    }
  }

  // Read-only takes no file either: the command is off, and a load changes nothing.
  Load(PatternBytes(512));
  FFrame.SetReadOnly(true);
  EXPECT_FALSE(Enabled("actLoad"));
  // Calling LoadFile directly while read-only also leaves the data unchanged.
  FFrame.LoadFile(Utf8ToWide(folder.File("512.bin")));
  EXPECT_EQ(Data(), PatternBytes(512));
  EXPECT_FALSE(FFrame.IsModified());
}

// A Load whose file cannot be opened says why and changes nothing: a folder, a missing file, a
// file this process may not read (opened with the rights of "nobody" where the tests run as
// root, whose rights would override the file's permissions).
TEST_F(HexFrame, ALoadThatCannotOpenItsFileSaysWhy) {
  const ScratchFolder folder("hexframeload");
  const std::string sub = folder.File("sub"), missing = folder.File("missing.bin"),
                    locked = folder.File("locked.bin");
  std::filesystem::create_directory(sub);
  WriteFileBytes(locked, PatternBytes(16, 5));
  // The permissions are removed, so only a process without root's overriding rights is refused.
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const struct {
    std::string file, message;
  } cases[] = {
      {sub, "Cannot read file \"" + sub + "\". It is a folder, not a regular file"},
      {missing, "Cannot open file \"" + missing + "\". The system cannot find the file specified."},
      {locked, "Cannot open file \"" + locked + "\". Access is denied."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Load(PatternBytes(32));
    FFrame.SetDocumentName(u"sector");
    std::string failure;
    {
      // Scoped so that the original file rights are back before the assertions and before the next
      // case.
      const TFileRightsOfNobody nobody;
      if (!nobody.Held()) {
        // Root's rights read any file; without a way to drop them this case cannot be made.
        std::printf("[  SKIPPED ] %s: this root process may not change its file-system user id\n",
                    c.file.c_str());
        continue;
      }
      failure = FailureOf([&] { FFrame.LoadFile(Utf8ToWide(c.file)); });
    }
    EXPECT_EQ(failure, c.message);
    EXPECT_EQ(Data(), PatternBytes(32));
    EXPECT_FALSE(FFrame.IsModified());
    EXPECT_EQ(FTexts[2], u"sector");
  }

  // The command tells it in a message.
  FFrame.OpenName = Utf8ToWide(missing);
  FFrame.show();
  QString message;
  OnNextModal([&](QDialog& dialog) {
    if (auto* label = Child<QLabel>(dialog, "Message")) message = label->text();
    SaveScreenshot(dialog, "HexFrameLoadMissingFile");
    Click(dialog, "mbOK");
  });
  Run("actLoad");
  EXPECT_EQ(message.toStdString(), cases[1].message);
  EXPECT_EQ(Data(), PatternBytes(32));
}

// --- The template panel ----------------------------------------------------------------------

constexpr GUID kFrameMbr = MakeGuid("{88888888-0000-0000-0000-000000000001}");
// Type ids for the structures written by WriteLibrary.
constexpr GUID kFrameEntry = MakeGuid("{88888888-0000-0000-0000-000000000002}");
constexpr GUID kEntries = MakeGuid("{88888888-0000-0000-0000-000000000003}");
constexpr GUID kLabel = MakeGuid("{88888888-0000-0000-0000-000000000004}");

// Writes a type library: a 12-byte label array, a 10-byte Entry (two bytes and two dwords), an
// array of four Entries, and a Volume whose Table length is taken from its Count field.
// withSignature adds a trailing word, which makes a second version of the same library.
void WriteLibrary(const std::string& file, bool withSignature) {
  TTypeLib lib;
  AddBuiltInRows(lib);
  AddArray(lib, "", kLabel, kByte, 12);
  AddStruct(lib, "Entry", kFrameEntry,
            {{"Status", kByte, foBits, "", "", "", {{0x80, "Active"}}},
             {"Type", kByte, foEnum, "", "", "", {{0x07, "NTFS"}, {0x83, "Linux"}}},
             {"FirstLBA", kDWord, foDec},
             {"Sectors", kDWord, foDec}});
  AddArray(lib, "Entries", kEntries, kFrameEntry, 4);
  std::vector<TFieldDef> fields = {
      {"Label", kLabel, foText}, {"Count", kByte}, {"Table", kEntries, 0, "", "", "Count"}};
  if (withSignature) fields.push_back({"Signature", kWord});
  AddStruct(lib, "Volume", kFrameMbr, fields);
  // The types are saved into a storage document under types\T<index>, next to an id and a name,
  // and the document is written to the file.
  ComPtr<IArborData> doc = CoArborData::Create();
  OleCheck(doc->SetValue(BStr(u"custom"), BStr(u"id"),
                         OleVariant("{88888888-0000-0000-0000-0000000000FF}")));
  OleCheck(doc->SetValue(BStr(u"custom"), BStr(u"name"), OleVariant("Volumes")));
  for (int i = 0; i < lib.Count(); ++i)
    lib.Types(i)->SaveToStorage(doc.Get(), u"types\\T" + Utf8ToWide(std::to_string(i)));
  OleCheck(doc->SaveToFile(BStr(Utf8ToWide(file)), VARIANT_FALSE));
}

// Lays out a Volume: the label at 0 to 11, Count = 2 at 12, and 10-byte entries from 13. The
// second entry covers 23 to 32, so 55 AA sits at 33, where the Signature field starts once the
// table holds two entries.
std::vector<BYTE> VolumeBytes() {
  std::vector<BYTE> bytes(64, 0);
  const std::string label = "DRIVEBENCH\x01\x02";
  std::copy(label.begin(), label.end(), bytes.begin());
  bytes[12] = 2;
  const auto entry = [&](int index, BYTE status, BYTE type, std::uint32_t first,
                         std::uint32_t count) {
    BYTE* p = bytes.data() + 13 + 10 * index;
    p[0] = status;
    p[1] = type;
    for (int i = 0; i < 4; ++i) {
      p[2 + i] = static_cast<BYTE>(first >> (8 * i));
      p[6 + i] = static_cast<BYTE>(count >> (8 * i));
    }
  };
  entry(0, 0x80, 0x07, 2048, 1048576);
  entry(1, 0x00, 0x83, 1050624, 4194304);
  bytes[33] = 0x55;
  bytes[34] = 0xAA;
  return bytes;
}

TEST_F(HexFrame, TemplatePanelOpensReloadsAndKeepsItsLayout) {
  const ScratchFolder folder("hexframe");
  const std::string library = folder.File("volumes.tdl");
  WriteLibrary(library, false);
  Load(VolumeBytes());
  // The store is filled with a column width of 111 and a panel width of 580 before the layout is
  // loaded, so opening the template must apply them.
  ComPtr<IPrefstoreObject> store = CoPrefstoreObject::Create();
  OleCheck(store->SetRoot(BStr(u"Software\\Marlow Lab\\Kestrel\\Settings\\HexTest")));
  OleCheck(store->WriteInteger(BStr(u"TemplateColumns"), BStr(u"C1"), 111));
  OleCheck(store->WriteInteger(BStr(u"TemplateWidth"), BStr(u"Width"), 580));
  FFrame.SettingsStore = store;
  FFrame.show();
  FFrame.LoadTemplateLayout(store.Get());

  FFrame.TemplateName = Utf8ToWide(library);
  Run("actTemplate");
  ASSERT_NE(FFrame.TypeLibrary(), nullptr);
  EXPECT_TRUE(FFrame.Action("actTemplate")->isChecked());
  EXPECT_TRUE(FFrame.findChild<QWidget*>("pnTemplate")->isVisible());
  auto* types = FFrame.findChild<QComboBox*>("cbType");
  // Only the named types are offered. The unnamed label array is left out.
  ASSERT_EQ(types->count(), 3);
  EXPECT_EQ(types->itemText(0), "Entry");
  EXPECT_EQ(types->itemText(1), "Entries");
  EXPECT_EQ(types->itemText(2), "Volume");
  EXPECT_EQ(FFrame.frameData()->Tree()->columnWidth(1), 111);
  EXPECT_EQ(FFrame.findChild<QSplitter*>("spTemplate")->sizes().value(0), 580);

  FFrame.SelectType(2);
  QTreeView* tree = FFrame.frameData()->Tree();
  const QModelIndex top = tree->model()->index(0, 0);
  ASSERT_EQ(tree->model()->rowCount(top), 3);
  const QModelIndex table = tree->model()->index(2, 0, top);
  // The array length comes from Count, so the table shows 2 entries, not 4.
  EXPECT_EQ(table.siblingAtColumn(TDataTreeModel::colType).data().toString(), "array[2] of Entry");
  tree->expand(top);
  tree->expand(table);
  // Choosing the second entry in the tree selects its bytes, 23 to 32, in the grid.
  tree->setCurrentIndex(tree->model()->index(1, 0, table));
  EXPECT_EQ(FFrame.heMain()->SelLow(), 23);
  EXPECT_EQ(FFrame.heMain()->SelHigh(), 32);
  FFrame.SetStatusPanels(15);
  QApplication::processEvents();
  SaveScreenshot(FFrame, "HexFrame_Template");

  // A changed file is offered for reloading; the chosen type stays chosen.
  auto* folderDelay = FFrame.findChild<QTimer*>("tmTemplChange");
  // Polls every 10 ms for the modal question, records its text and clicks the given answer. The
  // folder-change delay timer must have run out by then.
  const auto awaitQuestion = [&](const char* answer, QString& question) {
    // The question comes once the folder change has been seen and its delay has passed.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (auto* label = Child<QLabel>(*dialog, "Message")) question = label->text();
      Click(*dialog, answer);
    });
    poll.start(10);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !question.isEmpty(); }));
    EXPECT_FALSE(folderDelay->isActive());
  };
  // The frame tells a change by the file's time: each rewrite below moves it on a second.
  auto libraryTime = std::filesystem::last_write_time(library);
  // Each rewrite moves the modification time one second on, so that the change is seen even when
  // rewrites fall within the same second.
  const auto moveTimeOn = [&] {
    libraryTime += std::chrono::seconds(1);
    std::filesystem::last_write_time(library, libraryTime);
  };
  WriteLibrary(library, true);
  moveTimeOn();
  QString question;
  awaitQuestion("mbYes", question);
  EXPECT_EQ(question, "Type definition library has changed!\nApply changes up to now?");
  ASSERT_NE(FFrame.SelectedType(), nullptr);
  EXPECT_EQ(FFrame.SelectedType()->Name, "Volume");
  // After the reload the Volume type keeps its selection and shows four fields, including the new
  // Signature.
  EXPECT_EQ(tree->model()->rowCount(tree->model()->index(0, 0)), 4);

  // A damaged file leaves the open library as it is.
  std::ofstream(library, std::ios::trunc) << "damaged";
  moveTimeOn();
  question.clear();
  awaitQuestion("mbNo", question);
  EXPECT_FALSE(question.isEmpty());
  // Reloading directly fails with a message naming the file, and the library already loaded stays
  // in use.
  EXPECT_NE(FailureOf([&] { FFrame.ReloadTemplate(); }).find("volumes.tdl"), std::string::npos);
  EXPECT_EQ(FFrame.SelectedType()->Name, "Volume");

  // Column widths and the panel width go back to the store.
  tree->header()->resizeSection(2, 77);
  FFrame.frameData()->OnColumnsResized();
  LONG width = 0;
  OleCheck(store->ReadInteger(BStr(u"TemplateColumns"), BStr(u"C2"), 0, &width));
  EXPECT_EQ(width, 77);
  auto* splitter = FFrame.findChild<QSplitter*>("spTemplate");
  splitter->setSizes({380, 500});
  auto* resizeDelay = FFrame.findChild<QTimer*>("tmResize");
  resizeDelay->setInterval(10);
  // setSizes does not emit splitterMoved, so the signal is emitted by hand. The shortened timer
  // then saves the width quickly.
  emit splitter->splitterMoved(380, 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !resizeDelay->isActive(); }));
  OleCheck(store->ReadInteger(BStr(u"TemplateWidth"), BStr(u"Width"), 0, &width));
  EXPECT_EQ(width, 380);

  Run("actTemplate");  // closes it
  EXPECT_EQ(FFrame.TypeLibrary(), nullptr);
  EXPECT_FALSE(FFrame.findChild<QWidget*>("pnTemplate")->isVisible());
  // Closing the panel drops the library and empties the tree.
  EXPECT_EQ(tree->model()->rowCount(), 0);
}

}  // namespace

namespace {

TEST(HexFrameProgress, LoadingShowsTheProgressServersWindow) {
  const ScratchFolder folder("hexprogress");
  const std::string source = folder.File("disk image.bin");
  WriteFileBytes(source, PatternBytes(8 << 20));
  TestFrame frame;
  frame.resize(800, 300);
  frame.show();
  bool shot = false;
  LONG range = 0, width = 0;
  std::u16string caption;
  // Each load gets a real progress object. Its caption, width and range are read through its
  // window and item interfaces, and it is wrapped to take one screenshot past the halfway mark, 4
  // of 8 MiB.
  frame.ProgressFactory = [&](const std::u16string& title, std::int64_t total) {
    auto view = std::make_unique<TTallyCopyProgress>(title, total);
    BStr text;
    OleCheck(view->Window()->get_Caption(&text));
    caption = text.View();
    OleCheck(view->Window()->get_Width(&width));
    OleCheck(view->Item()->get_Range(&range));
    struct TGrabbing : THexProgressView {
      std::unique_ptr<TTallyCopyProgress> Real;
      bool* Shot;
      void Step(std::int64_t done) override {
        Real->Step(done);
        if (done >= (4 << 20) && !*Shot)
          for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == "disk image.bin") {
              SaveScreenshot(*top, "HexFrame_LoadProgress");
              *Shot = true;
            }
      }
    };
    auto grabbing = std::make_unique<TGrabbing>();
    grabbing->Real = std::move(view);
    grabbing->Shot = &shot;
    return grabbing;
  };
  frame.OpenName = Utf8ToWide(source);
  frame.Action("actLoad")->trigger();
  EXPECT_EQ(frame.heMain()->GetDataSize(), 8 << 20);
  EXPECT_EQ(caption, u"disk image.bin");
  EXPECT_EQ(width, 250);
  EXPECT_EQ(range, 8 << 20);
  EXPECT_TRUE(shot);
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_FALSE(top->isVisible() && top->windowTitle() == "disk image.bin");  // gone with the copy

  // Byte counts past 32 bits are scaled to fit the gauge.
  TTallyCopyProgress big(u"big", std::int64_t{3} << 30);
  OleCheck(big.Item()->get_Range(&range));
  // A total of 3 GiB does not fit the gauge, so the range is halved to 3 << 29, and the final step
  // fills it to the end.
  EXPECT_EQ(range, 3 << 29);
  big.Step(std::int64_t{3} << 30);
  LONG position = 0;
  OleCheck(big.Item()->get_Pos(&position));
  EXPECT_EQ(position, range);
}

}  // namespace
