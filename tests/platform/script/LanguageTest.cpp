// The language: tables of snippets with the output they must write or the error they must
// end with (number, 0-based line and column).
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "tests/platform/script/ScriptRunner.h"

namespace vbs::test {
namespace {

// One row of a table that RunTable checks: a named script that must run to its end without an
// error and write exactly the given text.
struct Case {
  const char* name;
  const char* source;
  const char* output;  // expected Out.Write text when the script runs to its end
};

// Runs every case in order and compares it with EXPECT rather than ASSERT, so one failing row does
// not hide the others. Each message carries the row's name, which is the only way to tell which
// row of a table failed.
void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The script and its result are kept per row, so a row may not rely on variables or procedures
    // from an earlier row.
    Outcome r = RunScript(c.source);
    // An error of 0 means the script ran to its end. When it is not 0, the reported line and
    // column point at the failing statement inside the row's source, which is usually enough to
    // find it without rerunning.
    EXPECT_EQ(r.error, 0) << c.name << " failed at line " << r.line << " column " << r.column;
    // The output is compared even after an error, so the text written before the failure also
    // shows up in the failure message. Every Out.Write call ends with ';' and separates its
    // arguments with single blanks, as in "7 9 64 ...;".
    EXPECT_EQ(r.output, c.output) << c.name;
  }
}

TEST(Language, OperatorsFollowPrecedenceAndVariantRules) {
  RunTable({
      {"precedence",
       "Out.Write 1 + 2 * 3, (1 + 2) * 3, 2 ^ 3 ^ 2, -2 ^ 2, 2 ^ -1, 7 \\ 2, 7 Mod 3, 7 / 2",
       "7 9 64 4 0.5 3 1 3.5;"},
      {"a sign binds tighter than ^", "Out.Write -3^2, -x ^ 2, 2 - 3 ^ 2", "9 0 -7;"},
      {"mod binds looser than \\", "Out.Write 10 Mod 4 \\ 2, 1 + 2 & 3 + 4, Not 1 = 2",
       "0 37 True;"},
      {"plus on strings", "Out.Write \"1\" + 2, \"a\" + \"b\", \"a\" + Empty, TypeName(\"1\" + 2)",
       "3 ab a Double;"},
      {"integer widening",
       "Out.Write TypeName(1), TypeName(32767 + 1), TypeName(40000), TypeName(2147483647 + 1)",
       "Integer Long Long Double;"},
      {"types of literals and results",
       "Out.Write TypeName(1.5), TypeName(&HFF), TypeName(#1/2/2020#), TypeName(4 / 2)",
       "Double Integer Date Double;"},
      {"hex literals", "Out.Write &HFFFF, &HFFFF&, &O17, &H7FFFFFFF", "-1 65535 15 2147483647;"},
      {"concatenation", "Out.Write 1 & 2, \"a\" & Null, True & \"\", 1.5 & \"\"", "12 a True 1.5;"},
      {"null propagates",
       "Out.Write IsNull(Null + 1), IsNull(Null & Null), IsNull(Null = 1), Null Or True, "
       "Null And False, IsNull(Null And True), IsNull(-Null)",
       "True True True True False True True;"},
      {"comparisons",
       "Out.Write 1 < 2, \"a\" < \"b\", \"10\" < \"9\", 10 = \"10\", Empty = 0, Empty = \"\", "
       "\"B\" > \"a\"",
       "True True True True True True False;"},
      {"small integers in variables compare and widen as constants do",
       "a = 2 : b = 3 : Out.Write a = b, a <> b, a < b, a > b, a <= b, a >= b, b <= b, b >= b\n"
       "c = \"\" : If a = b Then c = c & \"=\"\nIf a <> b Then c = c & \"#\"\nIf a < b Then c = c "
       "& \"<\"\n"
       "If a > b Then c = c & \">\"\nIf a <= b Then c = c & \"[\"\nIf a >= b Then c = c & \"]\"\n"
       "If b <= b Then c = c & \"L\"\nIf b >= b Then c = c & \"G\"\nOut.Write c\n"
       "x = -32768 : y = 32767 : Out.Write x - a, TypeName(x - a), TypeName(y + a), y * y, "
       "TypeName(y * y), "
       "TypeName(y * y * b), y \\ b, y Mod b",
       "False True True False True False True True;#<[LG;-32770 Long Long 1073676289 Long Double "
       "10922 1;"},
      {"variables compare numbers below strings",
       "a = 10 : b = \"9\" : Out.Write a < b, a = \"10\"", "True True;"},
      {"bitwise and logical",
       "Out.Write 5 And 3, 5 Or 3, 5 Xor 3, Not 0, Not True, True Eqv False, False Imp True, "
       "TypeName(True And 1)",
       "1 7 6 -1 False False True Integer;"},
      {"is compares objects", "Set a = Nothing : Out.Write a Is Nothing", "True;"},
      {"integer division rounds first", "Out.Write 7.5 \\ 2, -7 \\ 2, 8.5 Mod 3, TypeName(7 \\ 2)",
       "4 -3 2 Integer;"},
      {"doubles print with 15 digits", "Out.Write 0.1 + 0.2, 1 / 3, 1E20, 0.00001, 123456789012345",
       "0.3 0.333333333333333 1E+20 1E-05 123456789012345;"},
      {"dates", "d = #1/31/2020 10:30:00 PM# : Out.Write d, d + 1, TypeName(d + 1), #3:04:05 AM#",
       "1/31/2020 10:30:00 PM 2/1/2020 10:30:00 PM Date 3:04:05 AM;"},
      {"\\ and Mod on small integers",
       "Out.Write TypeName(7 Mod 2), TypeName(70000 Mod 3), -32768 \\ -1, "
       "TypeName(-32768 \\ -1), -7 Mod 3, 7 Mod -3",
       "Integer Long 32768 Long -1 1;"},
      {"nested arithmetic widens and leaves small integers as the operators do",
       "x = 32767 : y = (x + 1) * 2 : Out.Write y, TypeName(y)\n"
       "x = 2147483647 : y = (x + 1) * 2 : Out.Write y, TypeName(y)\n"
       "a = \"1\" : y = (a & \"1\") + 1 : z = (x * 0.5) - 1 : Out.Write y, TypeName(y), z\n"
       "s = 0 : For i = 1 To 30 : For j = 1 To 30 : s = s + (i * j) Mod 7 : Next : Next : "
       "Out.Write s\n"
       "Function F : Dim k : k = 2 : F = (k * 3 + 1) \\ 2 - (k Mod 2) : End Function\nOut.Write "
       "F(), TypeName(F())\n"
       "On Error Resume Next\nx = 0 : y = (1 + 1) Mod x : Out.Write Err.Number : Err.Clear\n"
       "x = &H80000000 : y = (x + 0) \\ -1 : Out.Write Err.Number : Err.Clear\n"
       "x = 1 : y = (x + Null) * 2 : Out.Write IsNull(y)",
       "65536 Long;4294967296 Double;12 Double 1073741822.5;2361;3 Integer;11;6;True;"},
  });
}

