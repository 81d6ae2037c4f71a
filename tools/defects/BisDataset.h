// TBisDataset: a table kept wholly in memory (typed fields, records, a cursor, an optional order
// by fields, a search by key values) with a binary stream that saves and restores its records.
// The dataset owns its fields and all records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ssListTypes.h"
#include "common/ssStreams.h"
#include "platform/com/Variant.h"
#include "platform/win32/Exceptions.h"

// Failures of the dataset: unknown fields, an inactive dataset, a missing record.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

enum class TFieldType {
  ftString,    // declared size + 1 bytes, 8-bit text ending at a zero byte
  ftSmallint,  // 2
  ftInteger,   // 4
  ftWord,      // 2, unsigned
  ftBoolean,   // 2: 0 false, 1 true
  ftFloat,     // 8
  ftDate,      // 4: day count, day 1 being 1 January of year 1
  ftTime,      // 4: milliseconds since midnight
  ftDateTime,  // 8: OLE date
  ftAutoInc,   // 4
  ftLargeint,  // 8
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Bits of the Locate options.
enum TLocateOption : int { loCaseInsensitive = 1, loPartialKey = 2 };

// The day count of 30 December 1899, the origin of OLE dates.
inline constexpr std::int32_t DateDelta = 693594;

class TBisDataset;

// One field of a dataset: where its value lies in a record and how it converts.
class TBisField {
 public:
  TBisField(TBisDataset& dataset, std::string name, TFieldType type, int size, bool calculated);

  const std::string& FieldName() const { return FName; }
  TFieldType DataType() const { return FType; }
  int Size() const { return FSize; }
  bool Calculated() const { return FCalculated; }
  // Bytes the value takes in a record.
  int DataSize() const;
  int Offset() const { return FOffset; }

  // Copies the value's bytes from the current record (also when null); true when not null.
  bool GetData(void* buffer) const;
  // Stores DataSize bytes into the record being edited; nullptr makes the value null.
  void SetData(const void* buffer);
  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  // Null for a null value; strings as wide text.
  OleVariant AsVariant() const;
  // Null and Empty clear the value; a string keeps at most Size characters.
  void SetAsVariant(const OleVariant& value);
  // The value as a date-time, for ordering.
  double AsDateTime() const;

 private:
  friend class TBisDataset;
  TBisDataset& FDataset;
  std::string FName;
  TFieldType FType;
  int FSize;
  bool FCalculated;
  int FOffset = 0;
};

// One stored record: the sequence number, its position in the order, then the field values.
class TDataItem : public TDListItem {
 public:
  explicit TDataItem(int size);
  std::uint8_t* Data() const { return FData.get(); }
  int Size() const { return FSize; }
  std::int32_t Sequence() const;
  std::int32_t Position() const;
  void SetPosition(std::int32_t position);

 private:
  std::unique_ptr<std::uint8_t[]> FData;
  int FSize;
};

// All records in insertion order; the sequence counter survives Clear.
class TDataList : public TDList {
 public:
  explicit TDataList(int recordSize) : FRecordSize(recordSize) {}
  int RecordSize() const { return FRecordSize; }
  // Appends a copy of `record` (RecordSize bytes) under the next sequence number.
  TDataItem* Add(const std::uint8_t* record);

 private:
  int FRecordSize;
  std::int32_t FSequence = 0;
};

// The in-memory table.
class TBisDataset {
 public:
  TBisDataset();
  ~TBisDataset();
  TBisDataset(const TBisDataset&) = delete;
  TBisDataset& operator=(const TBisDataset&) = delete;

  // Fields are defined while the dataset is closed.
  TBisField* AddField(std::string name, TFieldType type, int size = 0, bool calculated = false);
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TBisField* Fields(int index) const;
  TBisField* FindField(std::string_view name) const;
  // Raises "Field '<name>' not found" for an unknown name.
  TBisField* FieldByName(std::string_view name) const;
  void ClearFields();

  void Open();
  void Close();
  bool Active() const { return FState != TDataSetState::dsInactive; }
  TDataSetState State() const { return FState; }

  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }

  // A new record, every byte FFh, to be filled and posted.
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  int RecordCount() const;
  // The current record's position + 1, or 0 when there is none.
  int RecNo() const;
  void SetRecNo(int value);
  int RecordDataSize() const { return FRecordDataSize; }

  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(std::string_view names);

  bool Locate(std::string_view keyFields, const OleVariant& keyValues, int options);

  // The record count, then every record's field values in insertion order.
  void SaveToStream(TStream& stream) const;
  // Replaces all records with those of the stream; nothing changes when the stream is damaged.
  void LoadFromStream(TStream& stream);

 private:
  friend class TBisField;
  void CheckActive() const;
  void CheckHasRecord() const;
  // The record that field values are read from and written to.
  std::uint8_t* ActiveBuffer() const;
  void LoadCurrent();
  void SetCursor(int position);
  void RebuildOrder();
  void SortOrder();
  void Renumber(int from, int to);
  int Compare(const std::uint8_t* record1, const std::uint8_t* record2) const;
  int SortedPlace(const std::uint8_t* record) const;

  std::vector<std::unique_ptr<TBisField>> FFields;
  TDataSetState FState = TDataSetState::dsInactive;
  std::unique_ptr<TDataList> FRecords;
  std::vector<TDataItem*> FOrder;
  std::vector<TBisField*> FOrderFields;
  std::string FIndexFieldNames;
  std::vector<std::string> FIndexNames;
  int FRecordDataSize = 0;
  int FCursor = -1;
  bool FEof = true;
  bool FBof = true;
  // The current record's copy, or the record being inserted.
  std::vector<std::uint8_t> FBuffer;
};

// Upper case by the rules of the user's locale for the Latin and Cyrillic letters.
std::u16string WideUpperCase(std::u16string_view text);
