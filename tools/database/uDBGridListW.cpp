/*
 * Keeps a profile's parameters as fixed-size records, each holding a UTF-8 name and a pointer to a
 * heap value, and shows them as a name column and a value column. AddParam copies the value to the
 * heap, then hands a copy of the record's bytes to the list. FreeRecord deletes that value
 * whenever the list drops a record. The destructor clears the list itself so FreeRecord still runs
 * for every remaining record.
 */
#include "tools/database/uDBGridListW.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/ssComExt.h"
#include "common/ssQtText.h"
#include "common/ssStrProcsExt.h"
#include "common/uCommonLang.h"

namespace {

// Only these signed 8/16/32-bit and unsigned 8/16-bit types count as integers. Every other type
// falls to the display text.
bool IsInteger(VARTYPE type) {
  switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2: return true;
    default: return false;
  }
}

}  // namespace

std::u16string ProfileValueText(const VARIANT& value) {
  if (!IsInteger(value.vt)) return VarToDisplayW(value);
  const std::int32_t number = OleVariant(value).ToInt();
  char text[48];
  // The cast makes %X print the 32-bit pattern: 255 gives "255 - 0xFF", -1 gives "-1 -
  // 0xFFFFFFFF".
  std::snprintf(text, sizeof text, "%d - 0x%X", number, static_cast<std::uint32_t>(number));
  return QString::fromLatin1(text).toStdU16String();
}

void TDBProfileRecord::SetName(const std::u16string& name) {
  // left() counts UTF-16 units, so 64 units give at most 192 UTF-8 bytes. The 256-byte cap
  // therefore never cuts a character and always leaves room for the ending zero.
  const std::string text =
      QString::fromStdU16String(name).left(kMaxNameChars).toStdString().substr(0, sizeof Name - 1);
  // Zeroing the whole buffer first ends the name with NUL and leaves no bytes of an earlier name
  // behind.
  std::memset(Name, 0, sizeof Name);
  std::memcpy(Name, text.data(), text.size());
}

TDBProfileGrid::TDBProfileGrid(QTableWidget* grid) : TGridListW(grid, sizeof(TDBProfileRecord)) {
  InitGrid();
}

TDBProfileGrid::TDBProfileGrid(QTableWidget* grid, TOwnTexts)
    : TGridListW(grid, sizeof(TDBProfileRecord)) {}

TDBProfileGrid::~TDBProfileGrid() {
  // The values go through FreeRecord, which the base's own clean-up no longer reaches.
  BeginUpdate();
  TRecordList::Clear();
}

int TDBProfileGrid::AddParam(const std::u16string& name, const VARIANT& value) {
  // The unique_ptr frees the value if AddRecord throws. Only after the record is stored does the
  // list's FreeRecord take over its deletion.
  auto owned = std::make_unique<TDBProfileValue>(TDBProfileValue{OleVariant(value)});
  TDBProfileRecord record{};
  record.SetName(name);
  record.Value = owned.get();
  const int index = AddRecord(&record);
  owned.release();  // the list owns it now
  return index;
}

const TDBProfileRecord& TDBProfileGrid::Items(int index) const {
  // Get hands out the record's raw bytes. The list was built with sizeof(TDBProfileRecord) as its
  // record size, so each entry is one whole record.
  return *reinterpret_cast<const TDBProfileRecord*>(Get(index));
}

int TDBProfileGrid::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i).Name, name)) return i;
  return -1;
}

void TDBProfileGrid::LoadFromStream(TStream&) {
  throw ERecordList(
      "A profile list cannot be read from a stream: its records refer to values in memory");
}

void TDBProfileGrid::FillHeader(QStringList& cells) {
  cells = {Q(lngParameter_10217()), Q(lngValue_10218())};
}

void TDBProfileGrid::FillRow(int index, QStringList& cells) {
  const TDBProfileRecord& record = Items(index);
  // Value is dereferenced without a check. Records come from AddParam, which always stores a
  // value.
  cells = {QString::fromStdString(record.Name), Q(ProfileValueText(record.Value->Value))};
}

void TDBProfileGrid::FreeRecord(std::uint8_t* record) const {
  delete reinterpret_cast<TDBProfileRecord*>(record)->Value;
}
