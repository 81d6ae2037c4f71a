// Surface walks of the test bench's LBA walker (verify and read through TSPTIDevice) over the
// emulated 4 GiB drive of the engine benchmarks, each a whole process of its own (its start-up
// and end included), against dd reading the same image at the same block size as a whole
// process; both read pages that are in the page cache. Rounds alternate which
// side goes first. Prints per kind and block size the median and spread (min..max) of each
// side's seconds and of the walk's time over dd's: of the whole process, and of the walk alone
// (timed inside the process, from the drive's opening to the walk's end). Ends with exit code 1
// when a median misses its goal (walk/dd as processes at most 1.1).
//
//   engineBench [rounds]      (15 unless given)
#include <cstdio>
#include <string>
#include <vector>

#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/SPTIDevice.h"
#include "benchmarks/engine/BenchDrive.h"
#include "benchmarks/engine/PlainWalker.h"
#include "benchmarks/support/FreshProcess.h"

namespace {

constexpr std::int32_t kBlockSectors[] = {256, 2048};

// Child: one walk over the whole drive; args: "verify" or "read", sectors per block.
fresh::Figures WalkCase(const std::vector<std::string>& args) {
  const bool read = args.at(0) == "read";
  const std::int32_t sectors = std::stoi(args.at(1));
  BenchDriveFolder();
  fresh::Figures figures;
  std::int64_t stopLBA = 0;
  figures["seconds"] = fresh::SecondsOf([&] {
    TSPTIDevice device(0, false, DEVICE_KIND_DISK);
    device.ReadCapacity();
    TPlainWalker walker(device, read);
    TLBAWalkParams params;
    params.EndLBA = static_cast<std::int64_t>(device.LastLBA());
    params.BlockSize = sectors;
    params.SearchPasses = 1;
    TWalkProgress progress;
    walker.Walk(params, nullptr, progress, false, stopLBA);
  });
  if (stopLBA != -1) throw Exception("the walk ended early at LBA " + std::to_string(stopLBA));
  return figures;
}

struct TWalkSeries {
  std::vector<double> Whole, Inside, Dd, WholeRatio, InsideRatio;
};

TWalkSeries WalkAgainstDd(const std::string& kind, std::int32_t sectors, int rounds) {
  const std::vector<std::string> dd{"dd", "if=" + (BenchDriveFolder() / "disk0.img").string(),
                                    "of=/dev/null", "bs=" + std::to_string(sectors * 512),
                                    "status=none"};
  const auto walk = [&](TWalkSeries& series) {
    fresh::Figures figures;
    series.Whole.push_back(fresh::SecondsOf([&] {
      figures = fresh::RunInChild("walk", {kind, std::to_string(sectors)});
    }));
    series.Inside.push_back(figures.at("seconds"));
  };
  TWalkSeries series;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      walk(series);
      series.Dd.push_back(fresh::SecondsOfProgram(dd));
    } else {
      series.Dd.push_back(fresh::SecondsOfProgram(dd));
      walk(series);
    }
    series.WholeRatio.push_back(series.Whole.back() / series.Dd.back());
    series.InsideRatio.push_back(series.Inside.back() / series.Dd.back());
  }
  return series;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = fresh::RunCaseIfAsked(argc, argv, {{"walk", WalkCase}}); code >= 0)
    return code;
  const int rounds = fresh::RoundsFrom(argc, argv, 15);
  fresh::GoalCheck goals;
  try {
    // The first dd brings the whole image into the page cache.
    fresh::SecondsOfProgram({"dd", "if=" + (BenchDriveFolder() / "disk0.img").string(),
                             "of=/dev/null", "bs=1M", "status=none"});
    std::printf(
        "surface walks over a cached %lld GiB image against dd, %d rounds; seconds and walk/dd as "
        "median (min..max)\n",
        static_cast<long long>(kBenchDriveSectors * 512 >> 30), rounds);
    for (const char* kind : {"verify", "read"})
      for (const std::int32_t sectors : kBlockSectors) {
        const TWalkSeries s = WalkAgainstDd(kind, sectors, rounds);
        std::printf(
            "%-6s %4d sectors: process %s s, walk %s s, dd %s s; walk/dd as processes %s (%s), "
            "walk alone %s\n",
            kind, sectors, fresh::MedianAndSpread(s.Whole).c_str(),
            fresh::MedianAndSpread(s.Inside).c_str(), fresh::MedianAndSpread(s.Dd).c_str(),
            fresh::MedianAndSpread(s.WholeRatio).c_str(), goals.AtMost(s.WholeRatio, 1.1).c_str(),
            fresh::MedianAndSpread(s.InsideRatio).c_str());
        std::fflush(stdout);
      }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engineBench: %s\n", e.what());
    return 1;
  }
  return goals.ExitCode();
}
