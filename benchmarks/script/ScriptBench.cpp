// Small programs run by the script engine and by Debian's python3 (/usr/bin/python3): an
// integer loop, a string built with "&", calls of a script function, a recursive Fibonacci,
// string functions in a loop (Mid, InStr, Replace, UCase), nested counted loops over a
// function's locals, and three string operations alone, each ten times in every turn of its
// loop so that the ratio is nearly that of one operation: "&" of a whole number and of a
// fraction, Replace, and LCase(Mid(...)).
//
// Both sides are timed in CPU time and both include parsing: the engine compiles and runs
// the text, python3 compiles and runs the program inside its own process (its start-up is
// left out). The runs go in pairs, one of each side, so a change in the machine's load
// touches both alike. Prints the median time of each side with its spread (lowest and
// highest run) and python3's median over the engine's (above 1: the engine is faster).
// Both sides run on one CPU, the one the benchmark starts on: on a busy machine a side that
// lands on a CPU whose sibling is busy runs far slower, and the two would not be compared alike.
//
// Then the engine's name indexes: a script of 20,000 lines "Dim name" whose names the standard
// library's fixed string hash puts into one bucket of an index that holds them all (what a
// script's author can work out beforehand), against as many names in a row of the same length;
// 85,000 lines when asked ("Names85000": its names take minutes to find). Each run in a process
// of its own, the two sides in interleaved pairs.
//
// Then the import of a script project file ("Import") into a store that holds one project with
// a global unit "Lib": a file of 5,000 global units all of the internal name "Lib", each of other
// code (every one kept apart from the stored unit under a name of its own), and the same file
// imported again into the store the first import left (every unit shared with one stored then),
// against its plain twin: 5,000 global units of internal names of their own, imported once. And
// that plain file imported again (every unit shared) against its first import. Goal: each within
// 3 times its twin.
//
//   scriptBench [rounds] [program,...]      (7 rounds, all but "Names85000" unless named)
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "benchmarks/support/FreshProcess.h"
#include "harness/ComTestSupport.h"
#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/script/Runtime.h"
#include "platform/win32/FileIo.h"
#include "tools/script/ScriptTypes.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

struct Program {
  std::string name;
  std::string vbscript;
  std::string check;   // an expression that is True after the VBScript program ran right
  std::string python;  // a module; its main() holds the work so names are fast locals
};

// One string operation on s, assigned to t ten times in each of 100,000 turns of a loop.
Program StringOperation(const char* name, const char* vbscript, const char* python,
                        const char* result) {
  constexpr const char* kText = "The quick brown fox jumps over the lazy dog ";
  Program p{name, std::string("Dim i, s, t\ns = \"") + kText + "\"\nFor i = 1 To 100000\n",
            std::string("t = \"") + result + "\"",
            std::string("def main():\n    s = '") + kText + "'\n    for i in range(1, 100001):\n"};
  for (int k = 0; k < 10; ++k) {
    p.vbscript += std::string("  t = ") + vbscript + "\n";
    p.python += std::string("        t = ") + python + "\n";
  }
  p.vbscript += "Next\n";
  p.python += "    return t\nmain()\n";
  return p;
}

