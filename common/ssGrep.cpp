#include "common/ssGrep.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Deeper nesting of groups, operators and repeats is refused: evaluation recurses once per
// level, and a pattern is outside input.
constexpr int MaxNesting = 512;
// Elements one start offset may evaluate before the search gives up; nested repeats can
// otherwise multiply into work that never ends in practice.
constexpr std::int64_t MaxStepsPerAttempt = std::int64_t{1} << 24;
// Links a compilation may follow; long runs of nested repeats cost a walk each.
constexpr std::int64_t MaxCompileSteps = std::int64_t{1} << 24;

bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

TSGrepOpcode Opcode(char code, std::string text = {}, std::int32_t value = 0) {
  TSGrepOpcode opcode;
  opcode.Code = code;
  opcode.Text = std::move(text);
  opcode.Value = value;
  return opcode;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

TSGrep TSGrep::CreatePattern(const std::string& pattern) {
  TSGrep grep;
  grep.SetPattern(pattern);
  grep.Build();
  return grep;
}

void TSGrep::SetPattern(const std::string& pattern) {
  Reset();
  FPattern = pattern;
  FValid = true;
  FCompiled = false;
}

void TSGrep::Clear() {
  FOpcodes.clear();
  FPattern.clear();
  FPos = 0;
  FCompiled = false;
  FValid = false;
  FAnchored = false;
  FMatched = false;
  FStart = 0;
  FCurrent = 0;
  FSetIndex = -1;
  FHits.clear();
}

void TSGrep::Reset() {
  Clear();
  FBuffer = nullptr;
  FSize = 0;
}

void TSGrep::SetBuffer(const void* buffer, std::int64_t size) {
  FBuffer = static_cast<const std::uint8_t*>(buffer);
  FSize = buffer != nullptr && size > 0 ? size : 0;
  FStart = 0;
  FCurrent = 0;
  FMatched = true;
}

std::int64_t TSGrep::Search(const void* buffer, std::int64_t size) {
  if (FPattern.empty()) return -1;
  FStop = false;
  SetBuffer(buffer, size);
  if (!FCompiled) Build();
  Eval();
  return FMatched ? FStart : -1;
}

void TSGrep::Error(const std::string& message) {
  if (OnError) OnError(*this, "(error) " + message);
  FValid = false;
  FAnchored = false;
  FMatched = false;
}

int TSGrep::Append(TSGrepOpcode opcode) {
  opcode.Index = static_cast<std::int32_t>(FOpcodes.size());
  FOpcodes.push_back(std::move(opcode));
  return FOpcodes.back().Index;
}

// --- Parsing -------------------------------------------------------------------------------

void TSGrep::Parse_Begin() {
  FOpcodes.clear();
  FPos = 0;
  if (Append(Opcode('H')) != 0) {
    Error("Parse_Begin: list head is not tag 0");
    return;
  }
  while (!AtEnd() && FValid) Parse_Opcode();
  Append(Opcode('T'));
}

void TSGrep::SkipBlanks() {
  while (!AtEnd() && IsBlank(Peek())) ++FPos;
}

void TSGrep::AppendRepeat(std::int32_t minimum, std::int32_t maximum) {
  Append(Opcode(' '));
  TSGrepOpcode repeat = Opcode('R', {}, minimum);
  repeat.Max = maximum;
  Append(std::move(repeat));
}

void TSGrep::Parse_Opcode() {
  SkipBlanks();
  if (AtEnd()) return;
  const char c = Peek();
  switch (c) {
    case '\\': {
      std::uint8_t ch = 0;
      std::uint8_t mask = 255;
      if (!Parse_Slash(ch, mask)) return;
      TSGrepOpcode literal = Opcode('L', std::string(1, static_cast<char>(ch)));
      literal.AndMask = mask;
      Append(std::move(literal));
      return;
    }
    case '"': {
      std::string text;
      if (Parse_Quote(text)) Append(Opcode('L', std::move(text)));
      return;
    }
    case '[': {
      TSGrepOpcode set = Opcode('S');
      if (Parse_Set(set)) Append(std::move(set));
      return;
    }
    case '%': {
      TSGrepOpcode span = Opcode('S');
      bool run = false;
      if (!Parse_SpecialSpan(span, run)) return;
      if (run) AppendRepeat(0, MaxRepeat);
      Append(std::move(span));
      return;
    }
    case '{': {
      std::int32_t minimum = 0;
      std::int32_t maximum = 0;
      if (Parse_Repeat(minimum, maximum)) AppendRepeat(minimum, maximum);
      return;
    }
    case '@': {
      ++FPos;
      std::int64_t value = 0;
      bool fromEnd = false;
      if (!Parse_Number(false, value, &fromEnd, nullptr)) return;
      TSGrepOpcode at = Opcode('@', {}, static_cast<std::int32_t>(value));
      at.Negate = fromEnd;
      Append(std::move(at));
      return;
    }
    case '!': {
      ++FPos;
      if (AtEnd() || std::string_view("ABST").find(Peek()) == std::string_view::npos) {
        Error("Parse_Opcode: invalid output directive");
        return;
      }
      Append(Opcode('!', std::string(1, Peek())));
      ++FPos;
      return;
    }
    case '?':
      ++FPos;
      Append(Opcode('?'));
      return;
    case '.':
      ++FPos;
      AppendRepeat(1, 1);
      Append(Opcode('?'));
      return;
    case '*':
      ++FPos;
      AppendRepeat(0, MaxRepeat);
      Append(Opcode('?'));
      return;
    case '(':
    case ')':
    case '|':
    case '&':
    case '^':
      ++FPos;
      Append(Opcode(c));
      return;
    default:
      ++FPos;
      Append(Opcode('L', std::string(1, c)));
      return;
  }
}

bool TSGrep::Parse_Number(bool hex, std::int64_t& value, bool* negative, std::uint32_t* lowBits) {
  constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  if (negative) {
    *negative = !AtEnd() && Peek() == '-';
    if (*negative) ++FPos;
  }
  value = 0;
  std::uint32_t low = 0;
  const std::size_t first = FPos;
  while (!AtEnd() && (hex ? IsHexDigit(Peek()) : IsDigit(Peek()))) {
    const int digit = hex ? HexValue(Peek()) : Peek() - '0';
    const int base = hex ? 16 : 10;
    value = std::min(limit, value * base + digit);
    low = low * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    ++FPos;
  }
  if (FPos == first) {
    Error("Parse_Number: number not found");
    return false;
  }
  if (lowBits) *lowBits = low;
  return true;
}

bool TSGrep::Parse_Slash(std::uint8_t& ch, std::uint8_t& mask) {
  if (AtEnd() || Peek() != '\\') {
    Error("Parse_Slash: leading \"\\\" not found");
    return false;
  }
  ++FPos;
  if (AtEnd()) {
    Error("Parse_Slash: no character after slash");
    return false;
  }
  if (!Parse_ByteNumber(ch)) {
    const char c = Peek();
    ++FPos;
    switch (c) {
      case 'n': ch = 10; break;
      case 'r': ch = 13; break;
      case 't': ch = 9; break;
      case 'f': ch = 12; break;
      default: ch = static_cast<std::uint8_t>(c);
    }
  }
  mask = 255;
  if (!AtEnd() && Peek() == '&') return Parse_AndMask(mask);
  return true;
}

// After '&': a number sets the mask; any other character leaves it at 255.
bool TSGrep::Parse_AndMask(std::uint8_t& mask) {
  ++FPos;  // the '&'
  if (AtEnd()) {
    Error("Parse_AndMask: no character after &");
    return false;
  }
  Parse_ByteNumber(mask);
  return true;
}

bool TSGrep::Parse_ByteNumber(std::uint8_t& value) {
  const bool hex =
      !AtEnd() && Peek() == 'x' && FPos + 1 < FPattern.size() && IsHexDigit(FPattern[FPos + 1]);
  if (!hex && (AtEnd() || !IsDigit(Peek()))) return false;
  if (hex) ++FPos;
  std::int64_t number = 0;
  std::uint32_t low = 0;
  Parse_Number(hex, number, nullptr, &low);  // a digit follows, so this cannot fail
  value = static_cast<std::uint8_t>(low);
  return true;
}

bool TSGrep::Parse_Quote(std::string& text) {
  if (AtEnd() || Peek() != '"') {
    Error("Parse_Quote: no open quote (\")");
    return false;
  }
  ++FPos;
  for (;;) {
    if (AtEnd()) {
      Error("Parse_Quote: no close quote (\") " + Quoted(text));
      return false;
    }
    if (Peek() == '"') {
      ++FPos;
      return true;
    }
    if (Peek() == '\\') {
      std::uint8_t ch = 0;
      std::uint8_t ignoredMask = 255;  // the whole string compares all bits
      if (!Parse_Slash(ch, ignoredMask)) return false;
      text += static_cast<char>(ch);
    } else {
      text += Peek();
      ++FPos;
    }
  }
}

// A set keeps its characters in Text and, when any of them carries a mask other than 255,
// one mask per character in Masks, so each character matches as its own escape said.
bool TSGrep::Parse_Set(TSGrepOpcode& set) {
  if (AtEnd() || Peek() != '[') {
    Error("Parse_Quote: no open quote ([)");
    return false;
  }
  const std::size_t textStart = ++FPos;
  if (!AtEnd() && Peek() == '-') {
    set.Negate = true;
    ++FPos;
  }
  std::string masks;
  std::uint8_t lastMask = 255;
  const auto readChar = [&](std::uint8_t& ch) {
    if (Peek() != '\\') {
      ch = static_cast<std::uint8_t>(Peek());
      ++FPos;
      return true;
    }
    return Parse_Slash(ch, lastMask);
  };
  const auto add = [&](std::uint8_t ch, std::uint8_t mask) {
    set.Text += static_cast<char>(ch);
    masks += static_cast<char>(mask);
  };
  for (;;) {
    if (AtEnd()) {
      Error("Parse_Quote: no close quote (]) " + Quoted(FPattern.substr(textStart)));
      return false;
    }
    if (Peek() == ']') {
      ++FPos;
      break;
    }
    std::uint8_t from = 0;
    if (!readChar(from)) return false;
    const bool range = FPos + 1 < FPattern.size() && Peek() == '-' && FPattern[FPos + 1] != ']';
    if (!range) {
      add(from, lastMask);
      continue;
    }
    ++FPos;  // the '-'
    std::uint8_t to = 0;
    if (!readChar(to)) return false;
    for (int ch = from; ch <= to; ++ch) add(static_cast<std::uint8_t>(ch), 255);
  }
  if (masks.find_first_not_of('\xFF') != std::string::npos) set.Masks = std::move(masks);
  return true;
}

bool TSGrep::Parse_SpecialSpan(TSGrepOpcode& span, bool& run) {
  if (AtEnd() || Peek() != '%') {
    Error("Parse_SpecialSpan: no open \"%\" found");
    return false;
  }
  ++FPos;
  if (!AtEnd() && Peek() == '-') {
    span.Negate = true;
    ++FPos;
  }
  if (AtEnd()) {
    Error("Parse_SpecialSpan: no spanning definition character after \"%\"");
    return false;
  }
  const char kind = Peek();
  ++FPos;
  static const std::string digits = "0123456789";
  static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  switch (kind | 0x20) {
    case 'n': span.Text = digits; break;
    case 'a': span.Text = letters; break;
    case 'x': span.Text = digits + letters; break;
    case 'w':
      for (char c = 1; c <= 32; ++c) span.Text += c;
      break;
    default:
      Error("Parse_SpecialSpan: unknown spanning definition character " +
            Quoted(std::string(1, kind)));
      return false;
  }
  run = kind >= 'A' && kind <= 'Z';
  return true;
}

bool TSGrep::Parse_Repeat(std::int32_t& minimum, std::int32_t& maximum) {
  if (AtEnd() || Peek() != '{') {
    Error("Parse_Repeat: open bracket not found");
    return false;
  }
  ++FPos;
  const auto readNumber = [&](std::optional<std::int64_t>& number) {
    SkipBlanks();
    if (AtEnd() || !(IsDigit(Peek()) || Peek() == '-')) return true;
    std::int64_t value = 0;
    bool negative = false;
    if (!Parse_Number(false, value, &negative, nullptr)) return false;
    number = negative ? -value : value;
    SkipBlanks();
    return true;
  };
  std::optional<std::int64_t> low;
  std::optional<std::int64_t> high;
  bool colon = false;
  if (!readNumber(low)) return false;
  if (!AtEnd() && Peek() == ':') {
    colon = true;
    ++FPos;
    if (!readNumber(high)) return false;
  }
  if (AtEnd() || Peek() != '}') {
    Error("Parse_Repeat: close bracket not found");
    return false;
  }
  ++FPos;
  const std::int64_t from = low.value_or(0);
  const std::int64_t to = !colon ? from : high ? *high : low ? MaxRepeat : 0;
  if (from < 0 || to < 0) {
    Error("Parse_Repeat: invalid repeat factor: " + std::to_string(from) + " " +
          std::to_string(to));
    return false;
  }
  minimum = static_cast<std::int32_t>(std::min<std::int64_t>(from, MaxRepeat));
  maximum = static_cast<std::int32_t>(std::min<std::int64_t>(to, MaxRepeat));
  return true;
}

// --- Compilation ---------------------------------------------------------------------------

// The engine counts as compiled afterwards, also when the pattern turned out invalid.
void TSGrep::Build() {
  Parse_Begin();
  Compile();
  FCompiled = true;
}

void TSGrep::Compile() {
  FCompileSteps = 0;
  if (FValid) LinkList();
  if (FValid) Sort_SubExpr();
  if (FValid) Sort_Branches();
  if (FValid) Sort_Repeat();
  if (FValid) CheckNesting();
  if (!FValid) return;
  if (!FAnchored) DecideAnchoredByText();
  if (!FAnchored) DecideAnchoredByGroups();
}

void TSGrep::LinkList() {
  const auto count = static_cast<std::int32_t>(FOpcodes.size());
  for (std::int32_t i = 0; i < count; ++i) {
    Op(i).Prev = i - 1;
    Op(i).Next = i + 1 < count ? i + 1 : -1;
  }
}

void TSGrep::LinkPair(std::int32_t from, std::int32_t to) {
  Op(from).Next = to;
  Op(to).Prev = from;
}

bool TSGrep::IsHead(std::int32_t index) const {
  const char code = FOpcodes[static_cast<std::size_t>(index)].Code;
  return code == 'H' || code == 'l' || code == 'r';
}

bool TSGrep::IsTail(std::int32_t index) const {
  const char code = FOpcodes[static_cast<std::size_t>(index)].Code;
  return code == 'T' || code == 't';
}

std::int32_t TSGrep::MakeBranch(char headCode, std::int32_t first, std::int32_t last,
                                std::int32_t node) {
  const std::int32_t head = Append(Opcode(headCode));
  const std::int32_t tail = Append(Opcode('t', {}, node));
  if (first < 0) {
    LinkPair(head, tail);
  } else {
    LinkPair(head, first);
    LinkPair(last, tail);
  }
  return head;
}

// One walk along the main chain pairs each ')' with the innermost open '(' before it, as
// walking again from the head after every replacement would.
void TSGrep::Sort_SubExpr() {
  for (TSGrepOpcode& opcode : FOpcodes) opcode.Visited = false;
  std::vector<std::int32_t> open;
  for (std::int32_t index = 0; index != -1;) {
    if (!ValidIndex(index)) {
      Error("Sort_SubExpr: invalid op index " + std::to_string(index));
      return;
    }
    if (Op(index).Visited) {
      Error("Sort_SubExpr: circular reference at " + std::to_string(index));
      return;
    }
    Op(index).Visited = true;
    const char code = Op(index).Code;
    if (code == '(') open.push_back(index);
    if (code != ')') {
      index = Op(index).Next;
      continue;
    }
    if (open.empty()) break;
    index = ReplaceGroup(open.back(), index);
    open.pop_back();
  }
  const bool unmatched = std::any_of(FOpcodes.begin(), FOpcodes.end(), [](const auto& opcode) {
    return opcode.Active && (opcode.Code == '(' || opcode.Code == ')');
  });
  if (unmatched) Error("Sort_SubExpr: unmatched parentheses");
}

// The pair becomes one group node whose right branch holds what it enclosed; returns the
// element after the group.
std::int32_t TSGrep::ReplaceGroup(std::int32_t open, std::int32_t close) {
  const std::int32_t before = Op(open).Prev;
  const std::int32_t after = Op(close).Next;
  const std::int32_t first = Op(open).Next;
  const std::int32_t last = Op(close).Prev;
  const std::int32_t group = Append(Opcode('&'));
  const std::int32_t head =
      first == close ? MakeBranch('r', -1, -1, group) : MakeBranch('r', first, last, group);
  Op(group).Right = head;
  LinkPair(before, group);
  LinkPair(group, after);
  for (const std::int32_t removed : {open, close}) {
    Op(removed).Active = false;
    Op(removed).Next = Op(removed).Prev = -2;
  }
  return after;
}

void TSGrep::Sort_Branches() {
  bool decided = false;
  bool anchored = false;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(FOpcodes.size()); ++i) {
    const char code = Op(i).Code;
    const bool isOperator = code == '|' || code == '&';
    if (!decided) {
      if (code == '@' || code == '^') {
        anchored = true;
      } else if (isOperator && anchored) {
        anchored = false;
        decided = true;
      }
    }
    if (!isOperator || !Op(i).Active || Op(i).Left >= 0 || Op(i).Right >= 0) continue;
    // The element before and the one after become the node's two branches.
    const std::int32_t left = Op(i).Prev;
    const std::int32_t right = Op(i).Next;
    if (!ValidIndex(left) || !ValidIndex(right) || IsHead(left) || IsTail(right) ||
        !ValidIndex(Op(left).Prev) || !ValidIndex(Op(right).Next)) {
      Error("Sort_Branches: invalid branch at " + std::to_string(i));
      return;
    }
    const std::int32_t before = Op(left).Prev;
    const std::int32_t after = Op(right).Next;
    const std::int32_t leftHead = MakeBranch('l', left, left, i);
    const std::int32_t rightHead = MakeBranch('r', right, right, i);
    Op(i).Left = leftHead;
    Op(i).Right = rightHead;
    LinkPair(before, i);
    LinkPair(i, after);
  }
  FAnchored = anchored;
}