// Halves go to the even neighbour: CInt(2.5) = 2, CInt(3.5) = 4 and Round(0.125, 2) = 0.12.
// Int(-2.5) = -3 rounds down, while Fix(-2.5) = -2 cuts toward zero. Int still returns a Double.
TEST(Language, ConversionsRoundHalfToEven) {
  // In the Single row, CSng(0.1) = 0.1 is True because the Double is compared at the Single's
  // precision. Yet CDbl(CSng(0.1)) prints 0.100000001490116, which shows that the stored Single is
  // not the Double 0.1.
  RunTable({
      {"integer conversions",
       "Out.Write CInt(2.5), CInt(3.5), CLng(-2.5), CByte(\"12\"), CInt(\" 7 \"), CLng(\"&H10\")",
       "2 4 -2 12 7 16;"},
      {"round",
       "Out.Write Round(2.5), Round(3.5), Round(-2.5), Round(1.2345, 2), Round(0.125, 2), Round(7)",
       "2 4 -2 1.23 0.12 7;"},
      {"int and fix", "Out.Write Int(-2.5), Fix(-2.5), Int(2.5), TypeName(Int(2.5))",
       "-3 -2 2 Double;"},
      {"booleans", "Out.Write CBool(1), CBool(\"false\"), CBool(0), CStr(True), CInt(True)",
       "True False False True -1;"},
      {"strings to numbers",
       "Out.Write CDbl(\"1.5e2\"), CSng(\"0.5\"), CCur(\"1.23456\"), TypeName(CCur(1))",
       "150 0.5 1.2346 Currency;"},
      {"dates from text",
       "Out.Write CDate(\"2020-02-29\"), Year(CDate(\"March 5, 2021\")), CDate(\"13:05\")",
       "2/29/2020 2021 1:05:00 PM;"},
      {"is functions",
       "Dim a(1) : Out.Write IsNumeric(\"1e3\"), IsNumeric(\"x\"), IsEmpty(z), IsArray(a), "
       "IsDate(\"1/2/2003\"), IsObject(Nothing), IsNull(Empty)",
       "True False True True True True False;"},
      {"vartype",
       "Dim a(1) : Out.Write VarType(1), VarType(\"\"), VarType(a), VarType(Null), VarType(1.5)",
       "2 8 8204 1 5;"},
      {"a Single compares with a Double at the Single's precision",
       "Out.Write CSng(0.1) = 0.1, CSng(0.001 * 0.001) = 0.000001, CSng(0.5) = 0.5, CSng(1) < "
       "1.0000001, "
       "CSng(1) = 1.0000001, CDbl(CSng(0.1)), CSng(3E+38) < 1E+300",
       "True True True True False 0.100000001490116 True;"},
      {"message box flags are Longs from the help button on",
       "Out.Write TypeName(vbSystemModal), TypeName(vbMsgBoxHelpButton), "
       "TypeName(vbMsgBoxSetForeground)",
       "Integer Long Long;"},
  });
}

