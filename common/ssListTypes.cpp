/*
 * Implements the index-checked lists declared in the header. TRecordList keeps each record in its
 * own heap block of RecordSize bytes, made by NewRecord and passed to FreeRecord before it is
 * released; TInt64List reuses it with 8-byte records. The record and integer lists save a count
 * followed by their items, and they load into a temporary so that a read that fails leaves the
 * list as it was. TDList links raw items through Next/Prev and owns each one from Append until
 * Remove.
 */
#include "common/ssListTypes.h"

#include <algorithm>
#include <cstring>

// The negative test runs first, so a negative index is rejected before the cast to size_t could
// turn it into a huge value.
void CheckListIndex(int index, std::size_t count) {
  if (index < 0 || static_cast<std::size_t>(index) >= count)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void CheckInsertIndex(int index, std::size_t count) {
  // Any index that fails the insert range also fails the element range, so delegating always
  // throws, with the same message.
  if (index < 0 || static_cast<std::size_t>(index) > count) CheckListIndex(index, count);
}

// --- TRecordList

TRecordList::TRecordList(int recordSize) : FRecordSize(recordSize) {
  // A positive size guarantees that NewRecord allocates a real block and that every memcpy of
  // RecordSize bytes has something to copy.
  if (recordSize <= 0) throw ERecordList("Record size must be positive");
}

std::uint8_t* TRecordList::Get(int index) const {
  CheckListIndex(index, FItems.size());
  return FItems[index].get();
}

TRecordList::Record TRecordList::NewRecord() const {
  // make_unique of an array value-initialises it, so a new record is zero-filled until a copy
  // overwrites it.
  return std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(FRecordSize));
}

// The base has nothing extra to release; the block itself is freed by its unique_ptr when the
// entry is erased or cleared.
void TRecordList::FreeRecord(std::uint8_t*) const {}

int TRecordList::AddRecord(const void* buffer) { return InsertRecord(Count(), buffer); }

// buffer must hold at least RecordSize readable bytes. The copy is made before the vector changes,
// so a failed allocation leaves the list untouched; index == Count() appends.
int TRecordList::InsertRecord(int index, const void* buffer) {
  CheckInsertIndex(index, FItems.size());
  Record record = NewRecord();
  std::memcpy(record.get(), buffer, static_cast<std::size_t>(FRecordSize));
  FItems.insert(FItems.begin() + index, std::move(record));
  return index;
}

void TRecordList::Delete(int index) {
  CheckListIndex(index, FItems.size());
  // Runs before erase, because erase destroys the block that FreeRecord is given.
  FreeRecord(FItems[index].get());
  FItems.erase(FItems.begin() + index);
}

void TRecordList::Clear() {
  for (Record& record : FItems) FreeRecord(record.get());
  FItems.clear();
}

void TRecordList::Assign(const TRecordList& source) {
  if (source.FRecordSize != FRecordSize)
    throw ERecordList("Record sizes of the copied list must be identical");
  // The size check comes first, so assigning a list to itself still rejects nothing and then
  // returns; without this return, Clear would empty the source before it was copied.
  if (&source == this) return;
  Clear();
  for (const Record& record : source.FItems) AddRecord(record.get());
}

void TRecordList::SaveToStream(TStream& stream) const {
  // Layout: the count, then each record's raw RecordSize bytes back to back, with no separators.
  WriteInt(stream, Count());
  for (const Record& record : FItems)
    stream.WriteBuffer(record.get(), static_cast<std::size_t>(FRecordSize));
}

void TRecordList::LoadFromStream(TStream& stream) {
  const std::int32_t count = ReadInt(stream);
  CheckStoredCount(stream, count, FRecordSize);
  std::vector<Record> loaded;
  loaded.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    Record record = NewRecord();
    stream.ReadBuffer(record.get(), static_cast<std::size_t>(FRecordSize));
    loaded.push_back(std::move(record));
  }
  // Clear runs only after every record was read, so a stream error thrown in the loop leaves the
  // old records and FreeRecord is not called on them.
  Clear();
  FItems = std::move(loaded);
}

