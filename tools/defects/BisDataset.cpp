/*
 * Keeps an in-memory dataset of fixed-size records. Fields declared with AddField get byte offsets
 * when Open runs, and each record is an 8-byte header followed by each field's bytes in
 * declaration order. FRecords owns the records in the order they were added, while FOrder points
 * to them in index order; SetIndexFieldNames sets that order and Post and Delete keep it. Fields
 * only read and write the one active buffer, which every cursor move refills from the current
 * record; Append and Edit change that buffer and Post copies it back into a record. Fields must be
 * added before Open, and every cursor, field and stream call needs the dataset open.
 */
#include "tools/defects/BisDataset.h"

#include <algorithm>
#include <cstring>

#include "common/ssStrProcsExt.h"
#include "platform/win32/CodePage.h"

namespace {

// A field whose bytes all equal this value reads as null; unwritten buffers are filled with it.
constexpr std::uint8_t NullByte = 0xFF;
// The first four header bytes hold the sequence number from TDataList::Add and the next four hold
// the record's place in FOrder; field offsets start after it.
constexpr int RecordHeaderSize = 8;  // sequence number and position
// Converts milliseconds to fractions of a day, so a stored time of 43200000 reads as 0.5.
constexpr double MSecsPerDay = 86400000.0;

// memcpy avoids misaligned reads, because field offsets follow field sizes with no padding.
template <class T>
T Load(const std::uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <class T>
void Store(std::uint8_t* bytes, T value) {
  std::memcpy(bytes, &value, sizeof value);
}

// True when every byte equals NullByte; this is the dataset's whole null test.
bool AllNull(const std::uint8_t* bytes, int size) {
  return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == NullByte; });
}

// A date, time or date-time value as an OLE date: days since 30 December 1899.
double DateTimeAt(TFieldType type, const std::uint8_t* value) {
  // A stored ftDate day of 0 is read as DateDelta, so it gives 0.0, the same result as a stored
  // DateDelta.
  switch (type) {
    case TFieldType::ftDate: {
      const std::int32_t day = Load<std::int32_t>(value);
      return (day == 0 ? DateDelta : day) - DateDelta;
    }
    case TFieldType::ftTime: return Load<std::int32_t>(value) / MSecsPerDay;
    default: return Load<double>(value);
  }
}

// Splits on ';' and drops empty pieces: "A;;B;" gives A and B, and an empty text gives nothing.
// The loop ends once start passes the end of the text.
std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= names.size()) {
    const std::size_t end = std::min(names.find(';', start), names.size());
    if (end > start) result.emplace_back(names.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// Only trailing spaces are removed, so Locate ignores padding at the end of a string but not at
// its start.
std::u16string TrimRight(std::u16string text) {
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

}  // namespace

// Uppercases by fixed code arithmetic rather than by locale: ASCII 'a' (97) becomes 'A' (65), and
// the listed higher ranges shift by 0x20 or 0x50. Any other character is left as it is.
std::u16string WideUpperCase(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x430 && c <= 0x44F))
      c = static_cast<char16_t>(c - 0x20);
    else if (c >= 0x450 && c <= 0x45F)
      c = static_cast<char16_t>(c - 0x50);
  }
  return result;
}

// --- TBisField ---

TBisField::TBisField(TBisDataset& dataset, std::string name, TFieldType type, int size,
                     bool calculated)
    : FDataset(dataset),
      FName(std::move(name)),
      FType(type),
      FSize(size),
      FCalculated(calculated) {}

// Bytes the field takes in a record. A string has one extra byte for its terminator, so a size of
// 10 takes 11 bytes. A type not listed takes 0 bytes.
int TBisField::DataSize() const {
  switch (FType) {
    case TFieldType::ftString: return FSize + 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean: return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime: return 4;
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint: return 8;
  }
  return 0;
}

// Copies the field's bytes from the active buffer, even when the field is null, and returns false
// for null.
bool TBisField::GetData(void* buffer) const {
  const std::uint8_t* value = FDataset.ActiveBuffer() + FOffset;
  std::memcpy(buffer, value, static_cast<std::size_t>(DataSize()));
  return !AllNull(value, DataSize());
}

