/*
 * Tests the sorted, owning and plain list types: stable sorted insertion, switching sorting on and
 * off, lookup with IndexOf, an inconsistent comparison, record and integer lists with their stream
 * round trips, and the doubly linked TDList. Item raises its Freed flag when destroyed, so a test
 * can see whether a list deleted it. ItemList and ByteRecords supply the Compare override that the
 * sorted bases order by. Bad indexes give EListError, and damaged streams give EStreamError
 * without changing the list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>

#include "common/ssListTypes.h"
#include "common/ssSortTypes.h"

namespace {

struct Item {
  std::string Key;
  std::string Tag;
  // When set, the destructor sets this flag to true.
  bool* Freed = nullptr;
  ~Item() {
    if (Freed) *Freed = true;
  }
};

class ItemList : public TSortedObjectList<Item> {
 public:
 protected:
  // Orders by Key alone, so items with equal keys compare equal and keep the order they were added
  // in.
  int Compare(const Item* a, const Item* b) const override { return a->Key.compare(b->Key); }
};

std::unique_ptr<Item> Make(std::string key, std::string tag = {}) {
  return std::make_unique<Item>(Item{std::move(key), std::move(tag)});
}

std::string Tags(const ItemList& list) {
  std::string tags;
  for (int i = 0; i < list.Count(); ++i) tags += list[i]->Tag + " ";
  return tags;
}

TEST(SortedObjectList, SortedAddKeepsEqualItemsInInsertionOrder) {
  ItemList list;
  list.SetSorted(true);
  for (auto [key, tag] : {std::pair{"B", "B"}, {"A", "A1"}, {"C", "C"}, {"A", "A2"}})
    list.Add(Make(key, tag));
  EXPECT_EQ(Tags(list), "A1 A2 B C ");
}

TEST(SortedObjectList, SwitchingSortedSortsAtOnceAndOffAppends) {
  ItemList list;
  for (const char* key : {"d", "b", "a", "c"}) list.Add(Make(key, key));
  EXPECT_EQ(Tags(list), "d b a c ");
  list.SetSorted(true);
  EXPECT_EQ(Tags(list), "a b c d ");
  // Turning sorting off keeps the current order, and later Adds append at the end.
  list.SetSorted(false);
  list.Add(Make("b", "b2"));
  EXPECT_EQ(Tags(list), "a b c d b2 ");
}

TEST(SortedObjectList, IndexOfSearchesLinearlyOrByNarrowing) {
  ItemList list;
  for (const char* key : {"e", "b", "b", "a", "d", "c", "f"}) list.Add(Make(key));
  Item probe{"b", {}};
  // Unsorted, IndexOf scans from the front and returns the first of the two b items, at index 1.
  EXPECT_EQ(list.IndexOf(&probe), 1);  // unsorted: the first equal item
  list.SetSorted(true);
  for (const char* key : {"a", "c", "d", "e", "f"}) {
    Item x{key, {}};
    const int index = list.IndexOf(&x);
    ASSERT_GE(index, 0) << key;
    EXPECT_EQ(list[index]->Key, key);
  }
  // bb would sort between b and c but is absent, so the sorted search returns -1.
  Item missing{"bb", {}};
  EXPECT_EQ(list.IndexOf(&missing), -1);
}

// A comparison that answers at random (a failing client callback) must neither leave the range
// nor lose items.
class RandomList : public ItemList {
 protected:
  // Answers -1, 0 or 1 at random from a seeded generator, which is mutable because Compare is
  // const.
  int Compare(const Item*, const Item*) const override { return int(rng() % 3) - 1; }
  mutable std::mt19937 rng{42};
};

TEST(SortedObjectList, ContradictoryComparisonStaysInRange) {
  RandomList list;
  std::multiset<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    list.Add(Make(std::to_string(i)));
    keys.insert(std::to_string(i));
  }
  // Twenty sorts with random answers must keep the same multiset of keys, with no item dropped or
  // duplicated.
  for (int round = 0; round < 20; ++round) list.Sort();
  std::multiset<std::string> after;
  for (int i = 0; i < list.Count(); ++i) after.insert(list[i]->Key);
  EXPECT_EQ(after, keys);
}

// Records ordered by their first byte.
class ByteRecords : public TSortedList {
 public:
  // Each record is two bytes long, and Compare looks only at the first.
  ByteRecords() : TSortedList(2) {}

 protected:
  int Compare(const void* a, const void* b) const override {
    return *static_cast<const char*>(a) - *static_cast<const char*>(b);
  }
};

TEST(SortedList, RecordsStayInOrderAndLeaveByExtract) {
  ByteRecords records;
  records.AddRecord("c1");
  records.AddRecord("a1");
  // Turning sorting on orders c1 and a1; the later adds place b1, and a2 after a1 as an equal key,
  // giving a1 a2 b1 c1.
  records.SetSorted(true);
  records.AddRecord("b1");
  records.AddRecord("a2");
  std::string order;
  for (int i = 0; i < records.Count(); ++i) order += static_cast<const char*>(records.Get(i))[1];
  EXPECT_EQ(order, "1211");
  EXPECT_EQ(static_cast<const char*>(records.Get(1))[0], 'a');
  // ExtractRecord returns the removed record's bytes, here a1, leaving three records, so index 3
  // is out of range.
  const auto taken = records.ExtractRecord(0);
  EXPECT_EQ(taken[0], 'a');
  EXPECT_EQ(records.Count(), 3);
  EXPECT_THROW(records.Get(3), EListError);
}

TEST(ObjectList, OwningListsFreeAndReferenceListsDoNot) {
  bool freedOwned = false;
  bool freedReferred = false;
  Item referred{"r", {}};
  referred.Freed = &freedReferred;
  {
    TObjectList<Item> owning;
    auto owned = Make("o");
    owned->Freed = &freedOwned;
    owning.Add(std::move(owned));
    // The reference list holds pointers without owning them, so clearing it leaves referred alive.
    auto refs = TObjectList<Item>::CreateRefList();
    refs.Add(&referred);
    refs.Clear();
  }
  EXPECT_TRUE(freedOwned);
  EXPECT_FALSE(freedReferred);
  referred.Freed = nullptr;
  // Reading index 0 of an empty list raises EListError.
  EXPECT_THROW(TObjectList<Item>().GetItem(0), EListError);
}

TEST(Lists, InsertionPointsRunFromTheStartToTheEnd) {
  TObjectList<Item> objects;
  TRecordList records(4);
  TIntegerList integers;
  const std::int32_t value = 7;
  const std::vector<std::pair<const char*, std::function<void(int)>>> inserts = {
      {"objects", [&](int index) { objects.Insert(index, Make("k")); }},
      {"records", [&](int index) { records.InsertRecord(index, &value); }},
      {"integers", [&](int index) { integers.Insert(index, value); }},
  };
  // Valid insert positions run from 0 to Count; with three items, -1 and 4 are refused.
  for (const auto& [kind, insert] : inserts) {
    insert(0);
    insert(1);  // an append
    insert(1);
    EXPECT_THROW(insert(-1), EListError) << kind;
    EXPECT_THROW(insert(4), EListError) << kind;
  }
  EXPECT_EQ(objects.Count(), 3);
  EXPECT_EQ(records.Count(), 3);
  EXPECT_EQ(integers.Count(), 3);
}

TEST(RecordList, SaveLoadAndRefusals) {
  TRecordList list(3);
  TMemoryStream empty;
  list.SaveToStream(empty);
  // An empty list saves only a four-byte zero count.
  EXPECT_EQ(empty.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0}));

  list.AddRecord("abc");
  list.AddRecord("xyz");
  TMemoryStream stream;
  list.SaveToStream(stream);
  const std::vector<std::uint8_t> saved = stream.Bytes();

  TRecordList loaded(3);
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(loaded.Get(1)), 3), "xyz");

  // Cut inside the last record, and a count far beyond the data: refused, list unchanged.
  for (auto bytes : {std::vector<std::uint8_t>(saved.begin(), saved.end() - 1),
                     std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}}) {
    TMemoryStream damaged(bytes);
    // Both damaged streams raise EStreamError and leave the two loaded records in place.
    EXPECT_THROW(loaded.LoadFromStream(damaged), EStreamError);
    EXPECT_EQ(loaded.Count(), 2);
  }

  TRecordList other(4);
  // A list with a different record size, 4 instead of 3, cannot be assigned.
  EXPECT_THROW(loaded.Assign(other), ERecordList);
  EXPECT_EQ(loaded.Count(), 2);
}

TEST(IntegerLists, RoundTripAndShortStream) {
  TIntegerList ints;
  for (int v : {7, -1, 7}) ints.Add(v);
  // IndexOf returns the first of the two 7s.
  EXPECT_EQ(ints.IndexOf(7), 0);
  TIntegerList copy;
  copy.LoadFromBytes(ints.SaveToBytes());
  EXPECT_EQ(copy.GetItem(1), -1);
  auto bytes = ints.SaveToBytes();
  bytes.pop_back();
  // An image one byte short is refused, and copy keeps its three items.
  EXPECT_THROW(copy.LoadFromBytes(bytes), EStreamError);
  EXPECT_EQ(copy.Count(), 3);

  TInt64List longs;
  // A value beyond 32 bits shows that TInt64List keeps all 64.
  longs.Add(int64_t{1} << 40);
  EXPECT_EQ(longs.IndexOf(int64_t{1} << 40), 0);
  EXPECT_EQ(longs.IndexOf(0), -1);
}

TEST(DList, AppendRemoveAndCount) {
  TDList list;
  EXPECT_EQ(list.GetCount(), 0);
  TDListItem* a = list.Append(std::make_unique<TDListItem>());
  TDListItem* b = list.Append(std::make_unique<TDListItem>());
  EXPECT_EQ(list.GetCount(), 2);
  // Append links the new item after the old last item.
  EXPECT_EQ(a->Next, b);
  list.Remove(a);
  EXPECT_EQ(list.First, b);
  // Removing the first item clears the Prev link of the new first item.
  EXPECT_EQ(b->Prev, nullptr);
  list.Remove(b);
  EXPECT_EQ(list.First, nullptr);
  EXPECT_EQ(list.Last, nullptr);
  // Removing null raises nothing and leaves the list empty.
  list.Remove(nullptr);
}

}  // namespace
