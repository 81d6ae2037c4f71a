#include "platform/script/RegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <ctime>
#include <utility>

#include "platform/script/Convert.h"
#include "platform/script/Limits.h"

namespace vbs {

namespace {

// Bounds on one match: backtracking steps, nesting of backtracking, and its memory (KiB).
// A pattern that would go past them fails instead of running without end.
constexpr std::uint32_t kMatchSteps = 10'000'000;
constexpr std::uint32_t kMatchDepth = 100'000;
constexpr std::uint32_t kMatchHeapKiB = 64 * 1024;

bool IsHex(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

[[noreturn]] void PatternError() { Raise(err::RegExpSyntax); }

// The dialect in PCRE2's terms. The dialect's escapes are rewritten where PCRE2 reads them
// otherwise (\v, \x, \u, a letter with no meaning stands for itself), and what it lacks is
// refused: groups other than (?:, (?= and (?!, verbs such as (*LIMIT_MATCH=), possessive
// quantifiers.
u16 TranslatePattern(const u16& p) {
  u16 out;
  out.reserve(p.size() + 8);
  bool inClass = false;
  bool afterQuantifier = false;  // a possessive "+" may not follow
  int depth = 0;                 // of groups: one closed that was never opened is refused here,
                                 // as the translation goes inside a group of its own
  auto hexDigits = [&](std::size_t at, std::size_t n) {
    if (at + n > p.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (!IsHex(p[at + k])) return false;
    return true;
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char16_t c = p[i];
    const bool quantifierBefore = afterQuantifier;
    afterQuantifier = false;
    if (c == '\\') {
      if (i + 1 >= p.size()) PatternError();
      const char16_t e = p[++i];
      switch (e) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          out += '\\';
          out += e;
          break;
        case 'b':
        case 'B':  // in a class \b is a backspace, \B a B
          if (inClass)
            out += e == 'b' ? u"\\x08" : u"B";
          else
            (out += '\\') += e;
          break;
        case 'v': out += u"\\x0B"; break;
        case 'c':
          if (i + 1 < p.size() && IsAsciiLetter(p[i + 1]))
            (out += u"\\c") += p[++i];
          else
            out += u"\\\\c";
          break;
        case 'x':
        case 'u': {
          const std::size_t n = e == 'x' ? 2 : 4;
          if (hexDigits(i + 1, n)) {
            out += u"\\x{" + p.substr(i + 1, n) + u"}";
            i += n;
          } else {
            out += e;
          }
          break;
        }
        default:
          if ((e >= '0' && e <= '9') || !IsAsciiLetter(e))
            out += '\\';  // group numbers, octal, quoted signs
          out += e;       // any other letter is itself
      }
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      out += c == '[' ? u"\\[" : u16(1, c);  // no POSIX classes ([:alpha:]) in the dialect
      continue;
    }
    switch (c) {
      case '[':
        inClass = true;
        out += c;
        if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
        continue;
      case ')':
        if (--depth < 0) PatternError();
        break;
      case '(':
        ++depth;
        if (i + 1 < p.size() && p[i + 1] == '*') PatternError();
        if (i + 1 < p.size() && p[i + 1] == '?') {
          if (i + 2 >= p.size() || (p[i + 2] != ':' && p[i + 2] != '=' && p[i + 2] != '!'))
            PatternError();
        }
        break;
      case '*':
      case '+':
      case '?':
      case '}':
        if (quantifierBefore && c == '+') PatternError();
        // "a+?" is lazy: a "+" after it is no possessive mark but a quantifier of nothing.
        afterQuantifier = c != '}' && !(c == '?' && i > 0 &&
                                        (p[i - 1] == '*' || p[i - 1] == '+' || p[i - 1] == '?'));
        break;
      default: break;
    }
    out += c;
  }
  return out;
}

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};

PCRE2_SPTR Units(const u16& text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

// The next place to search after an empty match at `at`: past one character.
std::size_t PastEmptyMatch(const u16& s, std::size_t at) {
  if (at + 1 < s.size() && s[at] >= 0xD800 && s[at] < 0xDC00 && s[at + 1] >= 0xDC00 &&
      s[at + 1] < 0xE000)
    return at + 2;
  return at + 1;
}

// The stack of compiled matching on this thread: grows as a match needs it, up to the bound.
pcre2_jit_stack* ThreadJitStack() {
  thread_local std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack(
      pcre2_jit_stack_create(32 * 1024, kMatchHeapKiB * 1024, nullptr));
  return stack.get();
}

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The processor time one search may take. Match attempts report at their start (a callout
// the pattern begins with). The thread's processor time is read when the coarse clock, which
// costs next to nothing, has moved on (every few milliseconds).
struct SearchBudget {
  double deadline = Seconds(CLOCK_THREAD_CPUTIME_ID) + tSearchSeconds;
  double tick = Seconds(CLOCK_MONOTONIC_COARSE);

  static int AtAttempt(pcre2_callout_block*, void* data) {
    auto& budget = *static_cast<SearchBudget*>(data);
    const double now = Seconds(CLOCK_MONOTONIC_COARSE);
    if (now == budget.tick) return 0;
    budget.tick = now;
    return Seconds(CLOCK_THREAD_CPUTIME_ID) > budget.deadline ? PCRE2_ERROR_CALLOUT : 0;
  }
};

}  // namespace

struct CompiledPattern {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;  // the bounds of one attempt
  std::uint32_t groups = 0;
};

// One search through a subject: the match data kept from one match to the next, and the
// budget of the whole search.
class PatternSearch {
 public:
  PatternSearch(const CompiledPattern& pattern, const u16& subject)
      : FPattern(pattern),
        FSubject(subject),
        FContext(pcre2_match_context_copy(pattern.context.get())),
        FData(pcre2_match_data_create_from_pattern(pattern.code.get(), nullptr)) {
    if (subject.size() > UINT32_MAX) Raise(err::OutOfStringSpace);
    if (!FContext || !FData) Raise(err::OutOfMemory);
    pcre2_set_callout(FContext.get(), &SearchBudget::AtAttempt, &FBudget);
    if (pcre2_jit_stack* stack = ThreadJitStack())
      pcre2_jit_stack_assign(FContext.get(), nullptr, stack);
  }

  // The first match at or after `from`; false when none. Past a bound it raises 28 or 7.
  bool Find(std::size_t from, std::uint32_t options = 0) {
    const int rc = pcre2_match(FPattern.code.get(), Units(FSubject), FSubject.size(), from, options,
                               FData.get(), FContext.get());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_CALLOUT)
      Raise(err::OutOfStack);
    if (rc < 0) Raise(err::OutOfMemory);  // the heap bound, or no memory at all
    FOffsets = pcre2_get_ovector_pointer(FData.get());
    return true;
  }
  // Each search after a match goes on where the match ended, past an empty one.
  bool FindNext() {
    const std::size_t next = Length() ? End() : PastEmptyMatch(FSubject, First());
    return next <= FSubject.size() && Find(next);
  }
  std::size_t First() const { return FOffsets[0]; }
  std::size_t Length() const { return FOffsets[1] - FOffsets[0]; }
  std::size_t End() const { return FOffsets[1]; }
  MatchSpan Span() const {
    return {static_cast<std::uint32_t>(First()), static_cast<std::uint32_t>(Length())};
  }
  // Group g (1 up to the pattern's count): false when it took no part.
  bool Group(std::uint32_t g, std::size_t& first, std::size_t& length) const {
    if (FOffsets[2 * g] == PCRE2_UNSET) return false;
    first = FOffsets[2 * g];
    length = FOffsets[2 * g + 1] - first;
    return true;
  }
  std::vector<Value> Groups() const {
    std::vector<Value> groups;
    groups.reserve(FPattern.groups);
    for (std::uint32_t g = 1; g <= FPattern.groups; ++g) {
      std::size_t first, length;
      if (Group(g, first, length))
        groups.push_back(Value::String(FSubject.substr(first, length)));
      else
        groups.emplace_back();
    }
    return groups;
  }

 private:
  const CompiledPattern& FPattern;
  const u16& FSubject;
  SearchBudget FBudget;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> FContext;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> FData;
  const PCRE2_SIZE* FOffsets = nullptr;
};

Pattern::Pattern(const u16& source, Options options) {
  auto compiled = std::make_shared<CompiledPattern>();
  // Every match attempt begins at the callout that keeps the search's budget.
  const u16 translated = u"(?C1)(?:" + TranslatePattern(source) + u")";
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALLOW_EMPTY_CLASS |
                        PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  // A line ends at \n only (what "." does not match, where ^ and $ match in multiline mode).
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compileContext(
      pcre2_compile_context_create(nullptr));
  if (!compileContext) Raise(err::OutOfMemory);
  pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  compiled->code.reset(pcre2_compile(Units(translated), translated.size(), flags, &error, &offset,
                                     compileContext.get()));
  if (!compiled->code) {
    if (error == PCRE2_ERROR_NOMEMORY) Raise(err::OutOfMemory);
    PatternError();
  }
  // Compiled to machine code where PCRE2 can; else the interpreter matches.
  pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE);
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &compiled->groups);
  compiled->context.reset(pcre2_match_context_create(nullptr));
  if (!compiled->context) Raise(err::OutOfMemory);
  pcre2_set_match_limit(compiled->context.get(), kMatchSteps);
  pcre2_set_depth_limit(compiled->context.get(), kMatchDepth);
  pcre2_set_heap_limit(compiled->context.get(), kMatchHeapKiB);
  FCode = std::move(compiled);
}

