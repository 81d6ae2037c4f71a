// Benchmarks whose cases each run in a process of their own, so that no case finds a heap
// warmed by another: the driver starts this program again with a case's name, the child does
// the work once and prints its figures (seconds, peak memory ...) one "key value" a line, and
// the driver runs a case and its reference in interleaved pairs and prints median and spread.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/FileIo.h"

extern char** environ;

namespace fresh {

// What one run of a case measured, by name.
using Figures = std::map<std::string, double>;
// A case: its arguments in, its figures out.
using Case = std::function<Figures(const std::vector<std::string>& args)>;

// Seconds one action takes.
template <class Action>
double SecondsOf(Action&& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A value of /proc/self/status in bytes (the kernel gives kB).
inline double StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0)
      return std::stod(line.substr(key.size() + 1)) * 1024;
  return 0;
}

// The growth of the process's resident memory at its highest since the meter was made.
class PeakMeter {
 public:
  PeakMeter() {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
    FBaseline = StatusBytes("VmRSS");
  }
  double PeakBytes() const { return StatusBytes("VmHWM") - FBaseline; }

 private:
  double FBaseline;
};

// Child side: when the program was started for a case, runs it, prints its figures and gives
// the exit code; otherwise gives -1 and the program goes on as the driver.
inline int RunCaseIfAsked(int argc, char** argv, const std::map<std::string, Case>& cases) {
  if (argc < 3 || std::string(argv[1]) != "--case") return -1;
  const auto found = cases.find(argv[2]);
  if (found == cases.end()) {
    std::fprintf(stderr, "unknown case %s\n", argv[2]);
    return 2;
  }
  try {
    const Figures figures = found->second(std::vector<std::string>(argv + 3, argv + argc));
    for (const auto& [key, value] : figures) std::printf("%s %.9g\n", key.c_str(), value);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "case %s failed: %s\n", argv[2], e.what());
    return 1;
  }
}

// Driver side: runs one case in a new process of this program and reads its figures.
inline Figures RunInChild(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> words{"/proc/self/exe", "--case", name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const TFileDescriptor out(ends[0]);
  TFileDescriptor in(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.Get(), STDOUT_FILENO);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  in.Close();
  std::string text;
  char chunk[4096];
  for (ssize_t got; spawned == 0 && (got = read(out.Get(), chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(got));
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    throw std::runtime_error("case " + name + " failed");
  Figures figures;
  std::istringstream lines(text);
  std::string key;
  double value;
  while (lines >> key >> value) figures[key] = value;
  return figures;
}

// The figures of every run of a case, by name.
using Series = std::map<std::string, std::vector<double>>;

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "median (min..max)" with the given scale and precision.
inline std::string MedianAndSpread(const std::vector<double>& values, double scale = 1,
                                   int digits = 3) {
  if (values.empty()) return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[128];
  std::snprintf(text, sizeof text, "%.*f (%.*f..%.*f)", digits, Median(values) * scale, digits,
                *low * scale, digits, *high * scale);
  return text;
}

// Whether the median of ratios meets its goal, in words ("goal at most 1.1: met"), and a tally
// of the goals missed.
class GoalCheck {
 public:
  std::string AtMost(const std::vector<double>& ratios, double limit) {
    return Verdict(Median(ratios) <= limit, "at most", limit);
  }
  std::string AtLeast(const std::vector<double>& ratios, double limit) {
    return Verdict(Median(ratios) >= limit, "at least", limit);
  }
  // The program's exit code: 1 when a goal was missed.
  int ExitCode() const { return FMissed == 0 ? 0 : 1; }

 private:
  std::string Verdict(bool met, const char* bound, double limit) {
    if (!met) ++FMissed;
    char text[64];
    std::snprintf(text, sizeof text, "goal %s %g: %s", bound, limit, met ? "met" : "MISSED");
    return text;
  }
  int FMissed = 0;
};

// Seconds from starting a program (found in PATH) to its end, as a whole process; its output
// goes to /dev/null. While it runs, `whileWaiting` (when given) is called about every
// millisecond. Raises when it cannot start or fails.
inline double SecondsOfProgram(std::vector<std::string> words,
                               const std::function<void()>& whileWaiting = {}) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = 0;
  bool ended = false;
  const double seconds = SecondsOf([&] {
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) return;
    if (!whileWaiting) {
      ended = waitpid(child, &status, 0) == child;
      return;
    }
    pid_t waited;
    while ((waited = waitpid(child, &status, WNOHANG)) == 0) {
      whileWaiting();
      usleep(1000);
    }
    ended = waited == child;
  });
  posix_spawn_file_actions_destroy(&actions);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(words[0] + " failed");
  return seconds;
}

// A case and its reference, each with its arguments.
struct Pair {
  std::string Case;
  std::string Reference;
  std::vector<std::string> Args;
};

// Both sides of a pair over the rounds, the case's "seconds" over the reference's per round.
struct PairSeries {
  Series Ours;
  Series Reference;
  std::vector<double> Ratio;
};

// Runs the pair `rounds` times, alternating which side goes first, each run in a new process.
inline PairSeries RunPair(const Pair& pair, int rounds) {
  PairSeries result;
  const auto add = [](Series& series, const Figures& figures) {
    for (const auto& [key, value] : figures) series[key].push_back(value);
  };
  for (int round = 0; round < rounds; ++round) {
    Figures ours, reference;
    if (round % 2 == 0) {
      ours = RunInChild(pair.Case, pair.Args);
      reference = RunInChild(pair.Reference, pair.Args);
    } else {
      reference = RunInChild(pair.Reference, pair.Args);
      ours = RunInChild(pair.Case, pair.Args);
    }
    add(result.Ours, ours);
    add(result.Reference, reference);
    result.Ratio.push_back(ours.at("seconds") / reference.at("seconds"));
  }
  return result;
}

// The number of rounds: the first argument that is a number, else `fallback`.
inline int RoundsFrom(int argc, char** argv, int fallback) {
  for (int i = 1; i < argc; ++i)
    if (const int rounds = std::atoi(argv[i]); rounds > 0) return rounds;
  return fallback;
}

}  // namespace fresh
