#include "common/ssChutils.h"

#include <string_view>

bool IsSpaceChar(char ch) { return static_cast<unsigned char>(ch) < 33; }

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

bool IsIdentLetter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
}

bool IsOperatorChar(char ch) {
  constexpr std::string_view kPunctuation = "\"%&()*+,-./:;<=>@[]^|";
  return ch != '\0' && kPunctuation.find(ch) != std::string_view::npos;
}

int CharClass(char ch) {
  if (IsSpaceChar(ch)) return 1;
  if (IsDigit(ch)) return 2;
  if (IsIdentLetter(ch)) return 3;
  if (IsOperatorChar(ch)) return 4;
  return 0;
}
