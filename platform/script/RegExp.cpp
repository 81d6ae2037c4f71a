#include "platform/script/RegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "platform/script/Convert.h"
#include "platform/script/Limits.h"

namespace vbs {

namespace {

// Bounds on one match: backtracking steps, nesting of backtracking, and its memory (KiB).
// A pattern that would go past them fails instead of running without end.
constexpr std::uint32_t kMatchSteps = 10'000'000;
constexpr std::uint32_t kMatchDepth = 100'000;
constexpr std::uint32_t kMatchHeapKiB = 64 * 1024;

bool IsHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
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
        case 'd': case 'D': case 'w': case 'W': case 's': case 'S':
        case 'f': case 'n': case 'r': case 't':
          out += '\\';
          out += e;
          break;
        case 'b': case 'B':  // in a class \b is a backspace, \B a B
          if (inClass) out += e == 'b' ? u"\\x08" : u"B";
          else (out += '\\') += e;
          break;
        case 'v': out += u"\\x0B"; break;
        case 'c':
          if (i + 1 < p.size() && IsAsciiLetter(p[i + 1])) (out += u"\\c") += p[++i];
          else out += u"\\\\c";
          break;
        case 'x': case 'u': {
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
          if ((e >= '0' && e <= '9') || !IsAsciiLetter(e)) out += '\\';  // group numbers, octal, quoted signs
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
      case '(':
        if (i + 1 < p.size() && p[i + 1] == '*') PatternError();
        if (i + 1 < p.size() && p[i + 1] == '?') {
          if (i + 2 >= p.size() || (p[i + 2] != ':' && p[i + 2] != '=' && p[i + 2] != '!')) PatternError();
        }
        break;
      case '*': case '+': case '?': case '}':
        if (quantifierBefore && c == '+') PatternError();
        // "a+?" is lazy: a "+" after it is no possessive mark but a quantifier of nothing.
        afterQuantifier = c != '}' && !(c == '?' && i > 0 && (p[i - 1] == '*' || p[i - 1] == '+' || p[i - 1] == '?'));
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

PCRE2_SPTR Units(const u16& text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

// The next place to search after an empty match at `at`: past one character.
std::size_t PastEmptyMatch(const u16& s, std::size_t at) {
  if (at + 1 < s.size() && s[at] >= 0xD800 && s[at] < 0xDC00 && s[at + 1] >= 0xDC00 && s[at + 1] < 0xE000)
    return at + 2;
  return at + 1;
}

}  // namespace

struct CompiledPattern {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
};

Pattern::Pattern(const u16& source, Options options) : FCode(std::make_unique<CompiledPattern>()) {
  const u16 translated = TranslatePattern(source);
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY |
                        PCRE2_NEVER_BACKSLASH_C;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  // A line ends at \n only (what "." does not match, where ^ and $ match in multiline mode).
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compileContext(pcre2_compile_context_create(nullptr));
  if (!compileContext) Raise(err::OutOfMemory);
  pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  FCode->code.reset(
      pcre2_compile(Units(translated), translated.size(), flags, &error, &offset, compileContext.get()));
  if (!FCode->code) {
    if (error == PCRE2_ERROR_NOMEMORY) Raise(err::OutOfMemory);
    PatternError();
  }
  FCode->context.reset(pcre2_match_context_create(nullptr));
  if (!FCode->context) Raise(err::OutOfMemory);
  pcre2_set_match_limit(FCode->context.get(), kMatchSteps);
  pcre2_set_depth_limit(FCode->context.get(), kMatchDepth);
  pcre2_set_heap_limit(FCode->context.get(), kMatchHeapKiB);
}

Pattern::~Pattern() = default;

bool Pattern::Find(const u16& subject, std::size_t from, PatternMatch& match) const {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(FCode->code.get(), nullptr));
  if (!data) Raise(err::OutOfMemory);
  const int rc = pcre2_match(FCode->code.get(), Units(subject), subject.size(), from, 0, data.get(),
                             FCode->context.get());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT) Raise(err::OutOfStack);
  if (rc < 0) Raise(err::OutOfMemory);  // the heap bound, or no memory at all
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
  const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
  match.first = ov[0];
  match.length = ov[1] - ov[0];
  match.groups.clear();
  for (std::uint32_t g = 1; g < pairs; ++g) {
    if (ov[2 * g] == PCRE2_UNSET) match.groups.emplace_back();
    else match.groups.push_back(Value::String(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g])));
  }
  return true;
}

std::vector<PatternMatch> Pattern::FindAll(const u16& subject, bool global) const {
  std::vector<PatternMatch> all;
  PatternMatch m;
  for (std::size_t from = 0; from <= subject.size() && Find(subject, from, m);) {
    from = m.length ? m.first + m.length : PastEmptyMatch(subject, m.first);
    all.push_back(std::move(m));
    if (!global) break;
    if (all.size() > tSizeLimits.arrayItems) Raise(err::OutOfMemory);
  }
  return all;
}

