// The defect list model: ranges of LBAs or cylinder/head/sector positions with attribute values
// and a table of profile parameters, its list operations and the ".lba"/".chs" file, which is a
// tree-store document followed by a dataset stream of the items.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ssListTypes.h"
#include "common/ssSortTypes.h"
#include "platform/com/Variant.h"
#include "tools/foundation/uUnkeptText.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/DefListIntf.h"

class TArbor;
class TStorageNode;
class TBisDataset;
class TBisField;

// The array flag of an attribute's Variant type code.
inline constexpr std::int32_t AttrTypeArray = 0x2000;

// One row of a size rule table: sizes Min..Max (unsigned, FFFFFFFFh as Max meaning no upper
// bound) map to Size sectors.
struct TSizeBasedRow {
  std::uint32_t Min;
  std::uint32_t Max;
  std::int32_t Size;
  auto operator<=>(const TSizeBasedRow&) const = default;
};
static_assert(sizeof(TSizeBasedRow) == 12);

class TDefectList;

// Lets the automation object of an item or attribute tell that it is gone: the token is made
// on first request and expires when the object is freed. It is kept behind one pointer: lists
// hold millions of items, and a second word moves each item into a larger heap block.
class TDefectLifeTracked {
 public:
  std::weak_ptr<void> LifeToken();

 protected:
  TDefectLifeTracked() = default;
  TDefectLifeTracked(const TDefectLifeTracked&) = delete;
  TDefectLifeTracked& operator=(const TDefectLifeTracked&) = delete;
  ~TDefectLifeTracked() = default;

 private:
  std::unique_ptr<std::shared_ptr<void>> FToken;
};
static_assert(sizeof(TDefectLifeTracked) == sizeof(void*));

// One defect. Owned by its list.
class TDefectListItem : public TDefectLifeTracked {
 public:
  // Attribute values are set up for the list's attributes and the id is the list's next one;
  // the caller adds the item to the list.
  explicit TDefectListItem(TDefectList& list);

  // Copies the kind, the position fields of that kind, the index and the attribute values.
  void Assign(const TDefectListItem& source);
  int AttrCount() const;
  OleVariant GetAttr(int index) const;
  void SetAttr(int index, const OleVariant& value);
  // The sectors of an LBA range, both ends included.
  std::int64_t LbaCount() const { return EndLBA - LBA + 1; }

  OleVariant Attribs;  // a Variant array with one element per attribute, or the integer 0
  std::uint32_t Id = 0;
  TDefectItemKind Kind = DIK_LBA;
  std::int64_t LBA = 0;
  std::int64_t EndLBA = 0;
  std::int32_t Cylinder = 0;
  std::uint16_t Head = 0;
  std::int32_t Sector = 0;
  std::int32_t Index = 0;
  bool Selected = false;
};

class TDefectListAttribs;

// The definition of one attribute value that every item of a list carries.
class TDefectListAttr : public TDefectLifeTracked {
 public:
  TDefectListAttr(TDefectListAttribs& owner, std::u16string name, std::int32_t attrType)
      : Name(std::move(name)), AttrType(attrType), FOwner(owner) {}

  int Index() const;
  TDefectListAttribs& Owner() const { return FOwner; }

  std::u16string Name;
  std::int32_t AttrType;
  std::int32_t Options = 0;
  TBisField* Field = nullptr;  // bound only while a file is read or written

 private:
  TDefectListAttribs& FOwner;
};

// The attributes of one list in definition order; owns them.
class TDefectListAttribs : public TObjectList<TDefectListAttr> {
 public:
  explicit TDefectListAttribs(TDefectList& list) : FList(list) {}
  TDefectList& List() const { return FList; }

  // Raises "Attribs set may be changed only for empty defect list" once the list has items.
  TDefectListAttr* Add(std::u16string name, std::int32_t attrType);
  // Compared without regard to letter case; nullptr when none.
  TDefectListAttr* ByName(std::u16string_view name) const;

  void SaveToNode(TStorageNode& node) const;
  // Replaces the attributes with those of the node.
  void LoadFromNode(const TStorageNode& node);
  // Binds each attribute to its dataset field, which follow the fields of the list kind.
  void BindFields(TBisDataset& dataset, std::int32_t version, TDefectListKind kind);

 private:
  TDefectList& FList;
};

