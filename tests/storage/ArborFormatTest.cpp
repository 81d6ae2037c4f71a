#include <gtest/gtest.h>

#include <zlib.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "common/ssIStreamAdapter.h"
#include "harness/TempFolder.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Streams.h"
#include "storage/arbor/ArborTypes.h"
#include "tests/support/ArborBytes.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes Plain(TArbor& doc) { return doc.SaveToBytes(false, false); }

OleVariant TypedArray(VARTYPE type, const std::vector<double>& values) {
  OleVariant array = OleVariant::AdoptArray(SafeArrayCreateVector(type, 0, ULONG(values.size())));
  for (std::size_t i = 0; i < values.size(); ++i) {
    void* slot = static_cast<std::uint8_t*>(array.parray->pvData) + i * array.parray->cbElements;
    if (type == VT_I4) {
      *static_cast<LONG*>(slot) = LONG(values[i]);
    } else {
      *static_cast<double*>(slot) = values[i];
    }
  }
  return array;
}

OleVariant Currency(double value) {
  CY cy;
  cy.int64 = static_cast<LONGLONG>(value * 10000);
  return OleVariant(cy);
}

// Currency elements by their stored units (ten-thousandths).
OleVariant CurrencyArray(const std::vector<LONGLONG>& units) {
  OleVariant array = OleVariant::AdoptArray(SafeArrayCreateVector(VT_CY, 0, ULONG(units.size())));
  for (std::size_t i = 0; i < units.size(); ++i)
    static_cast<CY*>(array.parray->pvData)[i].int64 = units[i];
  return array;
}

// A small document with nodes, values of several types and a deleted-then-recreated subtree.
void Fill(TArbor& doc) {
  doc.NodeBy("Settings\\Window")->SetValue("Left", OleVariant(10));
  doc.SetValue("Settings", "Name", OleVariant(u"\u0416ila"));
  doc.SetValue("Lists\\Empty", "Flag", OleVariant(true));
  doc.SetValue("root", "Top", OleVariant(2.5));
}