// For i = 10 To 1 Step -3 writes 10, 7, 4 and 1 and leaves i at -2, one step past the end. In the
// Select Case row, v = 20 makes (v > 10) True, that is -1, so 20 * -1 * -1 = 20 matches "big". For
// v = 9 the product is 0 and Case Else is taken. "x" matches its own Case before the arithmetic
// Case is tried.
TEST(Language, StatementsRunAsWritten) {
  // The Do row counts n up to 3, then down to 1, then up by 10 until it passes 30: 11, 21, 31.
  // Erase on a fixed array empties f(0) but keeps UBound at 2.
  RunTable({
      {"if forms",
       "x = 5\nIf x > 3 Then\n Out.Write \"a\"\nElseIf x > 1 Then\n Out.Write \"b\"\nElse\n "
       "Out.Write \"c\"\nEnd If\n"
       "If x = 1 Then Out.Write \"one\" Else Out.Write \"other\" : Out.Write \"more\"\n"
       "If x Then Out.Write \"true\"",
       "a;other;more;true;"},
      {"for with step", "For i = 10 To 1 Step -3 : Out.Write i : Next : Out.Write i",
       "10;7;4;1;-2;"},
      {"for with fractional step", "For x = 0 To 1 Step 0.5 : Out.Write x : Next", "0;0.5;1;"},
      {"for each over an array", "For Each v In Array(1, \"b\", Null) : Out.Write v : Next",
       "1;b;Null;"},
      {"do loops",
       "n = 0\nDo While n < 3 : n = n + 1 : Loop\nDo : n = n - 1 : Loop Until n <= 1\n"
       "Do\n n = n + 10\n If n > 30 Then Exit Do\nLoop\nOut.Write n",
       "31;"},
      {"while wend", "i = 0 : While i < 3 : i = i + 1 : Wend : Out.Write i", "3;"},
      {"exit for leaves only the inner loop",
       "For i = 1 To 2\n For j = 1 To 5\n  If j = 2 Then Exit For\n  Out.Write i & j\n Next\nNext",
       "11;21;"},
      {"select case",
       "For Each v In Array(1, 4, 9, 20, \"x\")\n Select Case v\n  Case 1, 2 : Out.Write \"low\"\n"
       "  Case 3, 4, 5 : Out.Write \"mid\"\n  Case \"x\" : Out.Write \"text\"\n  Case v * (v > 10) "
       "* -1 : Out.Write \"big\"\n"
       "  Case Else : Out.Write \"else\"\n End Select\nNext",
       "low;mid;else;big;text;"},
      {"with",
       "Class P : Public A, B : End Class\nSet o = New P\nWith o\n .A = 1 : .B = .A + 1\nEnd "
       "With\nOut.Write o.B",
       "2;"},
      {"line continuation and comments", "x = 1 + _\n    2 ' a comment\nRem another\nOut.Write x",
       "3;"},
      {"const",
       "Const A = 2, B = \"x\"\nOut.Write A * 3, B\nSub S : Const C = 1, D = 2 : Out.Write C + D : "
       "End Sub\nS",
       "6 x;3;"},
      {"erase and redim",
       "ReDim a(2) : a(1) = 5 : ReDim Preserve a(4) : Out.Write a(1), UBound(a)\n"
       "Dim f(2) : f(0) = 1 : Erase f : Out.Write IsEmpty(f(0)), UBound(f)",
       "5 4;True 2;"},
  });
}

