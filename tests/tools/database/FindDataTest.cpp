// Search criteria: the criteria collection and request files round trip, damaged or foreign
// request files are refused and change nothing, and each profile operator searches through the
// database server on SQLite.
#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/ssComExt.h"
#include "tests/support/ArborBytes.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/tools/database/SearchDatabase.h"
#include "tools/database/uFindData.h"

namespace {

// Set up once for the whole run, before any test: a Qt application for code that needs one.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("dbsearch_tests"));
// Sets up the three named server libraries for the whole run, so the database server and the tree
// document objects can be created.
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libKsDataStorage.so"});

// A value with its type, arrays element by element.
std::string Dump(const OleVariant& value) {
  // Scalars print as "type:text". Byte arrays print as one "bytes:" text. Other arrays print each
  // element followed by a space, in brackets. For example, {"Tested", 7, Null} gives "[8:Tested
  // 3:7 1:[Null] ]", since VT_BSTR is 8, VT_I4 is 3 and VT_NULL is 1.
  if (!value.IsArray())
    return std::to_string(value.Type()) + ":" + Utf16ToUtf8(VarToDisplayW(value));
  if (value.Type() == (VT_ARRAY | VT_UI1)) return "bytes:" + Utf16ToUtf8(VarToDisplayW(value));
  std::string text = "[";
  for (LONG i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
    text += Dump(value.ArrayGet(i)) + " ";
  return text + "]";
}

// Puts every field on one line, so one EXPECT_EQ compares whole records and a failure shows which
// fields differ. The kinds go through int{} so they print as numbers.
std::string Dump(const TFindData& d) {
  std::ostringstream text;
  text << Utf16ToUtf8(d.NameText) << "|" << int{d.NameMode} << d.NameCaseSensetive << "|"
       << d.Folder << d.NestedFlag << "|" << d.DateFlag << int{d.DateSearchKind}
       << int{d.DateValueKind} << "|" << d.DateBeg << "-" << d.DateEnd << "|" << d.DateLastMons
       << "," << d.DateLastDays << "|" << d.ContentFlag << Dump(d.ContentData) << "|"
       << d.ProfileFlag << Dump(d.ProfileData) << "|" << d.ModuleKind << "|" << d.GroupResults;
  return text.str();
}

// A profile condition is a three-element array: name, operator, value.
OleVariant Condition(const char* name, int op, OleVariant value) {
  return OleVariant::ArrayOf({OleVariant(name), OleVariant(op), std::move(value)});
}

OleVariant Conditions(std::initializer_list<OleVariant> items) {
  return OleVariant::ArrayOf(items);
}

// `count` copies of `item` in a variant array.
OleVariant Repeated(const OleVariant& item, int count) {
  // A zero-based VT_VARIANT vector, with each slot set to item.
  OleVariant list =
      OleVariant::AdoptArray(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count)));
  for (LONG i = 0; i < count; ++i) list.ArrayPut(i, item);
  return list;
}

// A record with every criterion away from its default.
TFindData FullRecord() {
  // Every field differs from its default, so a field lost on the way shows up in Dump. The profile
  // conditions use six operators, including a list value for soIn and Null for soExists.
  TFindData d;
  d.NameText = u"Ram dump";
  d.NameMode = 3;
  d.NameCaseSensetive = true;
  d.Folder = 17;
  d.NestedFlag = false;
  d.DateFlag = true;
  d.DateSearchKind = 1;
  d.DateValueKind = 1;
  d.DateBeg = 46000.25;
  d.DateEnd = 46030.5;
  d.DateLastMons = 2;
  d.DateLastDays = 9;
  d.ContentFlag = true;
  // The content bytes include a zero byte, so they must travel as bytes, not as text.
  d.ContentData = OleVariant::FromBytes("\x00\xFF\x10", 3);
  d.ProfileFlag = true;
  d.ProfileData = Conditions(
      {Condition("Heads", soGreaterOrEqual, OleVariant(4)),
       Condition("Ratio", soLess, OleVariant(1.5)), Condition("Tested", soEqual, OleVariant(true)),
       Condition("Built", soLessOrEqual, OleVariant::Date(45000)),
       Condition("Model", soIn, OleVariant::ArrayOf({OleVariant("WD-100"), OleVariant("ST")})),
       Condition("Serial", soExists, OleVariant::Null())});
  d.ModuleKind = 2;
  d.GroupResults = true;
  return d;
}

