/*
 * Implements the defect list model and its file. A TDefectList owns its items, its attribute
 * definitions in TDefectListAttribs and a profile table; Sort and Compact sort keys held beside
 * the items and then reorder the items once. A save writes a tree document (attributes, profile,
 * general kind and version) to a memory stream and then appends a dataset whose layout
 * DefineDefectFields sets and whose attribute fields BindFields attaches. A load reads both parts
 * from one stream in that same order into a separate list and then moves its contents in.
 * Attribute fields are bound only for the length of one save or load.
 */
#include "tools/defects/uDefListTypesNew.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "common/ssStrProcs.h"
#include "common/ssStrProcsExt.h"
#include "common/ssStreams.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"
#include "storage/arbor/ArborTypes.h"
#include "tools/defects/BisDataset.h"

namespace {

// Every save writes this version; LoadFromBytes accepts versions 2 and 3 and rejects any other.
constexpr std::int32_t CurrentVersion = 3;
// The Max of a size rule row that Inflate reads as having no upper bound.
constexpr std::uint32_t NoUpperBound = 0xFFFFFFFFu;
// The tree document in front of the ranges holds the attributes (one node and four values
// each) and the drive's profile (one node and two values per entry), some kilobytes; the ranges
// follow it in a dataset of their own, however many there are.
constexpr TArborLoadLimits kHeaderLoadLimits{16 << 20, 256 << 10};

// "A0", "P1" ...: a letter followed by a position in decimal.
std::string IndexedName(char letter, int index) {
  // Example: IndexedName('A', 12) gives "A12". The same names serve as tree nodes and as dataset
  // field names, so the attribute at position i is called the same in both parts.
  std::string name(1, letter);
  name += std::to_string(index);
  return name;
}

// Only DLK_LBA counts as an LBA list; every other list kind takes the cylinder/head/sector path in
// the field layout, the save and the load.
bool IsLbaKind(TDefectListKind kind) { return kind == DLK_LBA; }

// Such an attribute is stored in one 64-bit field, while each item holds its value as a
// two-element array, low half then high half.
bool IsInt64Attr(const TDefectListAttr& attr) {
  return (attr.AttrType & AttrTypeArray) != 0 && (attr.Options & doArrayAsInt64) != 0;
}

// "NW": a 16-bit character count followed by the UTF-16 code units, so names outside the ANSI
// code page survive.
OleVariant EncodeWideName(const std::u16string& name) {
  // The count is clipped so it fits the 16-bit prefix, and a longer name loses its tail. Example:
  // u"Ab" gives the bytes 02 00 41 00 62 00.
  const std::size_t count = std::min<std::size_t>(name.size(), 0xFFFF);
  std::vector<std::uint8_t> bytes(2 + 2 * count);
  bytes[0] = static_cast<std::uint8_t>(count);
  bytes[1] = static_cast<std::uint8_t>(count >> 8);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[2 + 2 * i] = static_cast<std::uint8_t>(name[i]);
    bytes[3 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
  }
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

// Fewer than two bytes give an empty name. The count is the smaller of the stored count and the
// code units the bytes really hold, so a count of 5 followed by 6 bytes yields 3 characters
// instead of a read past the end.
std::u16string DecodeWideName(const std::vector<BYTE>& bytes) {
  if (bytes.size() < 2) return {};
  const std::size_t count =
      std::min<std::size_t>(bytes[0] | (bytes[1] << 8), (bytes.size() - 2) / 2);
  std::u16string name(count, u'\0');
  for (std::size_t i = 0; i < count; ++i)
    name[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
  return name;
}

// Reads the field's raw bytes as a 32-bit integer without looking at null; callers that must tell
// null apart check IsNull first.
std::int32_t LoadInt32(const TBisField* field) {
  std::int32_t value;
  field->GetData(&value);
  return value;
}

// The version 3 "Kind" field is a smallint, so it is read as 16 bits and then cast to the item
// kind.
TDefectItemKind StoredKind(const TBisField* field) {
  std::int16_t kind;
  field->GetData(&kind);
  return static_cast<TDefectItemKind>(kind);
}

template <class T>
void StoreRaw(TBisField* field, T value) {
  field->SetData(&value);
}

// Calls visit(index, name, value) for each entry of the table, in order.
template <class Visit>
void ForEachEntry(IVBTable* table, Visit visit) {
  // A failing call throws through OleCheck and ends the walk; the entries visited before it stay
  // visited.
  LONG count = 0;
  OleCheck(table->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    BStr name;
    OleVariant value;
    OleCheck(table->get_Names(i, &name));
    OleCheck(table->get_Values(i, value.Out()));
    visit(i, name, value);
  }
}

// Copies every entry of `source` into `target`, which keeps its identity for those who hold it.
void CopyProfileTable(IVBTable* source, IVBTable* target) {
  // The target is cleared first so that it ends with exactly the source's entries; a failure
  // partway leaves only the entries copied so far.
  OleCheck(target->Clear());
  ForEachEntry(source, [target](LONG, const BStr& name, const OleVariant& value) {
    OleCheck(target->SetEntry(name.Get(), value));
  });
}

// The sectors a note of unsearched sectors names: its text begins "Sectors <first> - <last> (",
// the LBAs in groups of three digits (kDefectListUnsearchedEntry); nothing for another text.
std::optional<TLbaRange> NotedSectors(std::u16string_view note) {
  // Example: u"Sectors 1 000 - 2 047 (" gives First 1000 and Last 2047. The first number skips
  // spaces up to " - ", and the second reads up to " (".
  constexpr std::u16string_view kStart = u"Sectors ";
  if (!note.starts_with(kStart)) return std::nullopt;
  std::size_t at = kStart.size();
  // A number in grouped digits, then `after`.
  const auto number = [&](std::u16string_view after) -> std::optional<std::int64_t> {
    std::int64_t value = 0;
    bool digits = false;
    for (; at < note.size() && !note.substr(at).starts_with(after); ++at) {
      const char16_t c = note[at];
      if (c == u' ') continue;
      // The bound is checked before the multiplication, so a number that could overflow int64
      // yields no range instead of wrapping.
      if (c < u'0' || c > u'9' || value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
        return std::nullopt;
      value = value * 10 + (c - u'0');
      digits = true;
    }
    // No digit at all, or reaching the end of the text without finding `after`, means no range;
    // u"Sectors  - 5 (" gives nothing.
    if (!digits || at >= note.size()) return std::nullopt;
    at += after.size();
    return value;
  };
  const std::optional<std::int64_t> first = number(u" - ");
  if (!first) return std::nullopt;
  const std::optional<std::int64_t> last = number(u" (");
  // A range whose last sector lies before its first is not accepted.
  if (!last || *last < *first) return std::nullopt;
  return TLbaRange{*first, *last};
}

}  // namespace

// --- TDefectLifeTracked ---

std::weak_ptr<void> TDefectLifeTracked::LifeToken() {
  // The first call allocates a shared owner of one byte behind FToken; later calls return weak
  // pointers to the same owner, so all wrappers of one object expire together when it is
  // destroyed. An object that is never asked keeps only the null pointer.
  if (!FToken) FToken = std::make_unique<std::shared_ptr<void>>(std::make_shared<char>(0));
  return *FToken;
}

// --- TDefectListItem ---

TDefectListItem::TDefectListItem(TDefectList& list) : Id(list.NextId()) {
  // The attribute array is sized from the list's count at construction, and SafeArrayCreateVector
  // fills it with empty Variants. With no attributes it holds the integer 0, which AttrCount
  // reports as 0. The id is drawn from the list even if the item is never added.
  const int count = list.Attribs().Count();
  if (count > 0)
    Attribs =
        OleVariant::AdoptArray(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count)));
  else
    Attribs = OleVariant(std::int32_t{0});
}

void TDefectListItem::Assign(const TDefectListItem& source) {
  Kind = source.Kind;
  // Only the position fields of the source's kind are copied and the others keep their values; Id
  // and Selected are not copied, so a copy keeps the id its constructor gave it.
  if (Kind == DIK_LBA) {
    LBA = source.LBA;
    EndLBA = source.EndLBA;
  } else {
    Cylinder = source.Cylinder;
    Head = source.Head;
    Sector = source.Sector;
  }
  Index = source.Index;
  Attribs = source.Attribs;
}

int TDefectListItem::AttrCount() const {
  // High bound plus one, because the constructor creates the array with lower bound 0; three
  // attributes give high bound 2 and a count of 3.
  return Attribs.IsArray() ? Attribs.ArrayHighBound() + 1 : 0;
}

OleVariant TDefectListItem::GetAttr(int index) const { return Attribs.ArrayGet(index); }

void TDefectListItem::SetAttr(int index, const OleVariant& value) {
  Attribs.ArrayPut(index, value);
}

// --- attributes ---

int TDefectListAttr::Index() const { return FOwner.IndexOf(this); }

TDefectListAttr* TDefectListAttribs::Add(std::u16string name, std::int32_t attrType) {
  // Attributes may be added only while the list has no items, because each item's value array is
  // sized when the item is constructed.
  if (FList.Count() > 0) throw Exception("Attribs set may be changed only for empty defect list");
  auto attr = std::make_unique<TDefectListAttr>(*this, std::move(name), attrType);
  // The pointer is taken before the move, because `attr` is empty afterwards.
  TDefectListAttr* added = attr.get();
  TObjectList::Add(std::move(attr));
  return added;
}

TDefectListAttr* TDefectListAttribs::ByName(std::u16string_view name) const {
  // Both sides are upper-cased, and the first match in definition order wins, so of two names that
  // differ only in case, the earlier one is returned.
  const std::u16string wanted = WideUpperCase(name);
  for (int i = 0; i < Count(); ++i)
    if (WideUpperCase(GetItem(i)->Name) == wanted) return GetItem(i);
  return nullptr;
}

void TDefectListAttribs::SaveToNode(TStorageNode& node) const {
  for (int i = 0; i < Count(); ++i) {
    const TDefectListAttr& attr = *GetItem(i);
    // Each attribute becomes a child "A<i>" with its name twice, "N" as a string and "NW" as
    // UTF-16 bytes, plus its type "T" and options "O".
    TStorageNode* child = node.NewNode(IndexedName('A', i));
    child->SetValue("N", OleVariant(attr.Name));
    child->SetValue("NW", EncodeWideName(attr.Name));
    child->SetValue("T", OleVariant(attr.AttrType));
    child->SetValue("O", OleVariant(attr.Options));
  }
}

void TDefectListAttribs::LoadFromNode(const TStorageNode& node) {
  // Clearing first means a node with fewer children leaves no old attributes behind. Add throws
  // when the list already has items, so LoadFromBytes calls this on a fresh list.
  Clear();
  for (int i = 0; i < node.Count(); ++i) {
    const TStorageNode& child = *node.GetChild(i);
    const OleVariant wide = child.GetValueDef("NW", OleVariant());
    // "NW" is preferred when it holds a byte array; otherwise the name falls back to "N".
    const std::u16string name = wide.IsArray() ? DecodeWideName(wide.ToBytes())
                                               : child.GetValueDef("N", OleVariant(u"")).ToWide();
    // A missing "T" gives type 0 and a missing "O" gives options 0; type 0 matches no case in
    // DefineDefectFields, which then throws.
    TDefectListAttr* attr = Add(name, child.GetValueDef("T", OleVariant(std::int32_t{0})).ToInt());
    attr->Options = child.GetValueDef("O", OleVariant(std::int32_t{0})).ToInt();
  }
}

void TDefectListAttribs::BindFields(TBisDataset& dataset, std::int32_t version,
                                    TDefectListKind kind) {
  // The first attribute field follows the kind-specific fields of DefineDefectFields: version 2
  // LBA has Mark, LBA1, LBA2 (3); version 3 LBA adds LBA1H and LBA2H (5); CHS has a first field
  // plus C, H, S (4) in both versions. The two functions must change together.
  int first;
  if (version == 2)
    first = IsLbaKind(kind) ? 3 : 4;
  else if (version == 3)
    first = IsLbaKind(kind) ? 5 : 4;
  else
    throw Exception("Invalid version value: " + std::to_string(version));
  // These raw pointers into the dataset are valid only while that dataset lives.
  for (int i = 0; i < Count(); ++i) GetItem(i)->Field = dataset.Fields(first + i);
}

void DefineDefectFields(TBisDataset& dataset, std::int32_t version, TDefectListKind kind,
                        const TDefectListAttribs& attribs) {
  // Clearing first makes the layout exactly the one described here, field 0 being Kind or Mark.
  dataset.ClearFields();
  if (version == 3)
    dataset.AddField("Kind", TFieldType::ftSmallint);
  else
    dataset.AddField("Mark", TFieldType::ftBoolean);
  if (IsLbaKind(kind)) {
    // The low 32 bits of each end go in LBA1 and LBA2; only version 3 adds the high halves, so
    // version 2 files hold 32-bit LBAs.
    dataset.AddField("LBA1", TFieldType::ftInteger);
    dataset.AddField("LBA2", TFieldType::ftInteger);
    if (version == 3) {
      dataset.AddField("LBA1H", TFieldType::ftInteger);
      dataset.AddField("LBA2H", TFieldType::ftInteger);
    }
  } else {
    dataset.AddField("C", TFieldType::ftInteger);
    dataset.AddField("H", TFieldType::ftSmallint);
    dataset.AddField("S", TFieldType::ftInteger);
  }
  for (int i = 0; i < attribs.Count(); ++i) {
    const TDefectListAttr& attr = *attribs.GetItem(i);
    const std::string name = IndexedName('A', i);
    // This test comes before the switch because such an attribute's type carries the array flag
    // and would match no case.
    if (IsInt64Attr(attr)) {
      dataset.AddField(name, TFieldType::ftLargeint);
      continue;
    }
    switch (attr.AttrType) {
      case VT_I2: dataset.AddField(name, TFieldType::ftSmallint); break;
      case VT_I4: dataset.AddField(name, TFieldType::ftInteger); break;
      case VT_R8: dataset.AddField(name, TFieldType::ftFloat); break;
      case VT_DATE: dataset.AddField(name, TFieldType::ftDateTime); break;
      case VT_BSTR:
      case 256: dataset.AddField(name, TFieldType::ftString, 10); break;
      case VT_BOOL: dataset.AddField(name, TFieldType::ftBoolean); break;
      // Any other type, including an array type without doArrayAsInt64, throws here, before the
      // save has built the document or the dataset.
      default: throw Exception("Wrong attribute type");
    }
  }
  if (version == 2) {
    // Calculated fields that nothing computes, but that take their room in every record.
    dataset.AddField("NN", TFieldType::ftInteger, 0, true);
    // These come after the attribute fields, so the indices BindFields computes for attributes
    // stay the same.
    dataset.AddField("SZ", TFieldType::ftInteger, 0, true);
  }
}

// --- profile ---

void SaveProfileTable(IVBTable* table, TStorageNode& node) {
  // Each entry becomes a child "P<i>" in table order, its name stored as UTF-8 and its value as
  // the Variant itself.
  ForEachEntry(table, [&node](LONG i, const BStr& name, const OleVariant& value) {
    TStorageNode* child = node.NewNode(IndexedName('P', i));
    child->SetValue("N", OleVariant(name.Utf8()));
    child->SetValue("V", value);
  });
}

void LoadProfileTable(IVBTable* table, const TStorageNode& node) {
  // Clearing first leaves the table holding exactly the node's entries; a missing "N" gives an
  // empty name and a missing "V" an empty value.
  OleCheck(table->Clear());
  for (int i = 0; i < node.Count(); ++i) {
    const TStorageNode& child = *node.GetChild(i);
    const BStr name(child.GetValueDef("N", OleVariant("")).ToWide());
    OleCheck(table->SetEntry(name.Get(), child.GetValueDef("V", OleVariant())));
  }
}

// --- TDefectList ---

TDefectList::TDefectList() : FProfile(CoVBTable::Create()) {}
TDefectList::~TDefectList() = default;

std::u16string TDefectList::StoredUnsearchedNote() const {
  // A missing entry reads as no note, and so does a value that is not a string; the text is joined
  // onto one line before conversion.
  const BStr name(kDefectListUnsearchedEntry);
  VARIANT_BOOL exists = VARIANT_FALSE;
  OleCheck(FProfile->Exists(name.Get(), &exists));
  if (exists == VARIANT_FALSE) return {};
  OleVariant note;
  OleCheck(FProfile->get_Items(name.Get(), note.Out()));
  return note.Type() == VT_BSTR ? Utf8ToWide(JoinLines(note.ToString())) : std::u16string();
}

bool TDefectList::UnsearchedNoteStale(const std::u16string& note) const {
  // Example: for a note naming 100-199, an item 150-300 overlaps (150 <= 199 and 300 >= 100), so
  // the note is not stale; with only an item 200-300 it is stale. CHS items never count.
  const std::optional<TLbaRange> sectors = NotedSectors(note);
  // A note that names no sectors in the test's words is kept as it is.
  if (!sectors || !IsLbaKind(Kind)) return false;
  return std::none_of(FItems.begin(), FItems.end(), [&](const auto& item) {
    return item->Kind == DIK_LBA && item->LBA <= sectors->Last && item->EndLBA >= sectors->First;
  });
}

std::optional<TLbaRange> TDefectList::UnsearchedSectors() const {
  const std::u16string note = StoredUnsearchedNote();
  // A note that names no sectors is never stale, and NotedSectors then returns no range for it
  // anyway.
  if (note.empty() || UnsearchedNoteStale(note)) return std::nullopt;
  return NotedSectors(note);
}

std::u16string TDefectList::UnsearchedNote() const {
  std::u16string note = StoredUnsearchedNote();
  if (note.empty() || UnsearchedNoteStale(note)) return {};
  // The interrupted test's own words: only the test bench, while that test can go on, offers a
  // Continue.
  constexpr std::u16string_view kContinue = u", Continue searches them";
  // Only that exact ending is cut: "Sectors 1 - 9 (...), Continue searches them" ends at the
  // closing parenthesis.
  if (note.ends_with(kContinue)) note.resize(note.size() - kContinue.size());
  return note;
}

bool TDefectList::DropStaleUnsearchedNote() {
  const std::u16string note = StoredUnsearchedNote();
  // Only a stale note is deleted; an empty note, or one that names no sectors, stays in the
  // profile.
  if (note.empty() || !UnsearchedNoteStale(note)) return false;
  OleCheck(FProfile->DeleteName(BStr(kDefectListUnsearchedEntry).Get()));
  return true;
}

TDefectListItem* TDefectList::AddNew(TDefectItemKind kind) {
  // The constructor already gives the id and the attribute array; the kind is set before the item
  // is appended at the end.
  auto item = std::make_unique<TDefectListItem>(*this);
  item->Kind = kind;
  TDefectListItem* added = item.get();
  Add(std::move(item));
  return added;
}

int TDefectList::Compare(const TDefectListItem* item1, const TDefectListItem* item2) const {
  if (!IsLbaKind(Kind)) throw Exception("Wrong defect list type");
  // Three-way on the first LBA only; two items with equal first LBAs compare equal whatever their
  // ends.
  return item1->LBA < item2->LBA ? -1 : item1->LBA > item2->LBA;
}

bool TDefectList::SortKeys(std::vector<TSortKey>& keys) const {
  // The list's quick sort, run over the keys beside their items rather than through the
  // items themselves: the same comparisons give the same order, without a cache miss each.
  keys.clear();
  keys.reserve(FItems.size());
  // Each key starts with Grown false, and the comparison is Compare's LBA order without its kind
  // check.
  for (const auto& item : FItems) keys.push_back({item->LBA, item->EndLBA, item.get(), false});
  return sorting::QuickSort(keys, 0, Count() - 1, [](const TSortKey& a, const TSortKey& b) {
    return a.LBA < b.LBA ? -1 : a.LBA > b.LBA;
  });
}

bool TDefectList::MergedInOrder(std::span<const TSortKey> keys) {
  // Example: after the range 10-20, a key starting at 21 touches and fails the check, while one
  // starting at 22 passes. A key whose end lies before its start places no bound on the next key.
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const TSortKey& before = keys[i - 1];
    const TSortKey& after = keys[i];
    if (before.LBA > after.LBA) return false;
    const bool range = before.EndLBA >= before.LBA;
    if (range && (after.LBA <= before.EndLBA || after.LBA - 1 == before.EndLBA)) return false;
  }
  return true;
}

