// Structure templates against the work their size asks for, each case in a process of its own
// paired with its reference:
//   - a library that includes a library of 1,000 types 2,000 times, against loading that
//     library once;
//   - the size of each of 6,000 named arrays, each the element of the next, against loading
//     their library;
//   - a wide structure (a byte and 60 computed values) laid over 64 KiB as an array, built
//     until the tree holds all the nodes it may, against a narrow one (the byte alone) laid
//     over the same data, then asked for every node's size and value as the viewer asks;
//   - a chain of 20,000 computed values, each from the one before, whose first fails, built and
//     shown, against the same chain whose first is 0;
//   - 921,600 computed values that all fail (a DWORD and 15 values divided by 0, laid over
//     240 KiB as an array), built and shown, against the same values worked out;
//   - libraries of 40,000 and of 100,000 types whose identifiers a hash of their first eight
//     bytes puts into one bucket of the load's index, against as many identifiers in a row.
// Prints medians and spreads (min..max) of the seconds and their ratio.
//
//   templateBench [rounds]      (5 unless given)
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchmarks/support/FreshProcess.h"
#include "harness/ComTestSupport.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/CodePage.h"
#include "tools/hexedit/uDataAccTree.h"
#include "tools/hexedit/uTypeLib.h"
#include "typelibs/ArborLib.h"

namespace {

constexpr int kLibraryTypes = 1000;
constexpr int kIncludes = 2000;
constexpr int kChain = 6000;
constexpr int kComputedChain = 20000;
constexpr int kIdentifierLibraries[] = {40000, 100000};

std::string TypeId(int library, int index) {
  char id[40];
  std::snprintf(id, sizeof id, "{%08X-0000-0000-0000-%012d}", library, index);
  return id;
}

void Put(IArborData* document, const std::string& path, const char* name, const OleVariant& value) {
  OleCheck(document->SetValue(BStr::FromUtf8(path), BStr::FromUtf8(name), value));
}

// A library document holding the row BYTE, which its arrays refer to.
ComPtr<IArborData> NewLibrary(int library, const char* name) {
  ComPtr<IArborData> document = CoArborData::Create();
  Put(document.Get(), "custom", "version", OleVariant(LONG{1}));
  Put(document.Get(), "custom", "id", OleVariant(TypeId(library, 0)));
  Put(document.Get(), "custom", "name", OleVariant(name));
  Put(document.Get(), "types\\Byte", "k", OleVariant(LONG{tkRow}));
  Put(document.Get(), "types\\Byte", "n", OleVariant("BYTE"));
  Put(document.Get(), "types\\Byte", "row", OleVariant(LONG{rkByte}));
  return document;
}

// An array type "name" of `dim` elements of the type `element`.
void PutArray(IArborData* document, int index, const std::string& name, const std::string& id,
              const std::string& element, int dim) {
  const std::string path = "types\\T" + std::to_string(index);
  Put(document, path, "k", OleVariant(LONG{tkArray}));
  Put(document, path, "n", OleVariant(name));
  Put(document, path, "id", OleVariant(id));
  Put(document, path, "dim", OleVariant(LONG{dim}));
  Put(document, path, "elid", OleVariant(element));
}

const std::string kByteId = "{D850B75D-E992-4936-ACC0-ACDC26D549C9}";

// "lib.tdl" of 1,000 arrays of bytes, registered as "Lib"; "includes.tdl", which includes it
// 2,000 times; "chain.tdl" of 6,000 named arrays, each of one element of the one before.
void WriteLibraries(const std::string& folder) {
  ComPtr<IArborData> library = NewLibrary(1, "Lib");
  for (int i = 0; i < kLibraryTypes; ++i)
    PutArray(library.Get(), i, "L" + std::to_string(i), TypeId(1, i + 1), kByteId, i + 1);
  OleCheck(library->SaveToFile(BStr::FromUtf8(folder + "/lib.tdl"), VARIANT_FALSE));
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(std::string(kTypeLibsKey) + "Lib", true))
    throw std::runtime_error("cannot register the library");
  registry.WriteString("file", folder + "/lib.tdl");

  ComPtr<IArborData> includes = NewLibrary(2, "Includes");
  for (int i = 0; i < kIncludes; ++i)
    Put(includes.Get(), "include", ("I" + std::to_string(i)).c_str(), OleVariant("Lib"));
  OleCheck(includes->SaveToFile(BStr::FromUtf8(folder + "/includes.tdl"), VARIANT_FALSE));

  ComPtr<IArborData> chain = NewLibrary(3, "Chain");
  for (int i = 0; i < kChain; ++i)
    PutArray(chain.Get(), i, "A" + std::to_string(i), TypeId(3, i + 1),
             i == 0 ? kByteId : TypeId(3, i), 1);
  OleCheck(chain->SaveToFile(BStr::FromUtf8(folder + "/chain.tdl"), VARIANT_FALSE));
}

// The bucket count of a standard index of `count` entries.
std::uint64_t BucketsFor(int count) {
  std::unordered_map<int, int> index;
  for (int i = 0; i < count; ++i) index[i];
  return index.bucket_count();
}

