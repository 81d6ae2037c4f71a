// Three small programs run by the script engine and by python3 in the same run: an integer
// loop of 10 million steps, a string of 1 million pieces built with "&", and 1 million calls
// of a script function. Prints python3's time over the engine's for each (above 1: faster).
// Both sides are compared in CPU time, so other work on the machine does not tilt the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "platform/script/Runtime.h"

namespace {

struct Program {
  const char* name;
  const char* vbscript;
  const char* python;  // the body of a function, timed inside python3
};

const Program kPrograms[] = {
    {"IntegerLoop",
     "Dim i, s\ns = 0\nFor i = 1 To 10000000\n  s = s + i\nNext\n",
     "    s = 0\n    for i in range(1, 10000001):\n        s = s + i\n"},
    {"StringConcat",
     "Dim i, s\ns = \"\"\nFor i = 1 To 1000000\n  s = s & \"x\"\nNext\n",
     "    s = ''\n    for i in range(1, 1000001):\n        s = s + 'x'\n"},
    {"FunctionCalls",
     "Function Add(a, b)\n  Add = a + b\nEnd Function\nDim i, s\ns = 0\nFor i = 1 To 1000000\n  s = Add(s, i)\nNext\n",
     "    def add(a, b):\n        return a + b\n    s = 0\n    for i in range(1, 1000001):\n        s = add(s, i)\n"},
};

void RunScript(benchmark::State& state, const Program& program) {
  const std::u16string text = vbs::Widen(program.vbscript);
  for (auto _ : state) {
    vbs::Runtime rt;
    rt.Execute(text);
  }
}

// Runs the program in python3 and takes the CPU time python3 measured for it.
void RunPython(benchmark::State& state, const Program& program) {
  std::string source = "import time\ndef main():\n" + std::string(program.python) +
                       "t = time.process_time()\nmain()\nprint(time.process_time() - t)\n";
  std::string command = "python3 -c \"" + source + "\" 2>/dev/null";
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (pipe) pclose(pipe);
    if (seconds < 0) {
      state.SkipWithError("python3 is not available");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void Register() {
  for (const Program& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string("VBScript/") + p.name).c_str(), RunScript, p)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark((std::string("Python/") + p.name).c_str(), RunPython, p)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
  }
}

// Keeps each run's time to print python3's time over the engine's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.benchmark_name();
      // The python3 runs report their CPU time as their manual (real) time.
      bool python = name.rfind("Python/", 0) == 0;
      FTimes[name.substr(0, name.find("/iterations"))] = python ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
    }
  }
  void PrintRatios() const {
    for (const Program& p : kPrograms) {
      auto script = FTimes.find(std::string("VBScript/") + p.name);
      auto python = FTimes.find(std::string("Python/") + p.name);
      if (script == FTimes.end() || python == FTimes.end()) continue;
      std::printf("%s: python3 / VBScript = %.2f\n", p.name, python->second / script->second);
    }
  }

 private:
  std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