// Writes only to the active buffer, so nothing reaches a record until Post. A null buffer makes
// the field null.
void TBisField::SetData(const void* buffer) {
  const TDataSetState state = FDataset.State();
  if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
    throw EDatabaseError("Dataset not in edit or insert mode");
  std::uint8_t* value = FDataset.ActiveBuffer() + FOffset;
  if (buffer)
    std::memcpy(value, buffer, static_cast<std::size_t>(DataSize()));
  else
    std::memset(value, NullByte, static_cast<std::size_t>(DataSize()));
}

bool TBisField::IsNull() const { return AllNull(FDataset.ActiveBuffer() + FOffset, DataSize()); }

double TBisField::AsDateTime() const {
  return DateTimeAt(FType, FDataset.ActiveBuffer() + FOffset);
}

// Strings are read up to the first terminator, within FSize + 1 bytes, and converted from the ANSI
// code page.
OleVariant TBisField::AsVariant() const {
  if (IsNull()) return OleVariant::Null();
  const std::uint8_t* value = FDataset.ActiveBuffer() + FOffset;
  switch (FType) {
    case TFieldType::ftString: {
      const auto* text = reinterpret_cast<const char*>(value);
      return OleVariant(AnsiToWide(std::string_view(text, strnlen(text, FSize + 1))));
    }
    case TFieldType::ftSmallint: return OleVariant(Load<std::int16_t>(value));
    case TFieldType::ftWord:
      // Widened to 32 bits so that values above 32767 stay positive.
      return OleVariant(static_cast<std::int32_t>(Load<std::uint16_t>(value)));
    case TFieldType::ftBoolean: return OleVariant(Load<std::uint16_t>(value) != 0);
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: return OleVariant(Load<std::int32_t>(value));
    case TFieldType::ftFloat: return OleVariant(Load<double>(value));
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return OleVariant::Date(AsDateTime());
    case TFieldType::ftLargeint: return OleVariant(Load<std::int64_t>(value));
  }
  return OleVariant::Null();
}

void TBisField::SetAsVariant(const OleVariant& value) {
  // Null and Empty go to Clear instead of being stored.
  if (value.IsNull() || value.IsEmpty()) return Clear();
  // The zero fill ends a shorter string and pads it; a longer one is cut to FSize bytes so the
  // terminator byte stays zero.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(DataSize()), 0);
  std::uint8_t* data = bytes.data();
  switch (FType) {
    case TFieldType::ftString: {
      std::string ansi = WideToAnsi(value.ToWide());
      if (ansi.size() > static_cast<std::size_t>(FSize))
        ansi.resize(static_cast<std::size_t>(FSize));
      std::memcpy(data, ansi.data(), ansi.size());
      break;
    }
    case TFieldType::ftSmallint: Store(data, static_cast<std::int16_t>(value.ToInt())); break;
    case TFieldType::ftWord: Store(data, static_cast<std::uint16_t>(value.ToInt())); break;
    case TFieldType::ftBoolean: Store<std::uint16_t>(data, value.ToBool() ? 1 : 0); break;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: Store(data, static_cast<std::int32_t>(value.ToInt())); break;
    case TFieldType::ftFloat: Store(data, value.ToDouble()); break;
    case TFieldType::ftLargeint: Store(data, static_cast<std::int64_t>(value.ToInt64())); break;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
      const double date = value.ChangeType(VT_DATE).date;
      // Dates store the whole day plus DateDelta. Times store the fraction of the day in
      // milliseconds, rounded by the added 0.5, so 0.25 becomes 21600000. Date-times store the
      // double unchanged.
      if (FType == TFieldType::ftDate)
        Store(data, static_cast<std::int32_t>(date) + DateDelta);
      else if (FType == TFieldType::ftTime)
        Store(data, static_cast<std::int32_t>(
                        (date - static_cast<std::int64_t>(date)) * MSecsPerDay + 0.5));
      else
        Store(data, date);
      break;
    }
  }
  // Goes through SetData, so this also throws outside edit or insert mode.
  SetData(data);
}

