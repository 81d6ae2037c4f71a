// Tree store save and load against zlib and plain file reads on the same bytes. The document
// (100,000 nodes, 1,000,000 values) is built once and kept as a file; every timed case then
// runs in a process of its own, with freeing inside the time, paired with its reference. Then
// 100,000 children made one by one under one node, each after a search for its path as the
// script store makes its folders, and 100,000 values set one by one on one node, each after a
// lookup of its name, each against loading the same document.
//
//   arborBench [rounds]
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "benchmarks/support/FreshProcess.h"
#include "platform/win32/AtomicFile.h"
#include "storage/arbor/ArborTypes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kValuesPerNode = 10;
constexpr int kWideChildren = 100000;
constexpr int kWideValues = 100000;

void FillValues(TStorageNode* node, int seed) {
  for (int v = 0; v < kValuesPerNode; ++v) {
    const std::string name = "V" + std::to_string(v);
    switch (v % 4) {
      case 0: node->SetValue(name, OleVariant(LONG(seed))); break;
      case 1: node->SetValue(name, OleVariant(seed * 0.25)); break;
      case 2:
        node->SetValue(name,
                       OleVariant(u"Text value " + std::u16string(1, char16_t(u'a' + seed % 26))));
        break;
      default: node->SetValue(name, OleVariant(seed % 2 == 0)); break;
    }
  }
}

// 1,000 groups of 99 items: 100,000 nodes below the root with ten values each, saved plain
// (version 1) and packed (version 2).
const fs::path& DocumentFolder() {
  static const fs::path folder = [] {
    const fs::path dir = fs::temp_directory_path() / "arbor-bench";
    fs::create_directories(dir);
    auto doc = std::make_unique<TArbor>();
    doc->BeginUpdate();
    for (int g = 0; g < 1000; ++g) {
      TStorageNode* group = doc->NewNode("Group" + std::to_string(g));
      FillValues(group, g);
      for (int n = 0; n < 99; ++n)
        FillValues(group->NewNode("Item" + std::to_string(n)), g * 100 + n);
    }
    doc->EndUpdate();
    doc->SaveToFile((dir / "plain.arb").string(), false);
    doc->SaveToFileExt((dir / "packed.arb").string(), true);
    // The wide document, made in one update without name checks, the quickest way there is.
    auto wide = std::make_unique<TArbor>();
    wide->DisableNodeChecking = true;
    wide->BeginUpdate();
    TStorageNode* folders = wide->NewNode("Folders");
    for (int i = 1; i <= kWideChildren; ++i) folders->NewNode("F" + std::to_string(i));
    wide->EndUpdate();
    wide->SaveToFile((dir / "wide.arb").string(), false);
    auto values = std::make_unique<TArbor>();
    TStorageNode* profile = values->NewNode("Profile");
    for (int i = 1; i <= kWideValues; ++i)
      profile->SetValue("V" + std::to_string(i), OleVariant(LONG{i}));
    values->SaveToFile((dir / "values.arb").string(), false);
    return dir;
  }();
  return folder;
}

std::vector<std::uint8_t> FileBytes(const std::string& fileName) {
  return LoadBinaryFile(fileName);
}

// --- cases, each run once in a fresh process

// Compressed save, load of the saved bytes and freeing of both.
fresh::Figures PackedSaveLoad(const std::vector<std::string>& args) {
  TArbor source;
  source.LoadFromFile(args.at(0) + "/plain.arb");
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] {
    std::vector<std::uint8_t> saved = source.SaveToBytes(true, true);
    auto loaded = std::make_unique<TArbor>();
    loaded->LoadFromBytes(saved);
  });
  return {{"seconds", seconds}, {"peak", meter.PeakBytes()}};
}

// zlib level 9 deflate and inflate of the plain document's node records.
fresh::Figures ZlibPackUnpack(const std::vector<std::string>& args) {
  std::vector<std::uint8_t> record = FileBytes(args.at(0) + "/plain.arb");
  record.erase(record.begin(), record.begin() + 3);
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] {
    uLongf packedSize = compressBound(static_cast<uLong>(record.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, record.data(), static_cast<uLong>(record.size()),
                  9) != Z_OK)
      throw std::runtime_error("compress2 failed");
    std::vector<std::uint8_t> unpacked(record.size());
    uLongf unpackedSize = static_cast<uLongf>(unpacked.size());
    if (uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize) != Z_OK)
      throw std::runtime_error("uncompress failed");
  });
  return {{"seconds", seconds}, {"peak", meter.PeakBytes()}};
}

// Loading a document file and freeing it; "load" leaves the freeing out.
fresh::Figures LoadFile(const std::string& fileName) {
  fresh::PeakMeter meter;
  double load = 0;
  const double seconds = fresh::SecondsOf([&] {
    auto doc = std::make_unique<TArbor>();
    load = fresh::SecondsOf([&] { doc->LoadFromFile(fileName); });
  });
  return {{"seconds", seconds}, {"load", load}, {"peak", meter.PeakBytes()}};
}

fresh::Figures PlainLoad(const std::vector<std::string>& args) {
  return LoadFile(args.at(0) + "/plain.arb");
}
fresh::Figures PackedLoad(const std::vector<std::string>& args) {
  return LoadFile(args.at(0) + "/packed.arb");
}

// The wide document's children made one by one, each after a search for its path.
fresh::Figures WideBuild(const std::vector<std::string>&) {
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] {
    auto doc = std::make_unique<TArbor>();
    TStorageNode* folders = doc->NewNode("Folders");
    for (int i = 1; i <= kWideChildren; ++i) {
      const std::string name = "F" + std::to_string(i);
      if (doc->Search("root\\Folders\\" + name)) throw std::runtime_error("made twice");
      folders->NewNode(name);
    }
  });
  return {{"seconds", seconds}, {"peak", meter.PeakBytes()}};
}

