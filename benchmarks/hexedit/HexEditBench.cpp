// The hex grid's work file over a 1 GiB file: opening it (a copy into the work file) against cp
// copying the same file as a whole process, and the frame's search for 16 bytes near the end
// against "LC_ALL=C grep -F -a -c" counting them in the same file as a whole process, each in
// rounds that alternate which side goes first; what moving the caret reads; the cost of typing
// a byte at the start and at the end; the memory an insert at offset 0 and a search take on top
// of the program's. Prints medians and spreads (min..max); ends with exit code 1 when the
// median of open/cp or search/grep is above its goal of 1.
//
//   hexeditBench [rounds]      (15 unless given)
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/support/BenchMeasure.h"
#include "benchmarks/support/FreshProcess.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileSize = std::int64_t{1} << 30;
constexpr char kNeedle[] = "DriveBenchNeedle";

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

// 1 GiB of data that no filesystem can leave out: every block differs. The needle lies 100
// bytes before the end.
fs::path SourceFile() {
  const fs::path name = WorkFolder() / "source.img";
  if (!fs::exists(name)) {
    std::ofstream out(name, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::mt19937_64 random(42);
    for (std::int64_t done = 0; done < kFileSize;
         done += static_cast<std::int64_t>(block.size() * 8)) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
    out.seekp(kFileSize - 100);
    out.write(kNeedle, 16);
  }
  return name;
}

// Both sides' seconds and ours over theirs, round by round.
struct TPairSeries {
  std::vector<double> Ours, Theirs, Ratio;
};

// Runs both sides `rounds` times, each first in every other round.
template <class Ours, class Theirs>
TPairSeries Alternate(int rounds, Ours&& ours, Theirs&& theirs) {
  TPairSeries series;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      series.Ours.push_back(ours());
      series.Theirs.push_back(theirs());
    } else {
      series.Theirs.push_back(theirs());
      series.Ours.push_back(ours());
    }
    series.Ratio.push_back(series.Ours.back() / series.Theirs.back());
  }
  return series;
}

void OpenAgainstCp(int rounds, fresh::GoalCheck& goals) {
  const fs::path source = SourceFile();
  const fs::path copy = WorkFolder() / "cp-copy.img";
  const std::vector<std::string> cp{"cp", source.string(), copy.string()};
  // Each copy starts with no dirty pages of the other waiting to be written back.
  const auto settle = [&] {
    fs::remove(copy);
    ::sync();
  };
  settle();
  fresh::SecondsOfProgram(cp);  // also brings the source into the page cache
  const TPairSeries series = Alternate(
      rounds,
      [&] {
        settle();
        THexEditData grid;
        const double seconds = SecondsOf([&] { grid.LoadFromFile(source.string()); });
        if (grid.GetDataSize() != kFileSize) throw std::runtime_error("the load is incomplete");
        return seconds;
      },
      [&] {
        settle();
        return fresh::SecondsOfProgram(cp);
      });
  settle();
  std::printf(
      "open of 1 GiB: %s s, cp %s s; open/cp %s (%s)\n",
      fresh::MedianAndSpread(series.Ours).c_str(), fresh::MedianAndSpread(series.Theirs).c_str(),
      fresh::MedianAndSpread(series.Ratio).c_str(), goals.AtMost(series.Ratio, 1.0).c_str());
}