namespace {

// Appends `replacement` for match `m` of `subject`, its $ forms expanded.
void AppendReplacement(u16& out, const u16& replacement, const u16& subject, const PatternMatch& m) {
  const std::size_t groups = m.groups.size();
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    const char16_t c = replacement[i];
    const char16_t n = i + 1 < replacement.size() ? replacement[i + 1] : 0;
    if (c != '$') {
      out += c;
      continue;
    }
    std::size_t used = 1;
    if (n == '$') out += '$';
    else if (n == '&') out.append(subject, m.first, m.length);
    else if (n == '`') out.append(subject, 0, m.first);
    else if (n == '\'') out.append(subject, m.first + m.length);
    else if (n >= '0' && n <= '9') {
      std::size_t group = n - '0';
      const char16_t n2 = i + 2 < replacement.size() ? replacement[i + 2] : 0;
      if (n2 >= '0' && n2 <= '9' && group * 10 + (n2 - '0') >= 1 && group * 10 + (n2 - '0') <= groups) {
        group = group * 10 + (n2 - '0');
        used = 2;
      }
      if (group < 1 || group > groups) used = 0;  // no such group: the text stays as written
      else if (m.groups[group - 1].IsString()) out += m.groups[group - 1].Str();
    } else {
      used = 0;
    }
    if (!used) out += '$';
    i += used;
  }
  if (out.size() > tSizeLimits.stringLength) Raise(err::OutOfStringSpace);
}

}  // namespace

u16 Pattern::Replace(const u16& subject, const u16& replacement, bool global) const {
  u16 out;
  std::size_t copied = 0;
  PatternMatch m;
  for (std::size_t from = 0; from <= subject.size() && Find(subject, from, m);) {
    out.append(subject, copied, m.first - copied);
    AppendReplacement(out, replacement, subject, m);
    copied = m.first + m.length;
    if (!global) break;
    from = m.length ? copied : PastEmptyMatch(subject, m.first);
  }
  out.append(subject, copied);
  if (out.size() > tSizeLimits.stringLength) Raise(err::OutOfStringSpace);
  return out;
}

namespace {

Value Argument(Runtime& rt, Value** args, int count, int i) {
  if (i >= count) Raise(err::ArgNotOptional);
  return rt.Prim(*args[i]);
}

// A read-only list of values: Count, Item(i) (also the default member), For Each.
class ListObject : public Object {
 public:
  ListObject(std::vector<Value> items, const char16_t* typeName) : FItems(std::move(items)), FTypeName(typeName) {}
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count, const Value*) override {
    if (kind == InvokeKind::Let || kind == InvokeKind::Set) Raise(err::NotSupported, name.text);
    if (name.key == "count" && count == 0) return Value::Long(static_cast<std::int32_t>(FItems.size()));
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
  MatchObject(const u16& subject, PatternMatch m)
      : FValue(subject.substr(m.first, m.length)), FFirst(m.first),
        FSubMatches(Value::AdoptObject(new ListObject(std::move(m.groups), u"ISubMatches"))) {}
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count, const Value*) override {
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

// New RegExp: Pattern, IgnoreCase, Global and Multiline; Test, Execute and Replace. The
// pattern is compiled on first use after a change, so a bad one fails where it is used.
class RegExpObject : public Object {
 public:
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count,
               const Value* put) override {
    const std::string& key = name.key;
    if (kind == InvokeKind::Let || kind == InvokeKind::Set) {
      if (count) Raise(err::WrongArgCount, name.text);
      const Value value = rt.Prim(*put);
      if (key == "pattern") FSource = ToString(value);
      else if (key == "ignorecase") FOptions.ignoreCase = ToBool(value);
      else if (key == "multiline") FOptions.multiline = ToBool(value);
      else if (key == "global") FGlobal = ToBool(value);
      else Raise(err::NotSupported, name.text);
      if (key != "global") FPattern.reset();
      return Value();
    }
    if (key == "test" || key == "execute" || key == "replace") {
      if (count != (key == "replace" ? 2 : 1)) Raise(err::WrongArgCount, name.text);
      const u16 subject = ToString(Argument(rt, args, count, 0));
      const Pattern& pattern = Compiled();
      if (key == "replace") return Value::String(pattern.Replace(subject, ToString(Argument(rt, args, count, 1)), FGlobal));
      if (key == "test") {
        PatternMatch m;
        return Value::Boolean(pattern.Find(subject, 0, m));
      }
      std::vector<Value> matches;
      for (PatternMatch& m : pattern.FindAll(subject, FGlobal))
        matches.push_back(Value::AdoptObject(new MatchObject(subject, std::move(m))));
      return Value::AdoptObject(new ListObject(std::move(matches), u"IMatchCollection2"));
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
