#include "platform/script/RegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <utility>

#include "platform/script/Convert.h"
#include "platform/script/Limits.h"

namespace vbs {

namespace {

// Bounds on one match attempt: backtracking steps, nesting of backtracking, and its memory
// (KiB). A pattern that would go past them fails instead of running without end.
constexpr std::uint32_t kMatchSteps = 10'000'000;
constexpr std::uint32_t kMatchDepth = 100'000;
constexpr std::uint32_t kMatchHeapKiB = 64 * 1024;

bool IsHex(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

[[noreturn]] void PatternError() { Raise(err::RegExpSyntax); }

// The callouts of a translated pattern: one where each match attempt starts, and a step mark
// after each quantifier but "?", each backreference and each group of alternatives, where the
// matcher's position tells how far it moved over the subject. The marks count what the
// matcher's own step count leaves out: a repeat's run over the subject, and (compiled to
// machine code) the backtracking into alternatives.
constexpr std::uint32_t kAttemptStart = 1;
constexpr char16_t kStepMark[] = u"(?C2)";

// The length of the quantifier at p[at] (*, +, ?, {n}, {n,} or {n,m}); 0 for anything else, a
// brace among it, which then stands for itself.
std::size_t QuantifierLength(const u16& p, std::size_t at) {
  const char16_t c = p[at];
  if (c == '*' || c == '+' || c == '?') return 1;
  if (c != '{') return 0;
  std::size_t i = at + 1;
  auto digits = [&] {
    const std::size_t first = i;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
    return i > first;
  };
  if (!digits()) return 0;
  if (i < p.size() && p[i] == ',') {
    ++i;
    digits();
  }
  return i < p.size() && p[i] == '}' ? i + 1 - at : 0;
}

// A pattern in PCRE2's terms, with the number of step marks it holds.
struct TranslatedPattern {
  u16 text;
  std::uint32_t marks = 0;
};

// The dialect in PCRE2's terms. The dialect's escapes are rewritten where PCRE2 reads them
// otherwise (\v, \x, \u, a letter with no meaning stands for itself), and what it lacks is
// refused: groups other than (?:, (?= and (?!, verbs such as (*LIMIT_MATCH=), possessive
// quantifiers. A step mark follows each quantifier but "?" (with its lazy sign), and each
// backreference and group of alternatives (or the quantifier after it).
TranslatedPattern TranslatePattern(const u16& p) {
  TranslatedPattern t;
  u16& out = t.text;
  out.reserve(p.size() + 8);
  bool inClass = false;
  bool markDue = false;  // after a backreference, unless a quantifier follows
  // The open groups, each with whether it has alternatives: one closed that was never opened
  // is refused here, as the translation goes inside a group of its own.
  std::vector<bool> groups;
  auto mark = [&] {
    out += kStepMark;
    ++t.marks;
    markDue = false;
  };
  auto hexDigits = [&](std::size_t at, std::size_t n) {
    if (at + n > p.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (!IsHex(p[at + k])) return false;
    return true;
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char16_t c = p[i];
    if (!inClass) {
      if (const std::size_t length = QuantifierLength(p, i)) {
        out.append(p, i, length);
        i += length - 1;
        if (i + 1 < p.size() && p[i + 1] == '?') out += p[++i];  // lazy
        // A quantifier after it is possessive ("a*+") or quantifies nothing.
        if (i + 1 < p.size() && QuantifierLength(p, i + 1)) PatternError();
        if (c != '?') mark();  // "?" moves one character at most
        continue;
      }
      if (markDue) mark();
    }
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
          if (e >= '1' && e <= '9' && !inClass) {
            // A backreference: its whole number, then its mark.
            (out += '\\') += e;
            while (i + 1 < p.size() && p[i + 1] >= '0' && p[i + 1] <= '9') out += p[++i];
            markDue = true;
            break;
          }
          if ((e >= '0' && e <= '9') || !IsAsciiLetter(e)) out += '\\';  // octal, quoted signs
          out += e;  // any other letter is itself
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
      case '|':
        if (!groups.empty()) groups.back() = true;
        break;
      case ')':
        if (groups.empty()) PatternError();
        out += c;
        markDue = groups.back();  // the matcher may come back to try another alternative
        groups.pop_back();
        continue;
      case '(':
        groups.push_back(false);
        if (i + 1 < p.size() && p[i + 1] == '*') PatternError();
        if (i + 1 < p.size() && p[i + 1] == '?') {
          if (i + 2 >= p.size() || (p[i + 2] != ':' && p[i + 2] != '=' && p[i + 2] != '!'))
            PatternError();
          out.append(p, i, 3);  // the group's kind, no quantifier
          i += 2;
          continue;
        }
        break;
      default: break;
    }
    out += c;
  }
  if (markDue) mark();
  return t;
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

// What one search may do, in characters: tSearchWork, and beyond it kLinearWork for each
// character of the subject and step mark of the pattern, so that every search linear in both
// passes. Counted are the characters the matcher moves over between the pattern's callouts,
// and steps: each callout (a match attempt's start, a step mark) one, and the backtracking of an
// attempt past kLightAttemptSteps as many as it takes; a step counts kStepWork characters.
// Counted, not timed, the work ends a search alike on every machine; past it the search
// raises 28.
constexpr std::uint64_t kStepWork = 8;
constexpr std::uint64_t kLinearWork = 4 * kStepWork;
// The backtracking steps an attempt takes without being counted; one that needs more is matched
// again alone, under bounds growing kStepsGrowth times, each counted whole.
constexpr std::uint32_t kLightAttemptSteps = 256;
constexpr std::uint32_t kStepsGrowth = 16;

class SearchMeter {
 public:
  SearchMeter(std::size_t subjectLength, std::uint32_t marks)
      : FLeft(tSearchWork + kLinearWork * (std::uint64_t{marks} + 1) * subjectLength) {}

  static int AtCallout(pcre2_callout_block* block, void* data) {
    auto& meter = *static_cast<SearchMeter*>(data);
    const std::size_t at = block->current_position;
    std::uint64_t work = kStepWork;
    if (block->callout_number == kAttemptStart)
      meter.FAttemptStart = at;
    else
      work += at > meter.FAt ? at - meter.FAt : meter.FAt - at;
    meter.FAt = at;
    return meter.Spend(work) ? 0 : PCRE2_ERROR_CALLOUT;
  }
  // False when the work is past what is left.
  bool Spend(std::uint64_t work) {
    if (work > FLeft) return false;
    FLeft -= work;
    return true;
  }
  // Where the last match attempt started.
  std::size_t AttemptStart() const { return FAttemptStart; }

 private:
  std::uint64_t FLeft;
  std::size_t FAt = 0;  // the matcher's position at the last callout
  std::size_t FAttemptStart = 0;
};

}  // namespace

struct CompiledPattern {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;  // the bounds of one attempt
  std::uint32_t groups = 0;
  std::uint32_t marks = 0;  // step marks
};

// One search through a subject: the match data kept from one match to the next, and the
// meter of the whole search.
class PatternSearch {
 public:
  PatternSearch(const CompiledPattern& pattern, const u16& subject)
      : FPattern(pattern),
        FSubject(subject),
        FMeter(subject.size(), pattern.marks),
        FContext(pcre2_match_context_copy(pattern.context.get())),
        FData(pcre2_match_data_create_from_pattern(pattern.code.get(), nullptr)) {
    if (subject.size() > UINT32_MAX) Raise(err::OutOfStringSpace);
    if (!FContext || !FData) Raise(err::OutOfMemory);
    pcre2_set_callout(FContext.get(), &SearchMeter::AtCallout, &FMeter);
    if (pcre2_jit_stack* stack = ThreadJitStack())
      pcre2_jit_stack_assign(FContext.get(), nullptr, stack);
  }

  // The first match at or after `from`; false when none. Past a bound it raises 28 or 7.
  // Attempts run with few backtracking steps; one that needs more is matched again alone,
  // counted, and the search goes on after it.
  bool Find(std::size_t from, std::uint32_t options = 0) {
    for (std::size_t at = from;;) {
      int rc = Match(at, options, kLightAttemptSteps);
      if (rc == PCRE2_ERROR_MATCHLIMIT) {
        const std::size_t heavy = FMeter.AttemptStart();
        rc = HeavyAttempt(heavy, options);
        if (rc == PCRE2_ERROR_NOMATCH && !(options & PCRE2_ANCHORED)) {
          at = PastEmptyMatch(FSubject, heavy);
          if (at <= FSubject.size()) continue;
        }
      }
      if (rc == PCRE2_ERROR_NOMATCH) return false;
      Check(rc);
      FOffsets = pcre2_get_ovector_pointer(FData.get());
      return true;
    }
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
  int Match(std::size_t at, std::uint32_t options, std::uint32_t steps) {
    pcre2_set_match_limit(FContext.get(), steps);
    return pcre2_match(FPattern.code.get(), Units(FSubject), FSubject.size(), at, options,
                       FData.get(), FContext.get());
  }
  // The attempt at `at` alone, under growing step bounds, each counted whole.
  int HeavyAttempt(std::size_t at, std::uint32_t options) {
    for (std::uint32_t steps = kLightAttemptSteps * kStepsGrowth;; steps *= kStepsGrowth) {
      steps = std::min(steps, kMatchSteps);
      if (!FMeter.Spend(steps * kStepWork)) Raise(err::OutOfStack);
      const int rc = Match(at, options | PCRE2_ANCHORED, steps);
      if (rc != PCRE2_ERROR_MATCHLIMIT || steps == kMatchSteps) return rc;
    }
  }
  // Raises the error of a bound the match reached.
  static void Check(int rc) {
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_CALLOUT)
      Raise(err::OutOfStack);
    if (rc < 0) Raise(err::OutOfMemory);  // the heap bound, or no memory at all
  }

  const CompiledPattern& FPattern;
  const u16& FSubject;
  SearchMeter FMeter;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> FContext;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> FData;
  const PCRE2_SIZE* FOffsets = nullptr;
};

Pattern::Pattern(const u16& source, Options options) {
  auto compiled = std::make_shared<CompiledPattern>();
  // Every match attempt begins at a callout of the search's meter (kAttemptStart).
  const TranslatedPattern pattern = TranslatePattern(source);
  const u16 translated = u"(?C1)(?:" + pattern.text + u")";
  compiled->marks = pattern.marks;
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
