#include "tools/hexedit/uHexEditData.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "common/ssSysExt.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

namespace {

int DigitOfKey(int key) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key - Qt::Key_0;
  // With Shift the keyboard reports the symbol above the digit (US layout).
  static constexpr int kShifted[10] = {Qt::Key_ParenRight,  Qt::Key_Exclam,    Qt::Key_At,
                                       Qt::Key_NumberSign,  Qt::Key_Dollar,    Qt::Key_Percent,
                                       Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                                       Qt::Key_ParenLeft};
  for (int digit = 0; digit < 10; ++digit)
    if (kShifted[digit] == key) return digit;
  return -1;
}

}  // namespace

// Shows the busy cursor for its lifetime, so that the cursor comes back however a load or save
// ends.
class THexEditData::TBusyScope {
 public:
  explicit TBusyScope(THexEditData& owner) : FOwner(owner) { FOwner.SetBusy(true); }
  ~TBusyScope() { FOwner.SetBusy(false); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  THexEditData& FOwner;
};

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}

THexEditData::THexEditData() { FMarkers.fill(-1); }

THexEditData::~THexEditData() = default;

// --- Geometry --------------------------------------------------------------------------------

std::int64_t THexEditData::CellToOffset(TGridCoord cell) const noexcept {
  const std::int64_t base = cell.Row * FBytesPerLine;
  const std::int64_t offset =
      IsTextCol(cell.Col) ? base + (cell.Col - FirstTextCol()) : base + (cell.Col - 2) / 2;
  return std::max<std::int64_t>(offset, 0);
}

TGridCoord THexEditData::OffsetToCell(std::int64_t offset, bool textArea) const noexcept {
  if (offset < 0) return {2, 0};
  const int inRow = static_cast<int>(offset % FBytesPerLine);
  return {textArea ? FirstTextCol() + inRow : 2 + 2 * inRow, offset / FBytesPerLine};
}

int THexEditData::TwinCol(int col) const noexcept {
  if (IsTextCol(col)) return 2 + 2 * (col - FirstTextCol());
  return FirstTextCol() + (col - 2) / 2;
}

void THexEditData::RecalcRows() {
  const std::int64_t size = GetDataSize();
  FRowCount = std::max<std::int64_t>(1, (size + FBytesPerLine - 1) / FBytesPerLine);
  FChangeMarks.Truncate(size);
  RowsChanged();
}

void THexEditData::SetBytesPerLine(int value) {
  if (value < 1 || value > kMaxBytesPerLine) throw Exception("Invalid BytesPerLine argument");
  if (value == FBytesPerLine) return;
  const std::int64_t caret = CaretOffset();
  const bool text = InTextArea();
  const std::int64_t anchor = FAnchor, low = FSelLow, high = FSelHigh;
  FBytesPerLine = value;
  RecalcRows();
  PlaceCaret(OffsetToCell(caret, text));
  FAnchor = anchor;
  FSelLow = low;
  FSelHigh = high;
  InvalidateAll();
}

// --- Documents -------------------------------------------------------------------------------

void THexEditData::NewData(const std::string& name) {
  FWork.Close();
  FFileName = name;
  ClearSelection(false);
  FChangeMarks.Clear();
  RecalcRows();
  FModified = false;
  PlaceCaret({2, 0});
  InvalidateAll();
  FireStateChanged();
}

void THexEditData::AfterLoad() {
  FireStateChanged();
  FChangeMarks.Clear();
  RecalcRows();
  FModified = false;
  FExtendMode = false;
  // The old selection and caret may lie beyond the new data.
  ClearSelection(false);
  PlaceCaret({2, 0});
  InvalidateAll();
}

bool THexEditData::LoadFromFile(const std::string& name) {
  FLastLoadError.clear();
  // Opened as the copy will open it, with this process's rights.
  try {
    OpenRegularFile(name);
  } catch (const std::exception& e) {
    FLastLoadError = e.what();
    return false;
  }
  {
    const TBusyScope busy(*this);
    // Data of a fixed size is written back whole, so a file of another size would leave a
    // shorter buffer or bytes nobody saw to be written.
    if (!FWork.LoadFromFile(name, OnProgress, FNoSizeChange ? GetDataSize() : -1)) return false;
  }
  AfterLoad();
  FFileName = name;
  return true;
}

