/*
 * Implements TSortedList over one vector of entries, each a raw item pointer plus, for records,
 * the shared buffer that owns the copy. Add and AddRecord both end in Insert, which places the
 * entry after its equals while Sorted is on and appends otherwise. Turning Sorted on sorts once,
 * and the subclass's Compare decides every order.
 */
#include "common/ssSortTypes.h"

#include <cstring>

TSortedList::TSortedList(int itemSize) : FItemSize(itemSize) {
  if (itemSize < 0) throw EListError("Item size must not be negative");
}

void TSortedList::SetSorted(bool value) {
  // Setting Sorted to a value it already has does nothing, so only a change from off to on calls
  // Sort.
  if (value == FSorted) return;
  FSorted = value;
  if (value) Sort();
}

void* TSortedList::Get(int index) const {
  CheckListIndex(index, FItems.size());
  return FItems[index].Item;
}

int TSortedList::Insert(Entry entry) {
  int index = Count();
  // Equal items keep the order they were added in, because the new one goes after all of them.
  if (FSorted)
    index = sorting::InsertionPoint(Count(),
                                    [&](int i) { return Compare(entry.Item, FItems[i].Item); });
  FItems.insert(FItems.begin() + index, std::move(entry));
  return index;
}

int TSortedList::Add(void* item) { return Insert({item, nullptr}); }

int TSortedList::AddRecord(const void* buffer) {
  if (FItemSize == 0) throw EListError("The list holds no records");
  auto record = std::make_shared<std::uint8_t[]>(static_cast<std::size_t>(FItemSize));
  std::memcpy(record.get(), buffer, static_cast<std::size_t>(FItemSize));
  // The raw pointer is taken before the buffer moves into the entry; the entry's shared buffer
  // keeps it valid until the entry is erased.
  void* item = record.get();
  return Insert({item, std::move(record)});
}

void TSortedList::Sort() {
  sorting::QuickSort(FItems, 0, Count() - 1,
                     [&](const Entry& a, const Entry& b) { return Compare(a.Item, b.Item); });
}

void TSortedList::Delete(int index) {
  CheckListIndex(index, FItems.size());
  FItems.erase(FItems.begin() + index);
}

void* TSortedList::Extract(int index) {
  CheckListIndex(index, FItems.size());
  void* item = FItems[index].Item;
  // The pointer is read and the check made before the erase, so a refused extract leaves the list
  // unchanged.
  if (FItems[index].Owned) throw EListError("Owned records are extracted with ExtractRecord");
  FItems.erase(FItems.begin() + index);
  return item;
}

std::unique_ptr<std::uint8_t[]> TSortedList::ExtractRecord(int index) {
  CheckListIndex(index, FItems.size());
  auto copy = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(FItemSize));
  std::memcpy(copy.get(), FItems[index].Item, static_cast<std::size_t>(FItemSize));
  FItems.erase(FItems.begin() + index);
  return copy;
}

void TSortedList::ClearItems() { FItems.clear(); }
