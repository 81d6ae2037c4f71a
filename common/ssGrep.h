// TSGrep: a small pattern language over bytes. A pattern text is parsed into a list of
// elements, linked into chains with branch nodes for groups, alternatives and repeats, and
// matched against a byte buffer from start offset 0 upward; the first matching start wins.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One element of a compiled pattern. Links are element indexes: -1 none, -2 removed.
struct TSGrepOpcode {
  char Code = ' ';
  bool Negate = false;
  bool Active = true;
  bool Visited = false;
  std::string Text;
  std::int32_t Value = 0;
  std::int32_t Max = 0;
  std::int32_t Index = 0;
  std::int32_t Next = -1;
  std::int32_t Prev = -1;
  std::int32_t Left = -1;
  std::int32_t Right = -1;
  std::uint8_t AndMask = 255;
  std::string Masks;
};

// The pattern engine: owns its element list; the buffer it searches is the caller's.
// Errors never raise: they go to OnError and leave the pattern invalid (every search -1).
class TSGrep {
 public:
  using TGrepEvent = std::function<void(TSGrep& sender, const std::string& text)>;

  // Repeats stop after this many repetitions; '*' and the run classes use it as maximum.
  static constexpr std::int32_t MaxRepeat = 32767;

  TSGrep() = default;
  // Sets the pattern and compiles it at once.
  static TSGrep CreatePattern(const std::string& pattern);
  TSGrep(TSGrep&&) = default;
  TSGrep& operator=(TSGrep&&) = default;
  TSGrep(const TSGrep&) = delete;
  TSGrep& operator=(const TSGrep&) = delete;

  // Forgets everything, then keeps the pattern to compile on the next search.
  void SetPattern(const std::string& pattern);
  // Frees the elements and resets pattern, flags, offsets, the cached set and the hits.
  void Clear();
  // Clear, and forgets the buffer.
  void Reset();
  void SetBuffer(const void* buffer, std::int64_t size);
  // Start offset of the first match in the buffer, or -1 (always -1 for an empty or invalid
  // pattern). Compiles the pattern first when needed.
  std::int64_t Search(const void* buffer, std::int64_t size);
  // The position after the last search; after a match, the offset just past the matched bytes.
  std::int64_t GetMatchEnd() const { return FCurrent; }

  const std::string& Pattern() const { return FPattern; }
  bool Compiled() const { return FCompiled; }
  bool Valid() const { return FValid; }
  bool Anchored() const { return FAnchored; }
  bool Matched() const { return FMatched; }
  // Ends the search after the current attempt; handlers of the events call it.
  void SetStop() { FStop = true; }

  // While collecting, every offset at which a literal or set byte matched is recorded; hits
  // of failed attempts stay until the next Clear.
  bool CollectHits = false;
  const std::vector<std::int64_t>& Hits() const { return FHits; }

  // The events run in the middle of a search: a handler may call SetStop, but must not
  // change the pattern or the buffer.
  // Gets the text of an output directive ('!A', '!B').
  TGrepEvent OnOutput;
  // Gets "(error) " followed by the message of every error reported.
  TGrepEvent OnError;

 private:
  using TCharSet = std::bitset<256>;

  void Error(const std::string& message);
  int Append(TSGrepOpcode opcode);
  TSGrepOpcode& Op(std::int32_t index) { return FOpcodes[static_cast<std::size_t>(index)]; }
  bool ValidIndex(std::int32_t index) const {
    return index >= 0 && index < static_cast<std::int32_t>(FOpcodes.size());
  }

  // Parsing; each reader leaves FPos after what it read.
  void Parse_Begin();
  void Parse_Opcode();
  bool AtEnd() const { return FPos >= FPattern.size(); }
  char Peek() const { return FPattern[FPos]; }
  void SkipBlanks();
  // A decimal number with an optional '-' (returned in negative) or a hexadecimal one. The
  // value saturates at the 32-bit limit; lowBits keeps the low 32 bits of the whole number.
  bool Parse_Number(bool hex, std::int64_t& value, bool* negative, std::uint32_t* lowBits);
  bool Parse_Slash(std::uint8_t& ch, std::uint8_t& mask);
  bool Parse_AndMask(std::uint8_t& mask);
  // 'x' and hexadecimal digits, or decimal digits: the number's low 8 bits. False, reading
  // nothing, when neither follows.
  bool Parse_ByteNumber(std::uint8_t& value);
  bool Parse_Quote(std::string& text);
  bool Parse_Set(TSGrepOpcode& opcode);
  bool Parse_SpecialSpan(TSGrepOpcode& opcode, bool& run);
  bool Parse_Repeat(std::int32_t& minimum, std::int32_t& maximum);
  void AppendRepeat(std::int32_t minimum, std::int32_t maximum);

  // Compilation passes.
  void Build();
  void Compile();
  void LinkList();
  void Sort_SubExpr();
  std::int32_t ReplaceGroup(std::int32_t open, std::int32_t close);
  void Sort_Branches();
  void Sort_Repeat();
  void CheckNesting();
  void DecideAnchoredByText();
  void DecideAnchoredByGroups();
  // A new head of the given code linked to first .. last, which end at a new "t" tail owned
  // by node; first -1 makes an empty branch. Returns the head.
  std::int32_t MakeBranch(char headCode, std::int32_t first, std::int32_t last, std::int32_t node);
  void LinkPair(std::int32_t from, std::int32_t to);
  bool IsHead(std::int32_t index) const;
  bool IsTail(std::int32_t index) const;
  std::int32_t FindTail(std::int32_t from, const char* pass);

  // Evaluation.
  void Eval();
  void Eval_List(std::int32_t index);
  void Eval_Literal(const TSGrepOpcode& opcode);
  void Eval_SpanSet(const TSGrepOpcode& opcode);
  void Eval_At(const TSGrepOpcode& opcode);
  void Eval_And(const TSGrepOpcode& opcode);
  void Eval_Or(const TSGrepOpcode& opcode);
  void Eval_Repeat(const TSGrepOpcode& opcode);
  void Eval_Output(const TSGrepOpcode& opcode);
  void AddHit(std::int64_t offset);
  void Fail() { FMatched = false; }

  std::string FPattern;
  std::size_t FPos = 0;
  bool FCompiled = false;
  bool FValid = false;
  bool FAnchored = false;
  bool FMatched = false;
  bool FStop = false;
  std::vector<TSGrepOpcode> FOpcodes;
  std::int64_t FCompileSteps = 0;

  const std::uint8_t* FBuffer = nullptr;
  std::int64_t FSize = 0;
  std::int64_t FStart = 0;
  std::int64_t FCurrent = 0;
  // Elements evaluated in the current attempt; bounds the work one start offset may take.
  std::int64_t FSteps = 0;

  TCharSet FSet;
  std::int32_t FSetIndex = -1;

  std::vector<std::int64_t> FHits;
};