// "crafted<count>.tdl" of `count` arrays of a byte whose identifiers' first eight bytes are
// multiples of the bucket count of an index of them all (the rest zero), and "plain<count>.tdl"
// of as many with identifiers in a row.
void WriteIdentifierLibraries(const std::string& folder, int count) {
  const std::uint64_t buckets = BucketsFor(count);
  for (const bool crafted : {true, false}) {
    ComPtr<IArborData> library = NewLibrary(6, crafted ? "Crafted" : "Plain");
    for (int i = 0; i < count; ++i) {
      const std::uint64_t first = (i + 1) * buckets;
      char id[40];
      std::snprintf(id, sizeof id, "{%08X-%04X-%04X-0000-000000000000}",
                    static_cast<unsigned>(first & 0xFFFFFFFF),
                    static_cast<unsigned>((first >> 32) & 0xFFFF),
                    static_cast<unsigned>(first >> 48));
      PutArray(library.Get(), i, "C" + std::to_string(i), crafted ? id : TypeId(6, i + 1), kByteId,
               1);
    }
    OleCheck(library->SaveToFile(
        BStr::FromUtf8(folder + (crafted ? "/crafted" : "/plain") + std::to_string(count) + ".tdl"),
        VARIANT_FALSE));
  }
}

void AddRows(TTypeLib& library) {
  for (int kind = rkByte; kind <= rkDWord; ++kind) {
    auto* row = static_cast<TTypeDefRow*>(library.NewType(tkRow));
    row->RowKind = static_cast<TRowKind>(kind);
    row->Name = TTypeDefRow::BuiltInName(row->RowKind);
    row->SetId(TTypeDefRow::BuiltInId(row->RowKind));
  }
}

void AddField(TTypeDefStruct& owner, const std::string& name, const GUID& type,
              const std::string& value) {
  auto made = std::make_unique<TStructField>();
  made->Name = name;
  made->TypeId = type;
  made->ValueText = value;
  owner.Fields.Add(std::move(made));
}

// Resolves and parses as a load does.
void Prepare(TTypeLib& library) {
  for (int i = 0; i < library.Count(); ++i) library.Types(i)->ResolveReferences();
  for (int i = 0; i < library.Count(); ++i) library.Types(i)->ParseExpressions();
}

// A structure of a `row` B and `computed` DWORD fields worked out from it by `value`, and an
// array of `dim` of them; the array in a structure of its own, which the tree is laid over.
TTypeDef* ArrayOfStructures(TTypeLib& library, TRowKind row, int computed, const std::string& value,
                            int dim) {
  AddRows(library);
  const auto id = [](int index) { return *StringToGuid(TypeId(4, index)); };
  auto* element = static_cast<TTypeDefStruct*>(library.NewType(tkStruct));
  element->Name = "Element";
  element->SetId(id(1));
  AddField(*element, "B", TTypeDefRow::BuiltInId(row), "");
  for (int i = 0; i < computed; ++i)
    AddField(*element, "V" + std::to_string(i), TTypeDefRow::BuiltInId(rkDWord), value);
  auto* array = static_cast<TTypeDefArray*>(library.NewType(tkArray));
  array->Name = "Elements";
  array->SetId(id(2));
  array->ElementId = id(1);
  array->Dim = dim;
  auto* top = static_cast<TTypeDefStruct*>(library.NewType(tkStruct));
  top->Name = "Top";
  top->SetId(id(3));
  AddField(*top, "All", id(2), "");
  Prepare(library);
  return top;
}

// A structure of 20,000 DWORD fields F0, F1, ..., each worked out from the one before; F0 is
// `first`.
TTypeDef* ChainOfValues(TTypeLib& library, const std::string& first) {
  AddRows(library);
  auto* chain = static_cast<TTypeDefStruct*>(library.NewType(tkStruct));
  chain->Name = "Chain";
  chain->SetId(*StringToGuid(TypeId(5, 1)));
  for (int i = 0; i < kComputedChain; ++i)
    AddField(*chain, "F" + std::to_string(i), TTypeDefRow::BuiltInId(rkDWord),
             i == 0 ? first : "F" + std::to_string(i - 1) + " + 1");
  Prepare(library);
  return chain;
}

// Builds the tree over `size` bytes, then asks each node what the viewer shows of it. A tree
// that would hold more nodes than it may is refused, which counts only where `mayRefuse`.
fresh::Figures LayOver(TTypeDef* top, std::size_t size, bool mayRefuse = false) {
  const std::vector<BYTE> data(size, 7);
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] {
    TDataAccTree tree(top, static_cast<std::int64_t>(data.size()), data.data());
    try {
      tree.Build();
    } catch (const EDataExpression&) {
      if (mayRefuse) return;
      throw;
    }
    std::vector<const TDataAccNode*> pending{&tree};
    while (!pending.empty()) {
      const TDataAccNode* node = pending.back();
      pending.pop_back();
      GetNodeSize(*node);
      GetNodeValueCellText(*node);
      for (const auto& child : *node) pending.push_back(child.get());
    }
  });
  return {{"seconds", seconds}, {"peak", meter.PeakBytes()}};
}

