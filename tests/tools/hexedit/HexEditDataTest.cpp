/*
 * Tests THexEditData on its own, with no frame around it: which edit kinds it allows, how typing,
 * keys and buffer edits change the bytes, the selection and the caret, how change marks react, the
 * messages raised on bad arguments, and loading and saving real files. The helpers at the top load
 * a grid from memory and read its whole content back through the work file, so every check looks
 * at the bytes the grid actually holds. The case tables build a fresh grid per entry, and each
 * entry sets up in a fixed order: load, then insert mode, then the size rule, then the script
 * runs.
 */
#include "tools/hexedit/uHexEditData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "tests/support/FailureOf.h"
#include "tests/tools/hexedit/HexTestSupport.h"

namespace {

// The chunks that ReadAll hands to the callback are joined in order into one vector.
std::vector<BYTE> Data(THexEditData& grid) {
  std::vector<BYTE> bytes;
  grid.WorkFile().ReadAll(
      [&](const BYTE* data, std::size_t count) { bytes.insert(bytes.end(), data, data + count); });
  return bytes;
}

void Load(THexEditData& grid, const std::vector<BYTE>& bytes) {
  TMemoryStream stream(bytes);
  grid.LoadFromStream(stream);
}

// Each int is narrowed to BYTE so tables can be written with plain int literals.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> bytes;
  for (int v : values) bytes.push_back(static_cast<BYTE>(v));
  return bytes;
}

// Insert mode must be allowed before the toggle can switch it on. The toggle starts from
// overwrite, which is the default, as the overwrite cases in the table show.
void InsertMode(THexEditData& grid) {
  grid.SetAllowInsertMode(true);
  grid.ToggleInsertMode();
}

// --- Permission ------------------------------------------------------------------------------

struct TPermissionCase {
  THexEditKind kind;
  // If true, the grid is left empty; otherwise three bytes are loaded.
  bool empty;
  bool noSizeChange;
  // These are the lengths before and after the edit, passed to CanEdit for the fixed-size rule.
  std::int64_t oldLength, newLength;
  bool allowed;
};

// Empty data allows only insertion and appending. With NoSizeChange, only byte changes and
// replacements that keep the length (3 to 3) pass, and appending to empty data is refused too.
// Every allowed check also sets Modified, which is why Modified must equal the verdict.
TEST(HexEditPermission, FollowsTheDataAndTheSizeRule) {
  using K = THexEditKind;
  const TPermissionCase cases[] = {
      {K::ekByteChange, true, false, 0, 1, false},  {K::ekRemoval, true, false, 0, 1, false},
      {K::ekReplacement, true, false, 1, 1, false}, {K::ekInsertion, true, false, 0, 1, true},
      {K::ekAppending, true, false, 0, 1, true},    {K::ekByteChange, false, false, 0, 1, true},
      {K::ekRemoval, false, false, 0, 1, true},     {K::ekReplacement, false, false, 2, 3, true},
      {K::ekByteChange, false, true, 0, 1, true},   {K::ekRemoval, false, true, 0, 1, false},
      {K::ekInsertion, false, true, 0, 1, false},   {K::ekAppending, false, true, 0, 1, false},
      {K::ekReplacement, false, true, 2, 3, false}, {K::ekReplacement, false, true, 3, 3, true},
      {K::ekAppending, true, true, 0, 1, false},
  };
  for (const TPermissionCase& c : cases) {
    THexEditData grid;
    if (!c.empty) Load(grid, Bytes({1, 2, 3}));
    grid.SetNoSizeChange(c.noSizeChange);
    EXPECT_EQ(grid.CanEdit(c.kind, 0, c.oldLength, c.newLength), c.allowed)
        << static_cast<int>(c.kind);
    EXPECT_EQ(grid.Modified(), c.allowed);
  }
}

// --- Edits, typing and keys: one table of scripts over small data ---------------------------

struct TEditCase {
  const char* name;
  std::vector<BYTE> data;
  // This is applied before NoSizeChange and before the script runs.
  bool insertMode;
  bool noSizeChange;
  std::function<void(THexEditData&)> act;
  // This is the whole content after the script, read back through the work file.
  std::vector<BYTE> expected;
  std::optional<std::pair<std::int64_t, std::int64_t>> selection;  // low, high
  std::int64_t caret;                                              // -1: not checked
};