std::int32_t TSGrep::FindTail(std::int32_t from, const char* pass) {
  const auto limit = FOpcodes.size();
  std::size_t steps = 0;
  for (std::int32_t index = from; ValidIndex(index); index = Op(index).Next) {
    if (IsTail(index)) return index;
    if (++FCompileSteps > MaxCompileSteps) {
      Error("Compile: pattern too complex");
      return -1;
    }
    if (++steps > limit) {
      Error(std::string(pass) + ": circular reference at " + std::to_string(index));
      return -1;
    }
  }
  return -1;
}

void TSGrep::Sort_Repeat() {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(FOpcodes.size()); ++i) {
    if (Op(i).Code != 'R' || !Op(i).Active || Op(i).Left >= 0 || Op(i).Right >= 0) continue;
    const auto invalid = [&] { Error("Sort_Repeat: invalid repeat code at " + std::to_string(i)); };
    // The body is the element after the node; the rest of the chain up to its tail is the
    // continuation, which the node tries after each repetition.
    const std::int32_t body = Op(i).Next;
    if (!ValidIndex(body) || IsHead(body) || IsTail(body) || !ValidIndex(Op(body).Next))
      return invalid();
    const std::int32_t rest = Op(body).Next;
    if (IsTail(rest)) {
      Op(i).Right = MakeBranch('r', body, body, i);
      LinkPair(i, rest);
    } else {
      const std::int32_t tail = FindTail(rest, "Sort_Repeat");
      if (!FValid) return;
      if (tail < 0 || !ValidIndex(Op(tail).Prev)) return invalid();
      const std::int32_t last = Op(tail).Prev;
      Op(i).Right = MakeBranch('r', body, body, i);
      Op(i).Left = MakeBranch('l', rest, last, i);
      LinkPair(i, tail);
    }
  }
}

