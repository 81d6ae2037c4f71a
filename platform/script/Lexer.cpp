/*
 * Turns UTF-16 script source into a flat list of tokens, each with its kind, its line and its
 * column counted from the start of its line. Run walks the text once with a single position and
 * picks a reader from each token's first character; each reader moves the position past its token
 * and fills the token in. Blanks are not tokens but set the next token's spaceBefore, line ends
 * and colons become NewLine tokens, and comments and '_' continuations are dropped. A malformed
 * token throws a compile ScriptError at the current line, and a finished list always ends with
 * NewLine then End.
 */
#include "platform/script/Lexer.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "platform/script/Convert.h"
#include "platform/script/ScriptError.h"

namespace vbs {

namespace {

// Built once, on first use, as a function-local static; the keys are lowercase, so a name must be
// folded before it is looked up.
const std::unordered_map<std::string, Kw>& Keywords() {
  static const std::unordered_map<std::string, Kw> table = {
      {"and", Kw::And},
      {"byref", Kw::ByRef},
      {"byval", Kw::ByVal},
      {"call", Kw::Call},
      {"case", Kw::Case},
      {"class", Kw::Class},
      {"const", Kw::Const},
      {"default", Kw::Default},
      {"dim", Kw::Dim},
      {"do", Kw::Do},
      {"each", Kw::Each},
      {"else", Kw::Else},
      {"elseif", Kw::ElseIf},
      {"empty", Kw::Empty},
      {"end", Kw::End},
      {"eqv", Kw::Eqv},
      {"erase", Kw::Erase},
      {"error", Kw::Error},
      {"exit", Kw::Exit},
      {"explicit", Kw::Explicit},
      {"false", Kw::False},
      {"for", Kw::For},
      {"function", Kw::Function},
      {"get", Kw::Get},
      {"goto", Kw::GoTo},
      {"if", Kw::If},
      {"imp", Kw::Imp},
      {"in", Kw::In},
      {"is", Kw::Is},
      {"let", Kw::Let},
      {"loop", Kw::Loop},
      {"me", Kw::Me},
      {"mod", Kw::Mod},
      {"new", Kw::New},
      {"next", Kw::Next},
      {"not", Kw::Not},
      {"nothing", Kw::Nothing},
      {"null", Kw::Null},
      {"on", Kw::On},
      {"option", Kw::Option},
      {"or", Kw::Or},
      {"preserve", Kw::Preserve},
      {"private", Kw::Private},
      {"property", Kw::Property},
      {"public", Kw::Public},
      {"redim", Kw::ReDim},
      {"resume", Kw::Resume},
      {"select", Kw::Select},
      {"set", Kw::Set},
      {"step", Kw::Step},
      {"sub", Kw::Sub},
      {"then", Kw::Then},
      {"to", Kw::To},
      {"true", Kw::True},
      {"until", Kw::Until},
      {"wend", Kw::Wend},
      {"while", Kw::While},
      {"with", Kw::With},
      {"xor", Kw::Xor},
  };
  return table;
}

// Every code unit from 0xC0 up counts as a letter, so names may hold non-ASCII characters without
// further classification.
bool IsLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xC0; }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char16_t c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
// Line ends are left out because Run turns them into NewLine tokens.
bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == 0xA0 || c == '\f' || c == '\v'; }

class Lexer {
 public:
  Lexer(const u16& src, int firstLine) : FSrc(src), FLine(firstLine) {}