TEST(HexEditRules, CaseTable) {
  const auto ten = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The key helper wraps a single KeyDown into a script for cases that need nothing else.
  const auto key = [](int k, Qt::KeyboardModifiers m = {}) {
    return [=](THexEditData& g) { g.KeyDown(k, m); };
  };
  // Some rules the rows pin down: with a fixed size, ReplaceSelection writes at most the selected
  // count, and a shorter buffer selects only the bytes it wrote. A reversed selection 7..3 deletes
  // bytes 3..7. A marker set on a row past the data is dropped when it is used, and it then reads
  // −1. Hex digits are case-insensitive and other characters are ignored. The text column refuses
  // control characters, and under EBCDIC it refuses characters the table lacks.
  const TEditCase cases[] = {
      {"insert at the caret selects the new bytes", ten, false, false,
       [](THexEditData& g) { g.SetSelStart(4); const auto b = Bytes({0xA, 0xB, 0xC}); g.InsertBuffer(b.data(), 3, 4); },
       Bytes({0, 1, 2, 3, 0xA, 0xB, 0xC, 4, 5, 6, 7, 8, 9}), std::pair{4, 6}, 4},
      {"insert elsewhere leaves the selection", ten, false, false,
       [](THexEditData& g) { g.SetSelStart(1); g.SetSelEnd(2); const auto b = Bytes({0xA, 0xB, 0xC}); g.InsertBuffer(b.data(), 3, 8); },
       Bytes({0, 1, 2, 3, 4, 5, 6, 7, 0xA, 0xB, 0xC, 8, 9}), std::pair{1, 2}, 1},
      {"insert and append into empty data", {}, false, false,
       [](THexEditData& g) { const auto b = Bytes({7, 8}); g.InsertBuffer(b.data(), 2, 0); g.AppendBuffer(b.data(), 2); },
       Bytes({7, 8, 7, 8}), std::pair{2, 3}, 2},
      {"every other edit of empty data is refused", {}, false, false,
       [](THexEditData& g) { g.DeleteSelection(); g.TypeChar('5'); EXPECT_FALSE(g.Modified()); }, {}, std::nullopt, 0},
      {"fixed size: 6 bytes over 4 selected write the first 4", ten, false, true,
       [](THexEditData& g) { g.SetSelStart(2); g.SetSelEnd(5); const auto b = Bytes({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}); g.ReplaceSelection(b.data(), 6); },
       Bytes({0, 1, 0xA1, 0xA2, 0xA3, 0xA4, 6, 7, 8, 9}), std::pair{2, 5}, 2},
      {"fixed size: 2 bytes over 4 selected replace the first 2", ten, false, true,
       [](THexEditData& g) { g.SetSelStart(2); g.SetSelEnd(5); const auto b = Bytes({0xA1, 0xA2}); g.ReplaceSelection(b.data(), 2); },
       Bytes({0, 1, 0xA1, 0xA2, 4, 5, 6, 7, 8, 9}), std::pair{2, 3}, 2},
      {"replacement changes the size", ten, false, false,
       [](THexEditData& g) { g.SetSelStart(2); g.SetSelEnd(5); const auto b = Bytes({0xEE}); g.ReplaceSelection(b.data(), 1); },
       Bytes({0, 1, 0xEE, 6, 7, 8, 9}), std::pair{2, 2}, 2},
      {"delete the selection", ten, false, false,
       [](THexEditData& g) { g.SetSelStart(7); g.SetSelEnd(3); g.DeleteSelection(); },
       Bytes({0, 1, 2, 8, 9}), std::nullopt, 3},
      {"fixed size refuses a delete", ten, false, true,
       [](THexEditData& g) { g.SetSelStart(3); g.SetSelEnd(4); g.DeleteSelection(); EXPECT_FALSE(g.Modified()); },
       ten, std::pair{3, 4}, 3},
      {"deleting the last byte puts the caret on the new last", ten, false, false,
       [](THexEditData& g) { g.SetSelStart(9); g.DeleteSelection(); }, Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8}), std::nullopt, 8},
      {"typing A then 3 on 5C", Bytes({0x5C, 0x11}), false, false,
       [](THexEditData& g) {
         // Byte n's nibbles sit in columns 2 + 2n and 3 + 2n. Typing into column 2 replaces the
         // high nibble of 5C and moves the caret to column 3.
         g.TypeChar('A');
         EXPECT_EQ(g.Caret().Col, 3);
         // The second digit completes 0xA3, and the caret moves on to byte 1.
         g.TypeChar('3');
       },
       Bytes({0xA3, 0x11}), std::nullopt, 1},
      {"a lower-case digit and a non-digit", Bytes({0x00}), false, false,
       [](THexEditData& g) { g.TypeChar('z'); g.TypeChar('f'); }, Bytes({0xF0}), std::nullopt, 0},
      {"swapped nibbles: the first column is the low nibble", Bytes({0x5C}), false, false,
       [](THexEditData& g) { g.SetSwapNibbles(true); g.TypeChar('A'); }, Bytes({0x5A}), std::nullopt, 0},
      {"insert mode: 7 on a byte's first column inserts 70", Bytes({0x11, 0x22}), true, false,
       [](THexEditData& g) { g.SetSelStart(1); g.TypeChar('7'); EXPECT_EQ(g.Caret().Col, 5); g.TypeChar('3'); },
       Bytes({0x11, 0x73, 0x22}), std::nullopt, 2},
      {"insert mode: typing into empty data appends", {}, true, false,
       [](THexEditData& g) { g.TypeChar('4'); g.TypeChar('2'); }, Bytes({0x42, 0x00}), std::pair{1, 1}, 1},
      {"text column: overwrite, caret to the next byte", Bytes({0x00, 0x00}), false, false,
       [](THexEditData& g) { g.KeyDown(Qt::Key_Tab, {}); g.TypeChar('Q'); }, Bytes({'Q', 0x00}), std::nullopt, 1},
      {"text column: control characters are refused", Bytes({0x00}), false, false,
       [](THexEditData& g) { g.KeyDown(Qt::Key_Tab, {}); g.TypeChar(7); }, Bytes({0x00}), std::nullopt, 0},
      {"text column: insert mode replaces the selection", Bytes({1, 2, 3, 4}), true, false,
       [](THexEditData& g) { g.SetSelStart(1); g.KeyDown(Qt::Key_Tab, {}); g.SetSelEnd(2); g.TypeChar('x'); },
       Bytes({1, 'x', 4}), std::nullopt, 2},
      {"EBCDIC: A types C1, a brace is refused", Bytes({0, 0}), false, false,
       [](THexEditData& g) { g.SetTranslation(ttEBCDIC); g.KeyDown(Qt::Key_Tab, {}); g.TypeChar('A'); g.TypeChar('{'); },
       Bytes({0xC1, 0}), std::nullopt, 1},
      {"read-only view ignores typing", Bytes({0x12}), false, false,
       [](THexEditData& g) { g.SetReadOnlyView(true); g.TypeChar('F'); g.KeyDown(Qt::Key_Delete, Qt::ControlModifier); },
       Bytes({0x12}), std::nullopt, 0},
      {"Right on the last byte's second column appends 00", ten, false, false,
       [](THexEditData& g) { g.SetSelStart(9); g.KeyDown(Qt::Key_Right, {}); EXPECT_EQ(g.GetDataSize(), 10); g.KeyDown(Qt::Key_Right, {}); },
       Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}), std::pair{10, 10}, 10},
      {"Right at the end of fixed-size data does nothing", Bytes({1}), false, true,
       [](THexEditData& g) { g.KeyDown(Qt::Key_Right, {}); g.KeyDown(Qt::Key_Right, {}); }, Bytes({1}), std::nullopt, 0},
      {"typing the last nibble at the end grows the data", Bytes({0x00}), false, false,
       [](THexEditData& g) { g.TypeChar('1'); g.TypeChar('2'); }, Bytes({0x12, 0x00}), std::pair{1, 1}, 1},
      {"Backspace in insert mode with 4..6 selected removes 3..6", ten, true, false,
       [](THexEditData& g) { g.SetSelStart(4); g.SetSelEnd(6); g.KeyDown(Qt::Key_Backspace, {}); },
       Bytes({0, 1, 2, 7, 8, 9}), std::nullopt, 3},
      {"Backspace in overwrite mode only moves", ten, false, false,
       [](THexEditData& g) { g.SetSelStart(4); g.KeyDown(Qt::Key_Backspace, {}); EXPECT_EQ(g.Caret().Col, 9); },
       ten, std::nullopt, 3},
      {"Ctrl+Delete removes the caret's byte", ten, false, false, key(Qt::Key_Delete, Qt::ControlModifier),
       Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), std::nullopt, 0},
      {"Delete in insert mode removes the caret's byte", ten, true, false,
       [](THexEditData& g) { g.SetSelStart(2); g.KeyDown(Qt::Key_Delete, {}); },
       Bytes({0, 1, 3, 4, 5, 6, 7, 8, 9}), std::nullopt, 2},
      {"Delete in overwrite mode does nothing", ten, false, false, key(Qt::Key_Delete), ten, std::nullopt, 0},
      {"Shift+Right twice selects two bytes", ten, false, false,
       [](THexEditData& g) {
         // Each Right moves one nibble column. From byte 2's column 6, two steps reach column 8,
         // which is byte 3, and byte 3 is included in the selection.
         g.SetSelStart(2);
         g.KeyDown(Qt::Key_Shift, Qt::ShiftModifier);
         g.KeyDown(Qt::Key_Right, Qt::ShiftModifier);
         g.KeyDown(Qt::Key_Right, Qt::ShiftModifier);
       },
       ten, std::pair{2, 3}, 3},
      {"insert mode: the caret stands before its byte when selecting", ten, true, false,
       [](THexEditData& g) {
         // In insert mode, four steps from column 6 reach column 10, which is byte 4. The caret
         // stands there, but the selection ends at 3.
         g.SetSelStart(2);
         g.KeyDown(Qt::Key_Shift, Qt::ShiftModifier);
         for (int i = 0; i < 4; ++i) g.KeyDown(Qt::Key_Right, Qt::ShiftModifier);
       },
       ten, std::pair{2, 3}, 4},
      {"an arrow without Shift ends the selection", ten, false, false,
       [](THexEditData& g) { g.SetSelStart(2); g.SetSelEnd(4); g.KeyDown(Qt::Key_Left, {}); }, ten, std::nullopt, 1},
      {"End and Ctrl+Home", PatternBytes(40), false, false,
       [](THexEditData& g) { g.SetSelStart(20); g.KeyDown(Qt::Key_End, {}); EXPECT_EQ(g.CaretOffset(), 31); g.KeyDown(Qt::Key_End, Qt::ControlModifier); EXPECT_EQ(g.CaretOffset(), 39); g.KeyDown(Qt::Key_Home, Qt::ControlModifier); },
       PatternBytes(40), std::nullopt, 0},
      {"Down onto a short last row stops at the last byte", PatternBytes(20), false, false,
       [](THexEditData& g) { g.SetSelStart(10); g.KeyDown(Qt::Key_Down, {}); }, PatternBytes(20), std::nullopt, 19},
      {"markers: Ctrl+Shift+3 sets, Ctrl+3 goes", PatternBytes(100), false, false,
       [](THexEditData& g) {
         // Markers hold rows, not offsets. Offset 50 is row 3 of 16-byte rows, and going to marker
         // 3 from 90 lands on 48, the first byte of that row. In the next case, 100 bytes span
         // rows 0..6, so a marker on row 40 is cleared and the caret stays at 7.
         g.SetSelStart(50);
         g.KeyDown(Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier);
         EXPECT_EQ(g.GetMarker(3), 3);
         g.SetSelStart(90);
         g.KeyDown(Qt::Key_3, Qt::ControlModifier);
       },
       PatternBytes(100), std::nullopt, 48},
      {"markers: a marked row past the data is dropped", PatternBytes(100), false, false,
       [](THexEditData& g) { g.SetMarker(1, 40); g.SetSelStart(7); g.KeyDown(Qt::Key_1, Qt::ControlModifier); EXPECT_EQ(g.GetMarker(1), -1); },
       PatternBytes(100), std::nullopt, 7},
  };
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    THexEditData grid;
    Load(grid, c.data);
    if (c.insertMode) InsertMode(grid);
    grid.SetNoSizeChange(c.noSizeChange);
    c.act(grid);
    EXPECT_EQ(Data(grid), c.expected);
    // A nullopt selection means no selection at all is expected, even though a caret offset may
    // still be checked.
    if (c.selection) {
      EXPECT_TRUE(grid.HasSelection());
      EXPECT_EQ(grid.SelLow(), c.selection->first);
      EXPECT_EQ(grid.SelHigh(), c.selection->second);
    } else {
      EXPECT_FALSE(grid.HasSelection());
    }
    if (c.caret >= 0) {
      EXPECT_EQ(grid.CaretOffset(), c.caret);
    }
  }
}