TEST(ArborFormat, GoldenDocument) {
  TArbor doc;
  const Bytes golden = {0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'r',  'o', 'o',
                        't',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(doc.SaveToBytes(false, false), golden);
  EXPECT_EQ(doc.Version(), 1);
  doc.NodeBy("A");
  doc.LoadFromBytes(golden);
  EXPECT_EQ(doc.TotalCount(), 1);
  EXPECT_EQ(doc.Search("root"), &doc);
  EXPECT_TRUE(doc.ExistsNode("ROOT"));
  EXPECT_FALSE(doc.Changed());
}

struct ValueCase {
  const char* Name;
  OleVariant Value;
  VARTYPE TypeAfter;
  OleVariant Expected;  // Empty: equal to Value
};

std::vector<ValueCase> ValueCases() {
  const Bytes bytes = {0, 1, 2, 255};
  // Larger than the reader's and writer's window of 64 KiB.
  Bytes manyBytes(200000);
  for (std::size_t i = 0; i < manyBytes.size(); ++i)
    manyBytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::u16string longText(70000, u'w');
  return {
      {"empty", OleVariant(), VT_EMPTY, {}},
      {"smallint", OleVariant(SHORT(-7)), VT_I4, OleVariant(LONG(-7))},
      {"integer", OleVariant(LONG(-123456)), VT_I4, {}},
      {"single", OleVariant(1.5f), VT_R8, OleVariant(1.5)},
      {"double", OleVariant(3.25), VT_R8, {}},
      {"currency", Currency(12.5), VT_R8, OleVariant(12.5)},
      {"date", OleVariant::Date(45000.75), VT_DATE, {}},
      {"olestr", OleVariant(u"Text \u0416"), VT_BSTR, {}},
      {"string",
       [] {
         OleVariant v;
         v.vt = varString;
         v.strVal = reinterpret_cast<char*>(SysAllocStringByteLen("ab", 2));
         return v;
       }(),
       VT_BSTR, OleVariant(u"ab")},
      {"boolean", OleVariant(true), VT_BOOL, {}},
      {"bytes", OleVariant::FromBytes(bytes.data(), bytes.size()), VT_ARRAY | VT_UI1, {}},
      {"no bytes", OleVariant::FromBytes(nullptr, 0), VT_ARRAY | VT_UI1, {}},
      {"many bytes",
       OleVariant::FromBytes(manyBytes.data(), manyBytes.size()),
       VT_ARRAY | VT_UI1,
       {}},
      {"long text", OleVariant(longText), VT_BSTR, {}},
      {"integers", TypedArray(VT_I4, {1, -2, 3}), VT_ARRAY | VT_I4, {}},
      {"no integers", TypedArray(VT_I4, {}), VT_ARRAY | VT_I4, {}},
      {"doubles", TypedArray(VT_R8, {0.5}), VT_ARRAY | VT_R8, {}},
      // Units whose double form times 10,000 lands just below the whole number.
      {"currencies", CurrencyArray({3, 29, -12, 922337203685LL}), VT_ARRAY | VT_CY, {}},
      {"no variants",
       OleVariant::AdoptArray(SafeArrayCreateVector(VT_VARIANT, 0, 0)),
       VT_ARRAY | VT_VARIANT,
       {}},
      {"nested",
       OleVariant::ArrayOf({OleVariant::FromBytes(bytes.data(), 2),
                            OleVariant::ArrayOf({OleVariant(1), OleVariant(u"x")})}),
       VT_ARRAY | VT_VARIANT,
       {}},
  };
}

// Variant arrays compare element by element, byte arrays by their bytes.
void ExpectSame(const OleVariant& actual, const OleVariant& expected, const std::string& where) {
  ASSERT_EQ(actual.Type(), expected.Type()) << where;
  if (!actual.IsArray()) {
    EXPECT_TRUE(actual.IsEmpty() || actual == expected) << where;
    return;
  }
  if ((actual.Type() & VT_TYPEMASK) == VT_UI1) {
    EXPECT_EQ(actual.ToBytes(), expected.ToBytes()) << where;
    return;
  }
  ASSERT_EQ(actual.ArrayLowBound(), 0) << where;
  ASSERT_EQ(actual.ArrayHighBound(), expected.ArrayHighBound()) << where;
  for (LONG i = 0; i <= actual.ArrayHighBound(); ++i)
    ExpectSame(actual.ArrayGet(i), expected.ArrayGet(i), where + "[" + std::to_string(i) + "]");
}

TEST(ArborFormat, EveryValueTypeRoundTripsEveryWay) {
  const TempFolder folder;
  const fs::path file = folder / "round.trip";
  using Road = std::function<void(TArbor & from, TArbor & to, bool ext, bool zip)>;
  const std::vector<std::pair<const char*, Road>> roads = {
      {"stream",
       [](TArbor& from, TArbor& to, bool ext, bool zip) {
         TMemoryStream stream;
         from.SaveToStream(ext, stream, zip);
         WriteInt(stream, 0x5A5A5A5A);  // other data behind the document
         stream.SetPosition(0);
         to.LoadFromStream("test", stream);
         EXPECT_EQ(ReadInt(stream), 0x5A5A5A5A);
       }},
      {"client stream",
       [](TArbor& from, TArbor& to, bool ext, bool zip) {
         // A stream that does not show its memory is read a window at a time.
         ComPtr<IStream> client = ComPtr<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
         TIStreamAdapter stream(client.Get());
         from.SaveToStream(ext, stream, zip);
         WriteInt(stream, 0x5A5A5A5A);
         stream.SetPosition(0);
         to.LoadFromStream("test", stream);
         EXPECT_EQ(ReadInt(stream), 0x5A5A5A5A);
       }},
      {"file",
       [&](TArbor& from, TArbor& to, bool ext, bool zip) {
         ext ? from.SaveToFileExt(file.string(), zip) : from.SaveToFile(file.string(), zip);
         to.LoadFromFile(file.string());
       }},
      {"variant",
       [](TArbor& from, TArbor& to, bool ext, bool zip) {
         to.LoadFromVariant(ext ? from.SaveToVariantExt(zip) : from.SaveToVariant(zip));
       }},
  };
  const std::vector<ValueCase> cases = ValueCases();
  TArbor source;
  for (const ValueCase& c : cases) source.NodeBy("Values")->SetValue(c.Name, c.Value);
  Fill(source);
  for (const auto& [road, transfer] : roads)
    for (bool ext : {false, true})
      for (bool zip : {false, true}) {
        const std::string where =
            std::string(road) + (ext ? " v2" : " v1") + (zip ? " packed" : "");
        TArbor target;
        target.NodeBy("Stale");
        transfer(source, target, ext, zip);
        EXPECT_EQ(target.Version(), ext ? 2 : 1) << where;
        EXPECT_EQ(target.Packed(), zip) << where;
        EXPECT_EQ(target.TotalCount(), source.TotalCount()) << where;
        EXPECT_EQ(target.Search("root\\Stale"), nullptr) << where;
        EXPECT_EQ(target.NodeBy("Settings")->GetValue("Name").ToWide(), u"\u0416ila") << where;
        for (const ValueCase& c : cases)
          ExpectSame(target.NodeBy("Values")->GetValue(c.Name),
                     c.Expected.IsEmpty() ? c.Value : c.Expected, where + " " + c.Name);
        EXPECT_EQ(target.NodeBy("Values")->GetValue("smallint").Type(), VT_I4);
      }
}

// A document's bytes in every form the reader meets.
std::vector<std::pair<std::string, Bytes>> SmallDocuments() {
  TArbor doc;
  Fill(doc);
  return {{"v1", doc.SaveToBytes(false, false)},
          {"v1 packed", doc.SaveToBytes(false, true)},
          {"v2 packed", doc.SaveToBytes(true, true)}};
}

// Loads `bytes` into a document holding other content and expects a refusal that leaves the
// document exactly as it was.
std::string ExpectRefusedUnchanged(const Bytes& bytes, const std::string& where,
                                   const TArborLoadLimits& limits = kArborDefaultLoadLimits) {
  TArbor doc;
  doc.LoadLimits = limits;
  doc.NodeBy("Keep\\Me")->SetValue("V", OleVariant(1));
  const Bytes before = Plain(doc);
  TStorageNode* kept = doc.Search("root\\Keep\\Me");
  const std::string message = FailureOf([&] { doc.LoadFromBytes(bytes); });
  EXPECT_NE(message, "(no failure)") << where;
  EXPECT_EQ(Plain(doc), before) << where;
  EXPECT_TRUE(doc.Changed()) << where;
  EXPECT_EQ(doc.Search("root\\Keep\\Me"), kept) << where;
  return message;
}

TEST(ArborFormat, TruncatedDocumentsAreRefusedAndChangeNothing) {
  for (const auto& [name, bytes] : SmallDocuments())
    for (std::size_t length = 1; length < bytes.size(); ++length)
      ExpectRefusedUnchanged(Bytes(bytes.begin(), bytes.begin() + length),
                             name + " cut at " + std::to_string(length));
}

TEST(ArborFormat, DamagedHeadersAndCountsAreRefused) {
  const auto documents = SmallDocuments();
  const Bytes& plain = documents[0].second;
  const Bytes& packed2 = documents[2].second;

  Bytes version3 = plain;
  version3[0] = 3;
  EXPECT_EQ(ExpectRefusedUnchanged(version3, "version"),
            "Storage stream loading error: Version checking: Invalid storage data. Wrong data "
            "structure version. (Expected 1 or 2. Found 3)");

  Bytes badCrc = packed2;
  badCrc.back() ^= 0x01;
  EXPECT_EQ(ExpectRefusedUnchanged(badCrc, "crc"),
            "Storage stream loading error: CRC calculation error: Storage data checksum error");

  Bytes bigPacked = packed2;
  bigPacked[11] = 0x7F;  // PackedSize, high byte
  EXPECT_EQ(ExpectRefusedUnchanged(bigPacked, "packed size"),
            "Storage stream loading error: Storage packing paremeters loading error: Storage "
            "service information conflicts with stream format");

  Bytes bigUnpacked = packed2;
  bigUnpacked[6] = 0x7F;  // UnpackedSize, high byte
  ExpectRefusedUnchanged(bigUnpacked, "unpacked size");

  // The root's child count, value count and name length, each made huge.
  for (std::size_t offset : {7u + 4u, 7u + 8u, 3u}) {
    Bytes huge = plain;
    huge[offset + 3] = 0x7F;
    EXPECT_NE(
        ExpectRefusedUnchanged(huge, "count at " + std::to_string(offset)).find("Corrupt data"),
        std::string::npos);
  }

  // A currency array element of about 1e308: no 64-bit currency holds it.
  const Bytes hugeCurrency = {0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x72, 0x6f,
                              0x6f, 0x74, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                              0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x06, 0x20, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf4, 0x6f};
  EXPECT_NE(ExpectRefusedUnchanged(hugeCurrency, "currency").find("Corrupt data: currency value"),
            std::string::npos);

  Bytes badType = {1, 0, 0, 4, 0, 0, 0, 'r', 'o', 'o', 't', 0, 0,
                   0, 0, 1, 0, 0, 0, 1, 0,   0,   0,   'v', 9, 0};
  EXPECT_NE(ExpectRefusedUnchanged(badType, "type").find("Data type 9 can not be loaded"),
            std::string::npos);
}

// How far the process's resident memory rose at its highest while `action` ran.
double PeakGrowthOf(const std::function<void()>& action) {
  const auto status = [](const std::string& key) {
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line))
      if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024;
    return 0.0;
  };
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
  const double before = status("VmRSS");
  action();
  return status("VmHWM") - before;
}

