/*
 * Tests TBisDataset as an in-memory table. The saved stream starts with a four-byte little-endian
 * record count, followed by each record's field values at their field widths in insertion order; a
 * value whose bytes are all FFh reads back as null. Damaged streams are refused and leave the
 * table as it was. The tests also cover sorting through index field names, Locate with its case
 * and partial-key options, and record numbers across edit, delete and close.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tools/defects/BisDataset.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A dataset with a 16-bit field "A" and a 32-bit field "B".
struct TwoFields {
  TBisDataset Dataset;
  // Fields have to be added before Open, since the record layout comes from them.
  TwoFields() {
    Dataset.AddField("A", TFieldType::ftSmallint);
    Dataset.AddField("B", TFieldType::ftInteger);
    Dataset.Open();
  }
  void Append(const OleVariant& a, const OleVariant& b) {
    Dataset.Append();
    Dataset.FieldByName("A")->SetAsVariant(a);
    Dataset.FieldByName("B")->SetAsVariant(b);
    Dataset.Post();
  }
  Bytes Save() {
    TMemoryStream stream;
    Dataset.SaveToStream(stream);
    return stream.TakeBytes();
  }
  // The cursor moves through every record and is left at Eof.
  std::vector<std::pair<OleVariant, OleVariant>> Rows() {
    std::vector<std::pair<OleVariant, OleVariant>> rows;
    for (Dataset.First(); !Dataset.Eof(); Dataset.Next())
      rows.emplace_back(Dataset.Fields(0)->AsVariant(), Dataset.Fields(1)->AsVariant());
    return rows;
  }
};

TEST(BisDataset, StreamHoldsTheCountAndTheFieldValuesOfEveryRecord) {
  TwoFields source;
  // An empty table saves only a zero count.
  EXPECT_EQ(source.Save(), (Bytes{0, 0, 0, 0}));

  source.Append(1, 258);
  source.Append(OleVariant::Null(), 7);
  source.Append(-1, 3);                         // all bytes FFh: stored like a null
  // In the first record, A=1 is stored as 01 00 and B=258 (0x102) as 02 01 00 00; a null A is
  // stored as FF FF.
  const Bytes expected{3,    0,    0, 0,        //
                       1,    0,    2, 1, 0, 0,  //
                       0xFF, 0xFF, 7, 0, 0, 0,  //
                       0xFF, 0xFF, 3, 0, 0, 0};
  ASSERT_EQ(source.Save(), expected);

  TwoFields copy;
  TMemoryStream stream(expected);
  copy.Dataset.LoadFromStream(stream);
  const auto rows = copy.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first.ToInt(), 1);
  EXPECT_EQ(rows[0].second.ToInt(), 258);
  EXPECT_TRUE(rows[1].first.IsNull());
  EXPECT_TRUE(rows[2].first.IsNull());
  EXPECT_EQ(rows[2].second.ToInt(), 3);
}

TEST(BisDataset, DamagedStreamIsRefusedAndChangesNothing) {
  const std::vector<Bytes> damaged{
      {1, 0},                                // no full count
      {2, 0, 0, 0, 1, 0, 2, 0, 0, 0},        // promises two records, holds one
      {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 2, 0},  // a huge count
  };
  for (const Bytes& bytes : damaged) {
    TwoFields dataset;
    dataset.Append(5, 6);
    TMemoryStream stream(bytes);
    EXPECT_THROW(dataset.Dataset.LoadFromStream(stream), EStreamError);
    // The record appended before the failed load is still there with B=6.
    ASSERT_EQ(dataset.Rows().size(), 1u);
    EXPECT_EQ(dataset.Rows()[0].second.ToInt(), 6);
  }
}

TEST(BisDataset, OrderByFieldsKeepsRecordsSortedAndAShorterPrefixKeepsTheOrder) {
  TwoFields table;
  table.Append(2, 1);
  table.Append(1, 9);
  table.Append(1, 4);
  // Field names are matched without regard to case; the rows sort by A, then B: (1,4), (1,9),
  // (2,1).
  table.Dataset.SetIndexFieldNames("a;b");
  auto rows = table.Rows();
  EXPECT_EQ(rows[0].second.ToInt(), 4);
  EXPECT_EQ(rows[1].second.ToInt(), 9);
  EXPECT_EQ(rows[2].second.ToInt(), 1);

  table.Dataset.SetIndexFieldNames("a");
  // Asking for just "a" keeps the longer "A;B" order, and the names come back in the fields' own
  // case.
  EXPECT_EQ(table.Dataset.IndexFieldNames(), "A;B");
  table.Append(1, 0);  // posted at its sorted place
  // The new (1,0) sorts before (1,4), so it becomes record 1.
  EXPECT_EQ(table.Dataset.RecNo(), 1);
  EXPECT_EQ(table.Rows()[0].second.ToInt(), 0);

  // Saving keeps insertion order whatever the display order.
  const Bytes saved = table.Save();
  // Byte 4 is the low byte of A in the first inserted record, which is 2, not the 1 that sorts
  // first.
  EXPECT_EQ(saved[4], 2);

  TBisDataset bad;
  bad.AddField("L", TFieldType::ftLargeint);
  bad.Open();
  for (int i = 0; i < 2; ++i) {
    bad.Append();
    bad.Post();
  }
  // Asking to index an ftLargeint field holding two empty records raises EDatabaseError.
  EXPECT_THROW(bad.SetIndexFieldNames("L"), EDatabaseError);
}

TEST(BisDataset, LocateMatchesStringsByCaseAndPartialKeyOptions) {
  TBisDataset dataset;
  dataset.AddField("S", TFieldType::ftString, 10);
  dataset.AddField("N", TFieldType::ftInteger);
  dataset.Open();
  // "ABC " has a trailing space in a 10-character string field.
  for (const auto& [text, number] : {std::pair{u"xyz", 1}, std::pair{u"ABC ", 2}}) {
    dataset.Append();
    dataset.Fields(0)->SetAsVariant(OleVariant(text));
    dataset.Fields(1)->SetAsVariant(number);
    dataset.Post();
  }
  struct Case {
    const char16_t* Key;
    int Options;
    bool Found;
  };
  for (const Case& c :
       {Case{u"ab", loPartialKey, false}, Case{u"ab", loPartialKey | loCaseInsensitive, true},
        Case{u"ABC", 0, true}, Case{u"abc", 0, false}, Case{u"abc", loCaseInsensitive, true}}) {
    dataset.First();
    EXPECT_EQ(dataset.Locate("S", OleVariant(c.Key), c.Options), c.Found) << (int)c.Options;
    if (c.Found) {
      EXPECT_EQ(dataset.Fields(1)->AsVariant().ToInt(), 2);
    }
  }
  // Several fields are named with ';' and matched against an array of values in the same order.
  EXPECT_TRUE(dataset.Locate("s;N", OleVariant::ArrayOf({OleVariant(u"xyz"), OleVariant(1)}), 0));
  // A value that cannot become a number returns false and raises no error.
  EXPECT_FALSE(dataset.Locate("N", OleVariant(u"not a number"), 0));
  EXPECT_THROW(dataset.Locate("Missing", OleVariant(1), 0), EDatabaseError);
}

TEST(BisDataset, EditDeleteAndRecordNumbers) {
  TwoFields table;
  // Edit on an empty table raises EDatabaseError.
  EXPECT_THROW(table.Dataset.Edit(), EDatabaseError);
  table.Append(1, 1);
  table.Append(2, 2);
  table.Append(3, 3);
  // A record number past the end moves the cursor to the last record, which is 3.
  table.Dataset.SetRecNo(99);
  EXPECT_EQ(table.Dataset.RecNo(), 3);
  table.Dataset.Delete();
  // Deleting the last record leaves the cursor on the new last one.
  EXPECT_EQ(table.Dataset.RecNo(), 2);
  table.Dataset.Edit();
  table.Dataset.Fields(1)->SetAsVariant(20);
  table.Dataset.Post();
  EXPECT_EQ(table.Rows()[1].second.ToInt(), 20);
  EXPECT_EQ(table.Dataset.RecordCount(), 2);
  table.Dataset.Close();
  // Once the table is closed, even RecordCount raises EDatabaseError.
  EXPECT_THROW(table.Dataset.RecordCount(), EDatabaseError);
}

}  // namespace