Pattern::~Pattern() = default;

bool Pattern::Find(const u16& subject, std::size_t from, PatternMatch& match) const {
  PatternSearch search(*FCode, subject);
  if (!search.Find(from)) return false;
  match.first = search.First();
  match.length = search.Length();
  match.groups = search.Groups();
  return true;
}

SpanList Pattern::Spans(const u16& subject, bool global) const {
  SpanList spans;
  PatternSearch search(*FCode, subject);
  for (bool found = search.Find(0); found; found = search.FindNext()) {
    if (spans.Size() >= tSizeLimits.arrayItems) Raise(err::OutOfMemory);
    spans.Add(search.Span());
    if (!global) break;
  }
  return spans;
}

std::vector<PatternMatch> Pattern::FindAll(const u16& subject, bool global) const {
  std::vector<PatternMatch> all;
  PatternSearch search(*FCode, subject);
  for (bool found = search.Find(0); found; found = search.FindNext()) {
    if (all.size() >= tSizeLimits.arrayItems) Raise(err::OutOfMemory);
    all.push_back({search.First(), search.Length(), search.Groups()});
    if (!global) break;
  }
  return all;
}

namespace {

// A replacement text read once: literal runs and the $ forms between them.
class Replacement {
 public:
  Replacement(const u16& text, std::uint32_t groups) {
    u16 literal;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      const char16_t n = i + 1 < text.size() ? text[i + 1] : 0;
      Part part{Kind::Literal, 0, {}};
      std::size_t used = 1;
      if (c != '$')
        used = 0;
      else if (n == '$')
        literal += '$';
      else if (n == '&')
        part.kind = Kind::Match;
      else if (n == '`')
        part.kind = Kind::Before;
      else if (n == '\'')
        part.kind = Kind::After;
      else if (n >= '0' && n <= '9') {
        std::uint32_t group = n - '0';
        const char16_t n2 = i + 2 < text.size() ? text[i + 2] : 0;
        const std::uint32_t two = group * 10 + (n2 - '0');
        if (n2 >= '0' && n2 <= '9' && two >= 1 && two <= groups) {
          group = two;
          used = 2;
        }
        if (group < 1 || group > groups)
          used = 0;  // no such group: the text stays as written
        else
          part = {Kind::Group, group, {}};
      } else {
        used = 0;
      }
      if (!used) {
        literal += c;
        continue;
      }
      i += used;
      if (part.kind == Kind::Literal) continue;  // "$$", already in the literal
      if (!literal.empty()) FParts.push_back({Kind::Literal, 0, std::exchange(literal, {})});
      FParts.push_back(std::move(part));
    }
    if (!literal.empty()) FParts.push_back({Kind::Literal, 0, std::move(literal)});
  }