  std::vector<Token> Run() {
    std::vector<Token> out;
    // Set by blanks and continuations, copied into the next token's spaceBefore and then cleared;
    // the parser reads it to tell "Foo (a)" from "Foo(a)" and "a .b" from "a.b".
    bool space = false;
    while (FPos < FSrc.size()) {
      char16_t c = FSrc[FPos];
      if (IsSpace(c)) {
        ++FPos;
        space = true;
        continue;
      }
      if (c == '\r' || c == '\n') {
        // The NewLine is placed at the line-end character while FLine is still the ending line;
        // "\r\n" then counts as a single line end.
        Push(out, Tok::NewLine, space);
        if (c == '\r' && FPos + 1 < FSrc.size() && FSrc[FPos + 1] == '\n') ++FPos;
        ++FPos;
        NextLine();
        space = false;
        continue;
      }
      if (c == '\'') {
        SkipComment();
        continue;
      }
      // A lone '_' joins lines only when blanks alone lie between it and the line end;
      // ContinuesLine has then already moved past the line end and counted the new line. Otherwise
      // the '_' reaches ReadOperator, which rejects it.
      if (c == '_' && (FPos + 1 >= FSrc.size() || !IsNameChar(FSrc[FPos + 1])) && ContinuesLine()) {
        space = true;
        continue;
      }
      Token t;
      t.spaceBefore = space;
      t.line = FLine;
      // Columns count code units from FLineStart, so a line's first character is column 0.
      t.column = static_cast<int>(FPos - FLineStart);
      space = false;
      if (IsLetter(c) || (c == '[')) {
        ReadName(t);
        // "Rem" starts a comment, except as a member name ("obj.rem") or written as "[rem]".
        if (c != '[' && t.kw == Kw::None && !AfterDot(out) && LowerName(t.text) == "rem") {
          SkipComment();
          continue;
        }
      } else if (IsDigit(c) || (c == '.' && FPos + 1 < FSrc.size() && IsDigit(FSrc[FPos + 1]) &&
                                !AfterName(out))) {
        // Also reached for a '.' before a digit, as in ".5", unless the previous token is a name
        // or ')', where the dot stays a member operator.
        ReadNumber(t);
      } else if (c == '&' && StartsRadix()) {
        // StartsRadix decides whether '&' opens a number such as "&H1F"; otherwise it is the
        // concatenation operator.
        ReadRadix(t);
      } else if (c == '"') {
        ReadString(t);
      } else if (c == '#') {
        ReadDate(t);
      } else if (c == ':') {
        // A colon ends a statement like a line end; the colon flag lets the parser keep a
        // single-line If going across it.
        ++FPos;
        t.kind = Tok::NewLine;
        t.colon = true;
      } else {
        ReadOperator(t);
      }
      out.push_back(std::move(t));
    }
    // Every list ends with NewLine then End, so the parser closes the last statement the same way
    // as any other.
    Push(out, Tok::NewLine, space);
    Push(out, Tok::End, false);
    return out;
  }

 private:
  // The column is taken from pos against the current line's start, so pos must lie on the line
  // FLine names.
  [[noreturn]] void Fail(int number, size_t pos) {
    ScriptError e(number, ErrorText(number));
    e.compile = true;
    e.line = FLine;
    e.column = static_cast<int>(pos - FLineStart);
    throw e;
  }

  void Push(std::vector<Token>& out, Tok kind, bool space) {
    Token t;
    t.kind = kind;
    t.spaceBefore = space;
    t.line = FLine;
    t.column = static_cast<int>(FPos - FLineStart);
    out.push_back(std::move(t));
  }

  void NextLine() {
    ++FLine;
    FLineStart = FPos;
  }

  static bool AfterDot(const std::vector<Token>& out) {
    return !out.empty() && out.back().kind == Tok::Op && out.back().op == '.';
  }

  // "&H1F", "&O17", "&17": a number; "&hi" is the operator before a name.
  bool StartsRadix() const {
    if (FPos + 1 >= FSrc.size()) return false;
    char16_t kind = FSrc[FPos + 1];
    if (IsDigit(kind)) return true;
    if (kind != 'h' && kind != 'H' && kind != 'o' && kind != 'O') return false;
    int base = kind == 'h' || kind == 'H' ? 16 : 8;
    // "&H1F": 'H' gives base 16 and '1' has value 1, so a number starts. "&hi": 'i' has no digit
    // value, so '&' stays an operator before the name "hi".
    return FPos + 2 < FSrc.size() && DigitValue(FSrc[FPos + 2]) < base;
  }

  // Anything that is not a hexadecimal digit gets 99, above every base used, so digit loops stop
  // there.
  static int DigitValue(char16_t c) {
    return IsDigit(c)               ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : 99;
  }

  static bool AfterName(const std::vector<Token>& out) {
    // "a.5" is never a number after a name; ".5" alone is.
    return !out.empty() &&
           (out.back().kind == Tok::Ident || (out.back().kind == Tok::Op && out.back().op == ')'));
  }

  void SkipComment() {
    while (FPos < FSrc.size() && FSrc[FPos] != '\r' && FSrc[FPos] != '\n') ++FPos;
  }