// A packed version-1 document around a node record.
Bytes Packed(const Bytes& record, std::int32_t statedSize) {
  uLongf packedSize = compressBound(static_cast<uLong>(record.size()));
  Bytes packed(packedSize);
  EXPECT_EQ(
      compress2(packed.data(), &packedSize, record.data(), static_cast<uLong>(record.size()), 9),
      Z_OK);
  Bytes document = {1, 0, 1};
  for (std::int32_t value : {statedSize, static_cast<std::int32_t>(packedSize)})
    for (int shift = 0; shift < 32; shift += 8)
      document.push_back(static_cast<std::uint8_t>(value >> shift));
  document.insert(document.end(), packed.begin(),
                  packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
  return document;
}

// The unpacked size a packed document states is checked against what the data unpacks to and
// never taken as a size to allocate, nor is any count: damage costs no more memory than the
// data that is really there.
TEST(ArborFormat, StatedUnpackedSizeIsACheckNotAnAllocation) {
  Bytes noise(1 << 20);  // does not pack, so a claim of 1 GB stays within zlib's ratio
  std::mt19937 random(7);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
  // The root with one value "b", a byte array of `count` bytes of which `noise` is there.
  const auto record = [&](std::int32_t count) {
    Bytes bytes = {4, 0, 0, 0, 'r', 'o', 'o', 't', 0,   0,    0,   0,
                   1, 0, 0, 0, 1,   0,   0,   0,   'b', 0x11, 0x20};
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(count >> shift));
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    return bytes;
  };
  const Bytes whole = record(static_cast<std::int32_t>(noise.size()));
  const std::int32_t size = static_cast<std::int32_t>(whole.size());
  const std::int32_t gigabyte = 1000 << 20;
  Bytes withTail = whole;
  withTail.push_back(0);
  const struct {
    const char* Name;
    Bytes Document;
    std::string Failure;
  } cases[] = {
      {"stated size beyond the data", Packed(whole, gigabyte),
       "Storage stream loading error: Data decompressing error: Storage data corrupt: the data "
       "unpacks to " +
           std::to_string(size) + " bytes, not the stated " + std::to_string(gigabyte)},
      {"stated size short of the data", Packed(withTail, size),
       "Storage stream loading error: Data decompressing error: Storage data corrupt: the data "
       "unpacks to more "
       "than the stated " +
           std::to_string(size) + " bytes"},
      {"count beyond the data", Packed(record(900 << 20), gigabyte),
       "Storage stream loading error: Packed storage data applying error.: Unexpected end of "
       "stream"},
  };
  // Bounds wide enough that the stated size is left to the checks against the data.
  const TArborLoadLimits wide{ULONGLONG{2} << 30, kArborDefaultLoadLimits.Items};
  for (const auto& c : cases) {
    std::string message;
    const double growth =
        PeakGrowthOf([&] { message = ExpectRefusedUnchanged(c.Document, c.Name, wide); });
    EXPECT_EQ(message, c.Failure) << c.Name;
    EXPECT_LT(growth, 64 << 20) << c.Name;
  }
  TArbor doc;
  doc.LoadFromBytes(Packed(whole, size));
  EXPECT_EQ(doc.GetValue("root", "b", OleVariant()).ToBytes(), noise);
}

