// Lists kept in the order of a virtual comparison: the shared insertion point, search and
// quick sort, a list of records or plain pointers, and an object list.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/ssListTypes.h"

namespace sorting {

// The index at which X goes so that it follows every item comparing equal to it.
// `compareX(i)` compares X with item i (negative: X is smaller).
template <class CompareX>
int InsertionPoint(int count, CompareX compareX) {
  if (count == 0) return 0;
  int low = 0;
  int high = count - 1;
  while (high - low > 2) {
    const int mid = (low + high) / 2;
    const int c = compareX(mid);
    if (c == 0) {
      ++low;
      break;
    }
    if (c > 0)
      low = mid;
    else
      high = mid;
  }
  for (int i = low; i <= high; ++i)
    if (compareX(i) < 0) return i;
  return high + 1;
}

// Index of an item comparing equal to X in a sorted sequence, or -1.
template <class CompareX>
int SortedSearch(int count, CompareX compareX) {
  int low = 0;
  int high = count - 1;
  while (high - low > 2) {
    const int mid = (low + high) / 2;
    const int c = compareX(mid);
    if (c == 0) return mid;
    if (c < 0)
      high = mid;
    else
      low = mid;
  }
  for (int i = low; i <= high; ++i) {
    const int c = compareX(i);
    if (c == 0) return i;
    if (c < 0) break;
  }
  return -1;
}

// Quick sort around the middle item. The scans are held inside the range, so a comparison
// that contradicts itself (a failing client callback) gives some order, never a stray index.
// Returns whether any item changed place.
template <class Items, class Compare>
bool QuickSort(Items& items, int low, int high, Compare compare) {
  bool moved = false;
  while (low < high) {
    auto pivot = items[(low + high) / 2];  // a copy: the slot may be swapped away
    int i = low;
    int j = high;
    do {
      while (i < high && compare(items[i], pivot) < 0) ++i;
      while (j > low && compare(items[j], pivot) > 0) --j;
      if (i <= j) {
        if (i != j) {
          std::swap(items[i], items[j]);
          moved = true;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurse into the smaller part and loop over the larger one, so the depth stays small.
    if (j - low < high - i) {
      if (low < j) moved |= QuickSort(items, low, j, compare);
      low = i;
    } else {
      if (i < high) moved |= QuickSort(items, i, high, compare);
      high = j;
    }
  }
  return moved;
}

}  // namespace sorting

// A list kept in the order of Compare once Sorted is on. With ItemSize above 0 it allocates
// and frees zero-filled records of that size; with 0 it holds plain pointers it does not own.
class TSortedList {
 public:
  explicit TSortedList(int itemSize);
  virtual ~TSortedList() = default;
  TSortedList(const TSortedList&) = delete;
  TSortedList& operator=(const TSortedList&) = delete;

  int ItemSize() const { return FItemSize; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  int Count() const { return static_cast<int>(FItems.size()); }
  void* Get(int index) const;

  // Inserts at the sorted place when Sorted, else appends; returns the index.
  int Add(void* item);
  // A new record filled with ItemSize bytes from `buffer`, then Add.
  int AddRecord(const void* buffer);
  void Sort();
  void Delete(int index);
  // Removes the item and returns it without freeing; an owned record passes to the caller.
  std::unique_ptr<std::uint8_t[]> ExtractRecord(int index);
  void* Extract(int index);
  void ClearItems();

 protected:
  virtual int Compare(const void* item1, const void* item2) const = 0;

 private:
  struct Entry {
    void* Item = nullptr;
    std::shared_ptr<std::uint8_t[]> Owned;  // shared only so sorting can copy the pivot
  };
  int Insert(Entry entry);

  int FItemSize;
  bool FSorted = false;
  std::vector<Entry> FItems;
};

// An object list kept in the order of Compare once Sorted is on.
template <class T>
class TSortedObjectList : public TObjectList<T> {
  using Base = TObjectList<T>;

 public:
  TSortedObjectList() = default;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value) {
    if (value == FSorted) return;
    FSorted = value;
    if (value) Sort();
  }

  int Add(std::unique_ptr<T> object) {
    T* raw = object.get();
    return Base::Insert(PlaceFor(raw), std::move(object));
  }
  int Add(T* object) { return Base::Insert(PlaceFor(object), this->Referring(object)); }

  int IndexOf(const T* object) const {
    const auto compareX = [&](int i) { return Compare(object, this->FItems[i].get()); };
    if (FSorted) return sorting::SortedSearch(this->Count(), compareX);
    for (int i = 0; i < this->Count(); ++i)
      if (compareX(i) == 0) return i;
    return -1;
  }

  // Returns whether any object changed place.
  virtual bool Sort() {
    std::vector<T*> order;
    order.reserve(this->FItems.size());
    for (auto& item : this->FItems) order.push_back(item.get());
    const bool moved =
        sorting::QuickSort(order, 0, this->Count() - 1, [&](T* a, T* b) { return Compare(a, b); });
    if (moved) Reorder(order);
    return moved;
  }

 protected:
  // owns false: a list that only refers to its objects.
  explicit TSortedObjectList(bool owns) : Base(owns) {}
  virtual int Compare(const T* object1, const T* object2) const = 0;

  // Puts the held objects into the given order (a permutation of the current one).
  void Reorder(const std::vector<T*>& order) {
    for (auto& item : this->FItems) (void)item.release();
    for (std::size_t i = 0; i < order.size(); ++i) this->FItems[i].reset(order[i]);
  }

 private:
  int PlaceFor(const T* object) const {
    if (!FSorted) return this->Count();
    return sorting::InsertionPoint(this->Count(),
                                   [&](int i) { return Compare(object, this->FItems[i].get()); });
  }

  bool FSorted = false;
};