class TempFolder {
 public:
  // mkdtemp replaces the XXXXXX with unique characters and creates the folder, or returns null,
  // which becomes an exception.
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drivebench-rrf-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    FPath = pattern;
  }
  ~TempFolder() {
    // The error code keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  std::string Path(const char* name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

// A missing file reads as an empty string.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void WriteAll(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(FindData, RequestFileKeepsEveryCriterionButTheFolderId) {
  TempFolder folder;
  const std::u16string file = Utf8ToUtf16(folder.Path("search.rrf"));
  const TFindData saved = FullRecord();
  // The folder id 17 is saved only as the key "DRV-1", so on loading the record's Folder is 0 and
  // the key comes back separately.
  SaveRequestFile(file, saved, u"DRV-1", u"FW");
  TFindData loaded;
  std::u16string folderKey, searchKey;
  LoadRequestFile(file, loaded, folderKey, searchKey);
  TFindData expected = saved;
  expected.Folder = 0;  // the folder travels as its key
  EXPECT_EQ(Dump(loaded), Dump(expected));
  EXPECT_EQ(folderKey, u"DRV-1");
  EXPECT_EQ(searchKey, u"FW");

  // A record as a request file starts it: nothing set, so both variants are Null.
  SaveRequestFile(file, TFindData{}, u"", u"");
  LoadRequestFile(file, loaded, folderKey, searchKey);
  EXPECT_EQ(Dump(loaded), Dump(TFindData{}));
}

// Loading replaces the whole record, not just the values present. Although loaded starts as
// FullRecord, everything but NameText ends at its default, and both keys become empty.
TEST(FindData, MissingValuesOfARequestFileTakeTheirDefaults) {
  ComPtr<IArborData> tree = CoArborData::Create();
  ComPtr<IStorageNode> root, search;
  OleCheck(tree->get_Root(&root));
  OleCheck(root->NewNode(BStr(u"Search").Get(), &search));
  OleCheck(search->SetValue(BStr(u"NameText").Get(), OleVariant("boot")));
  TFindData loaded = FullRecord();
  std::u16string folderKey = u"old", searchKey = u"old";
  LoadFindData(tree.Get(), loaded, folderKey, searchKey);
  TFindData expected;
  expected.NameText = u"boot";
  EXPECT_EQ(Dump(loaded), Dump(expected));
  EXPECT_TRUE(loaded.NestedFlag);
  EXPECT_EQ(loaded.ModuleKind, -1);
  EXPECT_TRUE(loaded.ProfileData.IsNull());
  EXPECT_EQ(folderKey, u"");
  EXPECT_EQ(searchKey, u"");
}

TEST(FindData, CriteriaCollectionRoundTripsAndOlderCollectionsAreRead) {
  const TFindData sent = FullRecord();
  ComPtr<IVBCollection> criteria = FindDataToCollection(sent);
  LONG count = 0;
  OleCheck(criteria->get_Count(&count));
  // The collection has 18 items in Dump's field order: NameText is 0, ProfileData 15, ModuleKind
  // 16 and GroupResults 17.
  EXPECT_EQ(count, 18);
  TFindData read;
  FindDataFromCollection(criteria.Get(), read);
  EXPECT_EQ(Dump(read), Dump(sent));

  // An older client's 17 items: no grouping.
  OleCheck(criteria->Delete(17));
  FindDataFromCollection(criteria.Get(), read);
  EXPECT_FALSE(read.GroupResults);

  // A host's criteria that are none: refused, the record kept.
  OleCheck(criteria->Delete(16));
  // read is reset once here. The final EXPECT_EQ proves that none of the three refused collections
  // changed it.
  read = sent;
  EXPECT_NE(FailureOf([&] { FindDataFromCollection(criteria.Get(), read); }).find("16 items"),
            std::string::npos);
  criteria = FindDataToCollection(sent);
  // NameMode is criterion 1, and 7 lies outside its range 0 to 3.
  OleCheck(criteria->SetValue(1, OleVariant(7)));
  EXPECT_NE(FailureOf([&] { FindDataFromCollection(criteria.Get(), read); }).find("criterion 1"),
            std::string::npos);
  criteria = FindDataToCollection(sent);
  OleCheck(criteria->SetValue(15, Conditions({Condition("Heads", 12, OleVariant(1))})));
  EXPECT_NE(
      FailureOf([&] { FindDataFromCollection(criteria.Get(), read); }).find("unknown operator 12"),
      std::string::npos);
  EXPECT_EQ(Dump(read), Dump(sent));
}