  // "_" followed by blanks and a line end joins the next line to this one.
  bool ContinuesLine() {
    // On failure FPos is left where it was; on success it ends just past the line end, or at the
    // text's end, and the line count moves on in both cases.
    size_t p = FPos + 1;
    while (p < FSrc.size() && IsSpace(FSrc[p])) ++p;
    if (p < FSrc.size() && FSrc[p] != '\r' && FSrc[p] != '\n') return false;
    if (p < FSrc.size() && FSrc[p] == '\r' && p + 1 < FSrc.size() && FSrc[p + 1] == '\n') ++p;
    FPos = p < FSrc.size() ? p + 1 : p;
    NextLine();
    return true;
  }

  void ReadName(Token& t) {
    t.kind = Tok::Ident;
    // Bracketed names keep any characters up to ']' on the same line and skip both the keyword
    // lookup and the length cap; a missing ']' fails at the first character inside.
    if (FSrc[FPos] == '[') {  // [any name]
      size_t start = ++FPos;
      while (FPos < FSrc.size() && FSrc[FPos] != ']' && FSrc[FPos] != '\n') ++FPos;
      if (FPos >= FSrc.size() || FSrc[FPos] != ']') Fail(err::ExpectedIdentifier, start);
      t.text = FSrc.substr(start, FPos - start);
      ++FPos;
      return;
    }
    size_t start = FPos;
    while (FPos < FSrc.size() && IsNameChar(FSrc[FPos])) ++FPos;
    // Plain names longer than 255 code units fail at their first character.
    if (FPos - start > 255) Fail(err::IdentifierTooLong, start);
    t.text = FSrc.substr(start, FPos - start);
    auto it = Keywords().find(LowerName(t.text));
    if (it != Keywords().end()) t.kw = it->second;
  }

  void ReadNumber(Token& t) {
    t.kind = Tok::Number;
    size_t start = FPos;
    bool real = false;
    while (FPos < FSrc.size() && IsDigit(FSrc[FPos])) ++FPos;
    if (FPos < FSrc.size() && FSrc[FPos] == '.') {
      real = true;
      ++FPos;
      while (FPos < FSrc.size() && IsDigit(FSrc[FPos])) ++FPos;
    }
    // An exponent is read only when a digit follows the 'e' and its optional sign; in "1e" the 'e'
    // stays unread and the letter check below fails on it.
    if (FPos < FSrc.size() && (FSrc[FPos] == 'e' || FSrc[FPos] == 'E')) {
      size_t p = FPos + 1;
      if (p < FSrc.size() && (FSrc[p] == '+' || FSrc[p] == '-')) ++p;
      if (p < FSrc.size() && IsDigit(FSrc[p])) {
        real = true;
        FPos = p;
        while (FPos < FSrc.size() && IsDigit(FSrc[FPos])) ++FPos;
      }
    }
    // Only ASCII digits, '.', 'e'/'E' and signs were accepted, so copying the code units into
    // chars keeps them unchanged for strtod.
    std::string ascii(FSrc.begin() + start, FSrc.begin() + FPos);
    // A letter or '_' right after the digits, as in "12abc", is an error rather than a number
    // followed by a name.
    if (FPos < FSrc.size() && (IsLetter(FSrc[FPos]) || FSrc[FPos] == '_'))
      Fail(err::ExpectedEndOfStatement, FPos);
    double d = std::strtod(ascii.c_str(), nullptr);
    // A value too large for a double, such as "1e999", comes back infinite and fails.
    if (!std::isfinite(d)) Fail(err::InvalidNumber, start);
    // Whole numbers up to 2147483647 become Whole values; "2147483648", or any number with a point
    // or exponent, becomes a Double.
    if (!real && d <= 2147483647.0)
      t.value = Value::Whole(static_cast<std::int64_t>(d));
    else
      t.value = Value::Double(d);
  }