// Rows whose spelling looks wrong but must parse. For example, "x" &hi concatenates the variable
// hi instead of reading a hex literal, and a second Sub a replaces the first, so the call writes
// 2.
TEST(Language, StatementsParseAsUsersWriteThem) {
  // Class_Initialize sets p to 7, so reading (New C).p as 7 proves the initializer ran before the
  // member was read.
  const std::string classC =
      "Class C\n Public p\n Sub s : Out.Write \"s\" : End Sub\n"
      " Private Sub Class_Initialize : p = 7 : End Sub\nEnd Class\n";
  // Kept as a std::string because it is built by concatenation. Its c_str() stays valid for the
  // RunTable call below because the string outlives it. The expected "7;s;5;8;" comes from (New
  // C).p = 7, the call of s, element 1 of Array(4, 5), and element 0 of Array(8, 9).
  const std::string members =
      classC +
      "Function f : f = Array(4, 5) : End Function\n"
      "x = (New C).p : Out.Write x\nCall (New C).s()\n"
      "y = (f)(1) : Out.Write y\nx = Array(8, 9) : y = ((x))(0) : Out.Write y";
  // In the parenthesised-name row, (seta0)(x) and call (((seta0))) (x) both set x(0) to 2. Call
  // (seta0)((x)) writes 1, because the extra parentheses around x pass a copy, as the by-value row
  // of the procedure tests also shows.
  RunTable({
      {"a blank before an index: still an element", "Dim arr(3) : arr (0) = 5 : Out.Write arr(0)",
       "5;"},
      {"&h before a name is the operator", "hi = \"y\" : x = \"x\" &hi : Out.Write x", "xy;"},
      {"one-line procedures",
       "Sub s() Out.Write \"x\" End Sub\ns\nFunction f() f = 1 End Function\nOut.Write f()",
       "x;1;"},
      {"End Sub after a statement", "Sub t\n Out.Write \"t\" End Sub\nt", "t;"},
      {"a procedure defined again: the last one wins",
       "Sub a : Out.Write 1 : End Sub\nSub a : Out.Write 2 : End Sub\na", "2;"},
      {"Property as a variable outside a class", "Property = 5 : Out.Write Property", "5;"},
      {"rem as a member name",
       "Class C : Public [rem] : End Class\nSet obj = New C : obj.rem = 3 : v = obj.rem : "
       "Out.Write v",
       "3;"},
      {">< is <>", "Out.Write 1 >< 2, 1 >< 1", "True False;"},
      {"members of a parenthesised expression", members.c_str(), "7;s;5;8;"},
      {"a procedure's name in parentheses called with arguments",
       "Sub seta0(a) : a(0) = 2 : End Sub\nx = Array(1) : (seta0)(x) : Out.Write x(0)\n"
       "x = Array(1) : call (((seta0))) (x) : Out.Write x(0)\nx = Array(1) : Call (seta0)((x)) : "
       "Out.Write x(0)",
       "2;2;1;"},
      {"a function's name in parentheses called with arguments gives its result",
       "Function seta0(a) : seta0 = a + 1 : End Function\nx = 41 : y = (seta0)(x) : Out.Write y, "
       "((seta0))(1)",
       "42 2;"},
      {"a function without parameters given arguments: called after them, its result indexed",
       "Function f : Out.Write \"f\" : f = Array(4, 5) : End Function\n"
       "Function g : Out.Write \"g\" : g = 1 : End Function\nOut.Write f(g())",
       "g;f;5;"},
      {"a statement on a Case's line",
       "Select Case 2\nCase 1  x = 100\nCase 2  x = 200 : Out.Write x\nEnd Select", "200;"},
      {"End Class after a member's declaration",
       "Class C : Public x End Class\nClass D\n Private Sub s : End Sub End Class\nSet o = New C : "
       "o.x = 1 : Out.Write o.x",
       "1;"},
      {"Stop is a statement", "Option Explicit\nDim x\nStop\nx = 1\nOut.Write x", "1;"},
      {"ReDim declares under Option Explicit",
       "Option Explicit\nReDim a(3)\na(2) = 1\nOut.Write UBound(a), a(2)\nSub S\n ReDim b(1) : "
       "b(1) = 2 : Out.Write b(1)\n"
       "End Sub\nS",
       "3 1;2;"},
  });
}

// Under On Error Resume Next a failing head of a statement goes on with the next statement,
// which is the first of the statement's body.
TEST(Language, FailingHeadsEnterTheirStatementUnderResumeNext) {
  // For and For Each run their body once (n = 1), but afterwards Err holds 92 and 451, not the
  // division's 11. The Do and While forms keep 11. Select Case is the exception: no Case body
  // runs, while a failing Case expression enters that Case's own body ("a").
  RunTable({
      {"If", "On Error Resume Next\nIf 1/0 Then x = \"taken\"\nOut.Write x, Err.Number",
       "taken 11;"},
      {"block If",
       "On Error Resume Next\nIf 1/0 Then\n Out.Write \"then\"\nElse\n Out.Write \"else\"\nEnd If",
       "then;"},
      {"ElseIf",
       "On Error Resume Next\nIf False Then\nElseIf 1/0 Then\n Out.Write \"elseif\"\nElse\n "
       "Out.Write \"else\"\nEnd If",
       "elseif;"},
      {"For",
       "On Error Resume Next\nn = 0\nFor i = 1/0 To 10 : n = n + 1 : Next\nOut.Write n, Err.Number",
       "1 92;"},
      {"For Each",
       "On Error Resume Next\nn = 0\nFor Each v In 1/0 : n = n + 1 : Next\nOut.Write n, Err.Number",
       "1 451;"},
      {"Do While",
       "On Error Resume Next\nn = 0\nDo While 1 \\ n = 0 : n = n + 1 : Loop\nOut.Write n, "
       "Err.Number",
       "1 11;"},
      {"Do Until",
       "On Error Resume Next\nn = 0\nDo Until 1 \\ n = 1 : n = n + 1 : Loop\nOut.Write n, "
       "Err.Number",
       "1 11;"},
      {"While",
       "On Error Resume Next\nn = 0\nWhile 1 \\ n = 0 : n = n + 1 : Wend\nOut.Write n, Err.Number",
       "1 11;"},
      {"Select Case: the whole statement is skipped",
       "On Error Resume Next\nSelect Case 1/0\n Case Empty : Out.Write \"in\"\n Case Else : "
       "Out.Write \"else\"\n"
       "End Select\nOut.Write Err.Number",
       "11;"},
      {"Case",
       "On Error Resume Next\nSelect Case 1\n Case 1/0 : Out.Write \"a\"\n Case 1 : Out.Write "
       "\"b\"\nEnd Select",
       "a;"},
      {"With", "On Error Resume Next\nWith 1/0\n Out.Write \"in\"\nEnd With\nOut.Write Err.Number",
       "in;11;"},
  });
}

