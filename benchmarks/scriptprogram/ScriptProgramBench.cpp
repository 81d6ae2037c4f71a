// Script programs: a project of 20 units of 500 lines loaded from the tree, activated, and its
// root's Main calling into every unit, against one engine running the same text as one unit;
// and opening a 20,000-line unit in the script editor until it is drawn, against QScintilla's
// plain editor without a lexer. Prints the CPU and wall times and their ratios.
#include <time.h>

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <cstdio>
#include <string>

#include "benchmarks/support/BenchMeasure.h"
#include "harness/ComTestSupport.h"
#include "tools/script/ScriptTypes.h"

namespace {

constexpr int kUnits = 20, kLines = 500, kRounds = 20, kEditorLines = 20000;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Body>
double CpuSecondsOf(Body&& body) {
  const double start = CpuSeconds();
  body();
  return CpuSeconds() - start;
}

// Function F<k>: about 500 lines of arithmetic on its argument.
std::string UnitFunction(int k) {
  std::string text = "Function F" + std::to_string(k) + "(X)\r\n  Dim s\r\n  s = X\r\n";
  for (int line = 0; line < kLines - 5; ++line)
    text += "  s = (s + " + std::to_string(line % 13 + 1) + ") Mod 1000\r\n";
  text += "  F" + std::to_string(k) + " = s\r\nEnd Function\r\n";
  return text;
}

std::string MainText(bool acrossUnits) {
  std::string text = "Function Main(A)\r\n  Dim t\r\n  t = 0\r\n";
  for (int k = 0; k < kUnits; ++k) {
    const std::string call = "F" + std::to_string(k) + "(" + std::to_string(k) + ")";
    text += acrossUnits && k > 0
                ? "  t = t + VBProgram.LibUnit(\"U" + std::to_string(k) + "\")." + call + "\r\n"
                : "  t = t + " + call + "\r\n";
  }
  return text + "  Main = t\r\nEnd Function\r\n";
}

std::int32_t StoreProject(TStorageScriptEngine& engine) {
  TMyProject project(engine);
  project.MarkNew();
  project.Name = "Bench";
  for (int k = 0; k < kUnits; ++k) {
    std::unique_ptr<TVBUnit> made = project.NewUnit(true);
    auto& unit = static_cast<TMyUnit&>(*made);
    unit.Name = "Unit " + std::to_string(k);
    unit.SetUnitName(k == 0 ? "[Root]" : "U" + std::to_string(k));
    TVBStrings lines;
    lines.SetText(k == 0 ? MainText(true) + UnitFunction(0) : UnitFunction(k));
    unit.SetScript(lines);
    project.AddUnit(std::move(made));
  }
  project.SaveAll();
  return project.Id;
}

void ProgramAgainstOneEngine() {
  ComPtr<IArborData> document = CoArborData::Create();
  TStorageScriptEngine engine(document, "Scripts");
  const std::int32_t id = StoreProject(engine);
  LONG programResult = 0, singleResult = 0;
  const double program = CpuSecondsOf([&] {
    for (int round = 0; round < kRounds; ++round) {
      TMyProject project(engine);
      project.LoadById(id);
      project.EnsureActivated();
      if (!project.Start()) std::abort();
      OleVariant argument(0);
      programResult = CallScriptRoutine(project.MainDispatch(), "Main", argument).ToInt();
    }
  });
  std::string all = MainText(false);
  for (int k = 0; k < kUnits; ++k) all += UnitFunction(k);
  const double single = CpuSecondsOf([&] {
    for (int round = 0; round < kRounds; ++round) {
      TVBScript script;
      TVBStrings lines;
      lines.SetText(all);
      script.SetScript(lines);
      script.Open();
      if (!script.ParseScript()) std::abort();
      OleVariant argument(0);
      singleResult = CallScriptRoutine(script.ScriptDispatch(), "Main", argument).ToInt();
    }
  });
  if (programResult != singleResult) std::abort();
  std::printf("program of %d units x %d lines, load+activate+Main: %.2f ms CPU per run\n", kUnits,
              kLines, program / kRounds * 1e3);
  std::printf("same text in one engine, open+parse+Main:          %.2f ms CPU per run\n",
              single / kRounds * 1e3);
  std::printf("ratio program / one engine: %.2f (limit 1.5)\n\n", program / single);
}

template <class Editor, class Prepare>
double OpenUntilDrawn(const std::string& text, Prepare&& prepare) {
  return CpuSecondsOf([&] {
    Editor editor;
    prepare(editor);
    editor.resize(1000, 800);
    editor.setText(QString::fromStdString(text));
    editor.show();
    QApplication::processEvents();
    editor.grab();  // paints the visible part
  });
}

void EditorOpening() {
  std::string text;
  for (int line = 0; line < kEditorLines; ++line)
    text += line % 10 == 0
                ? "' comment " + std::to_string(line) + "\r\n"
                : "  s = s + \"text\" & Mid(CStr(" + std::to_string(line) + "), 1, 2)\r\n";
  THEditParams params("Script Edit Settings", hlVB);
  const double ours =
      OpenUntilDrawn<TRAHLEditor>(text, [&](TRAHLEditor& editor) { params.ApplyTo(editor); });
  const double plain = OpenUntilDrawn<QsciScintilla>(text, [](QsciScintilla&) {});
  std::printf(
      "%d-line unit, script editor (VBScript colouring) until drawn: %.3f s CPU (limit 0.5)\n",
      kEditorLines, ours);
  std::printf("same text, QScintilla's plain editor without a lexer:        %.3f s CPU\n", plain);
  std::printf("ratio: %.2f\n", ours / plain);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TemporaryHive hive;
  for (const char* library : {"libArbor.so", "libVBScriptEngine.so", "libKsHDDTools.so"})
    if (CallRegistration(BinFolder() + "/" + library, "DllRegisterServer") != S_OK) return 1;
  CoInitialize(nullptr);
  ProgramAgainstOneEngine();
  EditorOpening();
  CoUninitialize();
  return 0;
}
