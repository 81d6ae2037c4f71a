#include "common/ssLinkedList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/Exceptions.h"

namespace {

const char kEmptyRing[] = "Cyrcular list is empty";

// The longest prefix of at most `limit` bytes that does not end inside a UTF-8 sequence.
std::string_view CutToLength(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

void PutLineText(TCyrcleRecordListExt::TLineRecord& line, std::string_view s) {
  const std::string_view text = CutToLength(s, TCyrcleRecordListExt::MaxLineLength);
  std::memcpy(line.Text, text.data(), text.size());
  line.Length = static_cast<BYTE>(text.size());
}

}  // namespace

TCyrcleList::TCyrcleList(int capacity) : FSlots(static_cast<size_t>(std::max(capacity, 1))) {}

void** TCyrcleList::PushSlot(void*& dropped) {
  dropped = nullptr;
  if (FCount == Capacity()) {
    // The new item takes the oldest item's slot: hand that item out before it is overwritten.
    dropped = FSlots[FHead];
    FHead = (FHead + 1) % Capacity();
  } else {
    ++FCount;
  }
  return &FSlots[SlotOf(FCount - 1)];
}

void* TCyrcleList::Add(void* item) {
  void* dropped;
  *PushSlot(dropped) = item;
  return dropped;
}

void* TCyrcleList::ExtractFirst() {
  if (FCount == 0) throw Exception(kEmptyRing);
  void* item = FSlots[FHead];
  FHead = (FHead + 1) % Capacity();
  --FCount;
  return item;
}

void* TCyrcleList::ExtractLast() {
  if (FCount == 0) throw Exception(kEmptyRing);
  void* item = FSlots[SlotOf(FCount - 1)];
  --FCount;
  return item;
}

void TCyrcleList::Clear() {
  FCount = 0;
  FHead = 0;
}

TCyrcleRecordList::TCyrcleRecordList(int capacity, int recordSize)
    : TCyrcleList(capacity), FRecordSize(std::max(recordSize, 0)) {}

TCyrcleRecordList::~TCyrcleRecordList() { Clear(); }

void* TCyrcleRecordList::AllocRecord() {
  void* record = std::calloc(1, static_cast<size_t>(std::max(FRecordSize, 1)));
  if (!record) throw std::bad_alloc();
  return record;
}

void TCyrcleRecordList::FreeRecord(void* record) { std::free(record); }

void TCyrcleRecordList::AddRecord(const void* source) {
  void* record = AllocRecord();
  std::memcpy(record, source, static_cast<size_t>(FRecordSize));
  if (void* dropped = Add(record)) FreeRecord(dropped);
}

void TCyrcleRecordList::DeleteFirst() { FreeRecord(ExtractFirst()); }

void TCyrcleRecordList::DeleteLast() { FreeRecord(ExtractLast()); }

void TCyrcleRecordList::Clear() {
  while (Count() > 0) DeleteLast();
  TCyrcleList::Clear();
}

TCyrcleRecordListExt::TCyrcleRecordListExt(int capacity, int recordSize)
    : TCyrcleRecordList(capacity, recordSize) {}

std::unique_ptr<TCyrcleRecordListExt> TCyrcleRecordListExt::CreateLines(int capacity) {
  return std::make_unique<TCyrcleRecordListExt>(capacity, sizeof(TLineRecord));
}

// The records go back to the heap before the heap goes.
TCyrcleRecordListExt::~TCyrcleRecordListExt() { Clear(); }

void* TCyrcleRecordListExt::AllocRecord() {
  return FHeap.Alloc(static_cast<size_t>(std::max(RecordSize(), 1)));
}

void TCyrcleRecordListExt::FreeRecord(void* record) { FHeap.FreeBlock(record); }

std::string TCyrcleRecordListExt::GetString(int index) const {
  const TLineRecord* line = GetRecord(index);
  return std::string(line->Text, line->Length);
}

void TCyrcleRecordListExt::SetString(int index, std::string_view s) {
  PutLineText(*GetRecord(index), s);
}

void TCyrcleRecordListExt::AddStringObject(std::string_view s, void* object) {
  TLineRecord line{};
  line.Object = object;
  PutLineText(line, s);
  AddRecord(&line);
}

void TCyrcleObjList::AddStringObject(std::string_view s, void* object) {
  auto line = std::make_unique<TLine>(TLine{std::string(s), object});
  delete static_cast<TLine*>(Add(line.release()));
}

void TCyrcleObjList::DeleteFirst() { delete static_cast<TLine*>(ExtractFirst()); }

void TCyrcleObjList::DeleteLast() { delete static_cast<TLine*>(ExtractLast()); }

void TCyrcleObjList::Clear() {
  while (Count() > 0) DeleteLast();
  TCyrcleList::Clear();
}

template <class Ring>
void TRingStringList<Ring>::SetCapacity(int capacity) {
  if (capacity == Capacity()) return;
  auto lines = std::make_unique<Ring>(capacity);
  const int kept = std::min(lines->Capacity(), Count());
  for (int i = 0; i < kept; ++i) lines->AddStringObject(Get(i), GetObject(i));
  FLines = std::move(lines);
}

template <class Ring>
int TRingStringList<Ring>::AddObject(std::string_view s, void* object) {
  const int count = Count();
  const bool full = count == Capacity();
  FLines->AddStringObject(s, object);
  return full ? count - 1 : count;
}

template <class Ring>
void TRingStringList<Ring>::Insert(int index, std::string_view s) {
  if (index != Count()) throw Exception("Custom list item cannnot be inserted");
  Add(s);
}

template <class Ring>
void TRingStringList<Ring>::Delete(int index) {
  if (index == 0) {
    FLines->DeleteFirst();
  } else if (index == Count() - 1) {
    FLines->DeleteLast();
  } else {
    throw Exception("Custom list item cannnot be deleted");
  }
}

template <class Ring>
void TRingStringList<Ring>::BeginUpdate() {
  if (FUpdateCount++ == 0) NotifyBeginUpdate();
}

template <class Ring>
void TRingStringList<Ring>::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) NotifyEndUpdate();
}

template <class Ring>
void TRingStringList<Ring>::NotifyBeginUpdate() {
  if (OnBeginUpdate) OnBeginUpdate(*this);
}

template <class Ring>
void TRingStringList<Ring>::NotifyEndUpdate() {
  if (OnEndUpdate) OnEndUpdate(*this);
}

template class TRingStringList<TLogList>;
template class TRingStringList<TCyrcleObjList>;