fresh::Figures LayOverArray(int computed) {
  TTypeLib library;
  return LayOver(ArrayOfStructures(library, rkByte, computed, "B + 1", 65536), 64 << 10, true);
}

// 61,440 elements of a DWORD and 15 values over 240 KiB: 1,044,482 nodes, as many as the tree
// over that data may hold.
fresh::Figures LayOverComputedValues(const std::string& value) {
  TTypeLib library;
  return LayOver(ArrayOfStructures(library, rkDWord, 15, value, 61440), 240 << 10);
}

fresh::Figures LayOverChain(const std::string& first) {
  TTypeLib library;
  return LayOver(ChainOfValues(library, first), 64);
}

// --- cases, each run once in a fresh process

fresh::Figures Load(const std::string& file, bool sizeEach = false) {
  CoInitialize(nullptr);
  TTypeLib library;
  fresh::PeakMeter meter;
  std::int64_t total = 0;
  const double seconds = fresh::SecondsOf([&] {
    library.LoadFromFile(file);
    if (sizeEach)
      for (int i = 0; i < library.Count(); ++i) total += library.Types(i)->GetSize();
  });
  if (sizeEach && total != kChain + 1 + 2 + 4 + 8) throw std::runtime_error("wrong sizes");
  return {{"seconds", seconds}, {"peak", meter.PeakBytes()}};
}

const std::map<std::string, fresh::Case> kCases{
    {"includes", [](const auto& args) { return Load(args.at(0) + "/includes.tdl"); }},
    {"library", [](const auto& args) { return Load(args.at(0) + "/lib.tdl"); }},
    {"chain-sizes", [](const auto& args) { return Load(args.at(0) + "/chain.tdl", true); }},
    {"chain", [](const auto& args) { return Load(args.at(0) + "/chain.tdl"); }},
    {"wide-tree", [](const auto&) { return LayOverArray(60); }},
    {"narrow-tree", [](const auto&) { return LayOverArray(0); }},
    {"failing-chain", [](const auto&) { return LayOverChain("1 / 0"); }},
    {"values-chain", [](const auto&) { return LayOverChain("0"); }},
    {"failing-values", [](const auto&) { return LayOverComputedValues("B / 0"); }},
    {"working-values", [](const auto&) { return LayOverComputedValues("B / 2"); }},
    {"crafted-ids",
     [](const auto& args) { return Load(args.at(0) + "/crafted" + args.at(1) + ".tdl"); }},
    {"plain-ids",
     [](const auto& args) { return Load(args.at(0) + "/plain" + args.at(1) + ".tdl"); }},
};

void Report(const char* title, const fresh::PairSeries& series) {
  std::printf("\n%s\n", title);
  std::printf("  ours      s %s  peak MB %s\n",
              fresh::MedianAndSpread(series.Ours.at("seconds")).c_str(),
              fresh::MedianAndSpread(series.Ours.at("peak"), 1e-6, 1).c_str());
  std::printf("  reference s %s  peak MB %s\n",
              fresh::MedianAndSpread(series.Reference.at("seconds")).c_str(),
              fresh::MedianAndSpread(series.Reference.at("peak"), 1e-6, 1).c_str());
  std::printf("  ours / reference %s\n", fresh::MedianAndSpread(series.Ratio, 1, 2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = fresh::RunCaseIfAsked(argc, argv, kCases); code >= 0) return code;
  const int rounds = fresh::RoundsFrom(argc, argv, 5);
  TemporaryHive hive;  // the children find it by its variable
  if (CallRegistration(BinFolder() + "/libArbor.so", "DllRegisterServer") != S_OK) return 1;
  const TempFolder folder;
  CoInitialize(nullptr);
  WriteLibraries(folder.Path());
  for (const int count : kIdentifierLibraries) WriteIdentifierLibraries(folder.Path(), count);
  CoUninitialize();
  std::printf("%d rounds, each case in a new process; median (min..max)\n", rounds);
  Report("a library including a library of 1,000 types 2,000 times, against loading that one",
         fresh::RunPair({"includes", "library", {folder.Path()}}, rounds));
  Report("the size of each of 6,000 named arrays in a chain, against loading their library",
         fresh::RunPair({"chain-sizes", "chain", {folder.Path()}}, rounds));
  Report(
      "a wide structure over 64 KiB, built as far as the tree may go, against a narrow one "
      "built and shown",
      fresh::RunPair({"wide-tree", "narrow-tree", {}}, rounds));
  Report(
      "a chain of 20,000 computed values whose first fails, built and shown, against the same "
      "chain whose first is 0",
      fresh::RunPair({"failing-chain", "values-chain", {}}, rounds));
  Report(
      "921,600 computed values over 240 KiB that all fail, built and shown, against the same "
      "values worked out",
      fresh::RunPair({"failing-values", "working-values", {}}, rounds));
  for (const int count : kIdentifierLibraries)
    Report(("a library of " + std::to_string(count) +
            " types with crafted identifiers, against as many identifiers in a row")
               .c_str(),
           fresh::RunPair({"crafted-ids", "plain-ids", {folder.Path(), std::to_string(count)}},
                          rounds));
  return 0;
}
