// Built-in functions: each row a snippet and what it writes.
#include <gtest/gtest.h>

#include "tests/platform/script/ScriptRunner.h"

namespace vbs::test {
namespace {

// One snippet and its exact expected output; the expected texts show Out.Write separating its
// arguments with a space and ending each call with ";".
struct BuiltinCase {
  const char* source;
  const char* output;
};

// Every row must run without a script error and write exactly its expected text; the source is
// printed on failure.
void RunBuiltinTable(const std::vector<BuiltinCase>& cases) {
  for (const BuiltinCase& c : cases) {
    Outcome r = RunScript(c.source);
    EXPECT_EQ(r.error, 0) << c.source;
    EXPECT_EQ(r.output, c.output) << c.source;
  }
}

// Mid("hi", 5) starts past the end and gives "", and InStr(4, "hello", "l") begins its search at 4
// and finds 4.
TEST(Builtins, Strings) {
  // In h, position 1 holds a wide character, 4 and 6 hold ChrW(256), so InStr(5, h, ChrW(256)) is
  // 6, and InStr("aaab", "aab") must restart after a partial match to give 2.
  RunBuiltinTable({
      {"Out.Write Len(\"abc\"), Len(123), IsNull(Len(Null))", "3 3 True;"},
      {"Out.Write Left(\"hello\", 2), Right(\"hello\", 3), Mid(\"hello\", 2), Mid(\"hello\", 2, "
       "2), Mid(\"hi\", 5)",
       "he llo ello el ;"},
      {"Out.Write InStr(\"hello\", \"l\"), InStr(4, \"hello\", \"l\"), InStr(\"hello\", \"z\"), "
       "InStr(1, \"HeLLo\", \"ll\", 1)",
       "3 4 0 3;"},
      {"h = ChrW(&H6100) & \"ab\" & ChrW(256) & \"c\" & ChrW(256) : Out.Write InStr(h, \"a\"), "
       "InStr(h, ChrW(256) & \"c\"), "
       "InStr(2, h, ChrW(256)), InStr(5, h, ChrW(256)), InStr(h, ChrW(256) & \"x\"), "
       "InStr(\"abc\", \"abcd\"), InStr(\"aaab\", \"aab\"), "
       "Len(Replace(h, ChrW(256), \"-\")), InStr(1, h, \"B\", 1)",
       "2 4 4 6 0 0 2 6 3;"},
      {"Out.Write InStrRev(\"hello\", \"l\"), InStrRev(\"hello\", \"l\", 3), InStrRev(\"abc\", "
       "\"\")",
       "4 3 3;"},
      {"For i = 0 To 255 : s = s & Chr(i) : u = u & UCase(Chr(i)) : l = l & LCase(Chr(i)) : Next\n"
       "Out.Write UCase(s) = u, LCase(s) = l, UCase(\"ab\" & ChrW(1078) & \"cdefgh\"), "
       "LCase(\"ABCDEFGH\" & ChrW(1046))",
       "True True AB\u0416CDEFGH abcdefgh\u0436;"},
      {"Out.Write UCase(\"aBc\"), LCase(\"AbC\"), \"[\" & Trim(\"  x  \") & \"]\", \"[\" & "
       "LTrim(\" x \") & \"]\", "
       "\"[\" & RTrim(\" x \") & \"]\"",
       "ABC abc [x] [x ] [ x];"},
      {"Out.Write Replace(\"a.b.c\", \".\", \"-\"), Replace(\"aXbx\", \"x\", \"\", 1, -1, 1), "
       "Replace(\"abcabc\", \"b\", \"B\", 3), "
       "Replace(\"aaa\", \"a\", \"b\", 1, 2)",
       "a-b-c ab caBc bba;"},
      {"a = Split(\"a,b,,c\", \",\") : Out.Write UBound(a), a(3), Join(a, \"|\"), "
       "UBound(Split(\"\")), "
       "UBound(Split(\"a b c\", \" \", 2))",
       "3 c a|b||c -1 1;"},
      {"Out.Write StrComp(\"a\", \"b\"), StrComp(\"B\", \"b\"), StrComp(\"B\", \"b\", 1), "
       "String(3, \"ab\"), String(2, 65), "
       "\"[\" & Space(2) & \"]\"",
       "-1 -1 0 aaa AA [  ];"},
      {"Out.Write Chr(65), ChrW(1046), Asc(\"A\"), AscW(ChrW(1046)), Hex(255), Hex(-1), "
       "Hex(CLng(-1)), Oct(8), StrReverse(\"abc\")",
       "A Ж 65 1046 FF FFFF FFFFFFFF 10 cba;"},
      {"Out.Write Join(Filter(Array(\"ab\", \"cd\", \"xb\"), \"b\"), \",\"), vbCrLf = Chr(13) & "
       "Chr(10), Len(vbTab)",
       "ab,xb True 1;"},
      // a text some variable holds is never changed by what is made of it
      {"g = \"abc\" : Function F : F = g : End Function\n"
       "Out.Write UCase(F()), UCase(Mid(g, 1)), LCase(g & \"X\"), UCase((g)), g\n"
       "t = Replace(g, \"x\", \"y\") : t = t & \"!\" : u = Replace(g, \"b\", \"B\") : Out.Write g, "
       "t, u",
       "ABC ABC abcx ABC abc;abc abc! aBc;"},
  });
}

// Calling Rnd(-1) before each Randomize 1 reseeds alike, so a equals b; Rnd(0) repeats the last
// value, so two calls compare equal.
TEST(Builtins, Maths) {
  // Abs keeps an Integer argument's type, so TypeName gives "Integer".
  RunBuiltinTable({
      {"Out.Write Abs(-3), Abs(-2.5), Sgn(-4), Sgn(0), Sqr(16), TypeName(Abs(-3))",
       "3 2.5 -1 0 4 Integer;"},
      {"Out.Write Round(Exp(1), 4), Round(Log(Exp(2)), 6), Round(Sin(0), 2), Round(Atn(1) * 4, 5)",
       "2.7183 2 0 3.14159;"},
      {"x = Rnd(-1) : Randomize 1 : a = Rnd : x = Rnd(-1) : Randomize 1 : b = Rnd : Out.Write a = "
       "b, a >= 0 And a < 1, Rnd(0) = Rnd(0)",
       "True True True;"},
      // before any other Rnd, Rnd(0) gives the generator's first value: 327680 / 2^24
      {"Out.Write Rnd(0), TypeName(Rnd(0)), Rnd(0) = CSng(327680 / 16777216)",
       "0.01953125 Single True;"},
      {"Out.Write RGB(1, 2, 3), FormatNumber(1234.567), FormatNumber(-0.5, 0), "
       "FormatNumber(1234.5, 1, , , 0), "
       "FormatPercent(0.256, 1), FormatCurrency(-3)",
       "197121 1,234.57 -1 1234.5 25.6% ($3.00);"},
  });
}

// For Each walks a 2 by 2 array with the first index changing fastest: a(0,0), a(1,0), a(0,1),
// a(1,1), so the one set element writes x second and Empty writes nothing.
TEST(Builtins, Arrays) {
  RunBuiltinTable({
      {"Dim a(2, 3) : Out.Write UBound(a), UBound(a, 2), LBound(a), IsArray(a), IsArray(1)",
       "2 3 0 True False;"},
      {"a = Array() : Out.Write UBound(a), TypeName(a)", "-1 Variant();"},
      {"Dim a(1, 1) : a(1, 0) = \"x\" : For Each v In a : Out.Write v : Next", ";x;;;"},
  });
}

// Out-of-range parts roll over: month 13 of 2020 is 1/1/2021, day 0 of March is the last day of
// February, and 25 hours is one day past the zero date, shown as 12/31/1899 1:00:00 AM.
TEST(Builtins, DatesAndTimes) {
  // Adding one month to 1/31/2020 clamps to 2/29/2020, and Weekday counts Sunday as 1, so the
  // Saturday row gives 7.
  RunBuiltinTable({
      {"d = DateSerial(2020, 2, 29) : Out.Write d, Year(d), Month(d), Day(d), Weekday(d), "
       "WeekdayName(Weekday(d)), "
       "MonthName(2, True)",
       "2/29/2020 2020 2 29 7 Saturday Feb;"},
      {"Out.Write DateSerial(2020, 13, 1), DateSerial(2020, 3, 0), TimeSerial(25, 0, 0), "
       "TimeSerial(1, 90, 0)",
       "1/1/2021 2/29/2020 12/31/1899 1:00:00 AM 2:30:00 AM;"},
      {"Out.Write DateAdd(\"m\", 1, #1/31/2020#), DateAdd(\"d\", -1, #3/1/2020#), DateAdd(\"h\", "
       "3, #1/1/2020 11:00:00 PM#), "
       "DateAdd(\"yyyy\", 1, #2/29/2020#)",
       "2/29/2020 2/29/2020 1/2/2020 2:00:00 AM 2/28/2021;"},
      {"Out.Write DateDiff(\"d\", #1/1/2020#, #3/1/2020#), DateDiff(\"m\", #1/31/2020#, "
       "#2/1/2020#), "
       "DateDiff(\"yyyy\", #12/31/2019#, #1/1/2020#), DateDiff(\"n\", #1:00:00 AM#, #2:30:00 AM#)",
       "60 1 1 90;"},
      {"d = #7/4/2021 1:02:03 PM# : Out.Write DatePart(\"q\", d), DatePart(\"y\", d), Hour(d), "
       "Minute(d), Second(d)",
       "3 185 13 2 3;"},
      {"d = #7/4/2021 1:02:03 PM# : Out.Write FormatDateTime(d, 1), FormatDateTime(d, 2), "
       "FormatDateTime(d, 3), "
       "FormatDateTime(d, 4)",
       "Sunday, July 4, 2021 7/4/2021 1:02:03 PM 13:02;"},
      {"Out.Write TypeName(Now), Now >= Date, Int(CDbl(Date)) = CDbl(Date), Time < 1, Timer >= 0",
       "Date True True True True;"},
      {"Out.Write DateValue(\"1/2/2003 4:05\"), TimeValue(\"1/2/2003 4:05 PM\")",
       "1/2/2003 4:05:00 PM;"},
  });
}

// The rows give a hex literal with the & suffix the type its value fits: 16 and -1 come back as
// Integer, 65535 as Long.
TEST(Builtins, ValuesAndConversions) {
  RunBuiltinTable({
      {"Out.Write TypeName(&h10&), &h10&, TypeName(&hffFFffFF&), &hffFFffFF&, TypeName(&HFFFF&), "
       "Hex(-32768)",
       "Integer 16 Integer -1 Long FFFF8000;"},
      {"Out.Write CBool(\"#TRUE#\"), CBool(\"#FALSE#\"), CByte(True)", "True False 255;"},
      {"Class C : End Class\nSet o = New C\nOut.Write IsDate(Nothing), IsNumeric(Nothing), "
       "IsDate(o), IsNumeric(o)",
       "False False False False;"},
      {"Out.Write TypeName(Round(True)), Round(True), TypeName(Abs(CByte(5))), Abs(CByte(5))",
       "Boolean True Byte 5;"},
      {"Out.Write vbDefaultButton2, vbSystemModal, vbApplicationModal, vbMsgBoxHelpButton, "
       "vbUseSystem, vbDatabaseCompare",
       "256 4096 0 16384 0 2;"},
  });
}

// Each bad call runs in its own script, and only the error number is compared.
TEST(Builtins, ArgumentsAreCheckedAsTheLanguageDoes) {
  const std::pair<const char*, int> cases[] = {
      {"x = InStr(1, \"a\", \"A\", 2)", err::InvalidCall},  // compare is 0 or 1
      {"x = InStrRev(\"a\", \"a\", 1, 3)", err::InvalidCall},
      {"x = Replace(\"a\", \"a\", \"b\", 1, -1, 2)", err::InvalidCall},
      {"x = Split(\"a b\", \" \", -2)", err::InvalidCall},  // count below -1
      {"x = Split(\"a b\", \" \", -1, 5)", err::InvalidCall},
      {"x = Sgn(Null)", err::InvalidUseOfNull},
      {"x = RGB(-1, 0, 0)", err::InvalidCall},
      {"Call CInt(1)", err::UnsupportedType},  // a conversion as a statement
      // Numbers are checked before a Null text gives Null; a Null text to Replace is an error.
      {"x = Mid(Null, 0)", err::InvalidCall},
      {"x = Left(Null, -1)", err::InvalidCall},
      {"x = Right(Null, Null)", err::InvalidUseOfNull},
      {"x = InStrRev(\"a\", \"a\", 0)", err::InvalidCall},
      {"x = Weekday(Null, 8)", err::InvalidCall},
      {"x = Replace(Null, \"a\", \"b\")", err::InvalidUseOfNull},
      {"x = FormatNumber(Null, -2)", err::InvalidCall},
      {"x = FormatDateTime(Null, 7)", err::InvalidCall},
  };
  // Structured bindings split each pair into the statement and its expected error.
  for (const auto& [source, error] : cases) EXPECT_EQ(RunScript(source).error, error) << source;
  // The boundaries accepted: RGB clamps 300 to 255, a Split count of -1 means no limit, and
  // vbTextCompare is a valid compare.
  RunBuiltinTable(
      {{"Out.Write RGB(300, 0, 0), Split(\"a b\", \" \", -1)(1), InStr(1, \"a\", \"A\", "
        "vbTextCompare)",
        "255 b 1;"}});
}

// A Null argument to the newer built-ins: where a number, an option or a text to work on is
// needed "Invalid use of Null" (94), refused before any other argument is converted or range
// checked; only the value a Format function formats is a type mismatch (13). The comments give
// what each row gave before, where it differs.
TEST(Builtins, NullArgumentsAreRefusedAsTheLanguageDoes) {
  constexpr int kNull = -1;  // x is Null, without an error
  // The numbers in the trailing comments are earlier error codes or results, kept beside the row
  // they differed on.
  const std::pair<const char*, int> cases[] = {
      {"x = FormatNumber(Null)", err::TypeMismatch},
      {"x = FormatNumber(Null, 300)", err::InvalidCall},
      {"x = FormatNumber(1, Null)", err::InvalidUseOfNull},         // 13
      {"x = FormatNumber(1, 2, Null)", err::InvalidUseOfNull},      // 13
      {"x = FormatNumber(1, 2, , Null)", err::InvalidUseOfNull},    // 13
      {"x = FormatNumber(1, 2, , , Null)", err::InvalidUseOfNull},  // 13
      {"x = FormatNumber(1, 300, Null)", err::InvalidUseOfNull},    // 5
      {"x = FormatNumber(Null, Null)", err::InvalidUseOfNull},      // 13
      {"x = FormatNumber(\"a\", Null)", err::InvalidUseOfNull},     // 13
      {"x = FormatCurrency(Null)", err::TypeMismatch},
      {"x = FormatCurrency(Null, 300)", err::InvalidCall},
      {"x = FormatCurrency(1, Null)", err::InvalidUseOfNull},      // 13
      {"x = FormatCurrency(1, , , Null)", err::InvalidUseOfNull},  // 13
      {"x = FormatPercent(Null)", err::TypeMismatch},
      {"x = FormatPercent(Null, -5)", err::InvalidCall},
      {"x = FormatPercent(1, , Null)", err::InvalidUseOfNull},  // 13
      {"x = FormatDateTime(Null)", err::TypeMismatch},
      {"x = FormatDateTime(Null, 7)", err::InvalidCall},
      {"x = FormatDateTime(Now, Null)", err::InvalidUseOfNull},   // 13
      {"x = FormatDateTime(Null, Null)", err::InvalidUseOfNull},  // 13
      {"x = MonthName(Null)", err::InvalidUseOfNull},             // 13
      {"x = MonthName(1, Null)", err::InvalidUseOfNull},          // 13
      {"x = MonthName(13, Null)", err::InvalidUseOfNull},         // 5
      {"x = MonthName(\"a\", Null)", err::InvalidUseOfNull},      // 13
      {"x = DateAdd(Null, 1, Now)", err::InvalidUseOfNull},       // 13
      {"x = DateAdd(\"d\", Null, Now)", err::InvalidUseOfNull},   // 13
      {"x = DateAdd(\"q\", 1, Null)", kNull},                     // 13
      {"x = DateAdd(\"d\", 1, Null)", kNull},                     // 13
      {"x = DateAdd(\"x\", 1, Null)", err::InvalidCall},
      {"x = InStrRev(Null, \"a\")", err::InvalidUseOfNull},              // Null
      {"x = InStrRev(\"a\", Null)", err::InvalidUseOfNull},              // Null
      {"x = InStrRev(\"abc\", \"b\", Null)", err::InvalidUseOfNull},     // 13
      {"x = InStrRev(\"abc\", \"b\", 1, Null)", err::InvalidUseOfNull},  // 13
      {"x = InStrRev(Null, \"b\", -2)", err::InvalidUseOfNull},          // 5
      {"x = Mid(\"abc\", Null)", err::InvalidUseOfNull},                 // 13
      {"x = Mid(\"abc\", Null, 2)", err::InvalidUseOfNull},              // 13
      {"x = Mid(\"abc\", Null, -1)", err::InvalidUseOfNull},             // 13
      {"x = Mid(\"abc\", 1, Null)", err::InvalidUseOfNull},              // 13
      {"x = Mid(\"abc\", 0, Null)", err::InvalidUseOfNull},              // 5
      {"x = Mid(\"abc\", -1, Null)", err::InvalidUseOfNull},             // 5
      {"x = Mid(\"abc\", \"a\", Null)", err::InvalidUseOfNull},          // 13
      {"x = Mid(Null, 5)", kNull},
      {"x = Mid(Null, 5, 2)", kNull},
      {"x = Mid(Null, -1, -1)", err::InvalidCall},
      {"x = Mid(Null, 1, -1)", err::InvalidCall},
      {"x = Join(Null)", err::InvalidUseOfNull},                       // 13
      {"x = Join(Array(), Null)", err::InvalidUseOfNull},              // 13
      {"x = Join(Array(\"a\", \"b\"), Null)", err::InvalidUseOfNull},  // 13
      {"x = Join(Array(1, Null))", err::TypeMismatch},                 // "1 "
      {"Dim m(1, 1) : x = Join(m)", err::TypeMismatch},                // 9
  };
  for (const auto& [statement, expected] : cases) {
    // Writing IsNull(x) after the statement lets a row that runs through show whether x ended
    // Null.
    const Outcome r = RunScript(std::string(statement) + "\nOut.Write IsNull(x)");
    // A kNull row passes only if the script got as far as writing "True;"; its error number
    // appears only in the failure message.
    if (expected == kNull) {
      EXPECT_EQ(r.output, "True;") << statement << " (error " << r.error << ")";
    } else {
      // Other rows check only the error number, so the output after the error does not matter.
      EXPECT_EQ(r.error, expected) << statement;
    }
  }
}

TEST(Builtins, WhatIsLeftOutFailsWithTheLanguagesOwnError) {
  // MsgBox is not provided and fails with Permission denied.
  EXPECT_EQ(RunScript("MsgBox \"x\"").error, err::PermissionDenied);
  // On Error Resume Next lets the script go on, so the same error surfaces as Err.Description
  // text.
  EXPECT_EQ(RunScript("On Error Resume Next\nMsgBox 1\nOut.Write Err.Description").output,
            "Permission denied;");
  // GetObject and an unknown class name given to CreateObject both fail with "can't create
  // object".
  EXPECT_EQ(RunScript("x = GetObject(\"a\")").error, err::CantCreateObject);
  EXPECT_EQ(RunScript("Set o = CreateObject(\"No.Such\")").error, err::CantCreateObject);
  // GetRef gives a type mismatch.
  EXPECT_EQ(RunScript("Set f = GetRef(\"a\")").error, err::TypeMismatch);
  // Left with one argument fails on its argument count.
  EXPECT_EQ(RunScript("x = Left(\"a\")").error, err::WrongArgCount);
}

}  // namespace
}  // namespace vbs::test
