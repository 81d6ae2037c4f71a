// RegExp: the pattern dialect through a table of patterns, subjects and results; the objects
// scripts see; Escape and Unescape; bad and runaway patterns.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>

#include "platform/script/RegExp.h"
#include "tests/platform/script/ScriptRunner.h"
#include "tests/support/HostileFiles.h"

namespace vbs::test {
namespace {

struct PatternCase {
  const char* pattern;
  const char* flags;  // g(lobal), i(gnore case), m(ultiline)
  const char* subject;
  const char* matches;  // each match as value@first[groups], with "-" for a group that took no part
  const char* replacement;
  const char* replaced;
};

std::string Describe(const u16& subject, const std::vector<PatternMatch>& all) {
  std::string out;
  for (const PatternMatch& m : all) {
    if (!out.empty()) out += " ";
    out += Narrow(subject.substr(m.first, m.length)) + "@" + std::to_string(m.first);
    if (m.groups.empty()) continue;
    out += "[";
    for (std::size_t g = 0; g < m.groups.size(); ++g)
      out +=
          (g ? "," : "") + (m.groups[g].IsString() ? Narrow(m.groups[g].Str()) : std::string("-"));
    out += "]";
  }
  return out;
}

TEST(RegExp, PatternsMatchAsTheDialectDefines) {
  const PatternCase cases[] = {
      {"(\\w+)@(\\w+)\\.com", "g", "a@b.com, cc@dd.com", "a@b.com@0[a,b] cc@dd.com@9[cc,dd]",
       "$2:$1", "b:a, dd:cc"},
      {"o", "", "foo", "o@1", "0", "f0o"},
      {"o", "g", "foo", "o@1 o@2", "[$&]", "f[o][o]"},
      {"b", "", "abc", "b@1", "<$`|$'>", "a<a|c>c"},
      {"x*", "g", "abc", "@0 @1 @2 @3", "-", "-a-b-c-"},
      {"(a)|(b)", "g", "ab", "a@0[a,-] b@1[-,b]", "[$1$2$3$$]", "[a$3$][b$3$]"},
      {"HELLO", "i", "say hello", "hello@4", "hi", "say hi"},
      {"\\u00e9", "i", "\xc3\x89t\xc3\xa9", "\xc3\x89@0", "e", "et\xc3\xa9"},
      {"^\\d+$", "gm", "12\n34\nx", "12@0 34@3", "#", "#\n#\nx"},
      {"^\\d+$", "g", "12\n", "", "#", "12\n"},  // $ is the end only, not before a last newline
      {"a.c", "", "a\nc abc", "abc@4", "", "a\nc "},
      {"\\x41\\u0042\\v[\\b]\\cJ", "", "AB\v\b\n", "AB\v\b\n@0", "", ""},
      {"\\A\\Z\\q", "", "AZq", "AZq@0", "", ""},  // a letter with no meaning is itself
      {"[^]", "g", "ab", "a@0 b@1", "", ""},
      {"[[:alpha:]]", "g", "a:]", ":]@1", "", "a"},  // no POSIX classes: one of [:alph, then "]"
      {"(?:a)(?=b)", "", "ab", "a@0", "x", "xb"},
      {"a(?!b)", "g", "abac", "a@2", "", "abc"},
      {"a+?", "", "aaa", "a@0", "", "aa"},
      {"(\\d)(\\d)(\\d)(\\d)(\\d)(\\d)(\\d)(\\d)(\\d)(\\d)", "", "0123456789",
       "0123456789@0[0,1,2,3,4,5,6,7,8,9]", "$10|$1", "9|0"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10*", "", "abcdefghijjj",
       "abcdefghijjj@0[a,b,c,d,e,f,g,h,i,j]", "", ""},
      {"(a)\\12", "", "a\n", "a\n@0[a]", "", ""},  // one group: \12 is the octal of a newline
      {"a{2}?b{1,}?c{2,3}?", "", "aabcc", "aabcc@0", "", ""},
      {"a{x}{,2}", "", "a{x}{,2}", "a{x}{,2}@0", "", ""},  // braces of no quantifier are themselves
      {"(x)?\\1?y", "g", "xxy y", "xxy@0[x] y@4[-]", "", " "},
  };
  for (const PatternCase& c : cases) {
    const std::string flags = c.flags;
    Pattern p(Widen(c.pattern),
              {flags.find('i') != std::string::npos, flags.find('m') != std::string::npos});
    const bool global = flags.find('g') != std::string::npos;
    const u16 subject = Widen(c.subject);
    EXPECT_EQ(Describe(subject, p.FindAll(subject, global)), c.matches) << c.pattern;
    EXPECT_EQ(Narrow(p.Replace(subject, Widen(c.replacement), global)), c.replaced) << c.pattern;
  }
}

TEST(RegExp, WhatTheDialectLacksDoesNotCompile) {
  for (const char* bad : {"(", "a)", "a)(b", "[a", "*a", "a**", "a++", "a?+", "a{2}+", "a*?+",
                          "(?<=a)b", "(?<n>a)", "(?i)a", "(*LIMIT_MATCH=9)a", "a\\", "[z-a]"}) {
    try {
      Pattern p(Widen(bad), {});
      ADD_FAILURE() << bad << " compiled";
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.number, err::RegExpSyntax) << bad;
    }
  }
}

TEST(RegExp, ScriptsUseTheObjects) {
  const std::string setUp =
      "Set re = New RegExp : re.Pattern = \"(\\w)(\\d)\" : re.Global = True\n";
  const std::pair<std::string, const char*> cases[] = {
      {"Set re = New RegExp\nOut.Write TypeName(re), \"[\" & re.Pattern & \"]\", re.Global, "
       "re.IgnoreCase, re.Multiline",
       "IRegExp2 [] False False False;"},
      {setUp + "Set ms = re.Execute(\"a1 b2\")\nOut.Write TypeName(ms), ms.Count, ms(1).Value, "
               "ms.Item(0).FirstIndex, ms(1).Length\n"
               "For Each m In ms : Out.Write TypeName(m), m.Value, m.SubMatches.Count, "
               "m.SubMatches(1), m.SubMatches.Item(0), "
               "TypeName(m.SubMatches) : Next",
       "IMatchCollection2 2 b2 0 2;IMatch2 a1 2 1 a ISubMatches;IMatch2 b2 2 2 b ISubMatches;"},
      {setUp + "Out.Write re.Test(\"zz\"), re.Test(\"z9\"), re.Replace(\"a1 b2\", \"$2$1\"), \"\" "
               "& re.Execute(\"x1\")(0)",
       "False True 1a 2b x1;"},
      {setUp + "re.Global = False : re.IgnoreCase = True : re.Pattern = \"A\"\nOut.Write "
               "re.Replace(\"aaa\", \"b\"), re.Execute(\"aaa\").Count",
       "baa 1;"},
      {setUp + "On Error Resume Next\nx = re.Execute(\"a1\")(5)\nOut.Write Err.Number\nre.Pattern "
               "= \"[\"\nOut.Write re.Pattern\n"
               "x = re.Test(\"a\")\nOut.Write Err.Number, Err.Description",
       "5;[;5017 Syntax error in regular expression;"},
      {"Set re = New RegExp : re.Pattern = \"^(\\w+\\s?)*$\"\nOn Error Resume Next\nx = "
       "re.Test(String(40, \"a\") & \"!\")\n"
       "Out.Write Err.Number",
       "28;"},  // bounded: fails rather than running on
      {"Class RegExp : Public P : End Class\nSet r = New RegExp : Out.Write TypeName(r)",
       "IRegExp2;"},  // the language's own, also where the script declares a class RegExp
      {"Out.Write Escape(\"a b+@*_-./\" & ChrW(228) & ChrW(8364) & \"%\"), "
       "Unescape(\"%41%u20ac%zz%4\"), "
       "Unescape(Escape(\"x \" & ChrW(1234))) = \"x \" & ChrW(1234), IsNull(Escape(Null))",
       "a%20b+@*_-./%E4%u20AC%25 A\xe2\x82\xac%zz%4 True True;"},
  };
  for (const auto& [source, output] : cases) {
    Outcome r = RunScript(source);
    EXPECT_EQ(r.error, 0) << source;
    EXPECT_EQ(r.output, output) << source;
  }
}

// The object's texts (its pattern, a subject, a replacement) are taken as the text parameters
// of an automation call take a value: a Boolean as -1 or 0, Null or an array refused as a type
// mismatch, anything else (an object by its default value) as CStr gives it.
TEST(RegExp, ItsTextsAreTakenAsAnAutomationCallTakesThem) {
  const std::string setUp =
      "Class Truth : Public Default Property Get V : V = True : End Property : End Class\n"
      "Set re = New RegExp : re.Pattern = \"x\"\n";
  const struct {
    const char* replacement;
    const char* output;
    int error;
  } cases[] = {
      {"True", "a-1b;", 0},
      {"False", "a0b;", 0},
      {"New Truth", "a-1b;", 0},
      {"Empty", "ab;", 0},
      {"CByte(7)", "a7b;", 0},
      {"-12", "a-12b;", 0},
      {"1.5", "a1.5b;", 0},
      {"CSng(0.1)", "a0.1b;", 0},
      {"CCur(2.5)", "a2.5b;", 0},
      {"1E+20", "a1E+20b;", 0},
      {"DateSerial(2020, 1, 2) + TimeSerial(3, 4, 5)", "a1/2/2020 3:04:05 AMb;", 0},
      {"Null", "", err::TypeMismatch},
      {"Array(1)", "", err::TypeMismatch},
  };
  for (const auto& c : cases) {
    const Outcome r = RunScript(setUp + "Out.Write re.Replace(\"axb\", " + c.replacement + ")");
    EXPECT_EQ(r.error, c.error) << c.replacement;
    EXPECT_EQ(r.output, c.output) << c.replacement;
  }
  const Outcome texts = RunScript(
      setUp +
      "re.Pattern = False : Out.Write re.Pattern, re.Test(False), re.Execute(True).Count, "
      "re.Replace(True, \"z\")");
  EXPECT_EQ(texts.error, 0);
  EXPECT_EQ(texts.output, "0 True 0 -1;");
}

// Patterns and subjects made to take the matcher exponential or quadratic time, or to make
// millions of matches: each ends, with its result or with the error of the bound it reached.
TEST(RegExp, CraftedPatternsAndSubjectsEndWithinTheirBounds) {
  struct Crafted {
    const char* name;
    std::string setUp;  // sets re up and makes the subject s; the row's call follows
    const char* call;
    std::set<std::string> outcomes;  // what the script writes, or "error N"
  };
  const std::string runs =
      "r = \"\" : For n = 16 To 20 : r = r & String(n, \"a\") & \"!\" : Next : s = r : Do While "
      "Len(s) < 500000 : s = s & s : Loop";
  const std::string groups =
      "p = \"\" : For k = 1 To 30 : p = p & \"(b?)\" : Next : re.Pattern = p";
  const Crafted cases[] = {
      {"nested quantifiers over runs of 16-20 a's",
       runs + " : re.Pattern = \"(a+)+$\"",
       "Out.Write re.Test(s)",
       {"error 28"}},
      {"the same anchored, line by line over 1,000 lines",
       "re.Pattern = \"^(a+)+$\" : re.Multiline = True : re.Global = True : s = \"\" : "
       "For k = 1 To 1000 : s = s & String(20, \"a\") & \"!\" & vbLf : Next",
       "Out.Write re.Execute(s).Count",
       {"error 28"}},
      {"\\w*\\W over 300,000 word characters",
       "re.Pattern = \"\\w*\\W\" : s = String(300000, \"a\")",
       "Out.Write re.Test(s)",
       {"error 28"}},
      {"[a-z]*[0-9] over 300,000 letters",
       "re.Pattern = \"[a-z]*[0-9]\" : s = String(300000, \"a\")",
       "Out.Write re.Test(s)",
       {"error 28"}},
      {"a*[^a] over 300,000 a's",
       "re.Pattern = \"a*[^a]\" : s = String(300000, \"a\")",
       "Out.Write re.Test(s)",
       {"error 28"}},
      {"(a|b)*[^ab] over 300,000 a's and b's",
       "re.Pattern = \"(a|b)*[^ab]\" : s = \"ab\" : Do While Len(s) < 300000 : s = s & s : Loop",
       "Out.Write re.Test(s)",
       {"error 28"}},
      {"an empty pattern over a million characters",
       "re.Global = True : s = String(1000000, \"a\")",
       "Set m = re.Execute(s) : Out.Write m.Count, m(999999).FirstIndex, Len(re.Replace(s, \"-\"))",
       {"1000001 999999 2000001;"}},
      {"an empty pattern's matches over 17 million characters",
       "re.Global = True : s = String(17000000, \"a\")",
       "Out.Write re.Execute(s).Count",
       {"error 7", "error 28"}},
      {"an empty pattern replaced over 17 million characters",
       "re.Global = True : s = String(17000000, \"a\")",
       "Out.Write Len(re.Replace(s, \"\"))",
       {"17000000;", "error 28"}},
      {"$` over 20 MB",
       "re.Pattern = \"x\" : re.Global = True : s = String(10000000, \"x\")",
       "Out.Write Len(re.Replace(s, \"$`\"))",
       {"error 14", "error 28"}},
      {"22 optional a's before 22 a's, over runs of 16-20 a's",
       runs + " : p = \"\" : For k = 1 To 22 : p = \"a?\" & p & \"a\" : Next : re.Pattern = p",
       "Out.Write re.Test(s)",
       {"error 28"}},
      {"20 alternatives of a before x, over 300,000 a's",
       "re.Pattern = \"\" : For k = 1 To 20 : re.Pattern = re.Pattern & \"(a|a)\" : Next : "
       "re.Pattern = re.Pattern & \"x\" : s = String(300000, \"a\") & \"x\"",
       "Out.Write re.Test(s)",
       {"error 28"}},
      {"30 groups over a million matches",
       groups + " : re.Global = True : s = String(1000000, \"a\")",
       "Set m = re.Execute(s) : Out.Write m.Count, m(5).SubMatches.Count, Len(re.Replace(s, "
       "\"$1$30.\"))",
       {"1000001 30 2000001;"}},
  };
  for (const Crafted& c : cases) {
    const TWatchdog watchdog(std::string("RegExp: ") + c.name);
    const Outcome r = RunScript(std::string("Set re = New RegExp\n") + c.setUp + "\n" + c.call);
    const std::string outcome = r.error ? "error " + std::to_string(r.error) : r.output;
    EXPECT_TRUE(c.outcomes.count(outcome)) << c.name << ": " << outcome;
  }
}

// A processor that stalls once: after the calling thread has run for a while, it spends more of
// its processor time in a signal handler, as a slower processor would in the code it was running.
class TStallingProcessor {
 public:
  TStallingProcessor(std::chrono::milliseconds after, std::chrono::milliseconds stall) {
    sStall = stall;
    struct sigaction action {};
    action.sa_handler = &Stall;
    sigemptyset(&action.sa_mask);
    EXPECT_EQ(sigaction(kSignal, &action, &FFormer), 0);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = kSignal;
    event._sigev_un._tid = gettid();  // sigev_notify_thread_id, which this C library lacks
    EXPECT_EQ(timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &FTimer), 0);
    itimerspec when{};
    when.it_value.tv_sec = after.count() / 1000;
    when.it_value.tv_nsec = after.count() % 1000 * 1'000'000;
    EXPECT_EQ(timer_settime(FTimer, 0, &when, nullptr), 0);
  }
  ~TStallingProcessor() {
    timer_delete(FTimer);
    sigaction(kSignal, &FFormer, nullptr);
  }
  TStallingProcessor(const TStallingProcessor&) = delete;
  TStallingProcessor& operator=(const TStallingProcessor&) = delete;
  // Whether the stall has been spent.
  static bool Stalled() { return sStalled; }