bool TDefectList::Sort() {
  // With zero or one item there is nothing to order, so only longer non-LBA lists are refused.
  if (Count() > 1 && !IsLbaKind(Kind)) throw Exception("Wrong defect list type");
  std::vector<TSortKey> keys;
  const bool moved = SortKeys(keys);
  // The items are reordered only when the sort moved a key, following the keys' item pointers.
  if (moved) {
    std::vector<TDefectListItem*> order;
    order.reserve(keys.size());
    for (const TSortKey& key : keys) order.push_back(key.Item);
    Reorder(order);
  }
  return moved;
}

bool TDefectList::Compact() {
  // Unlike Sort, this refuses every non-LBA list, even an empty one.
  if (!IsLbaKind(Kind)) throw Exception("Invalid defect list type");
  std::vector<TSortKey> keys;
  const bool moved = SortKeys(keys);
  // One pass over the sorted keys; an item is touched only when its range grows.
  std::vector<TDefectListItem*> merged;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (kept > 0) {
      TSortKey& previous = keys[kept - 1];
      const TSortKey& current = keys[i];
      // A previous range ending at the largest LBA touches everything after it, and that test also
      // keeps EndLBA + 1 from overflowing. Example: 10-20 then 21-30 gives 21 <= 21, so they merge
      // to 10-30 and Grown is set; 15-18 merges without growth; 22-30 stays a separate range.
      const bool touches = previous.EndLBA == std::numeric_limits<std::int64_t>::max() ||
                           current.LBA <= previous.EndLBA + 1;
      if (previous.LBA <= current.LBA && touches) {
        if (current.EndLBA > previous.EndLBA) {
          previous.EndLBA = current.EndLBA;
          previous.Grown = true;
        }
        merged.push_back(current.Item);
        continue;
      }
    }
    // Surviving keys are packed at the front in place, and `kept` counts them.
    keys[kept++] = keys[i];
  }
  Q_ASSERT(MergedInOrder(std::span(keys).first(kept)));
  // When the sort moved nothing and nothing merged, the list is left untouched.
  if (!moved && merged.empty()) return false;
  std::vector<TDefectListItem*> order;
  order.reserve(FItems.size());
  for (std::size_t i = 0; i < kept; ++i) {
    // Only grown keys write their end back, so an item's EndLBA changes only when its range grew.
    if (keys[i].Grown) keys[i].Item->EndLBA = keys[i].EndLBA;
    order.push_back(keys[i].Item);
  }
  // The survivors come first in LBA order and the merged items after them, so resizing to `kept`
  // drops exactly the merged items.
  order.insert(order.end(), merged.begin(), merged.end());
  Reorder(order);
  FItems.resize(kept);  // frees the merged items
  return true;
}