const Program kPrograms[] = {
    {"IntegerLoop", "Dim i, s\ns = 0\nFor i = 1 To 10000000\n  s = s + i\nNext\n",
     "s = 50000005000000",
     "def main():\n    s = 0\n    for i in range(1, 10000001):\n        s = s + i\nmain()\n"},
    {"StringConcat", "Dim i, s\ns = \"\"\nFor i = 1 To 1000000\n  s = s & \"x\"\nNext\n",
     "Len(s) = 1000000",
     "def main():\n    s = ''\n    for i in range(1, 1000001):\n        s = s + 'x'\nmain()\n"},
    {"FunctionCalls",
     "Function Add(a, b)\n  Add = a + b\nEnd Function\nDim i, s\ns = 0\nFor i = 1 To 3000000\n  s "
     "= Add(s, i)\nNext\n",
     "s = 4500001500000",
     "def add(a, b):\n    return a + b\ndef main():\n    s = 0\n    for i in range(1, 3000001):\n  "
     "      s = add(s, i)\n"
     "main()\n"},
    {"Fibonacci",
     "Function Fib(n)\n  If n < 2 Then\n    Fib = n\n  Else\n    Fib = Fib(n - 1) + Fib(n - 2)\n  "
     "End If\nEnd Function\n"
     "Dim r\nr = Fib(30)\n",
     "r = 832040",
     "def fib(n):\n    if n < 2:\n        return n\n    return fib(n - 1) + fib(n - 2)\ndef "
     "main():\n    r = fib(30)\nmain()\n"},
    {"StringFunctions",
     "Dim i, s, t, n\nn = 0\nFor i = 1 To 300000\n  s = \"The quick brown fox jumps over the lazy "
     "dog \" & i\n"
     "  t = Mid(s, 5, 11)\n  n = n + InStr(s, \"lazy\")\n  t = Replace(s, \"fox\", \"cat\")\n  t = "
     "UCase(s)\nNext\n",
     "n = 10800000 And t = \"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 300000\"",
     "def main():\n    n = 0\n    for i in range(1, 300001):\n        s = 'The quick brown fox "
     "jumps over the lazy dog ' + str(i)\n"
     "        t = s[4:15]\n        n = n + s.find('lazy') + 1\n        t = s.replace('fox', "
     "'cat')\n        t = s.upper()\n"
     "main()\n"},
    {"LoopInFunction",
     "Function Sum()\n  Dim i, j, s\n  s = 0\n  For i = 1 To 3000\n    For j = 1 To 3000\n      s "
     "= s + (i * j) Mod 7\n"
     "    Next\n  Next\n  Sum = s\nEnd Function\nDim r\nr = Sum()\n",
     "r = 23153139",
     "def main():\n    s = 0\n    for i in range(1, 3001):\n        for j in range(1, 3001):\n"
     "            s = s + (i * j) % 7\n    return s\nmain()\n"},
    StringOperation("ConcatNumber", "s & i", "s + str(i)",
                    "The quick brown fox jumps over the lazy dog 100000"),
    StringOperation("ConcatDouble", "s & (i / 4)", "s + str(i / 4)",
                    "The quick brown fox jumps over the lazy dog 25000"),
    StringOperation("Replace", "Replace(s, \"fox\", \"cat\")", "s.replace('fox', 'cat')",
                    "The quick brown cat jumps over the lazy dog "),
    StringOperation("LCaseMid", "LCase(Mid(s, 5, 11))", "s[4:15].lower()", "quick brown"),
};

struct NameScript {
  std::string name;
  std::size_t lines;
  bool byDefault;
};

const NameScript kNameScripts[] = {{"Names", 20000, true}, {"Names85000", 85000, false}};

// The next name of eight lower-case letters after `name`, counting in base 26 from the end.
void NextName(std::string& name) {
  for (std::size_t i = name.size(); i-- > 1;) {
    if (name[i] != 'z') {
      ++name[i];
      return;
    }
    name[i] = 'a';
  }
}

// `lines` lines "Dim name". Crafted: names that std::hash puts into one bucket of an index of
// `lines` names (as the engine keys them: folded to lower case); else the first names in a row.
std::string DimScript(std::size_t lines, bool crafted) {
  std::unordered_set<std::string> index;
  for (std::size_t i = 0; i < lines; ++i) index.insert(std::to_string(i));
  const std::size_t buckets = index.bucket_count();
  std::string text;
  std::string name = "vaaaaaaa";
  for (std::size_t written = 0; written < lines; NextName(name)) {
    if (crafted && std::hash<std::string>()(name) % buckets != 0) continue;
    text += "Dim " + name + "\r\n";
    ++written;
  }
  return text;
}

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Seconds of CPU time, or a negative value when the program did not compute what it should.
double RunScript(const Program& program) {
  const std::u16string text = vbs::Widen(program.vbscript);
  vbs::Runtime rt;
  const double start = ThreadSeconds();
  rt.Execute(text);
  const double seconds = ThreadSeconds() - start;
  const vbs::Value right = rt.Evaluate(vbs::Widen(program.check));
  return right.Type() == vbs::vtBoolean && right.LongBits() ? seconds : -1;
}

// A python3 file that compiles and runs the program and prints the CPU time it took.
class PythonRunner {
 public:
  explicit PythonRunner(const Program& program) {
    char path[] = "/tmp/scriptBench-XXXXXX";
    if (!TFileDescriptor(mkstemp(path)).Valid()) return;
    FPath = path;
    std::ofstream file(FPath);
    file << "import time\nsource = '''" << program.python << "'''\n"
         << "t = time.process_time()\nexec(compile(source, 'bench', 'exec'), {})\n"
         << "print(time.process_time() - t)\n";
  }
  ~PythonRunner() {
    if (!FPath.empty()) std::remove(FPath.c_str());
  }
  PythonRunner(const PythonRunner&) = delete;
  PythonRunner& operator=(const PythonRunner&) = delete;

  // Seconds of CPU time, or a negative value when python3 could not run.
  double Run() const {
    if (FPath.empty()) return -1;
    const std::string command = std::string(kPython) + " " + FPath + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    pclose(pipe);
    return seconds;
  }

 private:
  std::string FPath;
};

struct Summary {
  double median, low, high;
};

// A case run in a process of its own: the CPU seconds to compile and run the script of a file.
fresh::Figures RunScriptFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::u16string source = vbs::Widen(
      std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  vbs::Runtime rt;
  const double start = ThreadSeconds();
  rt.Execute(source);
  return {{"seconds", ThreadSeconds() - start}};
}

