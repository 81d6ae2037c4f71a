// Splits script text into tokens with their line and column (both counted from 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/script/Value.h"

namespace vbs {

enum class Tok : std::uint8_t {
  End,      // end of text
  NewLine,  // end of a line or ':'
  Ident,    // a name or a keyword (see Kw)
  Number,   // value holds it
  String,   // text holds it
  Date,     // value holds it
  Op,       // one of the operator characters, or the two-character ones below
};

enum class Kw : std::uint8_t {
  None,
  And,
  ByRef,
  ByVal,
  Call,
  Case,
  Class,
  Const,
  Default,
  Dim,
  Do,
  Each,
  Else,
  ElseIf,
  Empty,
  End,
  Eqv,
  Erase,
  Error,
  Exit,
  Explicit,
  False,
  For,
  Function,
  Get,
  GoTo,
  If,
  Imp,
  In,
  Is,
  Let,
  Loop,
  Me,
  Mod,
  New,
  Next,
  Not,
  Nothing,
  Null,
  On,
  Option,
  Or,
  Preserve,
  Private,
  Property,
  Public,
  ReDim,
  Resume,
  Select,
  Set,
  Step,
  Sub,
  Then,
  To,
  True,
  Until,
  Wend,
  While,
  With,
  Xor,
};

// Two-character operators are folded into single codes.
constexpr char16_t OpNe = 1;  // <>
constexpr char16_t OpLe = 2;  // <=
constexpr char16_t OpGe = 3;  // >=

struct Token {
  Tok kind = Tok::End;
  Kw kw = Kw::None;
  char16_t op = 0;
  bool spaceBefore = false;  // whitespace directly before the token
  bool colon = false;        // a NewLine made by ':'
  int line = 0;
  int column = 0;
  u16 text;  // identifier as written, or string contents
  Value value;
};

// Throws ScriptError (compile) for unterminated strings, bad numbers and stray characters.
std::vector<Token> Tokenize(const u16& source, int firstLine);

}  // namespace vbs