// Documents beyond the bounds of a load are refused with the bound they pass, a packed one
// before anything is unpacked, a plain one before the count that passes it builds anything.
TEST(ArborFormat, DocumentsBeyondTheirBoundsAreRefusedBeforeTheyAreBuilt) {
  // 2,000,000 Booleans in 31 arrays: 6 MB of records, 6 kB packed.
  TArborBytes dense;
  dense.Node("root", 0, 31);
  for (int i = 0; i < 31; ++i) dense.Booleans("B" + std::to_string(i), i < 30 ? 65535 : 33950);
  // 300 children: 300 nodes, but the memory of 1,200 values.
  TArborBytes wide;
  wide.Node("root", 300, 0);
  for (int i = 0; i < 300; ++i) wide.Node("C" + std::to_string(i), 0, 0);
  TArborBytes longText;
  longText.Node("root", 0, 1).Str("T", std::string(5000, 'x'));
  const std::string packed = "Storage stream loading error: Packed storage data applying error.: ";
  const std::string plain = "Storage stream loading error: Unpacked storage data applying error.: ";
  const std::string header =
      "Storage stream loading error: Storage packing paremeters loading "
      "error: Storage data too large: it unpacks to ";
  const std::string items =
      " items this document may hold (a node counts as 4, a value or an array element as 1)";
  const TArborLoadLimits fewBytes{1 << 20, 1 << 20}, fewItems{64 << 20, 1000000};
  const struct {
    const char* Name;
    Bytes Document;
    TArborLoadLimits Limits;
    std::string Failure;
  } cases[] = {
      {"a header claiming 200 MB", TArborBytes::PackedClaiming(200 << 20), kArborDefaultLoadLimits,
       header + "209715200 bytes of node records, more than the 67108864 this document may hold"},
      {"packed Booleans beyond the bytes", dense.Packed(), fewBytes,
       header + std::to_string(dense.Get().size() - 3) +
           " bytes of node records, more than the 1048576 this document may hold"},
      {"packed Booleans beyond the items", dense.Packed(), fewItems,
       packed + "Storage data too large: more than the 1000000" + items},
      {"plain Booleans beyond the items", dense.Get(), fewItems,
       plain + "Storage data too large: more than the 1000000" + items},
      {"children beyond the items", wide.Get(), TArborLoadLimits{64 << 20, 1000},
       plain + "Storage data too large: more than the 1000" + items},
      {"a text beyond the bytes", longText.Get(), TArborLoadLimits{4096, 1000},
       plain + "Storage data too large: more than the 4096 bytes of node records this document "
               "may hold"},
  };
  for (const auto& c : cases) {
    std::string message;
    const double growth =
        PeakGrowthOf([&] { message = ExpectRefusedUnchanged(c.Document, c.Name, c.Limits); });
    EXPECT_EQ(message, c.Failure) << c.Name;
    EXPECT_LT(growth, 32 << 20) << c.Name;  // the 1,000,000 Booleans built: 16 MB
  }
  // Within the bounds each loads.
  for (const Bytes& document : {dense.Packed(), wide.Get(), longText.Get()}) {
    TArbor doc;
    EXPECT_EQ(FailureOf([&] { doc.LoadFromBytes(document); }), "(no failure)");
  }
}