bool TDefectList::Inflate(std::span<const TSizeBasedRow> rules) {
  for (const auto& item : FItems) {
    // The whole range length counts, also beyond 2^32 sectors.
    const std::uint64_t length = static_cast<std::uint64_t>(item->EndLBA - item->LBA) + 1;
    std::int64_t size = 0;
    // Bounds are inclusive and the first matching row wins; with no match the size stays 0 and the
    // range keeps its length.
    for (const TSizeBasedRow& row : rules) {
      const std::uint64_t max =
          row.Max == NoUpperBound ? std::numeric_limits<std::uint64_t>::max() : row.Max;
      if (row.Min <= length && length <= max) {
        size = row.Size;
        break;
      }
    }
    constexpr std::int64_t kLastLBA = std::numeric_limits<std::int64_t>::max();
    // The start is clamped at 0: LBA 5 widened by 8 becomes 0.
    item->LBA = std::max<std::int64_t>(item->LBA - size, 0);
    // A range open to the end of the drive stays so instead of wrapping round.
    item->EndLBA = size > 0 && item->EndLBA > kLastLBA - size ? kLastLBA : item->EndLBA + size;
  }
  // The result is Compact's, so ranges that were widened but neither moved nor merged still return
  // false.
  return Compact();
}

int TDefectList::IndexOfLBA(std::int64_t lba) const {
  // A linear scan in list order that skips CHS items, so it works on unsorted lists and returns
  // the first covering item.
  for (int i = 0; i < Count(); ++i) {
    const TDefectListItem& item = *FItems[static_cast<std::size_t>(i)];
    if (item.Kind == DIK_LBA && item.LBA <= lba && lba <= item.EndLBA) return i;
  }
  return -1;
}