// SelStart and SelEnd keep the order they were set in (anchor 10, end 5), while the count includes
// both ends (6). BufferFromFile at 18 asking for 10 bytes gets only the 2 left in 20 bytes and
// writes 2 back into count. ReadAtSelection reads from the low end, offset 5.
TEST(HexEditRules, SelectionEndsReadAsTheAnchorAndItsOpposite) {
  THexEditData grid;
  Load(grid, PatternBytes(20));
  grid.SetSelStart(10);
  grid.SetSelEnd(5);
  EXPECT_EQ(grid.SelStart(), 10);
  EXPECT_EQ(grid.SelEnd(), 5);
  EXPECT_EQ(grid.SelCount(), 6);
  std::int64_t count = 10;
  EXPECT_EQ(grid.BufferFromFile(18, count).size(), 2u);
  EXPECT_EQ(count, 2);
  BYTE read[8];
  EXPECT_EQ(grid.ReadAtSelection(read, 8), 8);
  EXPECT_EQ(read[0], PatternBytes(20)[5]);
}

TEST(HexEditRules, ChangeMarksFollowTypingAndInsertMode) {
  THexEditData grid;
  Load(grid, PatternBytes(40));
  grid.SetSelStart(17);
  // The digit is chosen so the high nibble surely changes: 'F' unless the byte already starts with
  // F.
  grid.TypeChar(grid.GetMemory(17) >= 0xF0 ? '0' : 'F');
  EXPECT_TRUE(grid.IsChanged(17));
  EXPECT_TRUE(grid.Modified());
  const BYTE inserted = 1;
  grid.InsertBuffer(&inserted, 1, 30);
  EXPECT_TRUE(grid.IsChanged(17));  // marks are cut only from the insertion on
  // An insertion at 10, before the mark at 17, removes that mark instead of moving it.
  grid.InsertBuffer(&inserted, 1, 10);
  EXPECT_FALSE(grid.ChangeMarks().Get(17));
  grid.SetSelStart(3);
  grid.TypeChar(grid.GetMemory(3) >= 0xF0 ? '0' : 'F');
  grid.SetAllowInsertMode(true);
  grid.ToggleInsertMode();
  // Switching into insert mode clears every change mark, including the one just typed at 3.
  EXPECT_TRUE(grid.ChangeMarks().Empty());
}