// "Inc (x)" passes a copy and "Call Inc(x)" passes x itself, so x goes from 1 to 2 only once.
// F(15) = 610 follows the recursive Fibonacci sum. In the last row, ReDim y(5) fails with 10 while
// y(0) is passed, so the caller resumes and v = 9 never runs. y(0) stays Empty and writes as
// nothing between two blanks, and UBound stays 1.
TEST(Language, ProceduresPassByReferenceByDefault) {
  RunTable({
      {"byref and byval",
       "Sub Inc(a, ByVal b) : a = a + 1 : b = b + 1 : End Sub\nx = 1 : y = 1 : Inc x, y : "
       "Out.Write x, y",
       "2 1;"},
      {"parentheses pass by value",
       "Sub Inc(a) : a = a + 1 : End Sub\nx = 1 : Inc (x) : Call Inc(x) : Out.Write x", "2;"},
      {"function results",
       "Function F(n)\n If n < 2 Then F = n : Exit Function\n F = F(n - 1) + F(n - 2)\nEnd "
       "Function\n"
       "Out.Write F(15)",
       "610;"},
      {"functions defined later are callable",
       "Out.Write Twice(4)\nFunction Twice(x) : Twice = x * 2 : End Function", "8;"},
      {"locals are local", "x = 1\nSub S : Dim x : x = 5 : End Sub\nS : Out.Write x", "1;"},
      {"globals are visible", "x = 1\nSub S : x = 5 : End Sub\nS : Out.Write x", "5;"},
      {"exit sub", "Sub S\n Out.Write 1\n Exit Sub\n Out.Write 2\nEnd Sub\nS", "1;"},
      {"array arguments by reference",
       "Sub Fill(a) : a(0) = 9 : End Sub\nDim v(1) : Fill v : Out.Write v(0)", "9;"},
      {"array elements by reference",
       "Sub C(v) : v = 2 : End Sub\ny = Array(1) : C y(0) : Out.Write y(0)", "2;"},
      {"elements of nested arrays by reference",
       "Sub C(v) : v = 2 : End Sub\nSub D(v) : v(0) = 3 : End Sub\nz = Array(Array(1)) : C z(0)(0) "
       ": Out.Write z(0)(0)\n"
       "D z(0) : Out.Write z(0)(0)",
       "2;3;"},
      {"an element's array cannot be resized while it is passed",
       "Sub C(v) : ReDim y(5) : v = 9 : End Sub\nReDim y(1)\nOn Error Resume Next\nC "
       "y(0)\nOut.Write Err.Number, y(0), UBound(y)",
       "10  1;"},
  });
}

// Property Let doubles 4 into 8 before Get returns it. "term" comes before "end" because Set o =
// Nothing releases the only reference, which runs Class_Terminate at once. In the Me row, n starts
// Empty, Add 3 makes it 3, and Twice adds Total for 6.
TEST(Language, ClassesHavePropertiesDefaultsAndLifetimes) {
  RunTable({
      {"properties",
       "Class C\n Private m\n Public Property Get V : V = m : End Property\n"
       " Public Property Let V(x) : m = x * 2 : End Property\nEnd Class\nSet o = New C : o.V = 4 : "
       "Out.Write o.V",
       "8;"},
      {"indexed properties",
       "Class C\n Private d(3)\n Public Property Get Item(i) : Item = d(i) : End Property\n"
       " Public Property Let Item(i, v) : d(i) = v : End Property\nEnd Class\n"
       "Set o = New C : o.Item(2) = \"z\" : Out.Write o.Item(2)",
       "z;"},
      {"property set and object fields",
       "Class C\n Private m\n Public Property Set Item(x) : Set m = x : End Property\n"
       " Public Property Get Item : Set Item = m : End Property\nEnd Class\n"
       "Set a = New C : Set b = New C : Set a.Item = b : Out.Write a.Item Is b",
       "True;"},
      {"default member",
       "Class C\n Public Default Function Show(x) : Show = \"[\" & x & \"]\" : End Function\nEnd "
       "Class\n"
       "Set o = New C : Out.Write o(1), o.Show(2)",
       "[1] [2];"},
      {"initialize and terminate",
       "Class C\n Sub Class_Initialize : Out.Write \"init\" : End Sub\n"
       " Sub Class_Terminate : Out.Write \"term\" : End Sub\nEnd Class\nSet o = New C : Set o = "
       "Nothing : Out.Write \"end\"",
       "init;term;end;"},
      {"me and private members",
       "Class C\n Private n\n Sub Add(x) : n = n + x : End Sub\n Function Total : Total = n : End "
       "Function\n"
       " Function Twice : Me.Add Me.Total : Twice = n : End Function\nEnd Class\n"
       "Set o = New C : o.Add 3 : Out.Write o.Twice, TypeName(o)",
       "6 C;"},
      {"array fields",
       "Class C\n Public Items(2)\nEnd Class\nSet o = New C : o.Items(1) = \"b\" : Out.Write "
       "o.Items(1)",
       "b;"},
      {"a copy of a fixed array is an ordinary dynamic one",
       "Class C : Public a(2) : End Class\nFunction F : Dim r(1) : F = r : End Function\n"
       "Dim d(2) : g = d : ReDim g(5) : x = F() : ReDim x(3) : Set o = New C : y = o.a : ReDim "
       "y(4)\n"
       "Out.Write UBound(g), UBound(x), UBound(y), UBound(d), UBound(o.a)",
       "5 3 4 2 2;"},
      {"objects are shared, arrays copied",
       "Class C : Public V : End Class\n"
       "Set a = New C : Set b = a : b.V = 1 : Out.Write a.V\n"
       "x = Array(1, 2) : y = x : y(0) = 9 : Out.Write x(0)",
       "1;1;"},
  });
}