bool THexEditData::LoadFromStream(TStream& stream) {
  {
    const TBusyScope busy(*this);
    stream.SetPosition(0);
    FWork.LoadFrom([&](BYTE* buffer, std::size_t count) { return stream.Read(buffer, count); });
  }
  AfterLoad();
  return true;
}

bool THexEditData::SaveToFile(const std::string& name) {
  bool saved = false;
  FLastSaveError.clear();
  {
    const TBusyScope busy(*this);
    const TCopyProgressProc progress = [this](const std::string& target, int phase, void*,
                                              std::int64_t value) {
      return !OnProgress || OnProgress(target, phase, value);
    };
    struct stat existing {};
    if (CreateBackup && FModified && name == FFileName && ::stat(name.c_str(), &existing) == 0) {
      // A backup that was stopped ends the save: the file keeps its old content.
      if (!CopyFileProgress(name, ChangeFileExt(name, BackupExtension), progress, nullptr))
        return false;
    }
    FWork.Open();  // empty data is saved as an empty file
    try {
      saved = CopyFileProgress(FWork.FileName(), name, progress, nullptr);
    } catch (const std::exception& failure) {
      saved = false;
      FLastSaveError = failure.what();
    }
    if (saved) {
      FChangeMarks.Clear();
      FModified = false;
      FFileName = name;
    }
  }
  InvalidateAll();
  if (saved) FireStateChanged();
  return saved;
}