TEST(HexEditRules, MisuseRaisesItsMessage) {
  THexEditData grid;
  Load(grid, PatternBytes(8));
  std::int64_t count = 1;
  // With 8 bytes, valid offsets are 0..7. Line widths of 0 and 257 are refused, and marker index
  // 10 and −1 are refused. GetMarker reports its error with the SetMarker message text.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { grid.SetSelStart(8); }, "Invalid SelStart"},
      {[&] { grid.SetSelEnd(-1); }, "Invalid SelEnd"},
      {[&] { grid.GetMemory(8); }, "Invalid GetMemory index"},
      {[&] { grid.SetMemory(-1, 0); }, "Invalid SetMemory index"},
      {[&] { grid.BufferFromFile(8, count); }, "Invalid BufferFromFile argument"},
      {[&] { grid.SetBytesPerLine(0); }, "Invalid BytesPerLine argument"},
      {[&] { grid.SetBytesPerLine(257); }, "Invalid BytesPerLine argument"},
      {[&] { grid.SetMarker(10, 0); }, "SetMarker : Invalid marker index"},
      {[&] { grid.GetMarker(-1); }, "SetMarker : Invalid marker index"},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(FailureOf(call), message);
}

TEST(HexEditRules, BytesPerLineKeepsCaretAndSelection) {
  THexEditData grid;
  Load(grid, PatternBytes(100));
  // Tab moves the caret into the text column before the width changes.
  grid.KeyDown(Qt::Key_Tab, {});
  grid.SetSelStart(37);
  grid.SetSelEnd(40);
  grid.SetBytesPerLine(8);
  // 100 bytes at 8 per row make 12 full rows plus one row of 4, so 13 rows. The text columns start
  // at 8 × 2 + 3 = 19, and offset 37 is byte 5 of row 4, so the caret sits at column 24.
  EXPECT_EQ(grid.RowCount(), 13);
  EXPECT_EQ(grid.CaretOffset(), 37);
  EXPECT_TRUE(grid.InTextArea());
  EXPECT_EQ(grid.Caret(), (TGridCoord{8 * 2 + 3 + 5, 4}));
  EXPECT_EQ(grid.SelLow(), 37);
  EXPECT_EQ(grid.SelHigh(), 40);
}