void TDefectList::AppendList(const TDefectList& source) {
  for (int i = 0; i < source.Count(); ++i) {
    // Each copy is built for this list, taking this list's next id; Assign then overwrites the
    // attribute array with the source's values.
    auto copy = std::make_unique<TDefectListItem>(*this);
    copy->Assign(*source.Items(i));
    Add(std::move(copy));
  }
}

void TDefectList::DeleteItems(std::span<const TDefectListItem* const> items) {
  if (items.empty()) return;
  // A set gives constant-time lookups; erase_if keeps the order of the rest, freeing the removed
  // items expires their tokens, and pointers not in the list are ignored.
  const std::unordered_set<const TDefectListItem*> doomed(items.begin(), items.end());
  std::erase_if(FItems, [&](const auto& item) { return doomed.contains(item.get()); });
}

void TDefectList::Renumber() {
  // Index equals the position only right after this call; Sort, Compact and DeleteItems do not
  // update it.
  for (int i = 0; i < Count(); ++i) FItems[static_cast<std::size_t>(i)]->Index = i;
}

std::vector<std::uint8_t> TDefectList::SaveToBytes() {
  // A note goes with the items it speaks of.
  DropStaleUnsearchedNote();
  Version = CurrentVersion;
  TBisDataset dataset;
  DefineDefectFields(dataset, Version, Kind, FAttribs);

  // The document holds the nodes "Attribs", "Profile" and "General" (Kind and Version).
  TArbor document;
  FAttribs.SaveToNode(*document.NodeBy("Attribs"));
  SaveProfileTable(FProfile.Get(), *document.NodeBy("Profile"));
  TStorageNode* general = document.NodeBy("General");
  general->SetValue("Kind", OleVariant(static_cast<std::int32_t>(Kind)));
  general->SetValue("Version", OleVariant(Version));

  TMemoryStream stream;
  // The document goes first in the stream and the dataset is appended after it; LoadFromBytes
  // reads one stream in the same order.
  document.SaveToStream(false, stream, true);

  dataset.Open();
  FAttribs.BindFields(dataset, Version, Kind);
  TBisField* kind = dataset.Fields(0);
  TBisField* f1 = dataset.Fields(1);
  TBisField* f2 = dataset.Fields(2);
  TBisField* f3 = dataset.Fields(3);
  // In version 3, fields 1 to 4 of an LBA list are LBA1, LBA2, LBA1H and LBA2H; a CHS list has C,
  // H and S in fields 1 to 3.
  TBisField* f4 = IsLbaKind(Kind) ? dataset.Fields(4) : nullptr;
  for (const auto& item : FItems) {
    dataset.Append();
    // Field 0 is always "Kind" here, because Version was just set to 3.
    StoreRaw(kind, static_cast<std::int16_t>(item->Kind));
    if (IsLbaKind(Kind)) {
      // Example: LBA 0x100000005 stores 5 in LBA1 and 1 in LBA1H.
      const auto first = static_cast<std::uint64_t>(item->LBA);
      const auto last = static_cast<std::uint64_t>(item->EndLBA);
      StoreRaw(f1, static_cast<std::uint32_t>(first));
      StoreRaw(f2, static_cast<std::uint32_t>(last));
      StoreRaw(f3, static_cast<std::uint32_t>(first >> 32));
      StoreRaw(f4, static_cast<std::uint32_t>(last >> 32));
    } else {
      // Each value's own width matches its field: the 16-bit Head goes into the smallint H.
      StoreRaw(f1, item->Cylinder);
      StoreRaw(f2, item->Head);
      StoreRaw(f3, item->Sector);
    }
    for (int a = 0; a < FAttribs.Count(); ++a) {
      const TDefectListAttr& attr = *FAttribs.GetItem(a);
      // An item with fewer values than the list has attributes writes empty Variants for the rest.
      const OleVariant value = item->AttrCount() > a ? item->GetAttr(a) : OleVariant();
      if (attr.Field->DataType() == TFieldType::ftLargeint) {
        const auto half = [](const OleVariant& v) -> std::uint64_t {
          // Null or empty gives 0; any other value keeps only its low 32 bits.
          return v.IsNull() || v.IsEmpty() ? 0 : static_cast<std::uint32_t>(v.ToInt64());
        };
        // An array value stores element 0 as the low half and element 1 as the high half, and a
        // scalar stores only the low half: [5, 1] becomes 0x100000005.
        const std::uint64_t low = value.IsArray() ? half(value.ArrayGet(0)) : half(value);
        const std::uint64_t high = value.IsArray() ? half(value.ArrayGet(1)) : 0;
        StoreRaw(attr.Field, static_cast<std::int64_t>(high << 32 | low));
      } else {
        attr.Field->SetAsVariant(value);
      }
    }
    dataset.Post();
  }
  dataset.SaveToStream(stream);
  // The dataset is destroyed on return, so the bound pointers are cleared first.
  for (int a = 0; a < FAttribs.Count(); ++a) FAttribs.GetItem(a)->Field = nullptr;
  return stream.TakeBytes();
}