 private:
  static inline const int kSignal = SIGRTMIN + 3;
  static inline std::chrono::nanoseconds sStall{};
  static inline std::atomic<bool> sStalled = false;

  static std::chrono::nanoseconds ProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }
  static void Stall(int) {
    const auto end = ProcessorTime() + sStall;
    while (ProcessorTime() < end) {
    }
    sStalled = true;
  }

  timer_t FTimer{};
  struct sigaction FFormer {};
};

// The same search gives the same outcome on a slow processor as on a fast one: legal work that
// a processor stalled for seconds takes far longer to do still ends with its result.
TEST(RegExp, ASearchEndsAlikeOnASlowProcessor) {
  const std::string script =
      "Set re = New RegExp : p = \"\" : For k = 1 To 30 : p = p & \"(b?)\" : Next\n"
      "re.Pattern = p : re.Global = True : s = String(300000, \"a\")\n"
      "Set m = re.Execute(s) : Out.Write m.Count, m(5).SubMatches.Count";
  const TWatchdog watchdog("RegExp: a search on a stalling processor");
  const TStallingProcessor processor(std::chrono::milliseconds(50), std::chrono::seconds(3));
  const Outcome r = RunScript(script);
  EXPECT_TRUE(TStallingProcessor::Stalled());
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.output, "300001 30;");
}

}  // namespace
}  // namespace vbs::test