// --- Loading and saving ----------------------------------------------------------------------

class HexEditFiles : public ::testing::TestWithParam<std::size_t> {};

// The sizes are empty data and sizes either side of 65536. The test appends DE AD and, when there
// is data, types 7 over the high nibble of the middle byte. Saving modified data under the loaded
// name first copies the old file to the same name with a .bak extension. Saving again, unchanged
// or under a new name, makes no backup.
TEST_P(HexEditFiles, LoadEditSaveAndBackUp) {
  const ScratchFolder folder("hexfiles");
  const std::string name = folder.File("data.bin");
  const std::vector<BYTE> original = PatternBytes(GetParam());
  WriteFileBytes(name, original);

  THexEditData grid;
  grid.LoadFromFile(name);
  EXPECT_EQ(grid.FileName(), name);
  EXPECT_EQ(Data(grid), original);
  EXPECT_FALSE(grid.Modified());

  std::vector<BYTE> edited = original;
  const BYTE tail[] = {0xDE, 0xAD};
  grid.AppendBuffer(tail, 2);
  edited.insert(edited.end(), std::begin(tail), std::end(tail));
  if (!original.empty()) {
    grid.SetSelStart(static_cast<std::int64_t>(original.size() / 2));
    grid.TypeChar('7');
    BYTE& b = edited[original.size() / 2];
    b = static_cast<BYTE>((b & 0x0F) | 0x70);
  }
  ASSERT_TRUE(grid.Modified());
  ASSERT_TRUE(grid.SaveToFile(name));
  EXPECT_EQ(ReadFileBytes(name), edited);
  EXPECT_EQ(ReadFileBytes(folder.File("data.bak")), original);
  EXPECT_FALSE(grid.Modified());

  // Unchanged data, or another name: no backup.
  std::filesystem::remove(folder.File("data.bak"));
  ASSERT_TRUE(grid.SaveToFile(name));
  ASSERT_TRUE(grid.SaveToFile(folder.File("copy.bin")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("data.bak")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("copy.bak")));
  EXPECT_EQ(ReadFileBytes(folder.File("copy.bin")), edited);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HexEditFiles, ::testing::Values(0, 65535, 65537));

