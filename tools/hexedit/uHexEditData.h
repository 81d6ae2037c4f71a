// THexEditData: what the hex grid computes, apart from its window: the data in its work file,
// the geometry that maps cells to byte offsets, the caret and the selection, the edit
// operations with their permission rules, typing and the navigation keys, change marks,
// markers, loading and saving. THexEditor (hexeditor.h) draws it and feeds it input; what a
// window must do after a change comes through the virtual hooks at the end.
#pragma once

#include <QtCore/qnamespace.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ssStreams.h"
#include "tools/hexedit/uHexChangeMarks.h"
#include "tools/hexedit/uHexTranslation.h"
#include "tools/hexedit/uHexWorkFile.h"

// The kinds of change an edit asks permission for.
enum class THexEditKind : BYTE { ekByteChange, ekRemoval, ekInsertion, ekReplacement, ekAppending };

// A cell of the grid: column 0 offsets, 1 markers, 2 to 2B+1 the nibbles, 2B+2 the gap,
// 2B+3 to 3B+2 the characters (B bytes per line).
struct TGridCoord {
  int Col = 2;
  std::int64_t Row = 0;
  bool operator==(const TGridCoord&) const = default;
};

// What is held while the caret moves.
struct TCaretMove {
  bool Shift = false;
  bool LeftButton = false;
  // The move follows a scroll of the view and does not touch the selection.
  bool FromScroll = false;
};

class THexEditData {
 public:
  static constexpr int kMarkerCount = 10;
  static constexpr int kMaxBytesPerLine = 256;

  THexEditData();
  virtual ~THexEditData();
  THexEditData(const THexEditData&) = delete;
  THexEditData& operator=(const THexEditData&) = delete;

  // --- Data and documents ------------------------------------------------------------------
  std::int64_t GetDataSize() const noexcept { return FWork.Size(); }
  // Empties the data and starts a document of that name.
  void NewData(const std::string& name);
  // Copies the file into the work file; true when it was loaded. A file that cannot be opened
  // for reading (missing, a folder, not to be read) does nothing, and LastLoadError says why; a
  // copy stopped through OnProgress keeps the data as it was. While the size cannot change, a
  // file of another size than the data raises and changes nothing.
  bool LoadFromFile(const std::string& name);
  // The stream's whole content from its start becomes the data; the file name stays.
  bool LoadFromStream(TStream& stream);
  // Copies the data to the file (through a temporary file, so a failure leaves the file as it
  // was), first backing up the file when it is the document's own file and the data was
  // changed. False when a copy failed or was stopped; the data and Modified then stay.
  bool SaveToFile(const std::string& name);
  bool SaveToStream(TStream& stream);
  // Why the last LoadFromFile gave false; empty when it was stopped through OnProgress.
  const std::string& LastLoadError() const noexcept { return FLastLoadError; }
  // Why the last SaveToFile gave false; empty when it was stopped through OnProgress.
  const std::string& LastSaveError() const noexcept { return FLastSaveError; }
  const std::string& FileName() const noexcept { return FFileName; }
  // The path of the work file, empty while there is none.
  const std::string& WorkFileName() const noexcept { return FWork.FileName(); }
  THexWorkFile& WorkFile() noexcept { return FWork; }

  bool Modified() const noexcept { return FModified; }
  void SetModified(bool value);

  // --- Geometry ----------------------------------------------------------------------------
  int BytesPerLine() const noexcept { return FBytesPerLine; }
  void SetBytesPerLine(int value);
  int ColCount() const noexcept { return 3 * FBytesPerLine + 3; }
  int GapCol() const noexcept { return 2 * FBytesPerLine + 2; }
  int FirstTextCol() const noexcept { return 2 * FBytesPerLine + 3; }
  std::int64_t RowCount() const noexcept { return FRowCount; }
  bool IsTextCol(int col) const noexcept { return col > GapCol(); }
  std::int64_t CellToOffset(TGridCoord cell) const noexcept;
  TGridCoord OffsetToCell(std::int64_t offset, bool textArea) const noexcept;
  // The same byte's column in the other area.
  int TwinCol(int col) const noexcept;

  // --- Caret and selection -----------------------------------------------------------------
  TGridCoord Caret() const noexcept { return FCaret; }
  std::int64_t CaretOffset() const noexcept { return CellToOffset(FCaret); }
  bool InTextArea() const noexcept { return IsTextCol(FCaret.Col); }
  // Moves the caret by the rules of every move (by key, mouse or program).
  void MoveCaret(TGridCoord target, TCaretMove held = {});
  bool ExtendMode() const noexcept { return FExtendMode; }
  void SetExtendMode(bool value) noexcept { FExtendMode = value; }

  bool HasSelection() const noexcept { return FAnchor >= 0; }
  std::int64_t SelStart() const noexcept;
  std::int64_t SelEnd() const noexcept;
  std::int64_t SelCount() const noexcept { return HasSelection() ? FSelHigh - FSelLow + 1 : 0; }
  std::int64_t SelLow() const noexcept { return FSelLow; }
  std::int64_t SelHigh() const noexcept { return FSelHigh; }
  // Raise "Invalid SelStart" / "Invalid SelEnd" outside the data.
  void SetSelStart(std::int64_t offset);
  void SetSelEnd(std::int64_t offset);
  void ClearSelection(bool repaint = true);

