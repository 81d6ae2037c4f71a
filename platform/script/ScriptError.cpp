#include "platform/script/ScriptError.h"

#include <unordered_map>

namespace vbs {

std::u16string ErrorText(int number) {
  static const std::unordered_map<int, const char16_t*> texts = {
      {5, u"Invalid procedure call or argument"},
      {6, u"Overflow"},
      {7, u"Out of memory"},
      {9, u"Subscript out of range"},
      {10, u"This array is fixed or temporarily locked"},
      {11, u"Division by zero"},
      {13, u"Type mismatch"},
      {14, u"Out of string space"},
      {17, u"Can't perform requested operation"},
      {28, u"Out of stack space"},
      {35, u"Sub or Function not defined"},
      {51, u"Internal error"},
      {70, u"Permission denied"},
      {91, u"Object variable not set"},
      {92, u"For loop not initialized"},
      {94, u"Invalid use of Null"},
      {424, u"Object required"},
      {429, u"ActiveX component can't create object"},
      {430, u"Class doesn't support Automation"},
      {438, u"Object doesn't support this property or method"},
      {440, u"Automation error"},
      {445, u"Object doesn't support this action"},
      {446, u"Object doesn't support named arguments"},
      {447, u"Object doesn't support current locale setting"},
      {448, u"Named argument not found"},
      {449, u"Argument not optional"},
      {450, u"Wrong number of arguments or invalid property assignment"},
      {451, u"Object not a collection"},
      {458, u"Variable uses an Automation type not supported in VBScript"},
      {500, u"Variable is undefined"},
      {501, u"Illegal assignment"},
      {505, u"Invalid or unqualified reference"},
      {506, u"Class not defined"},
      {err::Interrupted, u"Script execution was interrupted"},
      {1001, u"Out of memory"},
      {1002, u"Syntax error"},
      {1003, u"Expected ':'"},
      {1005, u"Expected '('"},
      {1006, u"Expected ')'"},
      {1010, u"Expected identifier"},
      {1011, u"Expected '='"},
      {1012, u"Expected 'If'"},
      {1013, u"Expected 'To'"},
      {1014, u"Expected 'End'"},
      {1015, u"Expected 'Function'"},
      {1016, u"Expected 'Sub'"},
      {1017, u"Expected 'Then'"},
      {1018, u"Expected 'Wend'"},
      {1019, u"Expected 'Loop'"},
      {1020, u"Expected 'Next'"},
      {1021, u"Expected 'Case'"},
      {1022, u"Expected 'Select'"},
      {1023, u"Expected expression"},
      {1024, u"Expected statement"},
      {1025, u"Expected end of statement"},
      {1026, u"Expected integer constant"},
      {1027, u"Expected 'While' or 'Until'"},
      {1028, u"Expected 'While', 'Until' or end of statement"},
      {1029, u"Expected 'With'"},
      {1030, u"Identifier too long"},
      {1031, u"Invalid number"},
      {1032, u"Invalid character"},
      {1033, u"Unterminated string constant"},
      {1037, u"Invalid use of 'Me' keyword"},
      {1038, u"'loop' without 'do'"},
      {1039, u"Invalid 'exit' statement"},
      {1040, u"Invalid 'for' loop control variable"},
      {1041, u"Name redefined"},
      {1042, u"Must be first statement on the line"},
      {1044, u"Cannot use parentheses when calling a Sub"},
      {1045, u"Expected literal constant"},
      {1046, u"Expected 'In'"},
      {1047, u"Expected 'Class'"},
      {1048, u"Must be defined inside a Class"},
      {1049, u"Expected Let or Set or Get in property declaration"},
      {1050, u"Expected 'Property'"},
      {1051, u"Number of arguments must be consistent across properties specification"},
      {1052, u"Cannot have multiple default property/method in a Class"},
      {1053, u"Class initialize or terminate do not have arguments"},
      {1054, u"Property Set or Let must have at least one argument"},
      {1055, u"Unexpected 'Next'"},
      {1056, u"'Default' can be specified only on 'Property' or 'Function' or 'Sub'"},
      {1057, u"'Default' specification must also specify 'Public'"},
      {1058, u"'Default' specification can only be on Property Get"},
  };
  auto it = texts.find(number);
  return it == texts.end() ? std::u16string() : std::u16string(it->second);
}

std::u16string ScriptError::Reported() const {
  std::u16string text = description.empty() ? ErrorText(number) : description;
  if (!name.empty()) text += u": '" + name + u"'";
  return text;
}

void Raise(int number, const std::u16string& name) {
  ScriptError e(number, ErrorText(number));
  e.name = name;
  throw e;
}

std::u16string Widen(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
    else if ((c >> 3) == 30) { cp = c & 0x07; extra = 3; }
    else { out += u'\uFFFD'; ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) { ok = false; break; }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (!ok) { out += u'\uFFFD'; ++i; continue; }
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string LowerName(const std::u16string& name) {
  std::string out;
  out.reserve(name.size());
  for (char16_t c : name) {
    if (c < 0x80) {
      out += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    } else {
      out += Narrow(std::u16string(1, c));
    }
  }
  return out;
}

}  // namespace vbs