void TDefectList::SaveToFile(const std::string& fileName) {
  const std::vector<std::uint8_t> bytes = SaveToBytes();
  // The whole image is built first, so an exception in SaveToBytes leaves the file as it was.
  WriteFileAtomically(fileName,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TUnkeptText TDefectList::UnkeptInFile() const {
  // Profile names, profile string values and each record's string attributes are checked; records
  // are numbered from 1, and values beyond the list's attribute count are ignored.
  TUnkeptText unkept;
  ForEachEntry(FProfile.Get(), [&unkept](LONG, const BStr& name, const OleVariant& value) {
    const std::u16string place = u"Profile " + UnkeptQuote(name.View());
    unkept.Check(place, name.View());
    if (value.Type() == VT_BSTR) unkept.Check(place, value.ToWide());
  });
  for (int i = 0; i < Count(); ++i) {
    const TDefectListItem& item = *Items(i);
    for (int a = 0; a < std::min(item.AttrCount(), FAttribs.Count()); ++a) {
      const OleVariant value = item.GetAttr(a);
      if (value.Type() != VT_BSTR) continue;
      unkept.Check(u"Record " + Utf8ToWide(std::to_string(i + 1)) + u", " +
                       UnkeptQuote(FAttribs.GetItem(a)->Name),
                   value.ToWide());
    }
  }
  return unkept;
}

void TDefectList::LoadFromFile(const std::string& fileName) {
  LoadFromBytes(ReadFileBytes(fileName), fileName);
}

void TDefectList::LoadFromBytes(const std::vector<std::uint8_t>& bytes,
                                const std::string& fileName) {
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  TArbor document;
  // The limits must be set before LoadFromStream reads the document.
  document.LoadLimits = kHeaderLoadLimits;
  document.LoadFromStream("Storage file \"" + fileName + "\" loading errror", stream);

  const OleVariant none;
  const std::int32_t version =
      document.GetValue("General", "Version", OleVariant(std::int32_t{1})).ToInt();
  if (version != 2 && version != 3)
    throw Exception("Incompatible defect list version (" + std::to_string(version) + ")");

  // Everything is read into a list of its own first, so a damaged file changes nothing here.
  TDefectList loaded;
  loaded.Version = version;
  loaded.FAttribs.LoadFromNode(*document.NodeBy("Attribs"));
  LoadProfileTable(loaded.FProfile.Get(), *document.NodeBy("Profile"));
  // A missing Kind reads as 0.
  loaded.Kind = static_cast<TDefectListKind>(
      document.GetValue("General", "Kind", OleVariant(std::int32_t{0})).ToInt());

  TBisDataset dataset;
  DefineDefectFields(dataset, version, loaded.Kind, loaded.FAttribs);
  dataset.Open();
  loaded.FAttribs.BindFields(dataset, version, loaded.Kind);
  // The dataset continues reading the same stream from where the document ended.
  dataset.LoadFromStream(stream);

  const bool lba = IsLbaKind(loaded.Kind);
  TBisField* kindField = dataset.Fields(0);
  TBisField* f1 = dataset.Fields(1);
  TBisField* f2 = dataset.Fields(2);
  // Version 2 LBA files have no high halves, so both high pointers are null and read as 0; for
  // CHS, field 3 is S and f4 stays null.
  TBisField* f3 = lba && version == 2 ? nullptr : dataset.Fields(3);
  TBisField* f4 = lba && version == 3 ? dataset.Fields(4) : nullptr;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    auto item = std::make_unique<TDefectListItem>(loaded);
    if (lba) {
      const auto low1 = static_cast<std::uint32_t>(LoadInt32(f1));
      const auto low2 = static_cast<std::uint32_t>(LoadInt32(f2));
      const std::uint64_t high1 = f3 ? static_cast<std::uint32_t>(LoadInt32(f3)) : 0;
      const std::uint64_t high2 = f4 ? static_cast<std::uint32_t>(LoadInt32(f4)) : 0;
      // Version 2 LBA files store no item kind, so every such item is DIK_LBA.
      item->Kind = version == 3 ? StoredKind(kindField) : DIK_LBA;
      item->LBA = static_cast<std::int64_t>(high1 << 32 | low1);
      item->EndLBA = static_cast<std::int64_t>(high2 << 32 | low2);
    } else {
      const bool sectorNull = f3->IsNull();
      const bool headNull = f2->IsNull();
      // Version 2 derives the kind from the nulls: head and sector both null give a cylinder, only
      // the sector null gives a track, and otherwise a point whose kind follows the list kind.
      if (version == 3)
        item->Kind = StoredKind(kindField);
      else if (sectorNull && headNull)
        item->Kind = DIK_CYL;
      else if (sectorNull)
        item->Kind = DIK_TRACK;
      else
        item->Kind = loaded.Kind == DLK_BYTE_FROM_INDEX ? DIK_BYTE_FROM_INDEX : DIK_PCHS;
      // Version 3 keeps the stored bits; version 2 marks missing parts as null.
      const bool nullAsZero = version == 2;
      std::uint16_t head;
      // The head is read as raw 16 bits, since H is a smallint.
      f2->GetData(&head);
      item->Cylinder = nullAsZero && f1->IsNull() ? 0 : LoadInt32(f1);
      item->Head = nullAsZero && headNull ? 0 : head;
      item->Sector = nullAsZero && sectorNull ? 0 : LoadInt32(f3);
    }
    for (int a = 0; a < loaded.FAttribs.Count(); ++a) {
      const TBisField* field = loaded.FAttribs.GetItem(a)->Field;
      if (field->DataType() == TFieldType::ftLargeint) {
        std::int64_t value = 0;
        // When GetData returns false the value is taken as 0.
        if (!field->GetData(&value)) value = 0;
        const auto bits = static_cast<std::uint64_t>(value);
        // The 64-bit value goes back into the two-element array of SaveToBytes: 0x100000005
        // becomes [5, 1].
        item->SetAttr(a, OleVariant::ArrayOf({OleVariant(static_cast<std::int32_t>(bits)),
                                              OleVariant(static_cast<std::int32_t>(bits >> 32))}));
      } else {
        item->SetAttr(a, field->AsVariant());
      }
    }
    loaded.Add(std::move(item));
  }

  // Swap in: the items keep their values but take ids of this list.
  Clear();
  // The attributes are rebuilt as new objects owned by this list's set with the same name, type
  // and options, because the loaded ones belong to `loaded` and are freed with it.
  FAttribs.Clear();
  for (int a = 0; a < loaded.FAttribs.Count(); ++a) {
    const TDefectListAttr& source = *loaded.FAttribs.GetItem(a);
    FAttribs.Add(source.Name, source.AttrType)->Options = source.Options;
  }
  CopyProfileTable(loaded.FProfile.Get(), FProfile.Get());
  Kind = loaded.Kind;
  Version = version;
  // The items move over with their values and attribute arrays unchanged.
  FItems = std::move(loaded.FItems);
  // Fresh ids from this list's counter keep counting past every id handed out before, so no id
  // returns to a different item.
  for (const auto& item : FItems) item->Id = NextId();
}