// Err keeps number, description and source after Resume Next until Err.Clear. Subtracting
// vbObjectError reads back the 1 that was raised. In the table, Err.Raise &h10000& reads back as
// 5, &h8007000E& as 7 "Out of memory", and &h80070005 as 70. The unknown-member row expects the
// HelpFile and HelpContext set by the earlier Raise to be emptied.
TEST(Language, ErrorsAndOnError) {
  RunTable({
      {"resume next records the error",
       "On Error Resume Next\nx = 1 / 0\nOut.Write Err.Number, Err.Description, "
       "Err.Source\nErr.Clear\nOut.Write Err.Number",
       "11 Division by zero VBScript runtime error;0;"},
      {"raise with text",
       "On Error Resume Next\nErr.Raise vbObjectError + 1, \"Mine\", \"Broken\"\n"
       "Out.Write Err.Number - vbObjectError, Err.Source, Err.Description",
       "1 Mine Broken;"},
      {"raise of a known number", "On Error Resume Next\nErr.Raise 9\nOut.Write Err.Description",
       "Subscript out of range;"},
      {"callee errors resume in the caller",
       "Sub Bad : Out.Write \"in\" : x = 1 / 0 : Out.Write \"never\" : End Sub\nOn Error Resume "
       "Next\nBad\nOut.Write Err.Number",
       "in;11;"},
      {"goto 0 clears", "On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nOut.Write Err.Number",
       "0;"},
      {"the description has no name",
       "Option Explicit\nOn Error Resume Next\nx = 1\nOut.Write Err.Number, Err.Description",
       "500 Variable is undefined;"},
      {"raise of a number above a word",
       "On Error Resume Next\nErr.Raise &h10000&\nOut.Write Err.Number", "5;"},
      {"raise of a system failure gives its number",
       "On Error Resume Next\nErr.Raise &h8007000E&\nOut.Write Err.Number, "
       "Err.Description\nErr.Raise &h80070005\n"
       "Out.Write Err.Number",
       "7 Out of memory;70;"},
      {"raise keeps what was set",
       "On Error Resume Next\nErr.Source = \"S\" : Err.Description = \"D\"\nErr.Raise 1000\n"
       "Out.Write Err.Number, Err.Source, Err.Description",
       "1000 S D;"},
      {"an unknown member clears the help",
       "Class C : End Class\nSet o = New C\nOn Error Resume Next\n"
       "Err.Raise 5, \"S\", \"D\", \"help.chm\", 7\no.Missing\n"
       "Out.Write Err.Number, \"[\" & Err.HelpFile & \"]\", Err.HelpContext",
       "438 [] 0;"},
  });
}

// One script that must stop with a given error, together with where the error must be reported.
struct ErrorCase {
  const char* name;
  const char* source;
  // The expected error number. Numbers from 1000 to 1099 mark compile errors in the loop below.
  int error;
  int line;
  // 0-based column. For runtime errors it is the start of the failing statement: column 2 in the
  // row above is the y after two blanks, not the '/'. For compile errors it is the offending
  // token: the second x of "Dim x, x" at column 7, or the end of "x = (1 + 2" at column 10.
  int column;
};

