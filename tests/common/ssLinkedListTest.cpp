/*
 * Tests the fixed-capacity ring lists and the log string list. When full, each of them drops its
 * oldest entry on Add, and each refuses removal from an empty or middle position with an Exception
 * carrying a fixed message. The Lines helper reads a TLogStringList through Count and Get, so
 * whole contents compare in one assertion.
 */
#include "common/ssLinkedList.h"

#include <gtest/gtest.h>

#include "platform/win32/Exceptions.h"

namespace {

std::vector<std::string> Lines(const TLogStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

TEST(TCyrcleList, DropsTheOldestWhenFull) {
  int a = 1, b = 2, c = 3, d = 4, e = 5;
  // With capacity 3, Add returns the item it pushes out, or null while there is room.
  TCyrcleList ring(3);
  EXPECT_EQ(ring.Add(&a), nullptr);
  ring.Add(&b);
  ring.Add(&c);
  EXPECT_EQ(ring.Add(&d), &a);
  EXPECT_EQ(ring.Count(), 3);
  EXPECT_EQ(ring.GetItem(0), &b);
  EXPECT_EQ(ring.GetItem(2), &d);

  // Taking from both ends across the wrap, then adding again.
  EXPECT_EQ(ring.ExtractLast(), &d);
  EXPECT_EQ(ring.ExtractFirst(), &b);
  // After two extractions there is room again, so adding e drops nothing and e follows c.
  EXPECT_EQ(ring.Add(&e), nullptr);
  EXPECT_EQ(ring.GetItem(0), &c);
  EXPECT_EQ(ring.GetItem(1), &e);
  EXPECT_EQ(ring.ExtractFirst(), &c);
  EXPECT_EQ(ring.ExtractFirst(), &e);
  try {
    ring.ExtractLast();
    FAIL();
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "Cyrcular list is empty");
  }
  // The emptied ring takes items again from index 0.
  EXPECT_EQ(ring.Add(&a), nullptr);
  EXPECT_EQ(ring.GetItem(0), &a);
}

TEST(TCyrcleRecordList, OwnsCopiesOfItsRecords) {
  // Records pushed out, deleted and cleared go back to the heap (checked by the sanitizers).
  TCyrcleRecordListExt ring(2, sizeof(int));
  // With capacity two, the third record pushes out 10.
  for (int value : {10, 20, 30}) ring.AddRecord(&value);
  EXPECT_EQ(*static_cast<int*>(ring.GetItem(0)), 20);
  EXPECT_EQ(*static_cast<int*>(ring.GetItem(1)), 30);
  ring.DeleteFirst();
  EXPECT_EQ(*static_cast<int*>(ring.GetItem(0)), 30);
  ring.Clear();
  EXPECT_THROW(ring.DeleteLast(), Exception);
  int value = 40;
  ring.AddRecord(&value);
}

TEST(TLogStringList, KeepsTheNewestLines) {
  TLogStringList list(3);
  int tag = 0;
  EXPECT_EQ(list.Add("a"), 0);
  list.AddObject("b", &tag);
  EXPECT_EQ(list.Add("c"), 2);
  EXPECT_EQ(list.Add("d"), 2);  // full: the new line is the last of three
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(list.GetObject(0), &tag);

  list.Put(1, "C");
  EXPECT_EQ(list.Get(1), "C");
  // Inserting at index Count appends, and in a full list this again drops the oldest line.
  list.Insert(3, "e");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"C", "d", "e"}));
}

TEST(TLogStringList, RemovesOnlyAtTheEnds) {
  TLogStringList list(5);
  for (const char* s : {"a", "b", "c"}) list.Add(s);
  const struct {
    int index;
    bool insert;
    const char* message;
  } refused[] = {
      {1, false, "Custom list item cannnot be deleted"},
      {0, true, "Custom list item cannnot be inserted"},
  };
  for (const auto& r : refused) {
    try {
      r.insert ? list.Insert(r.index, "x") : list.Delete(r.index);
      FAIL() << r.message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "c"}));
  // Deleting the last line and then the first are both allowed.
  list.Delete(2);
  list.Delete(0);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"b"}));
}

TEST(TLogStringList, CutsLongLinesAndShrinksToTheOldest) {
  TLogStringList list(3);
  list.Add(std::string(300, 'x'));
  // Lines are cut to 255 bytes.
  EXPECT_EQ(list.Get(0), std::string(255, 'x'));
  // A cut never splits a character: 254 bytes and a two-byte letter give 254 bytes.
  list.Put(0, std::string(254, 'y') + "\xD0\x96" + "z");
  EXPECT_EQ(list.Get(0), std::string(254, 'y'));

  list.Clear();
  int tag = 0;
  list.Add("a");
  list.AddObject("b", &tag);
  list.Add("c");
  // Shrinking keeps the oldest entries a and b, together with b's object, and drops c.
  list.SetCapacity(2);
  EXPECT_EQ(list.Capacity(), 2);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list.GetObject(1), &tag);
}

TEST(TLogStringList, NotifiesOnTheOutermostUpdate) {
  TLogStringList list(2);
  std::string events;
  list.OnBeginUpdate = [&](TLogStringList& sender) {
    EXPECT_EQ(&sender, &list);
    events += 'B';
  };
  list.OnEndUpdate = [&](TLogStringList&) { events += 'E'; };
  // Only the outermost BeginUpdate and EndUpdate fire the events; the nested pair fires nothing.
  list.BeginUpdate();
  list.BeginUpdate();
  list.EndUpdate();
  list.EndUpdate();
  EXPECT_EQ(events, "BE");
}

}  // namespace