// A plain document whose root holds `values` Integer values named V0, V1, ... (the last one
// named `lastName` when given) and `children` empty children named C0, C1, ...
Bytes WideDocument(int values, int children, const std::string& lastName = {}) {
  TArborBytes document;
  document.Node("root", children, values);
  for (int i = 0; i < values; ++i)
    document.Int(i == values - 1 && !lastName.empty() ? lastName : "V" + std::to_string(i), i);
  for (int i = 0; i < children; ++i) document.Node("C" + std::to_string(i), 0, 0);
  return document.Get();
}

// Nodes with very many values or children load in time and memory in proportion to their size,
// and a repeated value name among many is still found, whatever the letter case.
TEST(ArborFormat, WideNodesLoadInLinearTimeAndMemory) {
  const struct {
    const char* Name;
    int Values, Children;
    std::string Repeated;  // the last value's name, when it repeats an earlier one
  } cases[] = {
      {"100,000 values", 100000, 0, ""},
      {"100,000 children", 0, 100000, ""},
      {"30,000 values and 30,000 children", 30000, 30000, ""},
      {"a repeated name among 100,000 values", 100000, 0, "v17"},
      {"a repeated name among 20 values", 20, 0, "V3"},
  };
  for (const auto& c : cases) {
    const Bytes document = WideDocument(c.Values, c.Children, c.Repeated);
    TArbor doc;
    std::string failure;
    const double growth = PeakGrowthOf(
        [&] { failure = FailureWithin(c.Name, [&] { doc.LoadFromBytes(document); }); });
    if (c.Repeated.empty()) {
      EXPECT_EQ(failure, "(no failure)") << c.Name;
      EXPECT_EQ(doc.Values().Count(), c.Values) << c.Name;
      EXPECT_EQ(doc.Count(), c.Children) << c.Name;
      if (c.Values) {
        const std::string last = "V" + std::to_string(c.Values - 1);
        EXPECT_EQ(doc.GetValue("root", last, OleVariant()).ToInt(), c.Values - 1);
      }
      if (c.Children) {
        EXPECT_NE(doc.Search("root\\C" + std::to_string(c.Children - 1)), nullptr);
      }
      EXPECT_EQ(Plain(doc), document) << c.Name;
    } else {
      EXPECT_EQ(failure,
                "Storage stream loading error: Unpacked storage data applying error.: Value \"" +
                    c.Repeated + "\" already exists in \"root\"")
          << c.Name;
    }
    EXPECT_LT(growth, 40.0 * static_cast<double>(document.size()) + (16 << 20)) << c.Name;
  }
}