void TSGrep::CheckNesting() {
  std::vector<std::pair<std::int32_t, int>> pending{{0, 0}};
  std::size_t steps = 0;
  while (!pending.empty()) {
    const auto [head, depth] = pending.back();
    pending.pop_back();
    for (std::int32_t index = head; ValidIndex(index); index = Op(index).Next) {
      if (++steps > 2 * FOpcodes.size()) {
        Error("Compile: circular reference at " + std::to_string(index));
        return;
      }
      const TSGrepOpcode& opcode = Op(index);
      if (opcode.Left < 0 && opcode.Right < 0) continue;
      if (depth + 1 > MaxNesting) {
        Error("Compile: nesting deeper than " + std::to_string(MaxNesting) + " levels");
        return;
      }
      if (opcode.Left >= 0) pending.emplace_back(opcode.Left, depth + 1);
      if (opcode.Right >= 0) pending.emplace_back(opcode.Right, depth + 1);
    }
  }
}

void TSGrep::DecideAnchoredByText() {
  const auto isAnchor = [](char c) { return c == '@' || c == '^'; };
  if (!FPattern.empty() && isAnchor(FPattern.front())) {
    FAnchored = true;
  } else if (FPattern.size() > 2 && FPattern.front() == '(' && FPattern.back() == ')' &&
             isAnchor(FPattern[1])) {
    FAnchored = true;
  }
}