// --- TIntegerList

std::int32_t TIntegerList::GetItem(int index) const {
  CheckListIndex(index, FItems.size());
  return FItems[index];
}

int TIntegerList::Add(std::int32_t value) {
  FItems.push_back(value);
  // The pushed value is last, so its index is the new count minus one.
  return Count() - 1;
}

void TIntegerList::Insert(int index, std::int32_t value) {
  CheckInsertIndex(index, FItems.size());
  FItems.insert(FItems.begin() + index, value);
}

void TIntegerList::Delete(int index) {
  CheckListIndex(index, FItems.size());
  FItems.erase(FItems.begin() + index);
}

int TIntegerList::IndexOf(std::int32_t value) const {
  const auto found = std::find(FItems.begin(), FItems.end(), value);
  // A linear search that returns the first match, or -1 when the value is absent.
  return found == FItems.end() ? -1 : static_cast<int>(found - FItems.begin());
}

void TIntegerList::SaveToStream(TStream& stream) const {
  WriteInt(stream, Count());
  for (std::int32_t value : FItems) WriteInt(stream, value);
}

void TIntegerList::LoadFromStream(TStream& stream) {
  const std::int32_t count = ReadInt(stream);
  // 4 is the stored size of each int32 item, passed so the count can be checked against the
  // stream.
  CheckStoredCount(stream, count, 4);
  std::vector<std::int32_t> loaded(static_cast<std::size_t>(count));
  for (std::int32_t& value : loaded) value = ReadInt(stream);
  FItems = std::move(loaded);
}

// Gives the same layout as SaveToStream, held in memory.
std::vector<std::uint8_t> TIntegerList::SaveToBytes() const {
  TMemoryStream stream;
  SaveToStream(stream);
  return stream.TakeBytes();
}

void TIntegerList::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  LoadFromStream(stream);
}

OleVariant TIntegerList::SaveToVariant() const {
  const std::vector<std::uint8_t> bytes = SaveToBytes();
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

void TIntegerList::LoadFromVariant(const VARIANT& bytes) {
  LoadFromBytes(OleVariant(bytes).ToBytes());
}

// --- TInt64List

std::int64_t TInt64List::GetItem(int index) const {
  std::int64_t value;
  // Copying out of the byte block avoids reading it through an int64 pointer; Get has already
  // checked the index.
  std::memcpy(&value, Get(index), sizeof value);
  return value;
}

int TInt64List::IndexOf(std::int64_t value) const {
  // Each step goes through GetItem, so it copies out one record per comparison.
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i) == value) return i;
  return -1;
}

// --- TDList

TDListItem* TDList::Append(std::unique_ptr<TDListItem> owned) {
  // The list takes ownership here. The item's old links are overwritten, so it must not still be
  // linked into another list.
  TDListItem* item = owned.release();
  item->Next = nullptr;
  item->Prev = Last;
  if (Last)
    Last->Next = item;
  else
    First = item;
  Last = item;
  return item;
}

void TDList::Remove(TDListItem* item) {
  if (!item) return;
  // The item must belong to this list. It is freed when this holder leaves scope, after its
  // neighbours and the ends have been relinked.
  std::unique_ptr<TDListItem> owned(item);
  if (item->Prev) item->Prev->Next = item->Next;
  if (item->Next) item->Next->Prev = item->Prev;
  // Removing the only item sets both First and Last to nullptr, because its Prev and Next are both
  // null.
  if (First == item) First = item->Next;
  if (Last == item) Last = item->Prev;
}

// It removes from the tail until Last is null; each Remove frees one item.
void TDList::Clear() {
  while (Last) Remove(Last);
}

int TDList::GetCount() const {
  // No count is stored, so this walks every item and costs time in proportion to the length.
  int count = 0;
  TDListIterator it(*this);
  for (it.First(); !it.Eof(); it.Next()) ++count;
  return count;
}