// --- project import

constexpr int kImportedUnits = 5000;

// A project of a root unit and global units, each (internal name, code), named "<internal> unit".
void MakeProject(TMyProject& project, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& globals) {
  project.MarkNew();
  project.Name = name;
  std::vector<std::pair<std::string, std::string>> units{{"[Root]", "x = 1\r\n"}};
  units.insert(units.end(), globals.begin(), globals.end());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::unique_ptr<TVBUnit> made = project.NewUnit(true);
    auto& unit = static_cast<TMyUnit&>(*made);
    unit.Name = units[i].first + " unit";
    unit.SetUnitName(units[i].first);
    unit.IsGlobal = i > 0;
    TVBStrings lines;
    lines.SetText(units[i].second);
    unit.SetScript(lines);
    project.AddUnit(std::move(made));
  }
}

ComPtr<IArborData> LoadStore(const std::string& file) {
  ComPtr<IArborData> document = CoArborData::Create();
  OleCheck(document->LoadFromFile(BStr::FromUtf8(file)));
  return document;
}

void SaveStore(IArborData& document, const std::string& file) {
  OleCheck(document.SaveToFile(BStr::FromUtf8(file), VARIANT_TRUE));
}

// A case run in a process of its own: the seconds to import a project file into a store file.
fresh::Figures ImportCase(const std::string& store, const std::string& project) {
  CoInitialize(nullptr);
  TStorageScriptEngine engine(LoadStore(store), "Scripts");
  TMyProject imported(engine);
  return {{"seconds", fresh::SecondsOf([&] { imported.ImportFromFile(project); })}};
}

// In `folder`: "store.arb", one project with the global unit "Lib"; "crafted.spf" and
// "plain.spf", the files of 5,000 global units; and the stores each leaves once imported,
// "crafted-store.arb" and "plain-store.arb".
void MakeImportFiles(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> crafted, plain;
  for (int i = 1; i <= kImportedUnits; ++i) {
    const std::string code = "F = " + std::to_string(i) + "\r\n";
    crafted.emplace_back("Lib", code);
    plain.emplace_back("Lib" + std::to_string(i), code);
  }
  {
    TStorageScriptEngine engine(CoArborData::Create(), "Scripts");
    TMyProject stored(engine);
    MakeProject(stored, "Stored", {{"Lib", "F = 0\r\n"}});
    if (!stored.SaveAll()) throw std::runtime_error("the store was not made");
    SaveStore(engine.Document(), folder + "/store.arb");
  }
  for (const auto& [name, units] : {std::pair{"crafted", &crafted}, std::pair{"plain", &plain}}) {
    TStorageScriptEngine scratch(CoArborData::Create(), "Scripts");
    TMyProject project(scratch);
    MakeProject(project, name, *units);
    const std::string file = folder + "/" + name + ".spf";
    project.ExportToFile(file);
    TStorageScriptEngine engine(LoadStore(folder + "/store.arb"), "Scripts");
    TMyProject imported(engine);
    imported.ImportFromFile(file);
    SaveStore(engine.Document(), folder + "/" + name + "-store.arb");
  }
}

struct ImportPair {
  const char* title;
  const char* store;  // file names in the folder
  const char* project;
};

// The plain file imported once into the store of one project: every pair's twin.
const ImportPair kImportPairs[] = {
    {"namesakes, first import", "store.arb", "crafted.spf"},
    {"namesakes, imported again", "crafted-store.arb", "crafted.spf"},
    {"plain, imported again", "plain-store.arb", "plain.spf"},
};

// Arguments: the folder of the scripts and their number of lines; or of the import, the store's
// file and the project's.
const std::map<std::string, fresh::Case> kCases{
    {"crafted-names",
     [](const auto& args) { return RunScriptFile(args.at(0) + "/crafted" + args.at(1) + ".vbs"); }},
    {"plain-names",
     [](const auto& args) { return RunScriptFile(args.at(0) + "/plain" + args.at(1) + ".vbs"); }},
    {"import",
     [](const auto& args) {
       return ImportCase(args.at(0) + "/" + args.at(1), args.at(0) + "/" + args.at(2));
     }},
    {"plain-import",
     [](const auto& args) {
       return ImportCase(args.at(0) + "/store.arb", args.at(0) + "/plain.spf");
     }},
};

Summary Summarize(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  return {median, times.front(), times.back()};
}