// A pattern made of top-level groups is anchored while each of them starts with an anchor.
void TSGrep::DecideAnchoredByGroups() {
  int depth = 0;
  bool anchoredByGroup = false;
  const auto count = static_cast<std::int32_t>(FOpcodes.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const char code = Op(i).Code;
    if (code == ')') {
      --depth;
      continue;
    }
    if (code != '(') continue;
    if (depth++ != 0) continue;
    const bool anchorNext = i + 1 < count && (Op(i + 1).Code == '@' || Op(i + 1).Code == '^');
    if (!anchoredByGroup && anchorNext) {
      anchoredByGroup = true;
    } else if (anchoredByGroup && !anchorNext) {
      anchoredByGroup = false;
      break;
    }
  }
  FAnchored = anchoredByGroup;
}

// --- Evaluation ----------------------------------------------------------------------------

void TSGrep::Eval() {
  if (!FValid || FOpcodes.empty() || Op(0).Code != 'H') {
    FMatched = false;
    FStart = 0;
    FCurrent = 0;
    return;
  }
  for (std::int64_t start = 0; start <= FSize; ++start) {
    FMatched = true;
    FSetIndex = -1;
    FStart = start;
    FCurrent = start;
    FSteps = 0;
    Eval_List(0);
    if (FMatched || FAnchored || FStop || !FValid) break;
  }
  if (!FValid) FMatched = false;
}