// --- records ---

TDataItem::TDataItem(int size)
    : FData(new std::uint8_t[static_cast<std::size_t>(size)]), FSize(size) {}

// Header reads: the sequence sits at byte 0 and the position at byte 4.
std::int32_t TDataItem::Sequence() const { return Load<std::int32_t>(FData.get()); }
std::int32_t TDataItem::Position() const { return Load<std::int32_t>(FData.get() + 4); }
void TDataItem::SetPosition(std::int32_t position) { Store(FData.get() + 4, position); }

// Copies the whole record, header included, and then overwrites the sequence with the next number.
// Compare uses that number to break ties, so records with equal keys keep the order they were
// added in.
TDataItem* TDataList::Add(const std::uint8_t* record) {
  auto item = std::make_unique<TDataItem>(FRecordSize);
  std::memcpy(item->Data(), record, static_cast<std::size_t>(FRecordSize));
  Store(item->Data(), ++FSequence);
  return static_cast<TDataItem*>(Append(std::move(item)));
}

// --- TBisDataset ---

TBisDataset::TBisDataset() = default;
TBisDataset::~TBisDataset() = default;

// Offsets are given out only in Open, so a field added to an open dataset would have none.
TBisField* TBisDataset::AddField(std::string name, TFieldType type, int size, bool calculated) {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  FFields.push_back(std::make_unique<TBisField>(*this, std::move(name), type, size, calculated));
  return FFields.back().get();
}

TBisField* TBisDataset::Fields(int index) const {
  CheckListIndex(index, FFields.size());
  return FFields[static_cast<std::size_t>(index)].get();
}

// Field names are matched without regard to case, and the first match wins.
TBisField* TBisDataset::FindField(std::string_view name) const {
  for (const auto& field : FFields)
    if (SameText(field->FieldName(), name)) return field.get();
  return nullptr;
}