TEST(HexEditFilesStopped, StoppedCopiesKeepDataFileAndState) {
  const ScratchFolder folder("hexfiles");
  const std::string name = folder.File("data.bin");
  WriteFileBytes(name, PatternBytes(100));
  THexEditData grid;
  grid.LoadFromFile(name);
  const BYTE extra = 0x42;
  grid.AppendBuffer(&extra, 1);

  // A stopped backup ends the save: the file, the data and Modified stay.
  grid.OnProgress = [](const std::string&, int phase, std::int64_t) { return phase != 1; };
  EXPECT_FALSE(grid.SaveToFile(name));
  EXPECT_EQ(ReadFileBytes(name), PatternBytes(100));
  EXPECT_FALSE(std::filesystem::exists(folder.File("data.bak")));
  EXPECT_TRUE(grid.Modified());
  EXPECT_EQ(grid.GetDataSize(), 101);

  // A stopped load keeps the data as it was.
  WriteFileBytes(folder.File("other.bin"), PatternBytes(3000, 7));
  grid.LoadFromFile(folder.File("other.bin"));
  EXPECT_EQ(grid.GetDataSize(), 101);
  EXPECT_EQ(grid.FileName(), name);
  EXPECT_EQ(folder.WorkFileCount(), 1);

  // A missing file loads nothing.
  grid.OnProgress = nullptr;
  grid.LoadFromFile(folder.File("missing.bin"));
  EXPECT_EQ(grid.GetDataSize(), 101);

  // A target that cannot be written fails without touching the data.
  EXPECT_FALSE(grid.SaveToFile(folder.File("no/such/folder/x.bin")));
  EXPECT_TRUE(grid.Modified());
}

