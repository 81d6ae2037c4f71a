// Fixed-capacity rings that drop their oldest item when full, and the string list of the log
// whose lines live in such a ring, so a long run keeps only its newest lines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ssFSMemory.h"

// A ring of pointers; it owns none of them.
class TCyrcleList {
 public:
  // A ring holds at least one item.
  explicit TCyrcleList(int capacity);
  TCyrcleList(const TCyrcleList&) = delete;
  TCyrcleList& operator=(const TCyrcleList&) = delete;
  virtual ~TCyrcleList() = default;

  // Makes room for one more item at the newest end and returns its slot; when the ring was
  // full, `dropped` receives the oldest item, which has left the ring.
  void** PushSlot(void*& dropped);
  // Returns the item pushed out of a full ring, or nullptr.
  void* Add(void* item);
  // Both raise "Cyrcular list is empty" on an empty ring.
  void* ExtractFirst();
  void* ExtractLast();
  // Index places after the oldest item; the index is the caller's to keep below Count.
  void* GetItem(int index) const { return FSlots[SlotOf(index)]; }
  virtual void Clear();

  int Count() const noexcept { return FCount; }
  int Capacity() const noexcept { return static_cast<int>(FSlots.size()); }

 private:
  int SlotOf(int index) const { return (FHead + index) % Capacity(); }

  std::vector<void*> FSlots;
  int FCount = 0;
  int FHead = 0;  // the oldest item's slot; the newest is Count - 1 places after it
};

// A ring of fixed-size records copied in; it owns them.
class TCyrcleRecordList : public TCyrcleList {
 public:
  TCyrcleRecordList(int capacity, int recordSize);
  ~TCyrcleRecordList() override;

  // Copies recordSize bytes from source; a record pushed out of a full ring is freed.
  void AddRecord(const void* source);
  void DeleteFirst();
  void DeleteLast();
  void Clear() override;
  int RecordSize() const noexcept { return FRecordSize; }

 protected:
  // A zero-filled record of the record size.
  virtual void* AllocRecord();
  virtual void FreeRecord(void* record);

 private:
  int FRecordSize;
};

// A record ring on a private heap of its own; its line records hold an object reference and
// a text of at most 255 bytes.
class TCyrcleRecordListExt : public TCyrcleRecordList {
 public:
  static constexpr int MaxLineLength = 255;
  struct TLineRecord {
    void* Object;
    BYTE Length;
    char Text[MaxLineLength];
  };

  TCyrcleRecordListExt(int capacity, int recordSize);
  static std::unique_ptr<TCyrcleRecordListExt> CreateLines(int capacity);
  ~TCyrcleRecordListExt() override;

  // Line records; a text longer than 255 bytes is cut, never inside a character.
  TLineRecord* GetRecord(int index) const { return static_cast<TLineRecord*>(GetItem(index)); }
  void* GetObject(int index) const { return GetRecord(index)->Object; }
  void SetObject(int index, void* object) { GetRecord(index)->Object = object; }
  std::string GetString(int index) const;
  void SetString(int index, std::string_view s);
  void AddString(std::string_view s) { AddStringObject(s, nullptr); }
  void AddStringObject(std::string_view s, void* object);

 protected:
  void* AllocRecord() override;
  void FreeRecord(void* record) override;

 private:
  THeap FHeap;
};

// The ring that TLogStringList keeps its lines in.
class TLogList : public TCyrcleRecordListExt {
 public:
  explicit TLogList(int capacity) : TCyrcleRecordListExt(capacity, sizeof(TLineRecord)) {}
};

// A ring of lines of any length, each with an object reference; it owns the lines, not the
// objects.
class TCyrcleObjList : public TCyrcleList {
 public:
  explicit TCyrcleObjList(int capacity) : TCyrcleList(capacity) {}
  ~TCyrcleObjList() override { Clear(); }

  std::string GetString(int index) const { return Line(index)->Text; }
  void SetString(int index, std::string_view s) { Line(index)->Text = s; }
  void* GetObject(int index) const { return Line(index)->Object; }
  void SetObject(int index, void* object) { Line(index)->Object = object; }
  void AddStringObject(std::string_view s, void* object);
  // Both raise "Cyrcular list is empty" on an empty ring.
  void DeleteFirst();
  void DeleteLast();
  void Clear() override;

 private:
  struct TLine {
    std::string Text;
    void* Object;
  };
  TLine* Line(int index) const { return static_cast<TLine*>(GetItem(index)); }
};

// A string list of at most Capacity lines over a ring (TLogList: lines of at most 255 bytes;
// TCyrcleObjList: lines of any length); adding to a full list drops the oldest line. Lines
// are added at the end and removed only at either end.
template <class Ring>
class TRingStringList {
 public:
  using TNotifyEvent = std::function<void(TRingStringList& sender)>;

  explicit TRingStringList(int capacity) : FLines(std::make_unique<Ring>(capacity)) {}
  virtual ~TRingStringList() = default;

  std::string Get(int index) const { return FLines->GetString(index); }
  void* GetObject(int index) const { return FLines->GetObject(index); }
  void Put(int index, std::string_view s) { FLines->SetString(index, s); }
  void PutObject(int index, void* object) { FLines->SetObject(index, object); }
  int Count() const noexcept { return FLines->Count(); }
  int Capacity() const noexcept { return FLines->Capacity(); }
  // Keeps the oldest lines that fit the new capacity.
  void SetCapacity(int capacity);

  // The index of the new line.
  int Add(std::string_view s) { return AddObject(s, nullptr); }
  int AddObject(std::string_view s, void* object);
  // Only at index Count (an append); raises "Custom list item cannnot be inserted" elsewhere.
  void Insert(int index, std::string_view s);
  // Only the oldest (0) or the newest line; raises "Custom list item cannnot be deleted".
  void Delete(int index);
  void Clear() { FLines->Clear(); }

  // Nested pairs notify once, on the outermost begin and end.
  void BeginUpdate();
  void EndUpdate();

  TNotifyEvent OnBeginUpdate;
  TNotifyEvent OnEndUpdate;

 protected:
  virtual void NotifyBeginUpdate();
  virtual void NotifyEndUpdate();

 private:
  std::unique_ptr<Ring> FLines;
  int FUpdateCount = 0;
};

extern template class TRingStringList<TLogList>;
extern template class TRingStringList<TCyrcleObjList>;

// The test bench's log lines: at most 255 bytes each.
using TLogStringList = TRingStringList<TLogList>;
// Lines of any length, as a report page has them.
using TLogStringListExt = TRingStringList<TCyrcleObjList>;
