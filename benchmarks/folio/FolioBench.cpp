// A report of 80-character lines laid out in pages of 66 lines with a page header, kept in
// the page file and exported as text, against GNU pr paginating the same lines with a header
// per page in the same run. Also the memory the report takes on top of the program's as the
// page count grows: only the page index should grow with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchmarks/support/BenchMeasure.h"
#include "platform/com/ComObject.h"
#include "servers/folio/uRepoPrinter.h"
#include "servers/folio/uRepoViewer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPageHeight = 66;
const std::string kHeader = "Surface test of BENCH DISK 1000 - defect list";

// A progress object that shows nothing and is never interrupted.
class TSilentTicker : public ComObject<TSilentTicker, ITickerProgress> {
 public:
  HRESULT Init(LONG_PTR) override { return S_OK; }
  HRESULT Hide() override { return S_OK; }
  HRESULT put_CanBreak(LONG) override { return S_OK; }
  HRESULT get_CanBreak(LONG* value) override {
    *value = 0;
    return S_OK;
  }
  HRESULT put_Max(LONG) override { return S_OK; }
  HRESULT StepIt() override { return S_OK; }
  HRESULT get_Interrupted(VARIANT_BOOL* value) override {
    *value = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_Position(LONG) override { return S_OK; }
  HRESULT put_BreakQuestion(BSTR) override { return S_OK; }
  HRESULT put_Caption(BSTR) override { return S_OK; }
};

std::string Line(int i) {
  std::string line = "LBA " + std::to_string(4660 + i);
  line.resize(80, '.');
  return line;
}

fs::path WorkFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "folio-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

fs::path InputFile(int lines) {
  const fs::path name = WorkFolder() / ("lines-" + std::to_string(lines) + ".txt");
  if (!fs::exists(name)) {
    std::ofstream out(name, std::ios::binary);
    for (int i = 0; i < lines; ++i) out << Line(i) << '\n';
  }
  return name;
}


// Lays out, pages and exports the lines; the text file goes to `output`.
void BuildAndExport(int lines, const fs::path& output) {
  TRepoViewer viewer;
  viewer.Printer().SettingsKind = 2;
  viewer.Printer().ProgressFactory = [] { return ComPtr<ITickerProgress>(MakeComObject<TSilentTicker>().Get()); };
  viewer.ConfiguredPageHeight = kPageHeight;
  viewer.SetPageFileName((WorkFolder() / "bench.REP").string());
  viewer.ClearReport();
  viewer.AddLine(RPA_PAGE_HEADER, kHeader);
  for (int i = 0; i < lines; ++i) viewer.AddLine(RPA_LINE, Line(i));
  viewer.Close();
  TPrintJob job;
  job.FirstPage = 0;
  job.LastPage = viewer.PageCount() - 1;
  viewer.Printer().ExportToText(output.string(), job);
}

void ReportAgainstPr(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const fs::path input = InputFile(lines);
  const std::string pr = "pr -l " + std::to_string(kPageHeight) + " -h '" + kHeader + "' " + input.string() +
                         " > " + (WorkFolder() / "pr.txt").string();
  if (std::system(pr.c_str()) != 0) state.SkipWithError("pr failed");  // also warms the cache
  double oursSeconds = 0, prSeconds = 0;
  long peakGrowthKiB = 0;
  for (auto _ : state) {
    ResetPeakMemory();  // the peak resident size counts from here
    const long before = StatusKiB("VmRSS:");
    oursSeconds += SecondsOf([&] { BuildAndExport(lines, WorkFolder() / "report.txt"); });
    peakGrowthKiB = std::max(peakGrowthKiB, StatusKiB("VmHWM:") - before);
    prSeconds += SecondsOf([&] { benchmark::DoNotOptimize(std::system(pr.c_str())); });
  }
  const double iterations = static_cast<double>(state.iterations());
  const int pages = (lines + kPageHeight - 2) / (kPageHeight - 1);
  state.counters["folio_s"] = oursSeconds / iterations;
  state.counters["pr_s"] = prSeconds / iterations;
  state.counters["pr_to_folio"] = prSeconds / oursSeconds;  // at least 0.5: at most twice pr's time
  state.counters["pages"] = pages;
  state.counters["page_index_KiB"] = pages * 8.0 / 1024;
  state.counters["peak_growth_KiB"] = static_cast<double>(peakGrowthKiB);
}

BENCHMARK(ReportAgainstPr)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(WorkFolder(), ignored);
  return 0;
}
