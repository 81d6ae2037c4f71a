// Tree store save and load against zlib alone on the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>

#include "storage/arbor/ArborTypes.h"

namespace {

constexpr int kValuesPerNode = 10;

void FillValues(TStorageNode* node, int seed) {
  for (int v = 0; v < kValuesPerNode; ++v) {
    const std::string name = "V" + std::to_string(v);
    switch (v % 4) {
      case 0: node->SetValue(name, OleVariant(LONG(seed))); break;
      case 1: node->SetValue(name, OleVariant(seed * 0.25)); break;
      case 2: node->SetValue(name, OleVariant(u"Text value " + std::u16string(1, char16_t(u'a' + seed % 26)))); break;
      default: node->SetValue(name, OleVariant(seed % 2 == 0)); break;
    }
  }
}

// 1,000 groups of 99 items: 100,000 nodes below the root with ten values each.
TArbor& Document() {
  static TArbor doc;
  if (doc.Count() == 0) {
    doc.BeginUpdate();
    for (int g = 0; g < 1000; ++g) {
      TStorageNode* group = doc.NewNode("Group" + std::to_string(g));
      FillValues(group, g);
      for (int n = 0; n < 99; ++n) FillValues(group->NewNode("Item" + std::to_string(n)), g * 100 + n);
    }
    doc.EndUpdate();
  }
  return doc;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Both measured in the same iteration, so the ratio compares like with like.
void BM_PackedSaveLoadAgainstZlib(benchmark::State& state) {
  TArbor& doc = Document();
  const std::vector<std::uint8_t> plain = doc.SaveToBytes(false, false);
  const std::vector<std::uint8_t> record(plain.begin() + 3, plain.end());
  double ours = 0, zlibAlone = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    uLongf packedSize = compressBound(static_cast<uLong>(record.size()));
    std::vector<std::uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, record.data(), static_cast<uLong>(record.size()), 9);
    std::vector<std::uint8_t> unpacked(record.size());
    uLongf unpackedSize = static_cast<uLongf>(unpacked.size());
    uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize);
    zlibAlone += Seconds(std::chrono::steady_clock::now() - start);

    start = std::chrono::steady_clock::now();
    const std::vector<std::uint8_t> saved = doc.SaveToBytes(true, true);
    TArbor loaded;
    loaded.LoadFromBytes(saved);
    ours += Seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(loaded.TotalCount());
  }
  state.counters["zlib_s"] = zlibAlone / state.iterations();
  state.counters["arbor_s"] = ours / state.iterations();
  state.counters["ratio"] = ours / zlibAlone;
  state.counters["doc_MB"] = record.size() / 1e6;
}
BENCHMARK(BM_PackedSaveLoadAgainstZlib)->Unit(benchmark::kMillisecond)->Iterations(3);

// Save plus load; freeing the loaded document is left out of the time.
void BM_PlainSaveLoad(benchmark::State& state) {
  TArbor& doc = Document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> saved = doc.SaveToBytes(false, false);
    auto loaded = std::make_unique<TArbor>();
    loaded->LoadFromBytes(saved);
    bytes += saved.size();
    benchmark::DoNotOptimize(loaded->TotalCount());
    state.PauseTiming();
    loaded.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PlainSaveLoad)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