  // Appends the replacement of the match `search` is at.
  void AppendTo(u16& out, const u16& subject, const PatternSearch& search) const {
    for (const Part& part : FParts) {
      std::size_t first = 0, length = 0;
      switch (part.kind) {
        case Kind::Literal: out += part.text; continue;
        case Kind::Match: first = search.First(), length = search.Length(); break;
        case Kind::Before: length = search.First(); break;
        case Kind::After: first = search.End(), length = subject.size() - search.End(); break;
        case Kind::Group:
          if (!search.Group(part.group, first, length)) continue;
          break;
      }
      if (out.size() + length > tSizeLimits.stringLength) Raise(err::OutOfStringSpace);
      out.append(subject.data() + first, length);
    }
    if (out.size() > tSizeLimits.stringLength) Raise(err::OutOfStringSpace);
  }

 private:
  enum class Kind : std::uint8_t { Literal, Match, Before, After, Group };
  struct Part {
    Kind kind;
    std::uint32_t group;
    u16 text;
  };
  std::vector<Part> FParts;
};

}  // namespace

u16 Pattern::Replace(const u16& subject, const u16& replacement, bool global) const {
  const Replacement parts(replacement, FCode->groups);
  u16 out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  PatternSearch search(*FCode, subject);
  for (bool found = search.Find(0); found; found = global && search.FindNext()) {
    out.append(subject.data() + copied, search.First() - copied);
    parts.AppendTo(out, subject, search);
    copied = search.End();
  }
  if (out.size() + (subject.size() - copied) > tSizeLimits.stringLength)
    Raise(err::OutOfStringSpace);
  out.append(subject.data() + copied, subject.size() - copied);
  return out;
}