// Whatever value an Exists or Not-exists condition carries, reading it back gives Null. The dump
// shows soExists as operator 7 and soNotExists as 8.
TEST(FindData, ExistsAndNotExistsConditionsHoldNoValue) {
  TFindData sent;
  sent.ProfileFlag = true;
  sent.ProfileData = Conditions({Condition("Tested", soExists, OleVariant("left over")),
                                 Condition("Serial", soNotExists, OleVariant(5))});
  TFindData read;
  FindDataFromCollection(FindDataToCollection(sent).Get(), read);
  EXPECT_EQ(Dump(read.ProfileData), "[[8:Tested 3:7 1:[Null] ] [8:Serial 3:8 1:[Null] ] ]");
}

// A block of bytes to search for, longer than the search dialog takes: a request file of a
// kilobyte or two may carry it.
OleVariant LongNeedle() {
  // 1 << 20 gives 1048576 bytes, the count the refusal messages quote.
  const std::string bytes(1 << 20, 'a');
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

TEST(FindData, DamagedOrForeignRequestFilesAreRefusedAndChangeNothing) {
  TempFolder folder;
  const std::string good = folder.Path("good.rrf");
  SaveRequestFile(Utf8ToUtf16(good), FullRecord(), u"DRV-1", u"FW");
  const std::string bytes = ReadAll(good);
  // A tree document of another kind, and request files with values no search has.
  const auto treeFile = [&](const char* name, const std::function<void(IStorageNode*)>& fill) {
    ComPtr<IArborData> tree = CoArborData::Create();
    ComPtr<IStorageNode> root, node;
    OleCheck(tree->get_Root(&root));
    OleCheck(root->NewNode(BStr(u"Search").Get(), &node));
    fill(node.Get());
    const std::string file = folder.Path(name);
    OleCheck(tree->SaveToFile(BStr(Utf8ToUtf16(file)).Get(), VARIANT_TRUE));
    return file;
  };
  // Returns a fill that sets one named value on the Search node.
  const auto set = [](const char16_t* name, OleVariant value) {
    return [name, value](IStorageNode* node) { OleCheck(node->SetValue(BStr(name).Get(), value)); };
  };
  std::string foreign;
  {
    // This document has no Search node, only a value of another kind, which is refused as holding
    // no search.
    ComPtr<IArborData> tree = CoArborData::Create();
    OleCheck(tree->SetValue(BStr(u"Scripts").Get(), BStr(u"Unit").Get(), OleVariant("x")));
    foreign = folder.Path("foreign.rrf");
    OleCheck(tree->SaveToFile(BStr(Utf8ToUtf16(foreign)).Get(), VARIANT_TRUE));
  }
  WriteAll(folder.Path("garbage.rrf"), "not a tree document at all");
  // 66 kB that claim to unpack to 66 MB, more than a request holds.
  const std::vector<std::uint8_t> huge = TArborBytes::PackedClaiming(66 << 20);
  WriteAll(folder.Path("huge.rrf"), std::string(huge.begin(), huge.end()));
  // The first half of a valid request file, cut mid-stream.
  WriteAll(folder.Path("cut.rrf"), bytes.substr(0, bytes.size() / 2));
  // The huge case's 69206016 is 66 << 20, that is 66 × 1048576. The months case uses INT32_MIN,
  // which lies below the lower bound 0.
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {folder.Path("missing.rrf"), "can not be loaded"},
      {folder.Path("garbage.rrf"), "can not be loaded"},
      {folder.Path("cut.rrf"), "can not be loaded"},
      {folder.Path("huge.rrf"), "Storage data too large: it unpacks to 69206016 bytes"},
      {foreign, "holds no search"},
      {treeFile("mode-text.rrf", set(u"NameMode", OleVariant("equals"))),
       "\"NameMode\" is not an integer"},
      {treeFile("mode-range.rrf", set(u"NameMode", OleVariant(9))),
       "\"NameMode\" is not in the range 0 to 3"},
      {treeFile("date.rrf", set(u"DateBeg", OleVariant("today"))), "\"DateBeg\" is not a date"},
      {treeFile("nan.rrf", set(u"DateBeg", OleVariant::Date(std::nan("")))),
       "\"DateBeg\" is not a date between the years 100 and 9999"},
      {treeFile("far.rrf", set(u"DateEnd", OleVariant(1e300))),
       "\"DateEnd\" is not a date between"},
      {treeFile("months.rrf", set(u"DateLastMons", OleVariant(-2147483647 - 1))),
       "\"DateLastMons\" is not in the range 0 to 2147483647"},
      {treeFile("days.rrf", set(u"DateLastDays", OleVariant(-1))),
       "\"DateLastDays\" is not in the range"},
      {treeFile("flag.rrf", set(u"GroupResults", OleVariant(1))),
       "\"GroupResults\" is not a Boolean"},
      {treeFile("content.rrf", set(u"ContentData", OleVariant("bytes"))),
       "\"ContentData\" is not a block of bytes"},
      {treeFile("needle.rrf", set(u"ContentData", LongNeedle())),
       "\"ContentData\" holds 1048576 bytes; a content search looks for at most"},
      {treeFile("profile.rrf", set(u"ProfileData", OleVariant("Heads"))),
       "conditions are not a list"},
      {treeFile("condition.rrf", set(u"ProfileData", Conditions({OleVariant("Heads")}))),
       "not a name, an operator and a value"},
      {treeFile("operator.rrf",
                set(u"ProfileData", Conditions({Condition("Heads", 12, OleVariant(1))}))),
       "unknown operator 12"},
      {treeFile("value.rrf",
                set(u"ProfileData", Conditions({Condition("Heads", 0, Conditions({}))}))),
       "of no search type"},
  };
  for (const auto& c : cases) {
    // Each load starts from FullRecord and keys of "kept". A refusal must leave all three
    // untouched, and its message must name the file and the reason.
    TFindData data = FullRecord();
    std::u16string folderKey = u"kept", searchKey = u"kept";
    const std::string failure =
        FailureOf([&] { LoadRequestFile(Utf8ToUtf16(c.file), data, folderKey, searchKey); });
    EXPECT_NE(failure.find("Request file \"" + c.file + "\" can not be loaded"), std::string::npos)
        << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    EXPECT_EQ(Dump(data), Dump(FullRecord())) << c.file;
    EXPECT_EQ(folderKey, u"kept");
    EXPECT_EQ(searchKey, u"kept");
  }
}