TEST(Language, ErrorsCarryNumberLineAndColumn) {
  // Calling a name defined nowhere gives 13, not an undefined-variable error, even under Option
  // Explicit. "Case 1 To 10" is refused at column 8, the 'T' of To.
  const ErrorCase cases[] = {
      {"division by zero", "x = 1\n  y = x / 0", 11, 1, 2},
      {"type mismatch", "x = \"a\" * 2", 13, 0, 0},
      {"subscript", "Dim a(2)\na(3) = 1", 9, 1, 0},
      {"unallocated array", "Dim a()\nx = a()", 9, 1, 0},
      {"overflow", "x = CInt(40000)", 6, 0, 0},
      {"object required", "x = 5\nx.Foo", 424, 1, 0},
      {"no such member", "Class C : End Class\nSet o = New C\no.Missing", 438, 2, 0},
      {"private member", "Class C : Private p : End Class\nSet o = New C\nx = o.p", 438, 2, 0},
      {"undefined variable", "Option Explicit\nDim a\na = b", 500, 2, 0},
      {"wrong argument count", "Sub S(a) : End Sub\nS 1, 2", 450, 1, 0},
      {"class not defined", "Set o = New Nope", 506, 0, 0},
      {"error inside a procedure", "Sub S\n  x = Mid(\"a\", 0)\nEnd Sub\nS", 5, 1, 2},
      {"raised by the script", "Err.Raise 1000", 1000, 0, 0},
      {"fixed arrays cannot be redimmed", "Dim a(2)\nReDim a(3)", 10, 1, 0},
      {"a fixed array is refused before its bounds", "Dim a(2)\nReDim a(\"abc\")", 10, 1, 0},
      {"ReDim Preserve reads the bounds first", "Dim a(2)\nReDim Preserve a(\"abc\")", 13, 1, 0},
      {"ReDim Preserve refuses a fixed array", "Dim a(2)\nReDim Preserve a(3)", 10, 1, 0},
      {"set needs an object", "Set x = 5", 424, 0, 0},
      {"set needs an object, also from arithmetic", "x = 1\nSet y = (x + 1) * 2", 424, 1, 0},
      {"With needs an object", "x = 1\nWith 42\n x = 2\nEnd With", 424, 1, 0},
      {"Is needs objects", "x = 42 Is 42", 424, 0, 0},
      // a call of a name defined nowhere, with or without arguments
      {"a call of nothing", "x = 1\nv = NoSuchFunc()", 13, 1, 0},
      {"a call of nothing with arguments", "v = NoSuchFunc(1)", 13, 0, 0},
      {"a call statement of nothing", "x = 1\n NoSuchSub", 13, 1, 1},
      {"Call of nothing", "Call NoSuchSub()", 13, 0, 0},
      {"a call of nothing in a procedure", "Sub S\n  v = Missing()\nEnd Sub\nS", 13, 1, 2},
      {"a call of nothing under Option Explicit", "Option Explicit\nDim v\nv = Nope()", 13, 2, 0},
      // a condition's failure is reported on its own line
      {"an ElseIf condition", "x = 0\nIf x = 1 Then\n  y = 1\n ElseIf 1 / x Then\n  y = 2\nEnd If",
       11, 3, 1},
      {"a Loop Until condition", "x = 0\nDo\n  x = x + 1\n Loop Until 1 / (x - 1)", 11, 3, 1},
      {"a Loop While condition", "x = 0\nDo\n  x = x + 1\n Loop While 1 / (x - 1)", 11, 3, 1},
      {"a Do While condition", "x = 0\nDo While 1 / x\nLoop", 11, 1, 0},
      // compile errors: nothing runs
      {"missing end if", "Out.Write 1\nIf x Then\n y = 1\n", 1014, 3, 0},
      {"missing paren", "x = (1 + 2", 1006, 0, 10},
      {"name redefined", "Dim x, x", 1041, 0, 7},
      {"unexpected next", "Next", 1055, 0, 0},
      {"unterminated string", "x = \"abc", 1033, 0, 4},
      {"invalid exit", "Exit For", 1039, 0, 5},
      {"parentheses calling a sub", "Sub S(a, b) : End Sub\nS(1, 2)", 1044, 1, 0},
      {"expected expression", "x = * 2", 1023, 0, 4},
      {"invalid character", "x = 1 $ 2", 1032, 0, 6},
      {"option explicit first", "x = 1\nOption Explicit", 1042, 1, 0},
      {"loop without do", "Loop", 1038, 0, 0},
      {"no ranges in Case", "Select Case 1\n Case 1 To 10\nEnd Select", 1025, 1, 8},
      {"no comparisons in Case", "Select Case 1\n Case Is > 1\nEnd Select", 1023, 1, 6},
      {"no End If after Else on its line", "If False Then\n  x = 0\nElse End If", 1025, 2, 5},
      {"no End If after Else's statement", "If False Then\n  x = 0\nElse x = 1 End If", 1025, 2,
       11},
      {"Randomize has no value", "x = Randomize(0)", 13, 0, 0},
  };
  // Each case is checked in full, so a wrong line or column fails even when the number is right.
  for (const ErrorCase& c : cases) {
    Outcome r = RunScript(c.source);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(r.column, c.column) << c.name;
    // For compile errors the script must have written nothing. "missing end if" begins with
    // Out.Write 1, yet it expects empty output, which proves that no statement ran before the
    // error was found.
    if (c.error >= 1000 && c.error < 1100) {
      EXPECT_EQ(r.output, "") << c.name << ": a script with a syntax error ran";
    }
  }
}