void TSGrep::Eval_List(std::int32_t index) {
  while (ValidIndex(index) && FMatched) {
    if (++FSteps > MaxStepsPerAttempt) {
      Error("Eval_List: pattern too complex to evaluate at offset " + std::to_string(FStart));
      return;
    }
    const TSGrepOpcode& opcode = Op(index);
    if (!opcode.Active) {
      Fail();
      return;
    }
    switch (opcode.Code) {
      case ' ':
      case 'H':
      case 'l':
      case 'r': break;
      case 'T':
      case 't': return;
      case '?':
        if (FCurrent < FSize)
          ++FCurrent;
        else
          Fail();
        break;
      case 'L': Eval_Literal(opcode); break;
      case 'S': Eval_SpanSet(opcode); break;
      case '^': FCurrent = 0; break;
      case '@': Eval_At(opcode); break;
      case '&': Eval_And(opcode); break;
      case '|': Eval_Or(opcode); break;
      case 'R': Eval_Repeat(opcode); break;
      case '!': Eval_Output(opcode); break;
      default: Error("Eval_List: unknown opcode: " + std::string(1, opcode.Code)); return;
    }
    index = opcode.Next;
  }
}

void TSGrep::AddHit(std::int64_t offset) {
  if (CollectHits) FHits.push_back(offset);
}