TBisField* TBisDataset::FieldByName(std::string_view name) const {
  if (TBisField* field = FindField(name)) return field;
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

void TBisDataset::ClearFields() {
  if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
  FFields.clear();
}

// Offsets follow declaration order: an ftInteger field and then a string of size 10 get offsets 8
// and 12, which makes FRecordDataSize 23. RebuildOrder then resolves the index names and moves to
// the first record.
void TBisDataset::Open() {
  if (Active()) return;
  int offset = RecordHeaderSize;
  for (auto& field : FFields) {
    field->FOffset = offset;
    offset += field->DataSize();
  }
  FRecordDataSize = offset;
  FRecords = std::make_unique<TDataList>(FRecordDataSize);
  FState = TDataSetState::dsBrowse;
  RebuildOrder();
}

// Drops every record together with the cursor state. The fields and the index names stay for the
// next Open.
void TBisDataset::Close() {
  FOrder.clear();
  FOrderFields.clear();
  FRecords.reset();
  FBuffer.clear();
  FState = TDataSetState::dsInactive;
  FCursor = -1;
  FEof = FBof = true;
}

void TBisDataset::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TBisDataset::CheckHasRecord() const {
  CheckActive();
  if (FCursor < 0 || FCursor >= static_cast<int>(FOrder.size())) throw EDatabaseError("No Records");
}

std::uint8_t* TBisDataset::ActiveBuffer() const {
  CheckActive();
  return const_cast<std::uint8_t*>(FBuffer.data());
}

// Without a current record the buffer is all NullByte, so every field reads null.
void TBisDataset::LoadCurrent() {
  FBuffer.assign(static_cast<std::size_t>(FRecordDataSize), NullByte);
  if (FCursor >= 0 && FCursor < static_cast<int>(FOrder.size()))
    std::memcpy(FBuffer.data(), FOrder[static_cast<std::size_t>(FCursor)]->Data(), FBuffer.size());
}

void TBisDataset::SetCursor(int position) {
  FCursor = position;
  LoadCurrent();
}

void TBisDataset::First() {
  CheckActive();
  FState = TDataSetState::dsBrowse;
  // An empty dataset leaves the cursor at -1 with both Bof and Eof set.
  SetCursor(FOrder.empty() ? -1 : 0);
  FBof = true;
  FEof = FOrder.empty();
}

void TBisDataset::Last() {
  CheckActive();
  FState = TDataSetState::dsBrowse;
  SetCursor(static_cast<int>(FOrder.size()) - 1);
  FEof = true;
  FBof = FOrder.empty();
}

// At the last record the cursor stays where it is and only Eof is set, which ends loops such as
// the one in Locate.
void TBisDataset::Next() {
  CheckActive();
  if (FCursor + 1 < static_cast<int>(FOrder.size())) {
    SetCursor(FCursor + 1);
    FBof = false;
  } else {
    FEof = true;
  }
}

void TBisDataset::Prior() {
  CheckActive();
  if (FCursor > 0) {
    SetCursor(FCursor - 1);
    FEof = false;
  } else {
    FBof = true;
  }
}

// Starts from an all-null buffer; the record only exists once Post runs.
void TBisDataset::Append() {
  CheckActive();
  FBuffer.assign(static_cast<std::size_t>(FRecordDataSize), NullByte);
  FState = TDataSetState::dsInsert;
}

void TBisDataset::Edit() {
  CheckHasRecord();
  FState = TDataSetState::dsEdit;
}

void TBisDataset::Cancel() {
  CheckActive();
  FState = TDataSetState::dsBrowse;
  LoadCurrent();
}

// Posting in browse state stores nothing; it only reloads the buffer and clears Bof and Eof.
void TBisDataset::Post() {
  CheckActive();
  if (FState == TDataSetState::dsInsert) {
    TDataItem* item = FRecords->Add(FBuffer.data());
    // Without index fields a new record goes to the end. With them, upper_bound puts it after
    // every record that compares lower. Every position from the insertion point on moves by one,
    // so those positions are renumbered.
    const int place =
        FOrderFields.empty() ? static_cast<int>(FOrder.size()) : SortedPlace(item->Data());
    FOrder.insert(FOrder.begin() + place, item);
    Renumber(place, static_cast<int>(FOrder.size()) - 1);
    FCursor = place;
  } else if (FState == TDataSetState::dsEdit) {
    TDataItem* item = FOrder[static_cast<std::size_t>(FCursor)];
    // The buffer keeps the record's own sequence, so Compare returns 0 only when the key fields
    // are unchanged. A changed key moves the record, and only the positions between its old and
    // new places need renumbering.
    if (!FOrderFields.empty() && Compare(FBuffer.data(), item->Data()) != 0) {
      FOrder.erase(FOrder.begin() + FCursor);
      std::memcpy(item->Data(), FBuffer.data(), FBuffer.size());
      const int place = SortedPlace(item->Data());
      FOrder.insert(FOrder.begin() + place, item);
      Renumber(std::min(place, FCursor), std::max(place, FCursor));
      FCursor = place;
    } else {
      std::memcpy(item->Data(), FBuffer.data(), FBuffer.size());
    }
  }
  FState = TDataSetState::dsBrowse;
  LoadCurrent();
  FEof = FBof = false;
}

void TBisDataset::Delete() {
  CheckHasRecord();
  TDataItem* item = FOrder[static_cast<std::size_t>(FCursor)];
  FOrder.erase(FOrder.begin() + FCursor);
  FRecords->Remove(item);
  // Removing the last record moves the cursor back one. An empty list leaves it at -1, and
  // Renumber's lower bound of 0 then does nothing.
  if (FCursor >= static_cast<int>(FOrder.size())) --FCursor;
  Renumber(std::max(FCursor, 0), static_cast<int>(FOrder.size()) - 1);
  FState = TDataSetState::dsBrowse;
  LoadCurrent();
  FEof = FBof = FOrder.empty();
}

int TBisDataset::RecordCount() const {
  CheckActive();
  return static_cast<int>(FOrder.size());
}

// One-based; 0 when closed or without a current record.
int TBisDataset::RecNo() const {
  if (!Active() || FCursor < 0 || FCursor >= static_cast<int>(FOrder.size())) return 0;
  return FCursor + 1;
}

void TBisDataset::SetRecNo(int value) {
  CheckActive();
  const int count = static_cast<int>(FOrder.size());
  if (count == 0) return;
  // Out-of-range numbers are clamped, so 0 moves to record 1 and count + 5 moves to the last
  // record.
  value = std::clamp(value, 1, count);
  if (value != RecNo()) {
    SetCursor(value - 1);
    FEof = FBof = false;
  }
}

// Writes each record's index into its header, clamped to the list.
void TBisDataset::Renumber(int from, int to) {
  for (int i = std::max(from, 0); i <= to && i < static_cast<int>(FOrder.size()); ++i)
    FOrder[static_cast<std::size_t>(i)]->SetPosition(i);
}

// Compares the index fields in order, and the first difference decides. Strings compare bytewise
// within the field's size. Integer types are widened to 32 bits. Floats, dates and times are
// compared as DateTimeAt values. Any other field type throws. Equal keys fall back to the sequence
// numbers.
int TBisDataset::Compare(const std::uint8_t* record1, const std::uint8_t* record2) const {
  for (const TBisField* field : FOrderFields) {
    const std::uint8_t* a = record1 + field->Offset();
    const std::uint8_t* b = record2 + field->Offset();
    int result = 0;
    switch (field->DataType()) {
      case TFieldType::ftString: {
        const int c =
            std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                         static_cast<std::size_t>(field->DataSize()));
        result = c < 0 ? -1 : c > 0;
        break;
      }
      case TFieldType::ftSmallint:
      case TFieldType::ftWord:
      case TFieldType::ftInteger:
      case TFieldType::ftAutoInc: {
        const auto read = [field](const std::uint8_t* p) -> std::int32_t {
          switch (field->DataType()) {
            case TFieldType::ftSmallint: return Load<std::int16_t>(p);
            case TFieldType::ftWord: return Load<std::uint16_t>(p);
            default: return Load<std::int32_t>(p);
          }
        };
        const std::int32_t x = read(a), y = read(b);
        result = x < y ? -1 : x > y;
        break;
      }
      case TFieldType::ftFloat:
      case TFieldType::ftDate:
      case TFieldType::ftTime:
      case TFieldType::ftDateTime: {
        const double x = DateTimeAt(field->DataType(), a), y = DateTimeAt(field->DataType(), b);
        result = x < y ? -1 : x > y;
        break;
      }
      default: throw EDatabaseError("Поле " + field->FieldName() + " недопустимого типа");
    }
    if (result != 0) return result;
  }
  const std::int32_t s1 = Load<std::int32_t>(record1), s2 = Load<std::int32_t>(record2);
  return s1 < s2 ? -1 : s1 > s2;
}

