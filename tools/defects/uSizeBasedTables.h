// Size rule tables: named tables of rows that map a size to a number of sectors (how far a
// defect is widened, how large a gap between close defects may be), and the sets of them kept
// in a tree-store file in the utility folder of the drive profile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ssListTypes.h"
#include "tools/defects/uDefListTypesNew.h"

class TStorageNode;
struct IKsProfileItem;

inline constexpr std::uint32_t kNoUpperBound = 0xFFFFFFFFu;

// One rule table: its rows in ascending order of Max, and its name. Owns its rows.
class TSizeBasedTable : public TRecordList {
 public:
  TSizeBasedTable() : TRecordList(sizeof(TSizeBasedRow)) {}

  TSizeBasedRow& Items(int index) const { return *reinterpret_cast<TSizeBasedRow*>(Get(index)); }
  int AddRow(const TSizeBasedRow& row) { return AddRecord(&row); }
  // Raises the list index error for a position outside 0..Count.
  int InsertRow(int index, const TSizeBasedRow& row) { return InsertRecord(index, &row); }
  // The rows as one block, for the list operations.
  std::vector<TSizeBasedRow> Rows() const;

  // Copies the rows and the name, then FixRanges.
  void Assign(const TSizeBasedTable& source);
  // From the second row on, each row starts right after the previous row's Max.
  void FixRanges();
  // The first row whose Max is greater than `size`, or -1.
  int IndexOfSize(std::uint32_t size) const;

  // Rows are children "I0", "I1" ... with "Min", "Max" and "Size"; the name is "Name".
  void SaveToNode(TStorageNode& node) const;
  // Replaces rows and name. Raises, changing nothing, for a row value that is no 32-bit
  // number or rows out of order.
  void LoadFromNode(const TStorageNode& node);

  std::string Name;
};

// A table and its name as a list shows them.
struct TNamedTable {
  std::string Name;
  TSizeBasedTable* Table;
};

// A table that Load found under the name of an earlier one with other rows, and the name it
// was given so that both are kept.
struct TRenamedTable {
  std::string Name, NewName;
};

// The named tables of one kind and the name of the current one, with their file. Owns the
// tables.
class TSizeBasedTableSet : public TObjectList<TSizeBasedTable> {
 public:
  // The file `fileName` in the utility folder of `profile`.
  TSizeBasedTableSet(const std::string& fileName, IKsProfileItem* profile);
  ~TSizeBasedTableSet() override = default;

  // The built-in rows of the kind, named "Default".
  virtual void InitDefault(TSizeBasedTable& table) const = 0;

  // Reads the file when it exists; a set without tables gets the built-in one. A file that
  // cannot be read, or holds a damaged table, raises and leaves the set as it was. A table named
  // as an earlier one (as ByName compares) with other rows gets a free name, "<name> (2)" ...:
  // the file's code page can make two names one, and ByName would find only the first. A table
  // of the name and rows of an earlier one is read once.
  void Load();
  // The tables the last Load renamed, once: the caller tells the user.
  std::vector<TRenamedTable> TakeRenamed() { return std::exchange(FRenamed, {}); }
  // Writes the whole set; the old file stays as it was when the save fails.
  void Save() const;

  // Compared without regard to the case of ASCII letters; nullptr when none.
  TSizeBasedTable* ByName(std::string_view name) const;
  // A copy of the current table, or the built-in one when no table has that name.
  std::unique_ptr<TSizeBasedTable> CurrentTable() const;
  void FillNames(std::vector<TNamedTable>& names) const;

  const std::string& FileName() const { return FFileName; }
  std::string Current = "Default";

 private:
  std::string FFileName;
  std::vector<TRenamedTable> FRenamed;
};

// Inflate margins: "DefectsInflateData.dat".
class TDefInflateData : public TSizeBasedTableSet {
 public:
  static constexpr const char* kFileName = "DefectsInflateData.dat";
  explicit TDefInflateData(IKsProfileItem* profile) : TSizeBasedTableSet(kFileName, profile) {}
  void InitDefault(TSizeBasedTable& table) const override;
};

// Gaps of close defects: "DefectsJoinData.dat". A Size of -1 accepts any gap.
class TDefJoinData : public TSizeBasedTableSet {
 public:
  static constexpr const char* kFileName = "DefectsJoinData.dat";
  explicit TDefJoinData(IKsProfileItem* profile) : TSizeBasedTableSet(kFileName, profile) {}
  void InitDefault(TSizeBasedTable& table) const override;
};
