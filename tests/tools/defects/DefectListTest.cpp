/*
 * Checks the defect list's file format and list operations directly on the underlying list types.
 * A saved file is a zlib-packed tree document holding attributes, profile and general data,
 * followed by a binary dataset of records. SplitFile takes a file apart, and Writer rebuilds the
 * expected tree bytes, so both halves are compared byte for byte. Further tests read version-2
 * files, refuse damaged or unreadable files while leaving the list unchanged, and keep the old
 * file when a save fails. The remaining tests check Compact, Inflate, lookups and the rules tied
 * to the list kind.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "storage/arbor/ArborTypes.h"
#include "tests/support/ArborBytes.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"
#include "tools/defects/BisDataset.h"
#include "tools/defects/uDefListTypesNew.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Builds expected stream bytes item by item.
struct Writer {
  // Bytes collected so far; each call appends to them and returns the writer, so calls chain.
  Bytes Out;
  Writer& U8(std::uint8_t v) { return Out.push_back(v), *this; }
  // Little-endian: the low byte first.
  Writer& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  // Writes the low four bytes of v, low byte first; taking int64 lets sizes and counts pass
  // without casts.
  Writer& I32(std::int64_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A 32-bit length, then the raw characters with no terminator; for example, "Zone" gives 4 0 0 0
  // and then its four character bytes.
  Writer& Str(const std::string& s) {
    I32(static_cast<std::int64_t>(s.size()));
    Out.insert(Out.end(), s.begin(), s.end());
    return *this;
  }
  // A tree node: its name, the number of its child nodes and the number of its values; the values
  // and children follow in the stream.
  Writer& Node(const std::string& name, int children, int values) {
    return Str(name).I32(children).I32(values);
  }
  // A named value tagged 3 (VT_I4) and carrying a 32-bit integer.
  Writer& IntValue(const std::string& name, std::int32_t v) { return Str(name).U16(3).I32(v); }
  // A named value tagged 8 (VT_BSTR) and carrying a length-prefixed string.
  Writer& StrValue(const std::string& name, const std::string& v) {
    return Str(name).U16(8).Str(v);
  }
};

// Splits a defect file into its tree document, unpacked, and the dataset part behind it.
std::pair<Bytes, Bytes> SplitFile(const Bytes& file) {
  EXPECT_EQ(file[0] | file[1] << 8, 1);  // tree format version 1
  EXPECT_EQ(file[2], 1);                 // packed
  // Bytes 3..6 give the tree's unpacked size and bytes 7..10 its packed size, so the packed tree
  // starts at offset 11, and the dataset follows right after it.
  std::uint32_t unpackedSize, packedSize;
  std::memcpy(&unpackedSize, &file[3], 4);
  std::memcpy(&packedSize, &file[7], 4);
  Bytes tree(unpackedSize);
  uLongf size = unpackedSize;
  // uncompress sets size to the bytes it produced; the tree buffer is sized to the unpacked length
  // the header claims.
  EXPECT_EQ(uncompress(tree.data(), &size, &file[11], packedSize), Z_OK);
  return {tree, Bytes(file.begin() + 11 + packedSize, file.end())};
}

// Adds an LBA item covering first to last inclusive and returns it, so the caller can set its
// attributes.
TDefectListItem* AddRange(TDefectList& list, std::int64_t first, std::int64_t last) {
  TDefectListItem* item = list.AddNew(DIK_LBA);
  item->LBA = first;
  item->EndLBA = last;
  return item;
}

// The (LBA, EndLBA) pair of each item in list order, so whole lists can be compared in one
// expectation.
std::vector<std::pair<std::int64_t, std::int64_t>> Ranges(const TDefectList& list) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (int i = 0; i < list.Count(); ++i)
    ranges.emplace_back(list.Items(i)->LBA, list.Items(i)->EndLBA);
  return ranges;
}

// 2^32: ranges near it show whether 64-bit LBAs survive.
constexpr std::int64_t Above32 = 0x100000000LL;
constexpr std::int64_t Max64 = std::numeric_limits<std::int64_t>::max();

TEST(DefectFile, LbaListIsWrittenByteExact) {
  TDefectList list;
  // The root's children are Attribs, Profile and General, in that order, matching the Node counts
  // below.
  list.Attribs().Add(u"Zone", VT_I4);
  list.Profile()->SetEntry(BStr(u"Model"), OleVariant(42));
  AddRange(list, 100, 199)->SetAttr(0, OleVariant(7));
  // The second item gets a Null attribute and a range above 2^32, so the dataset must carry both a
  // null value and the high halves of its LBAs.
  AddRange(list, Above32 + 10, Above32 + 20)->SetAttr(0, OleVariant::Null());

  const auto [tree, data] = SplitFile(list.SaveToBytes());
  Writer expectedTree;
  // The attribute name is written twice: N as a narrow string and NW as UTF-16, one U16 per
  // character.
  expectedTree.Node("root", 3, 0)
      .Node("Attribs", 1, 0)
      .Node("A0", 0, 4)
      .StrValue("N", "Zone")
      .Str("NW")
      .U16(0x2011)
      .I32(10)
      .U16(4)
      .U16('Z')
      .U16('o')
      .U16('n')
      .U16('e')
      .IntValue("T", 3)
      .IntValue("O", 0)
      .Node("Profile", 1, 0)
      .Node("P0", 0, 2)
      .StrValue("N", "Model")
      .IntValue("V", 42)
      .Node("General", 0, 2)
      .IntValue("Kind", 0)
      .IntValue("Version", 3);
  EXPECT_EQ(tree, expectedTree.Out);

  // Compared whole, so any change in the order or width of a record field shows up here.
  const Bytes expectedData{2,  0, 0, 0, 0, 0, 100, 0, 0, 0, 199, 0, 0,    0,    0,    0,
                           0,  0, 0, 0, 0, 0, 7,   0, 0, 0, 0,   0, 10,   0,    0,    0,
                           20, 0, 0, 0, 1, 0, 0,   0, 1, 0, 0,   0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(data, expectedData);
}

TEST(DefectFile, ChsListIsWrittenByteExact) {
  TDefectList list;
  list.Kind = DLK_CHS;
  // A CHS list holding one sector defect and one whole-track defect; the track gets no sector.
  TDefectListItem* sector = list.AddNew(DIK_PCHS);
  sector->Cylinder = 5;
  sector->Head = 2;
  sector->Sector = 17;
  TDefectListItem* track = list.AddNew(DIK_TRACK);
  track->Cylinder = 7;
  track->Head = 1;

  const auto [tree, data] = SplitFile(list.SaveToBytes());
  Writer expectedTree;
  // With no attributes or profile entries, Attribs and Profile are written as empty nodes, and
  // General records Kind 1 for the CHS list.
  expectedTree.Node("root", 3, 0)
      .Node("Attribs", 0, 0)
      .Node("Profile", 0, 0)
      .Node("General", 0, 2)
      .IntValue("Kind", 1)
      .IntValue("Version", 3);
  EXPECT_EQ(tree, expectedTree.Out);
  const Bytes expectedData{2, 0, 0, 0,  //
                           2, 0, 5, 0, 0, 0, 2, 0, 17, 0, 0, 0, 1, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(data, expectedData);
}

TEST(DefectFile, RoundTripKeepsItemsAttributesAndProfile) {
  const TempFolder folder;
  const fs::path file = folder / "roundtrip.lba";
  TDefectList source;
  source.Attribs().Add(u"Pos\u03B1", AttrTypeArray | VT_I4)->Options =
      doArrayAsInt64;  // not in the ANSI page
  source.Attribs().Add(u"Note", VT_BSTR);
  source.Attribs().Add(u"When", VT_DATE);
  source.Attribs().Add(u"Ok", VT_BOOL);
  source.Profile()->SetEntry(BStr(u"Family"), OleVariant("Lynx"));
  // Its end lies above 3 * 2^32, so all 64 bits of EndLBA must be saved.
  TDefectListItem* item = AddRange(source, 7, Above32 * 3 + 1);
  item->SetAttr(0, OleVariant::ArrayOf({OleVariant(5), OleVariant(1)}));
  item->SetAttr(1, OleVariant(u"a long note text"));
  item->SetAttr(2, OleVariant::Date(45000.5));
  item->SetAttr(3, OleVariant(true));
  // This item has no attribute values set; after the round trip its string attribute reads as
  // Null.
  AddRange(source, 0, 0);
  source.SaveToFile(file.string());

  TDefectList loaded;
  // A prior item that loading must discard: the loaded ranges equal only the source's.
  AddRange(loaded, 1, 1);
  loaded.LoadFromFile(file.string());
  EXPECT_EQ(loaded.Version, 3);
  EXPECT_EQ(Ranges(loaded), Ranges(source));
  ASSERT_EQ(loaded.Attribs().Count(), 4);
  EXPECT_EQ(loaded.Attribs().GetItem(0)->Name, u"Pos\u03B1");
  EXPECT_EQ(loaded.Attribs().GetItem(0)->Options, doArrayAsInt64);
  const TDefectListItem& back = *loaded.Items(0);
  EXPECT_EQ(back.GetAttr(0).ArrayGet(0).ToInt(), 5);
  EXPECT_EQ(back.GetAttr(0).ArrayGet(1).ToInt(), 1);
  EXPECT_EQ(back.GetAttr(1).ToWide(), u"a long not");  // ten characters at most
  EXPECT_DOUBLE_EQ(back.GetAttr(2).ChangeType(VT_DATE).date, 45000.5);
  EXPECT_TRUE(back.GetAttr(3).ToBool());
  EXPECT_TRUE(loaded.Items(1)->GetAttr(1).IsNull());
  OleVariant family;
  loaded.Profile()->get_Items(BStr(u"family"), family.Out());
  EXPECT_EQ(family.ToString(), "Lynx");
  // Loaded items get distinct Ids.
  EXPECT_NE(loaded.Items(0)->Id, loaded.Items(1)->Id);

  TDefectList empty;
  // An empty list saves a dataset made only of a four-byte record count of 0.
  empty.SaveToFile(file.string());
  const auto [tree, data] = SplitFile([&] {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }());
  EXPECT_EQ(data, (Bytes{0, 0, 0, 0}));
  // Loading that file empties the list, which held two items.
  loaded.LoadFromFile(file.string());
  EXPECT_EQ(loaded.Count(), 0);
  EXPECT_EQ(loaded.Kind, DLK_LBA);
}

// A version-2 file as older writers left it: the tree, then records with a Mark field and the
// two calculated fields.
Bytes Version2File(TDefectListKind kind, const Bytes& records) {
  // General holds Kind and Version 2, and the records are appended after the saved tree.
  TArbor document;
  document.SetValue("General", "Kind", OleVariant(static_cast<std::int32_t>(kind)));
  document.SetValue("General", "Version", OleVariant(2));
  Bytes file = document.SaveToBytes(false, true);
  file.insert(file.end(), records.begin(), records.end());
  return file;
}

TEST(DefectFile, Version2FilesAreRead) {
  TDefectList lba;
  lba.LoadFromBytes(Version2File(
      DLK_LBA, {1, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lba.Version, 2);
  ASSERT_EQ(lba.Count(), 1);
  EXPECT_EQ(lba.Items(0)->LBA, 10);
  EXPECT_EQ(lba.Items(0)->EndLBA, 0xFFFFFFFFLL);  // stored 32 bits, high half 0

  const Bytes chsRecords{3,    0,    0,    0,    0, 0, 4, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                         0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 5, 0, 0,    0,    0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    6,    0,
                         0,    0,    2,    0,    9, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0};
  // The same records are read under either sector-based list kind; tracks and cylinders keep their
  // kinds, but the sector item takes the kind that matches the list.
  for (const auto& [kind, sectorKind] :
       {std::pair{DLK_CHS, DIK_PCHS}, std::pair{DLK_BYTE_FROM_INDEX, DIK_BYTE_FROM_INDEX}}) {
    TDefectList chs;
    chs.LoadFromBytes(Version2File(kind, chsRecords));
    ASSERT_EQ(chs.Count(), 3);
    EXPECT_EQ(chs.Items(0)->Kind, DIK_TRACK);
    EXPECT_EQ(chs.Items(0)->Head, 1);
    EXPECT_EQ(chs.Items(1)->Kind, DIK_CYL);
    EXPECT_EQ(chs.Items(1)->Cylinder, 5);
    EXPECT_EQ(chs.Items(2)->Kind, sectorKind);
    EXPECT_EQ(chs.Items(2)->Sector, 9);
  }
}

TEST(DefectFile, DamagedFilesAreRefusedAndTheListStaysAsItWas) {
  TDefectList good;
  AddRange(good, 1, 2);
  AddRange(good, 5, 9);
  const Bytes valid = good.SaveToBytes();
  // Builds a file whose General data has the given version, or no version for 0, followed by a
  // zero record count.
  const auto withVersion = [](std::int32_t version) {
    TArbor document;
    document.SetValue("General", "Kind", OleVariant(0));
    if (version) document.SetValue("General", "Version", OleVariant(version));
    Bytes file = document.SaveToBytes(false, true);
    file.insert(file.end(), {0, 0, 0, 0});
    return file;
  };
  Bytes countTooLarge = valid;
  // This list has no attributes, so its dataset ends with two 18-byte records after the 4-byte
  // count; this byte is the count's low byte, which now claims 3 records where only 2 follow.
  countTooLarge[countTooLarge.size() - 2 * 18 - 4] = 3;
  // A header of 17 kB that claims to unpack to 17 MB, beyond what a list's header holds.
  Bytes hugeHeader = TArborBytes::PackedClaiming(17 << 20);
  hugeHeader.insert(hugeHeader.end(), {0, 0, 0, 0});
  struct Case {
    const char* Name;
    Bytes File;
    std::string Message;
  };
  // Cutting valid at end - 2 * 18 - 2 keeps only half of the count bytes; a missing version is
  // read as 1, and 4 is beyond the 3 this code writes.
  const std::vector<Case> cases{
      {"version missing", withVersion(0), "Incompatible defect list version (1)"},
      {"version 4", withVersion(4), "Incompatible defect list version (4)"},
      {"no record count", Bytes(valid.begin(), valid.end() - 2 * 18 - 2),
       "Unexpected end of stream"},
      {"count beyond the records", countTooLarge, "Corrupt data"},
      {"tree cut short", Bytes(valid.begin(), valid.begin() + 20), "loading errror"},
      {"header beyond its bound", hugeHeader,
       "Storage data too large: it unpacks to 17825792 bytes of node records, more than the "
       "16777216 this document may hold"},
  };
  // Each list starts with an attribute, a profile entry and a range, and all three must survive a
  // refused load, so a load changes nothing unless the whole file is accepted.
  for (const Case& c : cases) {
    TDefectList list;
    list.Attribs().Add(u"Keep", VT_I4);
    list.Profile()->SetEntry(BStr(u"Kept"), OleVariant(1));
    AddRange(list, 100, 200);
    // find rather than equality: the message only has to contain the expected text.
    EXPECT_NE(FailureOf([&] { list.LoadFromBytes(c.File); }).find(c.Message), std::string::npos)
        << c.Name;
    EXPECT_EQ(Ranges(list), (std::vector<std::pair<std::int64_t, std::int64_t>>{{100, 200}}))
        << c.Name;
    EXPECT_EQ(list.Attribs().Count(), 1) << c.Name;
    LONG entries = 0;
    list.Profile()->get_Count(&entries);
    EXPECT_EQ(entries, 1) << c.Name;
  }
}

TEST(DefectFile, UnreadableFileIsNamedAndTheListStaysAsItWas) {
  const TempFolder temp;
  const fs::path folder = temp.Path();
  // A missing file fails at open, while the folder itself and the special files open but cannot be
  // read.
  std::vector<std::pair<fs::path, std::string>> cases = {
      {folder / "missing.lba", "Cannot open file"}, {folder, "Cannot read file"}};
  for (const std::string& special : SpecialFiles(folder))
    cases.emplace_back(special, "Cannot read file");
  for (const auto& [name, message] : cases) {
    TDefectList list;
    AddRange(list, 100, 200);
    // rfind at position 0 checks that the message begins with the reason, followed by the quoted
    // path and a period.
    EXPECT_EQ(FailureWithin(name.string(), [&] { list.LoadFromFile(name.string()); })
                  .rfind(std::string(message) + " \"" + name.string() + "\".", 0),
              0u)
        << name;
    EXPECT_EQ(Ranges(list), (std::vector<std::pair<std::int64_t, std::int64_t>>{{100, 200}}));
  }
}

TEST(DefectFile, FailedSaveKeepsTheOldFile) {
  const TempFolder folder;
  const fs::path file = folder / "kept.lba";
  TDefectList list;
  AddRange(list, 3, 4);
  list.SaveToFile(file.string());
  const auto before = fs::file_size(file);

  TDefectList broken;
  // 99 is not a type the writer accepts, so the save below throws.
  broken.Attribs().Add(u"Odd", 99);
  AddRange(broken, 1, 1);
  EXPECT_EQ(FailureOf([&] { broken.SaveToFile(file.string()); }), "Wrong attribute type");
  // The old file keeps its size: the failed save did not touch it.
  EXPECT_EQ(fs::file_size(file), before);
  EXPECT_THROW(list.SaveToFile(folder / "no-such-folder/x.lba"), Exception);
  TDefectList reloaded;
  // Loading gives back the first list's ranges, so the file is still the good one.
  reloaded.LoadFromFile(file.string());
  EXPECT_EQ(Ranges(reloaded), Ranges(list));
}

TEST(DefectListOperations, CompactMergesOverlappingAndTouchingRanges) {
  TDefectList list;
  // Added out of order: Compact sorts as well as merging.
  AddRange(list, 301, 310);
  AddRange(list, 150, 300);
  AddRange(list, 400, 400);
  AddRange(list, 100, 199);
  AddRange(list, Above32 + 1, Above32 + 5);
  AddRange(list, Above32 - 1, Above32);
  // 150..300 overlaps 100..199, and 301..310 starts right after 300, giving 100..310; Above32 -
  // 1..Above32 touches Above32 + 1..Above32 + 5 across the 32-bit boundary. True means the list
  // changed.
  EXPECT_TRUE(list.Compact());
  EXPECT_EQ(Ranges(list), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                              {100, 310}, {400, 400}, {Above32 - 1, Above32 + 5}}));
  // Nothing is left to merge, so a second pass reports no change.
  EXPECT_FALSE(list.Compact());
}

TEST(DefectListOperations, InflateWidensByTheRowOfTheWholeRangeLength) {
  // Each row gives the smallest and largest range length, then how many sectors to add at each
  // end.
  const std::vector<TSizeBasedRow> rules{
      {1, 3, 5},        {4, 10, 15},       {11, 50, 100},           {51, 100, 500},
      {101, 500, 1000}, {501, 1000, 2500}, {1001, 0xFFFFFFFF, 5000}};
  struct Case {
    std::int64_t First, Last, NewFirst, NewLast;
  };
  // 1000..1000 has length 1 and uses row {1, 3, 5}, giving 995..1005; 2..3 has length 2 and is
  // also widened by 5, but its start 2 - 5 is held at 0, giving 0..8.
  for (const Case& c : {Case{1000, 1000, 995, 1005}, Case{2, 3, 0, 8},
                        // 2^32 + 5 sectors: the last row, not the one for a length of 5
                        Case{Above32, Above32 * 2 + 4, Above32 - 5000, Above32 * 2 + 5004},
                        // open to the end of the drive: it stays so
                        Case{Above32, Max64, Above32 - 5000, Max64}}) {
    TDefectList list;
    AddRange(list, c.First, c.Last);
    list.Inflate(rules);
    EXPECT_EQ(Ranges(list),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{c.NewFirst, c.NewLast}}));
  }
}

TEST(DefectListOperations, LookupsAndListRules) {
  TDefectList list;
  AddRange(list, Above32, Above32 + 20);
  // Above32 + 10 lies in the range, although it needs more than 32 bits.
  EXPECT_EQ(list.IndexOfLBA(Above32 + 10), 0);
  EXPECT_EQ(list.IndexOfLBA(10), -1);
  // The list already holds an item, so adding an attribute is refused.
  EXPECT_EQ(FailureOf([&] { list.Attribs().Add(u"Late", VT_I4); }),
            "Attribs set may be changed only for empty defect list");

  TDefectList withAttr;
  withAttr.Attribs().Add(u"Zone", VT_I4);
  // Lookup ignores case and returns the same object held at index 0.
  EXPECT_EQ(withAttr.Attribs().ByName(u"zONE"), withAttr.Attribs().GetItem(0));
  EXPECT_EQ(withAttr.Attribs().ByName(u"none"), nullptr);
  TDefectListItem* item = withAttr.AddNew(DIK_LBA);
  EXPECT_EQ(item->AttrCount(), 1);
  // A new item's attribute slot starts Empty, not Null.
  EXPECT_TRUE(item->GetAttr(0).IsEmpty());

  // Appended items are copies placed after the existing ones, and they get new Ids.
  withAttr.AppendList(list);
  EXPECT_EQ(withAttr.Items(1)->LBA, Above32);
  EXPECT_NE(withAttr.Items(1)->Id, list.Items(0)->Id);

  TDefectList chs;
  chs.Kind = DLK_CHS;
  chs.AddNew(DIK_PCHS);
  chs.AddNew(DIK_PCHS);
  // Compact and Inflate refuse a CHS list with one message, and Sort with another.
  EXPECT_EQ(FailureOf([&] { chs.Compact(); }), "Invalid defect list type");
  EXPECT_EQ(FailureOf([&] { chs.Inflate({}); }), "Invalid defect list type");
  EXPECT_EQ(FailureOf([&] { chs.Sort(); }), "Wrong defect list type");
}

}  // namespace