// A host's criteria are held to what a request file may hold, and to what can be saved again:
// each refused collection leaves the record as it was.
TEST(FindData, CriteriaCollectionsRefuseWhatARequestFileMayNotHold) {
  // 100000 conditions exceed the 65535 a list may hold. longList puts 100000 values inside a
  // single IN condition instead.
  const OleVariant manyConditions = Repeated(Condition("Heads", soEqual, OleVariant(1)), 100000);
  const OleVariant longList = Repeated(OleVariant(1), 100000);
  const struct {
    LONG Index;
    OleVariant Value;
    const char* Reason;
  } cases[] = {
      {10, OleVariant(LONG{INT32_MIN}), "criterion 10 is out of the range 0 to 2147483647"},
      {11, OleVariant(-1), "criterion 11 is out of the range 0 to 2147483647"},
      {8, OleVariant::Date(std::nan("")),
       "criterion 8 is not a date between the years 100 and 9999"},
      {9, OleVariant::Date(1e300), "criterion 9 is not a date"},
      {9, OleVariant(1e300), "criterion 9"},
      {13, LongNeedle(), "criterion 13 holds 1048576 bytes; a content search"},
      {15, manyConditions, "list of profile conditions holds 100000 items; at most 65535"},
      {15, Conditions({Condition("Model", soIn, longList)}),
       "value list of the profile condition 1 holds 100000"},
  };
  for (const auto& c : cases) {
    // A fresh collection per case, with exactly one criterion replaced. Case 9 with a plain double
    // shows that a non-date type is refused like an out-of-range date.
    ComPtr<IVBCollection> criteria = FindDataToCollection(FullRecord());
    OleCheck(criteria->SetValue(c.Index, c.Value));
    TFindData read = FullRecord();
    const std::string failure =
        FailureWithin(c.Reason, [&] { FindDataFromCollection(criteria.Get(), read); });
    EXPECT_NE(failure.find(c.Reason), std::string::npos) << failure;
    EXPECT_EQ(Dump(read), Dump(FullRecord())) << c.Reason;
  }
}