// upper_bound gives the first record that sorts after the given one.
int TBisDataset::SortedPlace(const std::uint8_t* record) const {
  const auto place = std::upper_bound(FOrder.begin(), FOrder.end(), record,
                                      [this](const std::uint8_t* r, const TDataItem* item) {
                                        return Compare(r, item->Data()) < 0;
                                      });
  return static_cast<int>(place - FOrder.begin());
}

void TBisDataset::SortOrder() {
  std::sort(FOrder.begin(), FOrder.end(), [this](const TDataItem* a, const TDataItem* b) {
    return Compare(a->Data(), b->Data()) < 0;
  });
}

// Throws if an index name matches no field. Records are collected in the order they were added,
// sorted only when there are index fields, and numbered from 0 before the cursor goes to the first
// record.
void TBisDataset::RebuildOrder() {
  FOrderFields.clear();
  for (const std::string& name : FIndexNames) FOrderFields.push_back(FieldByName(name));
  FOrder.clear();
  TDListIterator it(*FRecords);
  for (it.First(); !it.Eof(); it.Next()) FOrder.push_back(static_cast<TDataItem*>(it.Current));
  if (!FOrderFields.empty()) SortOrder();
  Renumber(0, static_cast<int>(FOrder.size()) - 1);
  First();
}