  void ReadRadix(Token& t) {
    t.kind = Tok::Number;
    // With a digit right after '&' the number is octal with no letter, so base stays 8 and FPos
    // stays on that digit.
    size_t start = FPos++;
    int base = 8;
    if (FSrc[FPos] == 'h' || FSrc[FPos] == 'H') {
      base = 16;
      ++FPos;
    } else if (FSrc[FPos] == 'o' || FSrc[FPos] == 'O') {
      ++FPos;
    }
    std::uint64_t v = 0;
    size_t digits = 0;
    while (FPos < FSrc.size()) {
      int d = DigitValue(FSrc[FPos]);
      if (d >= base) break;
      v = v * base + d;
      // The value is checked after every digit, so "&H100000000" fails on its ninth digit.
      if (v > 0xFFFFFFFFull) Fail(err::InvalidNumber, start);
      ++FPos;
      ++digits;
    }
    // StartsRadix saw a digit, but it may not belong to the base: "&8" reads no octal digit and
    // fails here.
    if (!digits) Fail(err::InvalidNumber, start);
    // Up to four hex digits are a 16-bit pattern (&HFFFF is -1), unless a trailing "&" asks
    // for 32 bits (&HFFFF& is 65535); the value then takes the smallest type that holds it.
    bool longForm = FPos < FSrc.size() && FSrc[FPos] == '&';
    if (longForm) ++FPos;
    // The test is on the value, so it covers octal too: "&H8000" is Integer -32768, "&H10000" is
    // Whole 65536 and "&HFFFFFFFF" is Whole -1.
    if (!longForm && v <= 0xFFFF)
      t.value = Value::Integer(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
    else
      t.value = Value::Whole(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  }

  void ReadString(Token& t) {
    t.kind = Tok::String;
    size_t start = FPos++;
    for (;;) {
      // Strings end on their line; an unclosed one fails at its opening quote. A doubled quote
      // inside adds one quote character.
      if (FPos >= FSrc.size() || FSrc[FPos] == '\n' || FSrc[FPos] == '\r')
        Fail(err::UnterminatedString, start);
      char16_t c = FSrc[FPos++];
      if (c == '"') {
        if (FPos < FSrc.size() && FSrc[FPos] == '"') {
          t.text += u'"';
          ++FPos;
          continue;
        }
        break;
      }
      t.text += c;
    }
  }

  void ReadDate(Token& t) {
    t.kind = Tok::Date;
    size_t start = FPos++;
    u16 body;
    while (FPos < FSrc.size() && FSrc[FPos] != '#' && FSrc[FPos] != '\n') body += FSrc[FPos++];
    // The text between the '#' marks must close on its line and be accepted by ParseDate, which
    // gives the date as a double; either failure is a SyntaxError at the opening '#'.
    if (FPos >= FSrc.size() || FSrc[FPos] != '#') Fail(err::SyntaxError, start);
    ++FPos;
    double d;
    if (!ParseDate(body, d)) Fail(err::SyntaxError, start);
    t.value = Value::Date(d);
  }

  void ReadOperator(Token& t) {
    t.kind = Tok::Op;
    char16_t c = FSrc[FPos++];
    char16_t next = FPos < FSrc.size() ? FSrc[FPos] : 0;
    // Two-character comparisons fold into one code in either order: "<>" and "><" are OpNe, "=<"
    // is OpLe and "=>" is OpGe. Any character not listed fails at its own column.
    switch (c) {
      case '<':
        if (next == '>') {
          ++FPos;
          t.op = OpNe;
          return;
        }
        if (next == '=') {
          ++FPos;
          t.op = OpLe;
          return;
        }
        t.op = '<';
        return;
      case '>':
        if (next == '=') {
          ++FPos;
          t.op = OpGe;
          return;
        }
        if (next == '<') {
          ++FPos;
          t.op = OpNe;
          return;
        }
        t.op = '>';
        return;
      case '=':
        if (next == '<') {
          ++FPos;
          t.op = OpLe;
          return;
        }
        if (next == '>') {
          ++FPos;
          t.op = OpGe;
          return;
        }
        t.op = '=';
        return;
      case '+':
      case '-':
      case '*':
      case '/':
      case '\\':
      case '^':
      case '&':
      case '(':
      case ')':
      case ',':
      case '.': t.op = c; return;
      default: Fail(err::InvalidCharacter, FPos - 1);
    }
  }

  // Only a reference: the source must outlive the Lexer, which Tokenize keeps by running it within
  // one call.
  const u16& FSrc;
  size_t FPos = 0;
  size_t FLineStart = 0;
  int FLine;
};

}  // namespace

// A fresh Lexer per call, so no position or line state carries over between texts.
std::vector<Token> Tokenize(const u16& source, int firstLine) {
  return Lexer(source, firstLine).Run();
}

}  // namespace vbs