// Only two bytes are written, by seeking, so the 3 GiB file is mostly holes. The grid reads 2^31 +
// 5 correctly and types 9 over a zero byte near the end, giving 0x90. WriteData past the end at
// 2^32 + 7 grows the data to that offset plus 2.
TEST(HexEditFilesSparse, ThreeGiBFileRoundTripsPast2And4GiB) {
  const ScratchFolder folder("hexsparse");
  const std::string name = folder.File("big.img");
  const std::int64_t size = std::int64_t{3} << 30;
  const std::int64_t past2 = (std::int64_t{1} << 31) + 5, nearEnd = size - 20;
  // Offsets past 4 GiB come from data written beyond the 3 GiB end.
  const std::int64_t past4 = (std::int64_t{1} << 32) + 7;
  {
    std::ofstream out(name, std::ios::binary);
    out.seekp(past2);
    out.put('\x21');
    out.seekp(size - 1);
    out.put('\x7E');
  }
  THexEditData grid;
  grid.LoadFromFile(name);
  ASSERT_EQ(grid.GetDataSize(), size);
  EXPECT_EQ(grid.RowCount(), size / 16);
  EXPECT_EQ(grid.GetMemory(past2), 0x21);
  grid.SetSelStart(nearEnd);
  EXPECT_EQ(grid.Caret().Row, nearEnd / 16);
  grid.TypeChar('9');
  EXPECT_TRUE(grid.IsChanged(nearEnd));
  grid.SetMemory(past2 + 1, 0x33);
  const BYTE far[] = {0xF4, 0xF5};
  grid.WriteData(far, past4, 2);
  ASSERT_EQ(grid.GetDataSize(), past4 + 2);
  grid.SetSelStart(past4 + 1);
  // (2^32 + 8) mod 16 is 8, so the caret is at column 2 + 16 = 18, on row (2^32 + 8) / 16.
  EXPECT_EQ(grid.Caret(), (TGridCoord{2 + 2 * ((past4 + 1) % 16), (past4 + 1) / 16}));
  EXPECT_EQ(grid.GetMemory(past4 + 1), 0xF5);
  ASSERT_TRUE(grid.SaveToFile(name));

  std::ifstream in(name, std::ios::binary);
  const auto at = [&](std::int64_t offset) {
    in.seekg(offset);
    return static_cast<BYTE>(in.get());
  };
  EXPECT_EQ(at(past2), 0x21);
  EXPECT_EQ(at(past2 + 1), 0x33);
  EXPECT_EQ(at(nearEnd), 0x90);
  EXPECT_EQ(at(size - 1), 0x7E);
  EXPECT_EQ(at(past4), 0xF4);
  EXPECT_EQ(std::filesystem::file_size(name), static_cast<std::uintmax_t>(past4 + 2));
  // The backup keeps the old 3 GiB length, while the saved file has the grown length.
  EXPECT_EQ(std::filesystem::file_size(folder.File("big.bak")), static_cast<std::uintmax_t>(size));
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  // st_blocks counts 512-byte blocks, so fewer than 64 MiB allocated means the holes survived the
  // save.
  EXPECT_LT(info.st_blocks * 512, std::int64_t{64} << 20);  // still sparse after the save
}

}  // namespace