bool THexEditData::SaveToStream(TStream& stream) {
  const TBusyScope busy(*this);
  try {
    FWork.ReadAll([&](const BYTE* data, std::size_t count) { stream.WriteBuffer(data, count); });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void THexEditData::SetModified(bool value) {
  FModified = value;
  if (!value) {
    FChangeMarks.Clear();
    InvalidateAll();
  }
}

// --- Caret and selection ---------------------------------------------------------------------

void THexEditData::PlaceCaret(TGridCoord cell) {
  const TGridCoord old = FCaret;
  FCaret = cell;
  InvalidateRows(old.Row, old.Row);
  InvalidateRows(cell.Row, cell.Row);
  CaretChanged();
}

void THexEditData::MoveCaret(TGridCoord target, TCaretMove held) {
  if (GetDataSize() == 0) {
    target = {2, 0};
  } else {
    target.Col = std::clamp(target.Col, 2, ColCount() - 1);
    target.Row = std::clamp<std::int64_t>(target.Row, 0, FRowCount - 1);
    if (!held.Shift && !held.LeftButton) ClearSelection();
    if (CellToOffset(target) >= GetDataSize())
      target = OffsetToCell(GetDataSize() - 1, InTextArea());
    if (target.Col == GapCol()) {
      if (!held.LeftButton) return;
      target.Col = GapCol() - 1;
    }
  }
  const TGridCoord old = FCaret;
  PlaceCaret(target);
  if (held.FromScroll) return;
  if (FExtendMode)
    ExtendSelection(old, target);
  else
    ClearSelection();
}

void THexEditData::ExtendSelection(TGridCoord from, TGridCoord to) {
  const std::int64_t oldLow = FSelLow, oldHigh = FSelHigh;
  std::int64_t g = CellToOffset(to);
  std::int64_t anchor = FAnchor, low, high;
  if (anchor < 0) {
    anchor = CellToOffset(from);
    // In insert mode the caret stands before its byte.
    if (InsertMode()) {
      if (g < anchor)
        --anchor;
      else if (g > anchor)
        --g;
    }
    low = std::min(anchor, g);
    high = std::max(anchor, g);
  } else if (g < anchor) {
    low = g;
    high = anchor;
  } else {
    low = anchor;
    high = InsertMode() ? g - 1 : g;
  }
  if (high < low)
    SetSelectionRange(-1, -1, -1);  // back on the anchor in insert mode: nothing selected
  else
    SetSelectionRange(anchor, low, high);
  if (oldLow >= 0) InvalidateRows(oldLow / FBytesPerLine, oldHigh / FBytesPerLine);
  if (FSelLow >= 0) InvalidateRows(FSelLow / FBytesPerLine, FSelHigh / FBytesPerLine);
  SignalState();
}

void THexEditData::SetSelectionRange(std::int64_t anchor, std::int64_t low, std::int64_t high) {
  FAnchor = anchor;
  FSelLow = low;
  FSelHigh = high;
}

void THexEditData::ClearSelection(bool repaint) {
  FExtendMode = false;
  if (repaint && HasSelection()) InvalidateRows(FSelLow / FBytesPerLine, FSelHigh / FBytesPerLine);
  SetSelectionRange(-1, -1, -1);
  SignalState();
}

std::int64_t THexEditData::SelStart() const noexcept {
  return HasSelection() ? FAnchor : CaretOffset();
}

std::int64_t THexEditData::SelEnd() const noexcept {
  if (!HasSelection()) return CaretOffset();
  return FAnchor == FSelHigh ? FSelLow : FSelHigh;
}

void THexEditData::SetSelStart(std::int64_t offset) {
  if (offset < 0 || offset >= GetDataSize()) throw Exception("Invalid SelStart");
  ClearSelection();
  PlaceCaret(OffsetToCell(offset, InTextArea()));
}

void THexEditData::SetSelEnd(std::int64_t offset) {
  if (offset < 0 || offset >= GetDataSize()) throw Exception("Invalid SelEnd");
  ClearSelection();
  // A program names both ends exactly: the insert-mode rule of caret moves does not apply.
  const std::int64_t anchor = CaretOffset();
  SetSelectionRange(anchor, std::min(anchor, offset), std::max(anchor, offset));
  InvalidateRows(FSelLow / FBytesPerLine, FSelHigh / FBytesPerLine);
  SignalState();
}

// --- Modes -----------------------------------------------------------------------------------

void THexEditData::ToggleInsertMode() {
  FInsertToggle = !FInsertToggle;
  InsertModeChanged();
  FChangeMarks.Clear();
  InvalidateAll();
  SignalState();
}

void THexEditData::SetNoSizeChange(bool value) noexcept {
  FNoSizeChange = value;
  if (value) FAllowInsertMode = false;
}

void THexEditData::SetTranslation(TTranslationType value) { FTranslation = value; }

void THexEditData::SetSwapNibbles(bool value) { FSwapNibbles = value; }

// --- Edits -----------------------------------------------------------------------------------

bool THexEditData::CanEdit(THexEditKind kind, std::int64_t /*offset*/, std::int64_t oldLength,
                           std::int64_t newLength) {
  const bool grows = kind == THexEditKind::ekInsertion || kind == THexEditKind::ekAppending;
  bool allowed = GetDataSize() > 0 || grows;
  if (allowed && FNoSizeChange) {
    if (grows || kind == THexEditKind::ekRemoval)
      allowed = false;
    else if (kind == THexEditKind::ekReplacement)
      allowed = oldLength == newLength;
  }
  if (allowed) FModified = true;
  SignalState();
  return allowed;
}

void THexEditData::RemoveRange(std::int64_t from, std::int64_t to) {
  FWork.Remove(from, to);
  if (GetDataSize() == 0)
    PlaceCaret({2, 0});
  else if (CaretOffset() >= GetDataSize())
    PlaceCaret(OffsetToCell(GetDataSize() - 1, InTextArea()));
  RecalcRows();
  ClearSelection(false);
  InvalidateAll();
}

void THexEditData::DeleteSelection() {
  std::int64_t from = CaretOffset(), to = from + 1;
  if (HasSelection()) {
    from = FSelLow;
    to = FSelHigh + 1;
  }
  // A refused delete changes nothing, change marks included.
  if (!CanEdit(THexEditKind::ekRemoval, from, 0, to - from)) return;
  if (HasSelection()) PlaceCaret(OffsetToCell(from, InTextArea()));
  FChangeMarks.Truncate(from);
  RemoveRange(from, to);
}

void THexEditData::DeleteBeforeCaret() {
  if (GetDataSize() == 0) return;
  const std::int64_t p = std::clamp<std::int64_t>(CaretOffset(), 0, GetDataSize() - 1);
  if (p > 0 && CanEdit(THexEditKind::ekRemoval, p - 1, 0, 1)) {
    RemoveRange(p - 1, p);
    PlaceCaret(OffsetToCell(p - 1, InTextArea()));
  }
}

void THexEditData::DeleteAtCaret() {
  if (GetDataSize() == 0) return;
  const std::int64_t p = std::clamp<std::int64_t>(CaretOffset(), 0, GetDataSize() - 1);
  if (p != GetDataSize() && CanEdit(THexEditKind::ekRemoval, p, 0, 1)) RemoveRange(p, p + 1);
}

void THexEditData::InsertBuffer(const void* data, std::int64_t count, std::int64_t offset) {
  if (offset < 0 || offset > GetDataSize()) throw Exception("Invalid InsertBuffer offset");
  if (count <= 0 || !CanEdit(THexEditKind::ekInsertion, offset, 0, count)) return;
  if (GetDataSize() == 0) FChangeMarks.Clear();
  FWork.Insert(offset, data, static_cast<std::size_t>(count));
  RecalcRows();
  FChangeMarks.Truncate(offset);
  if (offset == CaretOffset()) {
    SetSelectionRange(offset, offset, offset + count - 1);
    SignalState();
  }
  InvalidateAll();
}

void THexEditData::AppendBuffer(const void* data, std::int64_t count) {
  const std::int64_t start = GetDataSize();
  if (count <= 0 || !CanEdit(THexEditKind::ekAppending, start, 0, count)) return;
  FWork.Write(start, data, static_cast<std::size_t>(count));
  RecalcRows();
  PlaceCaret(OffsetToCell(start, InTextArea()));
  SetSelectionRange(start, start, start + count - 1);
  SignalState();
  InvalidateAll();
}

void THexEditData::ReplaceSelection(const void* data, std::int64_t count) {
  if (!HasSelection()) {
    InsertBuffer(data, count, SelStart());
    return;
  }
  if (FNoSizeChange) {
    if (count <= 0) return;
    if (count > SelCount()) {
      count = SelCount();
    } else if (count < SelCount()) {
      const std::int64_t low = FSelLow;
      SetSelStart(low);
      SetSelEnd(low + count - 1);
    }
  }
  const std::int64_t start = FSelLow;
  if (!CanEdit(THexEditKind::ekReplacement, start, SelCount(), count)) return;
  const TGridCoord caret = FCaret;
  FWork.Replace(start, SelCount(), data,
                static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  RecalcRows();
  FChangeMarks.Truncate(start);
  ClearSelection(false);
  if (CellToOffset(caret) == start && start < GetDataSize()) {
    PlaceCaret(caret);
    if (count > 0) SetSelectionRange(start, start, start + count - 1);
  } else if (CaretOffset() >= GetDataSize() && GetDataSize() > 0) {
    PlaceCaret(OffsetToCell(GetDataSize() - 1, InTextArea()));
  }
  SignalState();
  InvalidateAll();
}

BYTE THexEditData::GetMemory(std::int64_t offset) {
  if (offset < 0 || offset >= GetDataSize()) throw Exception("Invalid GetMemory index");
  int available = 0;
  const BYTE* data = FWork.Window(offset, 1, available);
  if (available < 1) throw Exception("Invalid GetMemory index");
  return *data;
}

void THexEditData::SetMemory(std::int64_t offset, BYTE value) {
  if (offset < 0 || offset >= GetDataSize()) throw Exception("Invalid SetMemory index");
  FWork.Write(offset, &value, 1);
}

std::vector<BYTE> THexEditData::BufferFromFile(std::int64_t offset, std::int64_t& count) {
  if (offset < 0 || offset >= GetDataSize()) throw Exception("Invalid BufferFromFile argument");
  count = std::clamp<std::int64_t>(count, 0, GetDataSize() - offset);
  std::vector<BYTE> block(static_cast<std::size_t>(count));
  try {
    if (FWork.Read(offset, block.data(), block.size()) != block.size())
      throw Exception("short read");
  } catch (const std::exception&) {
    count = 0;
    return {};
  }
  return block;
}

std::int64_t THexEditData::ReadAtSelection(void* buffer, std::int64_t count) {
  const std::int64_t start = std::min(SelStart(), SelEnd());
  count = std::min(count, GetDataSize() - start);
  if (count <= 0) return 0;
  return static_cast<std::int64_t>(FWork.Read(start, buffer, static_cast<std::size_t>(count)));
}

void THexEditData::WriteData(const void* data, std::int64_t offset, std::int64_t count) {
  if (offset < 0 || count < 0) throw Exception("Invalid WriteData argument");
  FWork.Write(offset, data, static_cast<std::size_t>(count));
  FModified = true;
  RecalcRows();
  InvalidateAll();
  SignalState();
}

void THexEditData::ChangeByte(std::int64_t offset, BYTE value) {
  const BYTE old = offset < GetDataSize() ? GetMemory(offset) : 0;
  if (old == value || !CanEdit(THexEditKind::ekByteChange, offset, 0, 1)) return;
  FWork.WriteByte(offset, value);
  if (!InsertMode()) FChangeMarks.Set(offset);
  InvalidateRows(offset / FBytesPerLine, offset / FBytesPerLine);
}

// --- Markers ---------------------------------------------------------------------------------

void THexEditData::CheckMarkerIndex(int index) {
  if (index < 0 || index >= kMarkerCount) throw Exception("SetMarker : Invalid marker index");
}

std::int64_t THexEditData::GetMarker(int index) const {
  CheckMarkerIndex(index);
  return FMarkers[index];
}

void THexEditData::SetMarker(int index, std::int64_t row) {
  CheckMarkerIndex(index);
  if (FMarkers[index] == row) return;
  FMarkers[index] = row;
  InvalidateAll();
}

// --- Typing ----------------------------------------------------------------------------------

void THexEditData::TypeChar(BYTE c, bool altCode) {
  if (FReadOnlyView) return;
  const std::int64_t p = CaretOffset();
  if (p >= GetDataSize() && !InsertMode()) return;
  if (InTextArea()) {
    const std::optional<BYTE> value = TypedCharToByte(FTranslation, c, altCode);
    if (!value) return;
    if (!InsertMode()) {
      ClearSelection();
      ChangeByte(p, *value);
    } else if (HasSelection()) {
      ReplaceSelection(&*value, 1);
    } else {
      InsertBuffer(&*value, 1, p);
    }
    KeyRight({});
    return;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const char upper = c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
  const char* digit = c != 0 ? std::char_traits<char>::find(kDigits, 16, upper) : nullptr;
  if (digit) TypeHexDigit(static_cast<int>(digit - kDigits));
}

void THexEditData::TypeHexDigit(int digit) {
  if (!InsertMode()) ClearSelection();
  const std::int64_t p = CaretOffset();
  const BYTE old = p < GetDataSize() ? GetMemory(p) : 0;
  // The nibble shown under the caret: the high one in a byte's first column (the low one with
  // SwapNibbles), the high one whenever something is selected.
  const bool firstCol = FirstNibbleCol(FCaret.Col);
  const bool high = HasSelection() || (firstCol != FSwapNibbles);
  const BYTE value = high ? static_cast<BYTE>((old & 0x0F) | (digit << 4))
                          : static_cast<BYTE>((old & 0xF0) | digit);
  if (InsertMode() && (firstCol || HasSelection())) {
    // A new byte of which only the half a first column shows is kept.
    const BYTE inserted =
        FSwapNibbles ? static_cast<BYTE>(value & 0x0F) : static_cast<BYTE>(value & 0xF0);
    if (GetDataSize() == 0)
      AppendBuffer(&inserted, 1);
    else if (!HasSelection())
      InsertBuffer(&inserted, 1, p);
    else
      ReplaceSelection(&inserted, 1);
  } else {
    ChangeByte(p, value);
    if (InsertMode() && !firstCol && p == GetDataSize() - 1) {
      const BYTE zero = 0;
      AppendBuffer(&zero, 1);
      return;
    }
  }
  KeyRight({});
}

// --- Keys ------------------------------------------------------------------------------------

TCaretMove THexEditData::HeldBy(Qt::KeyboardModifiers modifiers) const {
  TCaretMove held;
  held.Shift = modifiers.testFlag(Qt::ShiftModifier);
  return held;
}

void THexEditData::KeyLeft(Qt::KeyboardModifiers modifiers) {
  const std::int64_t offset = CaretOffset();
  TGridCoord target = FCaret;
  if (InTextArea()) {
    if (offset == 0) return;
    target = OffsetToCell(offset - 1, true);
  } else if (!FirstNibbleCol(FCaret.Col)) {
    --target.Col;
  } else {
    if (offset == 0) return;
    target = OffsetToCell(offset - 1, false);
    ++target.Col;
  }
  MoveCaret(target, HeldBy(modifiers));
}

void THexEditData::KeyRight(Qt::KeyboardModifiers modifiers) {
  if (FirstNibbleCol(FCaret.Col) && CaretOffset() < GetDataSize()) {
    MoveCaret({FCaret.Col + 1, FCaret.Row}, HeldBy(modifiers));
    return;
  }
  const std::int64_t next = CaretOffset() + 1;
  if (next < GetDataSize()) {
    MoveCaret(OffsetToCell(next, InTextArea()), HeldBy(modifiers));
  } else if (GetDataSize() > 0 && !FReadOnlyView && !FNoSizeChange) {
    const BYTE zero = 0;
    AppendBuffer(&zero, 1);
  }
}

void THexEditData::KeyPage(bool down, Qt::KeyboardModifiers modifiers) {
  const int visible = std::max(1, VisibleRowCount());
  const std::int64_t lastRow = FRowCount - 1;
  TGridCoord target = FCaret;
  if (modifiers.testFlag(Qt::ControlModifier)) {
    target.Row = down ? std::min(TopRow() + visible - 1, lastRow) : TopRow();
  } else if (down) {
    target.Row = std::min(lastRow, FCaret.Row + visible - 1);
    SetTopRow(std::min(TopRow() + visible - 1, std::max<std::int64_t>(0, FRowCount - visible)));
  } else {
    target.Row = std::max<std::int64_t>(0, FCaret.Row - visible + 1);
    SetTopRow(std::max<std::int64_t>(0, TopRow() - visible + 1));
  }
  MoveCaret(target, HeldBy(modifiers));
}

void THexEditData::KeyMarker(int index, Qt::KeyboardModifiers modifiers) {
  if (modifiers.testFlag(Qt::ShiftModifier)) {
    SetMarker(index, FCaret.Row);
    return;
  }
  ClearSelection();
  const std::int64_t row = FMarkers[index] >= 0 ? FMarkers[index] : FCaret.Row;
  if (row < FRowCount)
    MoveCaret({2, row});
  else
    SetMarker(index, -1);  // the marked row is gone with the data that held it
}

bool THexEditData::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const Qt::KeyboardModifiers plain =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const TCaretMove held = HeldBy(modifiers);
  const std::int64_t size = GetDataSize();
  switch (key) {
    case Qt::Key_Insert: ToggleInsertMode(); return true;
    case Qt::Key_Backspace:
      if (InsertMode() && !FReadOnlyView) {
        if (HasSelection()) DeleteSelection();
        DeleteBeforeCaret();
      } else {
        MoveCaret({std::max(2, FCaret.Col - 1), FCaret.Row}, held);
      }
      return true;
    case Qt::Key_Delete:
      if (FReadOnlyView) return true;
      if (plain == Qt::ControlModifier || (HasSelection() && InsertMode()))
        DeleteSelection();
      else if (InsertMode())
        DeleteAtCaret();
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: KeyPage(key == Qt::Key_PageDown, modifiers); return true;
    case Qt::Key_Home: {
      const std::int64_t target = ctrl ? 0 : FCaret.Row * FBytesPerLine;
      MoveCaret(OffsetToCell(target, InTextArea()), held);
      return true;
    }
    case Qt::Key_End: {
      const std::int64_t rowEnd = FCaret.Row * FBytesPerLine + FBytesPerLine - 1;
      const std::int64_t target = ctrl ? size - 1 : std::min(rowEnd, size - 1);
      MoveCaret(OffsetToCell(target, InTextArea()), held);
      return true;
    }
    case Qt::Key_Left:
      if (ctrl)
        MoveCaret({2, FCaret.Row}, held);
      else
        KeyLeft(modifiers);
      return true;
    case Qt::Key_Right:
      if (ctrl)
        MoveCaret({ColCount() - 1, FCaret.Row}, held);
      else
        KeyRight(modifiers);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      if (ctrl) return false;  // the frame's commands
      const std::int64_t row = FCaret.Row + (key == Qt::Key_Down ? 1 : -1);
      if (row >= 0 && row < FRowCount) MoveCaret({FCaret.Col, row}, held);
      return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (size > 0) MoveCaret({TwinCol(FCaret.Col), FCaret.Row}, held);
      return true;
    case Qt::Key_T:
      if (plain != Qt::ControlModifier) return false;
      if (size > 0) MoveCaret({TwinCol(FCaret.Col), FCaret.Row}, held);
      return true;
    case Qt::Key_Shift:
      if (!FExtendMode) ClearSelection();
      FExtendMode = true;
      return true;
    default: break;
  }
  if (ctrl) {
    const int digit = DigitOfKey(key);
    if (digit >= 0) {
      KeyMarker(digit, modifiers);
      return true;
    }
  }
  return false;
}

void THexEditData::FireStateChanged() {
  if (OnStateChanged) OnStateChanged();
}