void TSGrep::Eval_Literal(const TSGrepOpcode& opcode) {
  for (const char c : opcode.Text) {
    if (FCurrent >= FSize || (FBuffer[FCurrent] & opcode.AndMask) != static_cast<std::uint8_t>(c)) {
      Fail();
      return;
    }
    AddHit(FCurrent++);
  }
}

void TSGrep::Eval_SpanSet(const TSGrepOpcode& opcode) {
  if (FSetIndex != opcode.Index) {
    // The set holds the bytes that match: a character with mask m takes every b with
    // (b AND m) equal to it.
    FSet.reset();
    for (std::size_t i = 0; i < opcode.Text.size(); ++i) {
      const auto ch = static_cast<std::uint8_t>(opcode.Text[i]);
      const auto mask =
          opcode.Masks.empty() ? std::uint8_t{255} : static_cast<std::uint8_t>(opcode.Masks[i]);
      if (mask == 255) {
        FSet.set(ch);
        continue;
      }
      for (int b = 0; b < 256; ++b)
        if ((b & mask) == ch) FSet.set(static_cast<std::size_t>(b));
    }
    if (opcode.Negate) FSet.flip();
    FSetIndex = opcode.Index;
  }
  if (FCurrent >= FSize || !FSet.test(FBuffer[FCurrent])) {
    Fail();
    return;
  }
  AddHit(FCurrent++);
}