namespace {

Value Argument(Runtime& rt, Value** args, int count, int i) {
  if (i >= count) Raise(err::ArgNotOptional);
  return rt.Prim(*args[i]);
}

// A value as the text parameter of an automation call takes it: a Boolean as -1 or 0, Null and
// an error value refused as a type mismatch, anything else as CStr gives it.
u16 CallText(const Value& value) {
  switch (value.Type()) {
    case vtBoolean: return value.LongBits() ? u"-1" : u"0";
    case vtNull:
    case vtError: Raise(err::TypeMismatch);
    default: return ToString(value);
  }
}

// A read-only list of values: Count, Item(i) (also the default member), For Each.
class ListObject : public Object {
 public:
  ListObject(std::vector<Value> items, const char16_t* typeName)
      : FItems(std::move(items)), FTypeName(typeName) {}
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count,
               const Value*) override {
    if (kind == InvokeKind::Let || kind == InvokeKind::Set) Raise(err::NotSupported, name.text);
    if (name.key == "count" && count == 0)
      return Value::Long(static_cast<std::int32_t>(FItems.size()));
    if (name.key.empty() || name.key == "item") {
      if (count != 1) Raise(err::WrongArgCount, name.text);
      return Item(rt, *args[0]);
    }
    Raise(err::NotSupported, name.text);
  }
  Value Item(Runtime& rt, const Value& index) const {
    const std::int32_t i = ToLong(rt.Prim(index));
    if (i < 0 || static_cast<std::size_t>(i) >= FItems.size()) Raise(err::InvalidCall);
    return FItems[i];
  }
  std::vector<Value> Elements(Runtime&) override { return FItems; }
  u16 TypeName() const override { return FTypeName; }

 private:
  std::vector<Value> FItems;
  const char16_t* FTypeName;
};

// One match of Execute: Value (the default member), FirstIndex, Length, SubMatches.
class MatchObject : public Object {
 public:
  MatchObject(const u16& subject, MatchSpan span, std::vector<Value> groups)
      : FValue(subject.substr(span.first, span.length)),
        FFirst(span.first),
        FSubMatches(Value::AdoptObject(new ListObject(std::move(groups), u"ISubMatches"))) {}
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count,
               const Value*) override {
    if (kind == InvokeKind::Let || kind == InvokeKind::Set) Raise(err::NotSupported, name.text);
    if (name.key == "submatches") {
      if (count == 0) return FSubMatches;
      if (count != 1) Raise(err::WrongArgCount, name.text);
      return static_cast<ListObject*>(FSubMatches.Obj())->Item(rt, *args[0]);
    }
    if (count) Raise(err::WrongArgCount, name.text);
    if (name.key.empty() || name.key == "value") return Value::String(FValue);
    if (name.key == "firstindex") return Value::Long(static_cast<std::int32_t>(FFirst));
    if (name.key == "length") return Value::Long(static_cast<std::int32_t>(FValue.size()));
    Raise(err::NotSupported, name.text);
  }
  u16 TypeName() const override { return u"IMatch2"; }

 private:
  u16 FValue;
  std::size_t FFirst;
  Value FSubMatches;
};

