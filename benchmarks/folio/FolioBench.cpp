// A report of 80-character lines laid out in pages of 66 lines with a page header, kept in
// the page file and exported as text, against GNU pr paginating the same lines with a header
// per page, in rounds that alternate which side goes first. Prints per line count the median
// and spread (min..max) of each side's seconds and of the report's time over pr's (goal: at
// most 0.5 over 10^6 lines; exit code 1 when the median misses it), and the most memory the
// report took on top of the program's: only the page index should grow with the page count.
//
//   folioBench [rounds]      (15 unless given)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchmarks/support/BenchMeasure.h"
#include "benchmarks/support/FreshProcess.h"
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
  viewer.Printer().ProgressFactory = [] {
    return ComPtr<ITickerProgress>(MakeComObject<TSilentTicker>().Get());
  };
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

void ReportAgainstPr(int lines, int rounds, fresh::GoalCheck& goals) {
  const fs::path input = InputFile(lines);
  const std::string pr = "pr -l " + std::to_string(kPageHeight) + " -h '" + kHeader + "' " +
                         input.string() + " > " + (WorkFolder() / "pr.txt").string();
  if (std::system(pr.c_str()) != 0) throw std::runtime_error("pr failed");  // also warms the cache
  std::vector<double> folio, reference, ratio;
  long peakGrowthKiB = 0;
  const auto ours = [&] {
    ResetPeakMemory();  // the peak resident size counts from here
    const long before = StatusKiB("VmRSS:");
    folio.push_back(SecondsOf([&] { BuildAndExport(lines, WorkFolder() / "report.txt"); }));
    peakGrowthKiB = std::max(peakGrowthKiB, StatusKiB("VmHWM:") - before);
  };
  const auto theirs = [&] {
    reference.push_back(SecondsOf([&] {
      if (std::system(pr.c_str()) != 0) throw std::runtime_error("pr failed");
    }));
  };
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
    ratio.push_back(folio.back() / reference.back());
  }
  const int pages = (lines + kPageHeight - 2) / (kPageHeight - 1);
  // The goal holds for long reports; a short one is dominated by making and syncing its files.
  const std::string goal = lines >= 1000000 ? "; " + goals.AtMost(ratio, 0.5) : "";
  std::printf(
      "%7d lines, %5d pages: report %s s, pr %s s; report/pr %s%s; peak growth %ld KiB (page index "
      "%.0f "
      "KiB)\n",
      lines, pages, fresh::MedianAndSpread(folio).c_str(),
      fresh::MedianAndSpread(reference).c_str(), fresh::MedianAndSpread(ratio).c_str(),
      goal.c_str(), peakGrowthKiB, pages * 8.0 / 1024);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = fresh::RoundsFrom(argc, argv, 15);
  fresh::GoalCheck goals;
  int code = 0;
  try {
    std::printf("reports against pr, %d rounds; seconds and report/pr as median (min..max)\n",
                rounds);
    for (const int lines : {100000, 1000000}) ReportAgainstPr(lines, rounds, goals);
    code = goals.ExitCode();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "folioBench: %s\n", e.what());
    code = 1;
  }
  std::error_code ignored;
  fs::remove_all(WorkFolder(), ignored);
  return code;
}