// The frame's Find again for the needle, against grep counting it in the same file; both read
// the file from the page cache.
void SearchAgainstGrep(int rounds, fresh::GoalCheck& goals) {
  const fs::path source = SourceFile();
  ::setenv("LC_ALL", "C", 1);  // grep's byte-wise search, as the hex editor's
  const std::vector<std::string> grep{"grep", "-F", "-a", "-c", kNeedle, source.string()};
  TframeHexEditor frame;
  frame.ProgressFactory = nullptr;
  frame.OperationFactory = nullptr;
  frame.LoadFile(source.u16string());
  THESearchData& search = frame.SearchData();
  search.Pattern.assign(kNeedle, kNeedle + 16);
  search.Kind = 0;
  search.Direction = 0;
  fresh::SecondsOfProgram(grep);  // also warms the cache
  frame.FindMatch();
  long peakGrowthKiB = 0;
  const TPairSeries series = Alternate(
      rounds,
      [&] {
        ResetPeakMemory();
        const long before = StatusKiB("VmRSS:");
        THexMatch match;
        const double seconds = SecondsOf([&] { match = frame.FindMatch(); });
        peakGrowthKiB = std::max(peakGrowthKiB, StatusKiB("VmHWM:") - before);
        if (match.Start != kFileSize - 100) throw std::runtime_error("the needle was not found");
        return seconds;
      },
      [&] { return fresh::SecondsOfProgram(grep); });
  std::printf("search of 1 GiB: %s s, grep %s s; search/grep %s (%s); peak growth %ld KiB\n",
              fresh::MedianAndSpread(series.Ours).c_str(),
              fresh::MedianAndSpread(series.Theirs).c_str(),
              fresh::MedianAndSpread(series.Ratio).c_str(), goals.AtMost(series.Ratio, 1.0).c_str(),
              peakGrowthKiB);
}

// The grid drawn after each caret move to a random offset: the bytes read for the drawing.
void CaretMoveReads() {
  THexEditor grid;
  grid.resize(800, 600);
  grid.LoadFromFile(SourceFile().string());
  QImage canvas(grid.viewport()->size(), QImage::Format_RGB32);
  std::mt19937_64 random(7);
  std::int64_t moves = 0, mostRead = 0, totalRead = 0;
  for (int i = 0; i < 500; ++i) {
    const std::int64_t before = grid.WorkFile().WindowBytesRead();
    grid.SetSelStart(static_cast<std::int64_t>(random() % kFileSize));
    grid.viewport()->render(&canvas);
    const std::int64_t read = grid.WorkFile().WindowBytesRead() - before;
    mostRead = std::max(mostRead, read);
    totalRead += read;
    ++moves;
  }
  std::printf("caret moves: %.0f bytes read a move on average, at most %lld (one window: 65536)\n",
              static_cast<double>(totalRead) / static_cast<double>(moves),
              static_cast<long long>(mostRead));
}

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

void TypeAtStartAndEnd(int rounds) {
  THexEditData grid;
  grid.LoadFromFile(SourceFile().string());
  constexpr int kBytes = 20000;
  std::vector<double> start, end, ratio;
  for (int round = 0; round < rounds; ++round) {
    start.push_back(TypingSeconds(grid, 0, kBytes) / kBytes * 1e6);
    end.push_back(TypingSeconds(grid, kFileSize - 2, kBytes) / kBytes *
                  1e6);  // the last byte would grow the data
    ratio.push_back(end.back() / start.back());
  }
  std::printf("typing: %s us a byte at the start, %s at the end; end/start %s (about 1)\n",
              fresh::MedianAndSpread(start).c_str(), fresh::MedianAndSpread(end).c_str(),
              fresh::MedianAndSpread(ratio).c_str());
}

void InsertAtStart() {
  THexEditData grid;
  grid.LoadFromFile(SourceFile().string());
  grid.SetAllowInsertMode(true);
  ResetPeakMemory();  // the peak counts from here
  const long before = StatusKiB("VmRSS:");
  const BYTE byte = 0x42;
  const double seconds = SecondsOf([&] { grid.InsertBuffer(&byte, 1, 0); });
  std::printf("insert at offset 0: %.3f s, peak growth %.1f MiB (under 64)\n", seconds,
              static_cast<double>(StatusKiB("VmHWM:") - before) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int rounds = fresh::RoundsFrom(argc, argv, 15);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  fresh::GoalCheck goals;
  int code = 0;
  try {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    std::printf("hex editor over 1 GiB, %d rounds; seconds and ratios as median (min..max)\n",
                rounds);
    OpenAgainstCp(rounds, goals);
    SearchAgainstGrep(rounds, goals);
    CaretMoveReads();
    TypeAtStartAndEnd(5);
    InsertAtStart();
    code = goals.ExitCode();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hexeditBench: %s\n", e.what());
    code = 1;
  }
  std::error_code ignored;
  fs::remove_all(WorkFolder(), ignored);
  return code;
}