// What Execute gives: where each match lies. A match's object, with its text and groups, is
// made when the script reads it, so matches a script never reads cost only their place.
class MatchList : public Object {
 public:
  MatchList(std::shared_ptr<const CompiledPattern> code, u16 subject, SpanList spans)
      : FCode(std::move(code)), FSubject(std::move(subject)), FSpans(std::move(spans)) {}
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count,
               const Value*) override {
    if (kind == InvokeKind::Let || kind == InvokeKind::Set) Raise(err::NotSupported, name.text);
    if (name.key == "count" && count == 0)
      return Value::Long(static_cast<std::int32_t>(FSpans.Size()));
    if (name.key.empty() || name.key == "item") {
      if (count != 1) Raise(err::WrongArgCount, name.text);
      const std::int32_t i = ToLong(rt.Prim(*args[0]));
      if (i < 0 || static_cast<std::size_t>(i) >= FSpans.Size()) Raise(err::InvalidCall);
      return Match(FSpans[i]);
    }
    Raise(err::NotSupported, name.text);
  }
  std::vector<Value> Elements(Runtime&) override {
    std::vector<Value> matches;
    matches.reserve(FSpans.Size());
    for (std::size_t i = 0; i < FSpans.Size(); ++i) matches.push_back(Match(FSpans[i]));
    return matches;
  }
  u16 TypeName() const override { return u"IMatchCollection2"; }

 private:
  Value Match(MatchSpan span) const {
    std::vector<Value> groups;
    if (FCode->groups) {
      PatternSearch search(*FCode, FSubject);
      if (search.Find(span.first, PCRE2_ANCHORED)) groups = search.Groups();
    }
    return Value::AdoptObject(new MatchObject(FSubject, span, std::move(groups)));
  }

  std::shared_ptr<const CompiledPattern> FCode;
  u16 FSubject;
  SpanList FSpans;
};

}  // namespace

Value Pattern::Execute(u16 subject, bool global) const {
  SpanList spans = Spans(subject, global);
  return Value::AdoptObject(new MatchList(FCode, std::move(subject), std::move(spans)));
}

namespace {

// New RegExp: Pattern, IgnoreCase, Global and Multiline; Test, Execute and Replace. The
// pattern is compiled on first use after a change, so a bad one fails where it is used. Its
// texts (the pattern, a subject, a replacement) are taken as the text parameters of the
// language's automation object are (CallText).
class RegExpObject : public Object {
 public:
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count,
               const Value* put) override {
    const std::string& key = name.key;
    if (kind == InvokeKind::Let || kind == InvokeKind::Set) {
      if (count) Raise(err::WrongArgCount, name.text);
      const Value value = rt.Prim(*put);
      if (key == "pattern")
        FSource = CallText(value);
      else if (key == "ignorecase")
        FOptions.ignoreCase = ToBool(value);
      else if (key == "multiline")
        FOptions.multiline = ToBool(value);
      else if (key == "global")
        FGlobal = ToBool(value);
      else
        Raise(err::NotSupported, name.text);
      if (key != "global") FPattern.reset();
      return Value();
    }
    if (key == "test" || key == "execute" || key == "replace") {
      if (count != (key == "replace" ? 2 : 1)) Raise(err::WrongArgCount, name.text);
      u16 subject = CallText(Argument(rt, args, count, 0));
      if (key == "replace") {
        const u16 replacement = CallText(Argument(rt, args, count, 1));
        return Value::String(Compiled().Replace(subject, replacement, FGlobal));
      }
      const Pattern& pattern = Compiled();
      if (key == "test") return Value::Boolean(pattern.Spans(subject, false).Size() != 0);
      return pattern.Execute(std::move(subject), FGlobal);
    }
    if (count) Raise(err::WrongArgCount, name.text);
    if (key == "pattern") return Value::String(FSource);
    if (key == "ignorecase") return Value::Boolean(FOptions.ignoreCase);
    if (key == "multiline") return Value::Boolean(FOptions.multiline);
    if (key == "global") return Value::Boolean(FGlobal);
    Raise(err::NotSupported, name.text);
  }
  u16 TypeName() const override { return u"IRegExp2"; }

 private:
  const Pattern& Compiled() {
    if (!FPattern) FPattern = std::make_unique<Pattern>(FSource, FOptions);
    return *FPattern;
  }

  u16 FSource;
  Pattern::Options FOptions;
  bool FGlobal = false;
  std::unique_ptr<Pattern> FPattern;
};

}  // namespace

Value NewRegExp() { return Value::AdoptObject(new RegExpObject); }

}  // namespace vbs