// Each script here would run or grow forever, and each must end with the named error code instead
// of crashing or hanging the test.
TEST(Language, RunawayScriptsEndWithAnError) {
  // F calls itself with no end, so only the stack limit can stop it.
  EXPECT_EQ(RunScript("Function F(n) : F = F(n + 1) : End Function\nF 1").error, err::OutOfStack);
  // s starts with 16 characters and doubles on every pass, 16 * 2^n after n passes, so the loop
  // ends only through the string-size error.
  EXPECT_EQ(RunScript("s = \"xxxxxxxxxxxxxxxx\"\nDo : s = s & s : Loop").error,
            err::OutOfStringSpace);
  // 100001 * 100001 elements, about 10^10, must be refused as out of memory instead of being
  // allocated.
  EXPECT_EQ(RunScript("Dim a(100000, 100000)").error, err::OutOfMemory);
  // Two billion blanks must be refused as out of string space.
  EXPECT_EQ(RunScript("s = Space(2000000000)").error, err::OutOfStringSpace);
  // With a second argument passed, an empty endless loop must end with err::Interrupted.
  EXPECT_EQ(RunScript("Do : Loop", 1000000).error, err::Interrupted);
  // A deeply nested expression is refused at compile time rather than overflowing the stack.
  EXPECT_EQ(RunScript("x = " + std::string(100000, '(') + "1" + std::string(100000, ')')).error,
            err::OutOfStack);
  // A flat chain of 5000 additions with no parentheses is also refused with OutOfStack, so the
  // depth limit covers left-leaning chains and not only nested parentheses.
  std::string chain = "x = 1";
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  EXPECT_EQ(RunScript(chain).error, err::OutOfStack);
  // Long chains of objects and nested arrays are freed without deep recursion.
  EXPECT_EQ(RunScript("Class Node : Public Nx : End Class\nSet h = Nothing\nFor i = 1 To 300000 : "
                      "Set n = New Node : Set n.Nx = h : "
                      "Set h = n : Next\nSet h = Nothing : Set n = Nothing\n"
                      "For i = 1 To 300000 : a = Array(a) : Next : a = Empty")
                .error,
            0);
  // On Error Resume Next does not swallow an interruption.
  EXPECT_EQ(RunScript("On Error Resume Next\nDo : x = 1 : Loop", 1000000).error, err::Interrupted);
}

// The script runs on its own thread so that joining it ends the thread and destroys its
// thread_local objects inside the test.
TEST(Language, StringsDroppedAfterTheirThreadsStringPoolsAreFreedPlainly) {
  // Expectations inside the lambda still report to the running test, and join waits for the
  // thread's end, including the release of holder.
  std::thread([] {
    // Made before the string pools of this thread, so it goes after them at the thread's end.
    thread_local std::optional<Value> holder;
    // The value is created before RunScript first runs on this thread, which gives the
    // construction order the comment above relies on.
    holder.emplace(Value::String(u"a text longer than fits in the string itself"));
    // The script must still work while holder is alive: UCase of the alphabet, with 1 appended as
    // text, shows that a script can run on this thread at all.
    EXPECT_EQ(RunScript("Out.Write UCase(\"abcdefghijklmnopqrstuvwxyz\") & 1").output,
              "ABCDEFGHIJKLMNOPQRSTUVWXYZ1;");
  }).join();
}

// Eval and Execute run in the scope of their caller: in a procedure its locals and parameters
// first, then the globals. ExecuteGlobal, and procedures that executed code defines, are global.
TEST(Language, EvalAndExecuteRunInTheirCallersScope) {
  // In F(x, 5), p refers to x, so p becomes 2, and q becomes 5 * 10 = 50. Eval("p & q") then gives
  // "250", and x reads 2 afterwards. In the class row, f = 5, a = 1 and Me.G = 100 add up to 106.
  // P2, defined by Execute inside P1, sees the global X and not P1's local X.
  RunTable({
      {"eval", "x = 4 : Out.Write Eval(\"x * 2\")", "8;"},
      {"execute", "Execute \"Function G : G = 7 : End Function\" : Out.Write G", "7;"},
      {"a procedure's local before the global",
       "g = \"Global\"\nSub S : Dim g : g = \"Local\" : Out.Write Eval(\"g\")\n"
       "Execute \"g = 1\" : Out.Write g : End Sub\nS : Out.Write g",
       "Local;1;Global;"},
      {"parameters, then globals",
       "h = 10\nFunction F(p, ByVal q) : Execute \"p = p + 1 : q = q * h\" : F = Eval(\"p & q\") : "
       "End Function\nx = 1 : Out.Write F(x, 5), x",
       "250 2;"},
      {"Eval inside executed code",
       "Sub S : Dim v : v = 2 : Execute \"v = Eval(\"\"v * 3\"\")\" : Out.Write v : End Sub\nS",
       "6;"},
      {"ExecuteGlobal in a procedure",
       "g = \"Global\"\nSub S : Dim g : g = \"Local\" : ExecuteGlobal \"g = 2\" : Out.Write g : "
       "End Sub\nS : Out.Write g",
       "Local;2;"},
      {"a procedure defined by executed code is global",
       "X = \"Global\"\nSub P1 : Dim X : X = \"Local\"\n"
       "Execute \"Sub P2 : Out.Write X : End Sub\" : Out.Write Eval(\"X\") : P2 : End Sub\nP1 : P2",
       "Local;Global;Global;"},
      {"a class's procedure: its fields and Me",
       "Class C : Private f : Function M(a) : f = 5 : M = Eval(\"f + a + Me.G\") : End Function\n"
       "Function G : G = 100 : End Function : End Class\nSet o = New C : Out.Write o.M(1)",
       "106;"},
  });
}

}  // namespace
}  // namespace vbs::test