void TSGrep::Eval_At(const TSGrepOpcode& opcode) {
  const std::int64_t target = opcode.Negate ? FSize - opcode.Value + 1 : opcode.Value;
  if (target < 0 || target > FSize) {
    Fail();
    return;
  }
  FCurrent = target;
}

void TSGrep::Eval_And(const TSGrepOpcode& opcode) {
  Eval_List(opcode.Left);
  if (FMatched) Eval_List(opcode.Right);
}

// The first branch that matches is final: a later failure does not come back to the other.
void TSGrep::Eval_Or(const TSGrepOpcode& opcode) {
  const std::int64_t start = FStart;
  const std::int64_t current = FCurrent;
  Eval_List(opcode.Left);
  if (FMatched || !FValid) return;
  FStart = start;
  FCurrent = current;
  FMatched = true;
  Eval_List(opcode.Right);
}

// Shortest first: the continuation is tried after the mandatory repetitions, then after each
// further one, up to the maximum.
void TSGrep::Eval_Repeat(const TSGrepOpcode& opcode) {
  std::int32_t count = 0;
  for (; count < opcode.Value && FMatched; ++count) Eval_List(opcode.Right);
  if (!FMatched) return;  // a mandatory repetition failed
  for (;;) {
    const std::int64_t start = FStart;
    const std::int64_t current = FCurrent;
    Eval_List(opcode.Left);
    if (FMatched || !FValid || count >= opcode.Max) return;
    FStart = start;
    FCurrent = current;
    FMatched = true;
    Eval_List(opcode.Right);
    ++count;
    if (!FMatched) return;
  }
}

void TSGrep::Eval_Output(const TSGrepOpcode& opcode) {
  const char letter = opcode.Text.empty() ? ' ' : opcode.Text.front();
  std::string text;
  if (letter == 'A') {
    text = std::to_string(FStart);
  } else if (letter == 'B') {
    text = std::to_string(FCurrent);
  } else {
    Error("Eval_Output: invalid output directive " + Quoted(std::string(1, letter)));
  }
  if (OnOutput) OnOutput(*this, text);
}