TEST(ArborFormat, EmptyStreamEmptiesTheDocumentButKeepsRootValues) {
  TArbor doc;
  Fill(doc);
  doc.LoadFromBytes({});
  EXPECT_EQ(doc.Count(), 0);
  EXPECT_EQ(doc.TotalCount(), 1);
  EXPECT_EQ(doc.GetValue("root", "Top", OleVariant()).ToDouble(), 2.5);
  EXPECT_FALSE(doc.Changed());

  Fill(doc);
  doc.LoadFromVariant(OleVariant());
  EXPECT_EQ(doc.Count(), 0);
  EXPECT_TRUE(doc.Changed());  // the Empty variant leaves the flag alone
}

// Nesting deeper than the reader takes is refused by the writer too, the stored file kept.
TEST(ArborFormat, NestingTooDeepToReadBackIsNotStored) {
  const TempFolder folder;
  const fs::path file = folder / "deep.tree";
  TArbor doc;
  TStorageNode* deepest = &doc;
  for (int level = 0; level < 1000; ++level) deepest = deepest->NewNode("n");
  doc.SaveToFile(file.string(), false);
  TArbor reread;
  reread.LoadFromFile(file.string());
  EXPECT_EQ(reread.TotalCount(), 1001);  // the root too
  const auto sizeBefore = fs::file_size(file);

  deepest->NewNode("n");
  for (const bool zip : {false, true}) {
    EXPECT_NE(FailureOf([&] { doc.SaveToFile(file.string(), zip); }).find("deeper than 1000"),
              std::string::npos);
    EXPECT_EQ(fs::file_size(file), sizeBefore);
  }
}

TEST(ArborFormat, FailedSaveKeepsTheOldFile) {
  const TempFolder folder;
  const fs::path file = folder / "keep.tree";
  TArbor doc;
  Fill(doc);
  doc.SaveToFile(file.string(), true);
  const auto sizeBefore = fs::file_size(file);

  std::vector<double> tooMany(70000, 1.0);
  doc.NodeBy("Big")->SetValue("Array", TypedArray(VT_R8, tooMany));
  EXPECT_NE(
      FailureOf([&] { doc.SaveToFile(file.string(), false); }).find("Storage file saving errror: "),
      std::string::npos);
  EXPECT_EQ(fs::file_size(file), sizeBefore);
  TArbor reread;
  reread.LoadFromFile(file.string());
  EXPECT_FALSE(reread.ExistsNode("Big"));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  EXPECT_EQ(FailureOf([&] {
              reread.LoadFromFile((file.parent_path() / "none").string());
            }).rfind("Storage file \"", 0),
            0u);
  for (const std::string& special : SpecialFiles(file.parent_path()))
    EXPECT_NE(
        FailureWithin(special, [&] { reread.LoadFromFile(special); }).find("not a regular file"),
        std::string::npos);
}

}  // namespace