// Pins this process, and so the python3 processes it starts, to the CPU it runs on now.
void PinToCurrentCpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) == 0) std::printf("Both sides run on CPU %d.\n", cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = fresh::RunCaseIfAsked(argc, argv, kCases); code >= 0) return code;
  PinToCurrentCpu();
  int rounds = 7;
  if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
  // Only the programs named, separated by commas; all without it.
  const std::string only = argc > 2 ? "," + std::string(argv[2]) + "," : "";
  std::printf("%d interleaved pairs of runs each; CPU milliseconds: median [lowest - highest]\n\n",
              rounds);
  std::printf("%-16s %28s %28s %10s\n", "program", "VBScript", "python3", "ratio");
  bool pythonMissing = false;
  for (const Program& p : kPrograms) {
    if (!only.empty() && only.find("," + p.name + ",") == std::string::npos) continue;
    PythonRunner python(p);
    std::vector<double> script, reference;
    for (int r = 0; r < rounds; ++r) {
      const double seconds = RunScript(p);
      if (seconds < 0) {
        std::printf("%s: the engine's result is wrong (%s is not true)\n", p.name.c_str(),
                    p.check.c_str());
        return 1;
      }
      script.push_back(seconds);
      const double referenceSeconds = python.Run();
      if (referenceSeconds < 0) {
        pythonMissing = true;
        break;
      }
      reference.push_back(referenceSeconds);
    }
    const Summary s = Summarize(script);
    if (reference.empty()) {
      std::printf("%-16s %8.1f [%7.1f - %7.1f] %28s %10s\n", p.name.c_str(), s.median * 1e3,
                  s.low * 1e3, s.high * 1e3, "-", "-");
      continue;
    }
    const Summary py = Summarize(reference);
    std::printf("%-16s %8.1f [%7.1f - %7.1f] %8.1f [%7.1f - %7.1f] %10.2f\n", p.name.c_str(),
                s.median * 1e3, s.low * 1e3, s.high * 1e3, py.median * 1e3, py.low * 1e3,
                py.high * 1e3, py.median / s.median);
  }
  std::printf("\nratio: python3's median over the engine's (above 1: the engine is faster)\n");
  if (pythonMissing) std::printf("%s did not run: install python3 (scripts/setup.sh)\n", kPython);

  const TempFolder folder;
  bool namesHeader = false;
  for (const NameScript& n : kNameScripts) {
    if (only.empty() ? !n.byDefault : only.find("," + n.name + ",") == std::string::npos) continue;
    if (!namesHeader) {
      std::printf("\n%-16s %28s %28s %10s\n", "Dim lines", "crafted names", "plain names", "ratio");
      namesHeader = true;
    }
    const std::string lines = std::to_string(n.lines);
    std::ofstream(folder / ("crafted" + lines + ".vbs"), std::ios::binary)
        << DimScript(n.lines, true);
    std::ofstream(folder / ("plain" + lines + ".vbs"), std::ios::binary)
        << DimScript(n.lines, false);
    const fresh::PairSeries series =
        fresh::RunPair({"crafted-names", "plain-names", {folder.Path(), lines}}, rounds);
    const Summary c = Summarize(series.Ours.at("seconds"));
    const Summary p = Summarize(series.Reference.at("seconds"));
    std::printf("%-16zu %8.1f [%7.1f - %7.1f] %8.1f [%7.1f - %7.1f] %10.2f\n", n.lines,
                c.median * 1e3, c.low * 1e3, c.high * 1e3, p.median * 1e3, p.low * 1e3,
                p.high * 1e3, Summarize(series.Ratio).median);
  }
  if (namesHeader) std::printf("\nratio: the median of the crafted run over the plain one\n");

  if (!only.empty() && only.find(",Import,") == std::string::npos) return 0;
  const TemporaryHive hive;
  if (CallRegistration(BinFolder() + "/libArbor.so", "DllRegisterServer") != S_OK) {
    std::printf("\nThe tree store could not be registered: no import measured\n");
    return 1;
  }
  CoInitialize(nullptr);
  const TempFolder importFolder;
  MakeImportFiles(importFolder.Path());
  std::printf("\n%-28s %28s %28s %10s\n", "import, 5,000 units: ms", "case", "plain twin", "ratio");
  fresh::GoalCheck goals;
  for (const ImportPair& pair : kImportPairs) {
    const fresh::PairSeries series = fresh::RunPair(
        {"import", "plain-import", {importFolder.Path(), pair.store, pair.project}}, rounds);
    const Summary c = Summarize(series.Ours.at("seconds"));
    const Summary p = Summarize(series.Reference.at("seconds"));
    std::printf("%-28s %8.1f [%7.1f - %7.1f] %8.1f [%7.1f - %7.1f] %10.2f, %s\n", pair.title,
                c.median * 1e3, c.low * 1e3, c.high * 1e3, p.median * 1e3, p.low * 1e3,
                p.high * 1e3, Summarize(series.Ratio).median,
                goals.AtMost(series.Ratio, 3).c_str());
  }
  std::printf("\nratio: the median of the case over its twin, the plain file's first import\n");
  return goals.ExitCode();
}
