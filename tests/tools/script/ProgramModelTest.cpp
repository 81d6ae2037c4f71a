// Script programs: units calling each other through VBProgram, lazy starts, the first error,
// the stream, and stopping a runaway script.
#include <atomic>
#include <sstream>
#include <thread>

#include "tests/support/FailureOf.h"
#include "tests/tools/script/ScriptTestSupport.h"
#include "tools/script/ssVBProgramTypes.h"

namespace {

// A program of units given as (name, text) pairs; the first is the root.
class ProgramModel : public ::testing::Test {
 protected:
  // Each unit gets its name and script lines before AddUnit takes ownership of it, so the order of
  // the pairs fixes the indices that Units(i) reads later.
  void Units(std::initializer_list<std::pair<std::string, std::string>> units) {
    for (const auto& [name, text] : units) {
      std::unique_ptr<TVBUnit> unit = FProgram.NewUnit(false);
      unit->SetUnitName(name);
      TVBStrings lines;
      lines.SetText(text);
      unit->SetScript(lines);
      FProgram.AddUnit(std::move(unit));
    }
  }
  // Activation comes before Start, and Start before MainDispatch, as
  // StartingNeedsActivationAndActivationNeedsARoot shows. A false Start fails the test but does
  // not stop the call to Main.
  OleVariant CallMain(OleVariant argument = OleVariant(0)) {
    FProgram.EnsureActivated();
    EXPECT_TRUE(FProgram.Start());
    return CallRoutine(FProgram.MainDispatch(), "Main", argument);
  }
  // Finds the member's DISPID by name and invokes it as a method with one positional argument. A
  // failed call becomes an Exception that carries the script's error description, or "call failed"
  // when that description is empty.
  static OleVariant CallRoutine(const OleVariant& dispatch, const char* name, OleVariant argument) {
    IDispatch* object = dispatch.Dispatch();
    BStr member = BStr::FromUtf8(name);
    LPOLESTR names[] = {member.Get()};
    DISPID id = 0;
    OleCheck(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    VARIANT arg;
    VariantInit(&arg);
    // The argument is passed by reference to the local copy `argument`, which outlives the Invoke
    // call, so the script may change it without reaching the caller's value.
    arg.vt = VT_BYREF | VT_VARIANT;
    arg.pvarVal = &argument;
    // The fields are the argument array, no named-argument ids, one argument and zero named ones.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    OleVariant result;
    EXCEPINFO info{};
    const HRESULT hr =
        object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result.Out(), &info, nullptr);
    // The description is copied before ClearExcepInfo clears the info, and the info is cleared
    // before any throw.
    const std::string description = Utf16ToUtf8(BstrView(info.bstrDescription));
    ClearExcepInfo(&info);
    if (FAILED(hr)) throw Exception(description.empty() ? "call failed" : description);
    return result;
  }
  TVBProgram FProgram;
};

// Main(0) yields (0 + 20) * 2 + 2 = 42 only if the call through VBProgram.LibUnit reaches Twice in
// Maths.
TEST_F(ProgramModel, UnitsCallEachOtherAndLibraryUnitsStartOnFirstUse) {
  Units({{"Root",
          "Function Main(A)\r\n  Main = VBProgram.LibUnit(\"Maths\").Twice(A + 20) + 2\r\nEnd "
          "Function\r\n"},
         {"Maths", "Function Twice(X)\r\n  Twice = X * 2\r\nEnd Function\r\n"},
         {"Unused", "Sub Never()\r\nEnd Sub\r\n"}});
  EXPECT_EQ(CallMain(OleVariant(0)).ToInt(), 42);
  // Maths is launched by its first LibUnit call, not by Start.
  EXPECT_TRUE(FProgram.Units(1).Launched());
  // Unused is never called, so it is not even active.
  EXPECT_FALSE(FProgram.Units(2).Active());
  // "root" finds the unit named "Root", so the library lookup ignores letter case.
  EXPECT_EQ(&FProgram.FindLibUnit("root"), FProgram.RootUnit());
  EXPECT_EQ(FailureOf([&] { FProgram.FindLibUnit("Nope"); }), "Library unit [Nope] not found");
  // Deactivating the program also deactivates the library units it launched.
  FProgram.Deactivate();
  EXPECT_FALSE(FProgram.Units(1).Active());
}

// Back runs while Main is still on the stack, so it sees Depth = 5 and returns 6. The lower-case
// "vbprogram" shows that this name also ignores case.
TEST_F(ProgramModel, ALibraryUnitCallsBackIntoTheRootWhileItRuns) {
  Units({{"Root",
          "Dim Depth\r\nFunction Main(A)\r\n  Depth = 5\r\n  Main = "
          "vbprogram.LibUnit(\"Lib\").Back()\r\n"
          "End Function\r\nFunction GetDepth()\r\n  GetDepth = Depth\r\nEnd Function\r\n"},
         {"Lib",
          "Function Back()\r\n  Back = VBProgram.MainUnit.GetDepth() + 1\r\nEnd Function\r\n"}});
  EXPECT_EQ(CallMain().ToInt(), 6);
}

TEST_F(ProgramModel, OnlyTheFirstScriptErrorIsKept) {
  Units({{"Root",
          "Function Main(A)\r\n  On Error Resume Next\r\n  VBProgram.LibUnit(\"Bad\").Fail\r\n"
          "  Main = 1 / 0\r\nEnd Function\r\n"},
         {"Bad", "Sub Fail()\r\n  Err.Raise 5, \"LibSource\", \"first failure\"\r\nEnd Sub\r\n"}});
  FProgram.EnsureActivated();
  ASSERT_TRUE(FProgram.Start());
  // Under On Error Resume Next the call may or may not fail, so any exception is ignored and only
  // the recorded error is checked.
  try {
    CallRoutine(FProgram.MainDispatch(), "Main", OleVariant(0));
  } catch (const std::exception&) {
  }
  // The error kept is Bad's Err.Raise, not the division by zero that Root hits afterwards.
  ASSERT_TRUE(FProgram.HasError());
  EXPECT_EQ(FProgram.Error().UnitName, "Bad");
  EXPECT_EQ(FProgram.Error().Description, "first failure");
  EXPECT_EQ(FProgram.Error().LineNumber, 1u);
  FProgram.ClearError();
  EXPECT_FALSE(FProgram.HasError());
}

TEST_F(ProgramModel, StartingNeedsActivationAndActivationNeedsARoot) {
  // The three failures follow the required order: a root, then activation, then a launch.
  EXPECT_EQ(FailureOf([&] { FProgram.Activate(); }), "Root node has not been created");
  Units({{"Root", "x = 1"}});
  EXPECT_EQ(FailureOf([&] { FProgram.Start(); }), "VB Program has not been activated");
  FProgram.Activate();
  EXPECT_EQ(FailureOf([&] { FProgram.MainDispatch(); }), "VB Program has not been launched");
  // A syntax error: Start reports it and records it.
  FProgram.Deactivate();
  // The script is replaced only while the program is deactivated. "Sub Main(" cannot be parsed.
  FProgram.Units(0).SetScript(TVBStrings{"Sub Main(", "End Sub"});
  FProgram.Activate();
  EXPECT_FALSE(FProgram.Start());
  EXPECT_TRUE(FProgram.HasError());
}

TEST_F(ProgramModel, TheStreamKeepsUnitsTextsAndObjectListsButNoTypeLibraries) {
  // The Cyrillic name checks that script text survives the stream unchanged.
  Units({{"Root", "Main = 1\r\nDim Привет\r\n"}, {"Lib", "x = 2\r\n"}});
  FProgram.ExternalObjects = TVBStrings{"Host"};
  FProgram.ProgIdObjects = TVBStrings{"Fs=Scripting.FileSystemObject"};
  FProgram.LibItems.Add("{F586FF20-C44C-11D3-8A35-0060973832FF}", 1);
  FProgram.Units(1).IsNew = true;
  std::stringstream stream;
  FProgram.SaveToStream(stream);
  TVBProgram copy;
  copy.LoadFromStream(stream);
  ASSERT_EQ(copy.UnitCount(), 2);
  EXPECT_EQ(copy.Units(0).Script(), FProgram.Units(0).Script());
  EXPECT_EQ(copy.Units(1).UnitName(), "Lib");
  EXPECT_TRUE(copy.Units(1).IsNew);
  EXPECT_EQ(copy.ExternalObjects, FProgram.ExternalObjects);
  EXPECT_EQ(copy.ProgIdObjects, FProgram.ProgIdObjects);
  // Type library entries are not written, so the copy's list is empty.
  EXPECT_TRUE(copy.LibItems.Empty());

  // Cut short anywhere, the stream is refused and the program stays as it was.
  const std::string bytes = stream.str();
  // Cuts at 2 bytes, half and one byte short. Each is refused and the copy keeps its 2 units, so a
  // load changes nothing unless it completes.
  for (size_t length : {size_t{2}, bytes.size() / 2, bytes.size() - 1}) {
    std::stringstream damaged(bytes.substr(0, length));
    EXPECT_EQ(FailureOf([&] { copy.LoadFromStream(damaged); }), "Unexpected end of stream")
        << length;
    EXPECT_EQ(copy.UnitCount(), 2);
  }
}

TEST_F(ProgramModel, SaveAllSavesChangedUnitsThenTheProject) {
  Units({{"Root", ""}, {"Lib", ""}});
  FProgram.Units(1).Modified = true;
  FProgram.Modified = true;
  // SaveAll clears the unit and project Modified flags and IsNew.
  EXPECT_TRUE(FProgram.SaveAll());
  EXPECT_FALSE(FProgram.Units(1).Modified);
  EXPECT_FALSE(FProgram.Modified);
  EXPECT_FALSE(FProgram.IsNew);
}

TEST_F(ProgramModel, ARunawayScriptStopsWhenInterruptedFromAnotherThread) {
  Units({{"Root", "Function Main(A)\r\n  Do\r\n    A = A + 1\r\n  Loop\r\nEnd Function\r\n"}});
  // Asked again and again until the call returns, as the runner's Break does.
  std::atomic<bool> returned{false};
  // A single Interrupt could land before the loop starts, so the stopper repeats every 50 ms until
  // Main has returned.
  std::thread stopper([&] {
    while (!returned) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      FProgram.Interrupt();
    }
  });
  const std::string failure = FailureOf([&] { CallMain(); });
  // The flag is set only after the call ends, and the join comes before the checks.
  returned = true;
  stopper.join();
  // Both the thrown failure and the recorded error must mention the interruption.
  EXPECT_NE(failure.find("interrupted"), std::string::npos) << failure;
  EXPECT_NE(FProgram.Error().Description.find("interrupted"), std::string::npos);
}

}  // namespace