// Request files of crafted sizes load in time, and what loads can be saved again.
TEST(FindData, CraftedRequestFilesLoadInTime) {
  TempFolder folder;
  // The root with a node "Search" of `values` values (NameText first, then fillers) and
  // `children` more empty nodes.
  const auto crafted = [&](const char* name, int values, int children) {
    TArborBytes document;
    // The root declares 1 + children child nodes and no values; Search declares no children and
    // `values` values.
    document.Node("root", 1 + children, 0).Node("Search", 0, values).Str("NameText", "Crafted");
    for (int i = 1; i < values; ++i) document.Int("Filler" + std::to_string(i), i);
    for (int i = 0; i < children; ++i) document.Node("N" + std::to_string(i), 0, 0);
    WriteAll(folder.Path(name), std::string(document.Get().begin(), document.Get().end()));
    return folder.Path(name);
  };
  TFindData most = FullRecord();
  // kArborArrayLimit conditions, the most a list may hold, each an IN with a one-element list. The
  // file must load, and then save again.
  most.ProfileData =
      Repeated(Condition("Heads", soIn, Conditions({OleVariant(1)})), kArborArrayLimit);
  SaveRequestFile(Utf8ToUtf16(folder.Path("most.rrf")), most, u"", u"");
  const struct {
    std::string File;
    std::string NameText;
    int Conditions;
  } cases[] = {
      {crafted("values.rrf", 100000, 0), "Crafted", 0},
      {crafted("children.rrf", 1, 100000), "Crafted", 0},
      {folder.Path("most.rrf"), "Ram dump", kArborArrayLimit},
  };
  for (const auto& c : cases) {
    TFindData data;
    std::u16string folderKey, searchKey;
    EXPECT_EQ(
        FailureWithin(c.File,
                      [&] { LoadRequestFile(Utf8ToUtf16(c.File), data, folderKey, searchKey); }),
        "(no failure)");
    EXPECT_EQ(Utf16ToUtf8(data.NameText), c.NameText);
    // The condition count is the array's high bound + 1, or 0 when ProfileData is Null.
    EXPECT_EQ(data.ProfileData.IsNull() ? 0 : data.ProfileData.ArrayHighBound() + 1, c.Conditions);
    // A loaded record must also be savable, so that load and save accept the same limits.
    EXPECT_EQ(FailureOf([&] {
                SaveRequestFile(Utf8ToUtf16(folder.Path("again.rrf")), data, folderKey, searchKey);
              }),
              "(no failure)");
  }
}

TEST(FindData, EachOperatorSearchesThroughTheServer) {
  SearchDatabase db;
  // Each case limits the search to the drive with kAnyModuleKind, so only the profile conditions
  // choose the modules.
  const auto profile = [&](std::initializer_list<OleVariant> conditions) {
    TFindData d;
    d.Folder = db.DriveId;
    d.ModuleKind = kAnyModuleKind;
    d.ProfileFlag = true;
    d.ProfileData = Conditions(conditions);
    return d;
  };
  const struct {
    const char* what;
    TFindData data;
    const char* found;
  } cases[] = {
      {"=", profile({Condition("heads", soEqual, OleVariant(4))}), "Firmware.bin"},
      {"<", profile({Condition("Heads", soLess, OleVariant(4))}), "Ram Dump"},
      {"<=", profile({Condition("Heads", soLessOrEqual, OleVariant(4))}), "Firmware.bin,Ram Dump"},
      {">", profile({Condition("Heads", soGreater, OleVariant(4))}), "notes.txt"},
      {">=", profile({Condition("Heads", soGreaterOrEqual, OleVariant(4))}),
       "Firmware.bin,notes.txt"},
      {"IN",
       profile({Condition("Model", soIn,
                          OleVariant::ArrayOf({OleVariant("ST-200"), OleVariant("XX")}))}),
       "Ram Dump"},
      {"Contains", profile({Condition("Model", soContains, OleVariant("wd"))}), "Firmware.bin"},
      {"Exists", profile({Condition("Tested", soExists, OleVariant::Null())}), "notes.txt"},
      {"Not exists", profile({Condition("Tested", soNotExists, OleVariant::Null())}),
       "Firmware.bin,Ram Dump"},
      {"two conditions",
       profile({Condition("Heads", soGreaterOrEqual, OleVariant(2)),
                Condition("Model", soEqual, OleVariant("ST-200"))}),
       "Ram Dump"},
  };
  // The first case spells the condition "heads" in lower case and still finds Firmware.bin.
  // Found's answer lists module names separated by commas.
  for (const auto& c : cases)
    EXPECT_EQ(db.Found(FindDataToCollection(c.data).Get()), c.found) << c.what;

  // The record's other criteria reach the server as values too.
  TFindData named;
  named.NameText = u"RAM";
  named.NameMode = 2;
  named.ModuleKind = kAnyModuleKind;
  EXPECT_EQ(db.Found(FindDataToCollection(named).Get()), "Ram Dump");
  named.NameCaseSensetive = true;
  EXPECT_EQ(db.Found(FindDataToCollection(named).Get()), "");
  TFindData kind;
  kind.ModuleKind = 6;
  EXPECT_EQ(db.Found(FindDataToCollection(kind).Get()), "notes.txt");
  // An empty record finds only Firmware.bin when Found gets the second argument u"FW".
  EXPECT_EQ(db.Found(FindDataToCollection(TFindData{}).Get(), u"FW"), "Firmware.bin");
}

}  // namespace