fresh::Figures WideLoad(const std::vector<std::string>& args) {
  return LoadFile(args.at(0) + "/wide.arb");
}

// The values document's values set one by one, each after a lookup of its name.
fresh::Figures ValuesBuild(const std::vector<std::string>&) {
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] {
    auto doc = std::make_unique<TArbor>();
    TStorageNode* profile = doc->NewNode("Profile");
    for (int i = 1; i <= kWideValues; ++i) {
      const std::string name = "V" + std::to_string(i);
      if (profile->ExistsValue(name)) throw std::runtime_error("set twice");
      profile->SetValue(name, OleVariant(LONG{i}));
    }
  });
  return {{"seconds", seconds}, {"peak", meter.PeakBytes()}};
}

fresh::Figures ValuesLoad(const std::vector<std::string>& args) {
  return LoadFile(args.at(0) + "/values.arb");
}

// Reading the plain file's bytes and freeing them.
fresh::Figures ReadFile(const std::vector<std::string>& args) {
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] { FileBytes(args.at(0) + "/plain.arb"); });
  return {{"seconds", seconds}, {"load", seconds}, {"peak", meter.PeakBytes()}};
}

// Saving the document plain to a file, which replaces the old one once complete.
fresh::Figures PlainSave(const std::vector<std::string>& args) {
  TArbor source;
  source.LoadFromFile(args.at(0) + "/plain.arb");
  const std::string target = args.at(0) + "/saved.arb";
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] { source.SaveToFile(target, false); });
  return {{"seconds", seconds}, {"peak", meter.PeakBytes()}};
}

// Writing the plain file's bytes through the same safe writer.
fresh::Figures WriteFile(const std::vector<std::string>& args) {
  const std::vector<std::uint8_t> bytes = FileBytes(args.at(0) + "/plain.arb");
  const std::string target = args.at(0) + "/written.arb";
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] {
    WriteFileAtomically(
        target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
  return {{"seconds", seconds}, {"peak", meter.PeakBytes()}};
}

const std::map<std::string, fresh::Case> kCases{
    {"packed-save-load", PackedSaveLoad},
    {"zlib", ZlibPackUnpack},
    {"plain-load", PlainLoad},
    {"packed-load", PackedLoad},
    {"read", ReadFile},
    {"plain-save", PlainSave},
    {"write", WriteFile},
    {"wide-build", WideBuild},
    {"wide-load", WideLoad},
    {"values-build", ValuesBuild},
    {"values-load", ValuesLoad},
};

// Megabytes of the document per second, per run.
std::vector<double> Rates(const std::vector<double>& seconds, double megabytes) {
  std::vector<double> rates;
  for (double s : seconds) rates.push_back(megabytes / s);
  return rates;
}

void PrintSide(const char* side, const fresh::Series& series, double documentBytes) {
  std::printf(
      "  %-9s s %s  MB/s %s  peak/size %s\n", side,
      fresh::MedianAndSpread(series.at("seconds")).c_str(),
      fresh::MedianAndSpread(Rates(series.at("seconds"), documentBytes / 1e6), 1, 0).c_str(),
      fresh::MedianAndSpread(series.at("peak"), 1 / documentBytes, 2).c_str());
  if (series.count("load") && series.at("load") != series.at("seconds"))
    std::printf(
        "  %-9s without freeing: s %s  MB/s %s\n", side,
        fresh::MedianAndSpread(series.at("load")).c_str(),
        fresh::MedianAndSpread(Rates(series.at("load"), documentBytes / 1e6), 1, 0).c_str());
}

void Report(const char* title, const fresh::PairSeries& series, double documentBytes) {
  std::printf("\n%s\n", title);
  PrintSide("ours", series.Ours, documentBytes);
  PrintSide("reference", series.Reference, documentBytes);
  std::printf("  ours / reference %s\n", fresh::MedianAndSpread(series.Ratio, 1, 2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = fresh::RunCaseIfAsked(argc, argv, kCases); code >= 0) return code;
  const int rounds = fresh::RoundsFrom(argc, argv, 7);
  const std::string folder = DocumentFolder().string();
  const double size =
      static_cast<double>(fs::file_size(DocumentFolder() / "plain.arb")) - 3;  // the node records
  std::printf(
      "document: 100,000 nodes, 1,000,000 values, %.1f MB serialised; %d rounds, each case in a "
      "new "
      "process, freeing timed; median (min..max)\n",
      size / 1e6, rounds);
  Report("compressed save + load + free, against zlib-9 deflate + inflate",
         fresh::RunPair({"packed-save-load", "zlib", {folder}}, rounds), size);
  Report("plain load (file) + free, against reading the file",
         fresh::RunPair({"plain-load", "read", {folder}}, rounds), size);
  Report("packed load (file) + free, against reading the plain file",
         fresh::RunPair({"packed-load", "read", {folder}}, rounds), size);
  Report("plain save (file), against writing the file's bytes",
         fresh::RunPair({"plain-save", "write", {folder}}, rounds), size);
  Report("100,000 children made one by one after a search each, against loading them",
         fresh::RunPair({"wide-build", "wide-load", {folder}}, rounds),
         static_cast<double>(fs::file_size(DocumentFolder() / "wide.arb")) - 3);
  Report("100,000 values set one by one after a lookup each, against loading them",
         fresh::RunPair({"values-build", "values-load", {folder}}, rounds),
         static_cast<double>(fs::file_size(DocumentFolder() / "values.arb")) - 3);
  return 0;
}
