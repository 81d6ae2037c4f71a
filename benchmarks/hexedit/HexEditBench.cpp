// The hex grid's work file over a 1 GiB file: opening it (a copy into the work file) against
// cp copying the same file in the same run; what moving the caret reads; the cost of typing a
// byte at the start and at the end; the memory an insert at offset 0 takes on top of the
// program's; and the frame's search for 16 bytes near the end against grep on the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/support/BenchMeasure.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileSize = std::int64_t{1} << 30;

fs::path WorkFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "hexedit-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    // The grid's work files go there too.
    setenv("TMPDIR", pattern.c_str(), 1);
    return fs::path(pattern);
  }();
  return folder;
}

// 1 GiB of data that no filesystem can leave out: every block differs.
fs::path SourceFile() {
  const fs::path name = WorkFolder() / "source.img";
  if (!fs::exists(name)) {
    std::ofstream out(name, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::mt19937_64 random(42);
    for (std::int64_t done = 0; done < kFileSize; done += static_cast<std::int64_t>(block.size() * 8)) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  return name;
}


void OpenAgainstCp(benchmark::State& state) {
  const fs::path source = SourceFile();
  const fs::path copy = WorkFolder() / "cp-copy.img";
  const std::string cp = "cp '" + source.string() + "' '" + copy.string() + "'";
  if (std::system(cp.c_str()) != 0) state.SkipWithError("cp failed");  // also fills the cache
  double oursSeconds = 0, cpSeconds = 0;
  for (auto _ : state) {
    // Each copy starts with no dirty pages of the other waiting to be written back.
    fs::remove(copy);
    ::sync();
    cpSeconds += SecondsOf([&] { benchmark::DoNotOptimize(std::system(cp.c_str())); });
    fs::remove(copy);
    ::sync();
    THexEditData grid;
    oursSeconds += SecondsOf([&] { grid.LoadFromFile(source.string()); });
    if (grid.GetDataSize() != kFileSize) state.SkipWithError("the load is incomplete");
  }
  fs::remove(copy);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["open_s"] = oursSeconds / iterations;
  state.counters["cp_s"] = cpSeconds / iterations;
  state.counters["cp_to_open"] = cpSeconds / oursSeconds;  // at least 0.8
}
BENCHMARK(OpenAgainstCp)->Iterations(3)->Unit(benchmark::kMillisecond);

// The grid drawn after each caret move to a random offset: the bytes read for the drawing.
void CaretMoveReads(benchmark::State& state) {
  THexEditor grid;
  grid.resize(800, 600);
  grid.LoadFromFile(SourceFile().string());
  QImage canvas(grid.viewport()->size(), QImage::Format_RGB32);
  std::mt19937_64 random(7);
  std::int64_t moves = 0, mostRead = 0, totalRead = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const std::int64_t before = grid.WorkFile().WindowBytesRead();
      grid.SetSelStart(static_cast<std::int64_t>(random() % kFileSize));
      grid.viewport()->render(&canvas);
      const std::int64_t read = grid.WorkFile().WindowBytesRead() - before;
      mostRead = std::max(mostRead, read);
      totalRead += read;
      ++moves;
    }
  }
  state.counters["most_read_per_move"] = static_cast<double>(mostRead);  // at most 65536
  state.counters["read_per_move"] = static_cast<double>(totalRead) / static_cast<double>(moves);
}
BENCHMARK(CaretMoveReads)->Iterations(5)->Unit(benchmark::kMillisecond);

// Typing one byte at an offset: the byte is written, marked and its row repainted.
double TypingSeconds(THexEditData& grid, std::int64_t offset, int bytes) {
  grid.SetSelStart(offset);
  return SecondsOf([&] {
    for (int i = 0; i < bytes; ++i) {
      grid.SetSelStart(offset);
      grid.TypeChar(i % 2 ? 'A' : '5');
      grid.TypeChar(i % 2 ? '7' : 'C');
    }
  });
}

void TypeAtStartAndEnd(benchmark::State& state) {
  THexEditData grid;
  grid.LoadFromFile(SourceFile().string());
  double start = 0, end = 0;
  for (auto _ : state) {
    start += TypingSeconds(grid, 0, 20000);
    end += TypingSeconds(grid, kFileSize - 2, 20000);  // the last byte would grow the data
  }
  const double typed = 20000.0 * static_cast<double>(state.iterations());
  state.counters["start_us_per_byte"] = start / typed * 1e6;
  state.counters["end_us_per_byte"] = end / typed * 1e6;
  state.counters["end_to_start"] = end / start;  // about 1
}
BENCHMARK(TypeAtStartAndEnd)->Iterations(3)->Unit(benchmark::kMillisecond);

void InsertAtStart(benchmark::State& state) {
  THexEditData grid;
  grid.LoadFromFile(SourceFile().string());
  grid.SetAllowInsertMode(true);
  long peakGrowthKiB = 0;
  double seconds = 0;
  for (auto _ : state) {
    ResetPeakMemory();  // the peak counts from here
    const long before = StatusKiB("VmRSS:");
    const BYTE byte = 0x42;
    seconds += SecondsOf([&] { grid.InsertBuffer(&byte, 1, 0); });
    peakGrowthKiB = std::max(peakGrowthKiB, StatusKiB("VmHWM:") - before);
  }
  state.counters["insert_s"] = seconds / static_cast<double>(state.iterations());
  state.counters["peak_growth_MiB"] = static_cast<double>(peakGrowthKiB) / 1024;  // under 64
}
BENCHMARK(InsertAtStart)->Iterations(2)->Unit(benchmark::kMillisecond);

// The frame's Find again for 16 bytes placed 100 bytes before the end, against "grep -c -F -a"
// counting the same bytes in the same file, each read from the page cache.
void SearchAgainstGrep(benchmark::State& state) {
  static constexpr char kNeedle[] = "DriveBenchNeedle";
  const fs::path source = SourceFile();
  {
    std::fstream file(source, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(kFileSize - 100);
    file.write(kNeedle, 16);
  }
  const std::string grep = "grep -c -F -a " + std::string(kNeedle) + " '" + source.string() + "' >/dev/null";
  TframeHexEditor frame;
  frame.ProgressFactory = nullptr;
  frame.OperationFactory = nullptr;
  frame.LoadFile(source.u16string());
  THESearchData& search = frame.SearchData();
  search.Pattern.assign(kNeedle, kNeedle + 16);
  search.Kind = 0;
  search.Direction = 0;
  if (std::system(grep.c_str()) != 0) state.SkipWithError("grep failed");  // also warms the cache
  frame.FindMatch();
  double oursSeconds = 0, grepSeconds = 0;
  long peakGrowthKiB = 0;
  for (auto _ : state) {
    grepSeconds += SecondsOf([&] { benchmark::DoNotOptimize(std::system(grep.c_str())); });
    ResetPeakMemory();
    const long before = StatusKiB("VmRSS:");
    THexMatch match;
    oursSeconds += SecondsOf([&] { match = frame.FindMatch(); });
    peakGrowthKiB = std::max(peakGrowthKiB, StatusKiB("VmHWM:") - before);
    if (match.Start != kFileSize - 100) state.SkipWithError("the needle was not found");
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["search_s"] = oursSeconds / iterations;
  state.counters["grep_s"] = grepSeconds / iterations;
  state.counters["grep_to_search"] = grepSeconds / oursSeconds;  // at least 0.5
  state.counters["peak_growth_MiB"] = static_cast<double>(peakGrowthKiB) / 1024;  // about one window
}
BENCHMARK(SearchAgainstGrep)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(WorkFolder(), ignored);
  return 0;
}