void TBisDataset::SetIndexFieldNames(std::string_view names) {
  std::string upper(names);
  // Only ASCII letters are uppercased, so "Name;date" is stored as "NAME;DATE".
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  std::vector<std::string> split = SplitNames(upper);
  // A shorter list that begins the current one keeps the current order.
  if (split.size() < FIndexNames.size() &&
      std::equal(split.begin(), split.end(), FIndexNames.begin()))
    return;
  FIndexFieldNames = std::move(upper);
  FIndexNames = std::move(split);
  if (Active()) RebuildOrder();
}

// Several key fields take keyValues as an array read by index, and one key field takes keyValues
// itself. A null key or value never matches, and neither does a value that cannot be converted to
// the key's type. The scan starts from the first record. On a match the cursor stays on it; on a
// miss the former record becomes current again.
bool TBisDataset::Locate(std::string_view keyFields, const OleVariant& keyValues, int options) {
  CheckActive();
  std::vector<TBisField*> fields;
  for (const std::string& name : SplitNames(keyFields)) fields.push_back(FieldByName(name));
  const int remembered = FCursor;
  const auto matches = [&]() {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const OleVariant key =
          fields.size() == 1 ? keyValues : keyValues.ArrayGet(static_cast<LONG>(i));
      const OleVariant value = fields[i]->AsVariant();
      if (key.IsNull() || key.IsEmpty() || value.IsNull()) return false;
      OleVariant converted;
      try {
        converted = value.ChangeType(key.Type());
      } catch (const EVariantError&) {
        return false;
      }
      if (fields[i]->DataType() == TFieldType::ftString) {
        std::u16string k = key.ToWide(), v = converted.ToWide();
        if (options & loCaseInsensitive) {
          k = WideUpperCase(k);
          v = WideUpperCase(v);
        }
        k = TrimRight(std::move(k));
        v = TrimRight(std::move(v));
        // With loPartialKey the stored text only has to begin with the key, so "AB" matches "ABC".
        if (options & loPartialKey) {
          if (!v.starts_with(k)) return false;
        } else if (v != k) {
          return false;
        }
      } else if (!(converted == key)) {
        return false;
      }
    }
    return true;
  };
  for (First(); !Eof(); Next())
    if (matches()) return true;
  SetCursor(remembered);
  FEof = FBof = false;
  return false;
}

// Writes the record count and then each record's field bytes without the header, in the order the
// records were added rather than index order. Reading the data back needs the same field layout.
void TBisDataset::SaveToStream(TStream& stream) const {
  CheckActive();
  WriteInt(stream, FRecords->GetCount());
  const std::size_t valueBytes = static_cast<std::size_t>(FRecordDataSize - RecordHeaderSize);
  TDListIterator it(*FRecords);
  for (it.First(); !it.Eof(); it.Next())
    stream.WriteBuffer(static_cast<TDataItem*>(it.Current)->Data() + RecordHeaderSize, valueBytes);
}

void TBisDataset::LoadFromStream(TStream& stream) {
  CheckActive();
  const std::int32_t count = ReadInt(stream);
  const std::size_t valueBytes = static_cast<std::size_t>(FRecordDataSize - RecordHeaderSize);
  std::vector<std::uint8_t> values;
  if (count > 0) {
    // A damaged count must not allocate or half-replace anything.
    CheckStoredCount(stream, count, static_cast<std::int64_t>(valueBytes));
    values.resize(static_cast<std::size_t>(count) * valueBytes);
    stream.ReadBuffer(values.data(), values.size());
  }
  // The old records go only after the whole block has been read, so a failed read leaves them in
  // place.
  FRecords->Clear();
  // The header is only filled in: Add sets the sequence, and RebuildOrder sets the position and
  // restores index order.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(FRecordDataSize), NullByte);
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(record.data() + RecordHeaderSize,
                values.data() + static_cast<std::size_t>(i) * valueBytes, valueBytes);
    FRecords->Add(record.data());
  }
  RebuildOrder();
}