// The profile table's entries as children "P0", "P1" ... of the node, each with the name "N"
// and the value "V"; loading replaces the table's entries.
void SaveProfileTable(IVBTable* table, TStorageNode& node);
void LoadProfileTable(IVBTable* table, const TStorageNode& node);

// LBAs from First to Last, both included.
struct TLbaRange {
  std::int64_t First = 0;
  std::int64_t Last = 0;
};

// A list of defects; owns its items, which stay in insertion order until Sort or Compact,
// and its profile table. Creating one needs the collection server.
class TDefectList : public TSortedObjectList<TDefectListItem> {
 public:
  TDefectList();
  ~TDefectList() override;

  TDefectListItem* Items(int index) const { return GetItem(index); }
  // A new item of this list, appended.
  TDefectListItem* AddNew(TDefectItemKind kind);
  std::uint32_t NextId() { return ++FIdCounter; }

  TDefectListAttribs& Attribs() { return FAttribs; }
  const TDefectListAttribs& Attribs() const { return FAttribs; }
  // The free table of named profile parameters, a table object of the collection server.
  IVBTable* Profile() const { return FProfile.Get(); }
  // The profile's note of sectors the list holds that a test never searched, on one line, as it
  // reads away from the test that wrote it: what was not searched and why, not what that test
  // could still do. Empty when there is none (an entry that holds no text is none) and when no
  // item holds any of the sectors it names.
  std::u16string UnsearchedNote() const;
  // Removes the note once no item holds any of the sectors it names; true when it went.
  bool DropStaleUnsearchedNote();
  // The sectors the note names while an item holds any of them; none for a note of other words.
  std::optional<TLbaRange> UnsearchedSectors() const;
  TDefectListKind Kind = DLK_LBA;
  std::int32_t Version = 3;

  // Orders an LBA list by first LBA; true when any item moved.
  bool Sort() override;
  // Sorts and merges ranges that overlap or touch; true when the list changed.
  bool Compact();
  // Widens every range by the Size of the row that matches its length, then compacts.
  bool Inflate(std::span<const TSizeBasedRow> rules);
  // The position of the first LBA item covering `lba`, or -1.
  int IndexOfLBA(std::int64_t lba) const;
  // Removes and frees the given items in one pass; the others keep their order.
  void DeleteItems(std::span<const TDefectListItem* const> items);
  // Appends a copy of every item of `source` under new ids.
  void AppendList(const TDefectList& source);
  void Renumber();

  // File names are UTF-8 paths. A save replaces the file only once it is complete; a load
  // changes the list only once the whole file was read.
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);
  // What of the list its file cannot keep: the profile's names and texts and the records' text
  // attributes (the attributes' names are kept whole beside their code-page form).
  TUnkeptText UnkeptInFile() const;
  // The same formats in memory, for the file routines and their callers.
  std::vector<std::uint8_t> SaveToBytes();
  void LoadFromBytes(const std::vector<std::uint8_t>& bytes, const std::string& fileName = {});

 protected:
  int Compare(const TDefectListItem* item1, const TDefectListItem* item2) const override;

 private:
  struct TSortKey {
    std::int64_t LBA;
    std::int64_t EndLBA;
    TDefectListItem* Item;
    bool Grown;
  };
  // The items' keys in the order of Compare; true when that order differs from the list's.
  bool SortKeys(std::vector<TSortKey>& keys) const;
  // What a merge leaves: keys in the order of their first LBA, and after a range only keys that
  // begin beyond the sector after its end. A key whose end lies before its start (a damaged
  // file's) is no range.
  static bool MergedInOrder(std::span<const TSortKey> keys);
  // The note's text as the profile holds it, on one line.
  std::u16string StoredUnsearchedNote() const;
  // True when the note names sectors none of which an item holds.
  bool UnsearchedNoteStale(const std::u16string& note) const;

  TDefectListAttribs FAttribs{*this};
  ComPtr<IVBTable> FProfile;
  std::uint32_t FIdCounter = 0;
};

// Defines the dataset fields of a defect file of `version` and `kind` with its attributes;
// raises "Wrong attribute type" for an attribute no field can hold.
void DefineDefectFields(TBisDataset& dataset, std::int32_t version, TDefectListKind kind,
                        const TDefectListAttribs& attribs);
