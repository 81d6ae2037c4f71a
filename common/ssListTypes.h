// The base library's lists: object lists that own or only refer to their objects, lists of
// fixed-size records, 32- and 64-bit integer lists and an owning doubly linked list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ssStreams.h"
#include "platform/win32/Exceptions.h"

// An index outside a list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Raises the list index error unless 0 <= index < count.
void CheckListIndex(int index, std::size_t count);
// The same for an insertion point, where index == count (an append) is allowed too.
void CheckInsertIndex(int index, std::size_t count);

// A list of objects that owns them (plain constructor) or only refers to them (CreateRefList).
template <class T>
class TObjectList {
 public:
  TObjectList() = default;
  static TObjectList CreateRefList() { return TObjectList(false); }
  TObjectList(TObjectList&&) noexcept = default;
  TObjectList& operator=(TObjectList&&) noexcept = default;
  virtual ~TObjectList() { Clear(); }

  bool OwnsObjects() const { return FOwns; }
  void Reserve(int capacity) { FItems.reserve(static_cast<std::size_t>(capacity)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  T* GetItem(int index) const {
    CheckListIndex(index, FItems.size());
    return FItems[index].get();
  }
  T* operator[](int index) const { return GetItem(index); }
  // Range-for over the entries; each entry is a pointer-like holder of one object.
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  // Owning lists take objects over as unique_ptr; reference lists keep plain pointers.
  int Add(std::unique_ptr<T> object) { return Insert(Count(), std::move(object)); }
  int Add(T* object) { return Insert(Count(), Referring(object)); }
  int Insert(int index, std::unique_ptr<T> object) {
    return Insert(index, Holder(object.release(), {FOwns}));
  }
  // Removes the entry; an owning list frees its object.
  void Delete(int index) {
    CheckListIndex(index, FItems.size());
    FItems.erase(FItems.begin() + index);
  }
  // Removes the entry and hands the object to the caller, never freeing it.
  T* Extract(int index) {
    CheckListIndex(index, FItems.size());
    T* object = FItems[index].release();
    FItems.erase(FItems.begin() + index);
    return object;
  }
  int IndexOf(const T* object) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == object) return static_cast<int>(i);
    return -1;
  }
  void Exchange(int index1, int index2) {
    CheckListIndex(index1, FItems.size());
    CheckListIndex(index2, FItems.size());
    std::swap(FItems[index1], FItems[index2]);
  }
  void Move(int curIndex, int newIndex) {
    CheckListIndex(curIndex, FItems.size());
    CheckListIndex(newIndex, FItems.size());
    Holder moved = std::move(FItems[curIndex]);
    FItems.erase(FItems.begin() + curIndex);
    FItems.insert(FItems.begin() + newIndex, std::move(moved));
  }
  // Moves every entry of `source` (with its ownership) to the end of this list.
  void TakeAll(TObjectList& source) {
    FItems.reserve(FItems.size() + source.FItems.size());
    for (Holder& item : source.FItems) FItems.push_back(std::move(item));
    source.FItems.clear();
  }
  // Frees (when owned) and drops every object `pick` chooses, in one pass.
  template <class Pick>
  void DeleteIf(Pick pick) {
    std::erase_if(FItems, [&](const Holder& item) { return pick(item.get()); });
  }
  // Frees owned objects from index 0 upward, then empties the list.
  virtual void Clear() {
    for (Holder& item : FItems) item.reset();
    FItems.clear();
  }

 protected:
  explicit TObjectList(bool owns) : FOwns(owns) {}

  struct MaybeDelete {
    bool Owns = true;
    void operator()(T* object) const {
      if (Owns) std::default_delete<T>{}(object);
    }
  };
  using Holder = std::unique_ptr<T, MaybeDelete>;

  Holder Referring(T* object) const {
    if (FOwns) throw EListError("An owning list takes its objects as unique_ptr");
    return Holder(object, {false});
  }

  int Insert(int index, Holder holder) {
    CheckInsertIndex(index, FItems.size());
    FItems.insert(FItems.begin() + index, std::move(holder));
    return index;
  }

  std::vector<Holder> FItems;
  bool FOwns = true;
};

// Raised by record lists.
class ERecordList : public Exception {
 public:
  using Exception::Exception;
};

// A list of zero-filled blocks of RecordSize bytes that it allocates and frees.
class TRecordList {
 public:
  explicit TRecordList(int recordSize);
  virtual ~TRecordList() = default;
  TRecordList(const TRecordList&) = delete;
  TRecordList& operator=(const TRecordList&) = delete;

  int RecordSize() const { return FRecordSize; }
  int Count() const { return static_cast<int>(FItems.size()); }
  std::uint8_t* Get(int index) const;

  int AddRecord(const void* buffer);
  int InsertRecord(int index, const void* buffer);
  void Delete(int index);
  virtual void Clear();
  // Copies every record of a list of the same record size; the list is unchanged otherwise.
  void Assign(const TRecordList& source);

  virtual void SaveToStream(TStream& stream) const;
  // Replaces the records only when all of them were read.
  virtual void LoadFromStream(TStream& stream);

 protected:
  using Record = std::unique_ptr<std::uint8_t[]>;
  virtual Record NewRecord() const;
  // Called before a record's memory is released, for descendants whose records hold more.
  virtual void FreeRecord(std::uint8_t* record) const;

 private:
  int FRecordSize;
  std::vector<Record> FItems;
};

// A list of 32-bit signed integers.
class TIntegerList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  std::int32_t GetItem(int index) const;
  int Add(std::int32_t value);
  void Insert(int index, std::int32_t value);
  void Delete(int index);
  void Clear() { FItems.clear(); }
  int IndexOf(std::int32_t value) const;

  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);
  std::vector<std::uint8_t> SaveToBytes() const;
  void LoadFromBytes(const std::vector<std::uint8_t>& bytes);
  // The same layout in a Variant byte array.
  OleVariant SaveToVariant() const;
  void LoadFromVariant(const VARIANT& bytes);

 private:
  std::vector<std::int32_t> FItems;
};

// A list of 64-bit signed integers, stored as 8-byte records.
class TInt64List : public TRecordList {
 public:
  TInt64List() : TRecordList(8) {}
  int Add(std::int64_t value) { return AddRecord(&value); }
  std::int64_t GetItem(int index) const;
  int IndexOf(std::int64_t value) const;
};

class TDList;

// One link of a TDList; subclasses carry the data.
class TDListItem {
 public:
  virtual ~TDListItem() = default;
  TDListItem* Next = nullptr;
  TDListItem* Prev = nullptr;
};

// A doubly linked list that owns its items.
class TDList {
 public:
  TDList() = default;
  TDList(const TDList&) = delete;
  TDList& operator=(const TDList&) = delete;
  ~TDList() { Clear(); }

  TDListItem* First = nullptr;
  TDListItem* Last = nullptr;

  TDListItem* Append(std::unique_ptr<TDListItem> item);
  // Unlinks and frees the item; nullptr is ignored.
  void Remove(TDListItem* item);
  void Clear();
  int GetCount() const;
};

// Walks a TDList from First to the end.
class TDListIterator {
 public:
  explicit TDListIterator(const TDList& list) : FList(list) {}
  void First() { Current = FList.First; }
  void Next() {
    if (Current) Current = Current->Next;
  }
  bool Eof() const { return Current == nullptr; }
  TDListItem* Current = nullptr;

 private:
  const TDList& FList;
};