  // --- Modes -------------------------------------------------------------------------------
  // Insert mode is in effect only when the toggle is on, it is allowed and sizes may change.
  bool InsertMode() const noexcept { return FInsertToggle && FAllowInsertMode && !FNoSizeChange; }
  bool InsertToggle() const noexcept { return FInsertToggle; }
  void ToggleInsertMode();
  bool AllowInsertMode() const noexcept { return FAllowInsertMode; }
  void SetAllowInsertMode(bool value) noexcept { FAllowInsertMode = value && !FNoSizeChange; }
  bool NoSizeChange() const noexcept { return FNoSizeChange; }
  void SetNoSizeChange(bool value) noexcept;
  bool ReadOnlyView() const noexcept { return FReadOnlyView; }
  void SetReadOnlyView(bool value) noexcept { FReadOnlyView = value; }
  bool CreateBackup = true;
  std::string BackupExtension = ".bak";
  TTranslationType Translation() const noexcept { return FTranslation; }
  virtual void SetTranslation(TTranslationType value);
  bool SwapNibbles() const noexcept { return FSwapNibbles; }
  virtual void SetSwapNibbles(bool value);
  // 1: a vertical scroll takes the caret along with the rows.
  BYTE ScrollMode = 0;

  // --- Edits -------------------------------------------------------------------------------
  // Whether an edit may run; a permitted edit sets Modified. The state is signalled either way.
  bool CanEdit(THexEditKind kind, std::int64_t offset, std::int64_t oldLength,
               std::int64_t newLength);
  void DeleteSelection();
  // Offsets outside [0, size] raise "Invalid InsertBuffer offset".
  void InsertBuffer(const void* data, std::int64_t count, std::int64_t offset);
  void AppendBuffer(const void* data, std::int64_t count);
  void ReplaceSelection(const void* data, std::int64_t count);
  BYTE GetMemory(std::int64_t offset);
  void SetMemory(std::int64_t offset, BYTE value);
  // count bytes from offset, cut at the end of the data (count is set to what was read); an
  // empty block when the read fails.
  std::vector<BYTE> BufferFromFile(std::int64_t offset, std::int64_t& count);
  std::int64_t ReadAtSelection(void* buffer, std::int64_t count);
  void WriteData(const void* data, std::int64_t offset, std::int64_t count);

  // --- Input -------------------------------------------------------------------------------
  // A character typed in the grid, as an ANSI byte; altCode: it came as an Alt+number code.
  void TypeChar(BYTE c, bool altCode = false);
  // A navigation or editing key; true when the grid used it.
  bool KeyDown(int key, Qt::KeyboardModifiers modifiers);

  // --- Marks and markers -------------------------------------------------------------------
  TChangeMarks& ChangeMarks() noexcept { return FChangeMarks; }
  // A byte counts as changed when marked and insert mode is not in effect.
  bool IsChanged(std::int64_t offset) const { return !InsertMode() && FChangeMarks.Get(offset); }
  // index 0 to 9, else "SetMarker : Invalid marker index"; a row or -1.
  std::int64_t GetMarker(int index) const;
  void SetMarker(int index, std::int64_t row);

  // Copy progress of loads and saves (see THexCopyProgress); unassigned, copies go on.
  THexCopyProgress OnProgress;
  // The state (caret, selection, Modified, insert mode) may have changed.
  std::function<void()> OnStateChanged;

 protected:
  // --- Hooks of the window; without one they do nothing -----------------------------------
  // Queues a state signal; the window fires OnStateChanged once the signal arrives.
  virtual void SignalState() {}
  virtual void InvalidateRows(std::int64_t /*first*/, std::int64_t /*last*/) {}
  virtual void InvalidateAll() {}
  // The row count or the data size changed.
  virtual void RowsChanged() {}
  // The caret moved; the window keeps it in view.
  virtual void CaretChanged() {}
  virtual void InsertModeChanged() {}
  virtual void SetBusy(bool /*busy*/) {}
  virtual std::int64_t TopRow() const { return 0; }
  virtual void SetTopRow(std::int64_t /*row*/) {}
  virtual int VisibleRowCount() const { return 1; }

  void FireStateChanged();
  // Puts the caret on a cell without the move rules.
  void PlaceCaret(TGridCoord cell);
  void RecalcRows();

 private:
  class TBusyScope;

  void ExtendSelection(TGridCoord from, TGridCoord to);
  void SetSelectionRange(std::int64_t anchor, std::int64_t low, std::int64_t high);
  void RemoveRange(std::int64_t from, std::int64_t to);
  void AfterLoad();
  void ChangeByte(std::int64_t offset, BYTE value);
  void DeleteBeforeCaret();
  void DeleteAtCaret();
  void TypeHexDigit(int digit);
  void KeyLeft(Qt::KeyboardModifiers modifiers);
  void KeyRight(Qt::KeyboardModifiers modifiers);
  void KeyPage(bool down, Qt::KeyboardModifiers modifiers);
  void KeyMarker(int index, Qt::KeyboardModifiers modifiers);
  TCaretMove HeldBy(Qt::KeyboardModifiers modifiers) const;
  bool FirstNibbleCol(int col) const noexcept { return !IsTextCol(col) && (col - 2) % 2 == 0; }
  static void CheckMarkerIndex(int index);

  THexWorkFile FWork;
  std::string FFileName = "---";
  std::string FLastLoadError;
  std::string FLastSaveError;
  bool FModified = false;
  int FBytesPerLine = 16;
  std::int64_t FRowCount = 1;
  TGridCoord FCaret;
  std::int64_t FAnchor = -1, FSelLow = -1, FSelHigh = -1;
  bool FExtendMode = false;
  bool FInsertToggle = false;
  bool FAllowInsertMode = false;
  bool FNoSizeChange = false;
  bool FReadOnlyView = false;
  TTranslationType FTranslation = ttAnsi;
  bool FSwapNibbles = false;
  TChangeMarks FChangeMarks;
  std::array<std::int64_t, kMarkerCount> FMarkers;
};

// The name with its extension (from the last '.' of its last component) replaced by ext.
std::string ChangeFileExt(const std::string& name, const std::string& ext);
