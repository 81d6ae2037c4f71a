/*
 * Translates failing HRESULTs into the language's error numbers, gives engine error numbers their
 * texts, and builds and throws the ScriptError that carries one, along with the UTF-8/UTF-16
 * conversions the engine shares. ErrorNumberOf searches a table that is checked at compile time to
 * be sorted, and it falls back to the 800A00xx form or to the HRESULT itself. Raise takes its
 * description from ErrorText, and Reported adds the name only when the host reads the text. Widen
 * and Narrow convert between encodings one code point at a time, and LowerName builds on Narrow
 * for anything outside ASCII.
 */
#include "platform/script/ScriptError.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace vbs {

namespace {

// One row of the table. The HRESULT is kept unsigned so that the 0x8... failure codes sort as
// large positive numbers, which matches the unsigned comparison used by the search.
struct HResultNumber {
  std::uint32_t hr;
  std::int32_t number;
};

// System failures and the language's numbers for them, by HRESULT.
constexpr HResultNumber kHResultNumbers[] = {
    {0x80004001, 445},    // E_NOTIMPL
    {0x80004002, 430},    // E_NOINTERFACE
    {0x80020001, 438},    // DISP_E_UNKNOWNINTERFACE
    {0x80020003, 438},    // DISP_E_MEMBERNOTFOUND
    {0x80020004, 448},    // DISP_E_PARAMNOTFOUND
    {0x80020005, 13},     // DISP_E_TYPEMISMATCH
    {0x80020006, 438},    // DISP_E_UNKNOWNNAME
    {0x80020007, 446},    // DISP_E_NONAMEDARGS
    {0x80020008, 458},    // DISP_E_BADVARTYPE
    {0x8002000A, 6},      // DISP_E_OVERFLOW
    {0x8002000B, 9},      // DISP_E_BADINDEX
    {0x8002000C, 447},    // DISP_E_UNKNOWNLCID
    {0x8002000D, 10},     // DISP_E_ARRAYISLOCKED
    {0x8002000E, 450},    // DISP_E_BADPARAMCOUNT
    {0x8002000F, 449},    // DISP_E_PARAMNOTOPTIONAL
    {0x80020011, 451},    // DISP_E_NOTACOLLECTION
    {0x80020012, 11},     // DISP_E_DIVBYZERO
    {0x80028016, 32790},  // TYPE_E_BUFFERTOOSMALL
    {0x80028017, 461},    // TYPE_E_FIELDNOTFOUND
    {0x80028018, 32792},  // TYPE_E_INVDATAREAD
    {0x80028019, 32793},  // TYPE_E_UNSUPFORMAT
    {0x8002801C, 32796},  // TYPE_E_REGISTRYACCESS
    {0x8002801D, 32797},  // TYPE_E_LIBNOTREGISTERED
    {0x80028027, 32807},  // TYPE_E_UNDEFINEDTYPE
    {0x80028028, 32808},  // TYPE_E_QUALIFIEDNAMEDISALLOWED
    {0x80028029, 32809},  // TYPE_E_INVALIDSTATE
    {0x8002802A, 32810},  // TYPE_E_WRONGTYPEKIND
    {0x8002802B, 32811},  // TYPE_E_ELEMENTNOTFOUND
    {0x8002802C, 32812},  // TYPE_E_AMBIGUOUSNAME
    {0x8002802D, 32813},  // TYPE_E_NAMECONFLICT
    {0x8002802E, 32814},  // TYPE_E_UNKNOWNLCID
    {0x8002802F, 453},    // TYPE_E_DLLFUNCTIONNOTFOUND
    {0x800288BD, 35005},  // TYPE_E_BADMODULEKIND
    {0x800288C5, 35013},  // TYPE_E_SIZETOOBIG
    {0x80028CA0, 13},     // TYPE_E_TYPEMISMATCH
    {0x80028CA1, 9},      // TYPE_E_OUTOFBOUNDS
    {0x80028CA2, 57},     // TYPE_E_IOERROR
    {0x80028CA3, 322},    // TYPE_E_CANTCREATETMPFILE
    {0x80029C4A, 48},     // TYPE_E_CANTLOADLIBRARY
    {0x80029C83, 40067},  // TYPE_E_INCONSISTENTPROPFUNCS
    {0x80029C84, 40068},  // TYPE_E_CIRCULARTYPE
    {0x80030001, 75},     // STG_E_INVALIDFUNCTION
    {0x80030002, 432},    // STG_E_FILENOTFOUND
    {0x80030003, 76},     // STG_E_PATHNOTFOUND
    {0x80030004, 67},     // STG_E_TOOMANYOPENFILES
    {0x80030005, 70},     // STG_E_ACCESSDENIED
    {0x80030006, 52},     // STG_E_INVALIDHANDLE
    {0x80030008, 7},      // STG_E_INSUFFICIENTMEMORY
    {0x80030012, 67},     // STG_E_NOMOREFILES
    {0x80030013, 70},     // STG_E_DISKISWRITEPROTECTED
    {0x80030019, 57},     // STG_E_SEEKERROR
    {0x8003001D, 57},     // STG_E_WRITEFAULT
    {0x8003001E, 57},     // STG_E_READFAULT
    {0x80030020, 75},     // STG_E_SHAREVIOLATION
    {0x80030021, 70},     // STG_E_LOCKVIOLATION
    {0x80030050, 58},     // STG_E_FILEALREADYEXISTS
    {0x80030070, 61},     // STG_E_MEDIUMFULL
    {0x800300FB, 32792},  // STG_E_INVALIDHEADER
    {0x800300FC, 53},     // STG_E_INVALIDNAME
    {0x800300FD, 32793},  // STG_E_UNKNOWN
    {0x800300FE, 32793},  // STG_E_UNIMPLEMENTEDFUNCTION
    {0x80030100, 70},     // STG_E_INUSE
    {0x80030101, 70},     // STG_E_NOTCURRENT
    {0x80030102, 57},     // STG_E_REVERTED
    {0x80030103, 57},     // STG_E_CANTSAVE
    {0x80030104, 32793},  // STG_E_OLDFORMAT
    {0x80030105, 32793},  // STG_E_OLDDLL
    {0x80030106, 32789},  // STG_E_SHAREREQUIRED
    {0x80030107, 32793},  // STG_E_NOTFILEBASEDSTORAGE
    {0x80030108, 32793},  // STG_E_EXTANTMARSHALLINGS
    {0x80040112, 429},    // CLASS_E_NOTLICENSED
    {0x80040154, 429},    // REGDB_E_CLASSNOTREG
    {0x800401E3, 429},    // MK_E_UNAVAILABLE
    {0x800401E6, 432},    // MK_E_INVALIDEXTENSION
    {0x800401EA, 432},    // MK_E_CANTOPENFILE
    {0x800401F3, 429},    // CO_E_CLASSSTRING
    {0x800401F5, 429},    // CO_E_APPNOTFOUND
    {0x800401FE, 429},    // CO_E_APPDIDNTREG
    {0x80070005, 70},     // E_ACCESSDENIED
    {0x8007000E, 7},      // E_OUTOFMEMORY
    {0x80070057, 5},      // E_INVALIDARG
    {0x800706BA, 462},    // RPC_S_SERVER_UNAVAILABLE
    {0x80080005, 429},    // CO_E_SERVER_EXEC_FAILURE
};

}  // namespace

// Looks for an exact match first, then handles the language's own facility, and otherwise returns
// the argument untouched. Examples: 0x80020005 gives 13; 0x800A000B gives 11; 0x80004005 comes
// back as the same negative int.
std::int32_t ErrorNumberOf(std::int32_t hr) {
  // The cast reinterprets the bits without changing them, so the signed argument can be compared
  // in the table's unsigned order.
  const auto code = static_cast<std::uint32_t>(hr);
  // lower_bound below only works on ascending HRESULTs. A row added out of order stops the build
  // here instead of silently missing lookups.
  static_assert(
      std::is_sorted(std::begin(kHResultNumbers), std::end(kHResultNumbers),
                     [](const HResultNumber& a, const HResultNumber& b) { return a.hr < b.hr; }));
  // Finds the first row whose HRESULT is not less than the code. That row can still be larger, or
  // can be the end, so the next line checks for an exact hit before using it.
  auto it = std::lower_bound(std::begin(kHResultNumbers), std::end(kHResultNumbers), code,
                             [](const HResultNumber& e, std::uint32_t c) { return e.hr < c; });
  if (it != std::end(kHResultNumbers) && it->hr == code) return it->number;
  // The language's own errors travel as 800A00xx.
  if ((code & 0xFFFF0000u) == 0x800A0000u) return static_cast<std::int32_t>(code & 0xFFFF);
  // Success codes and plain numbers come back unchanged as well: ErrorNumberOf(13) returns 13.
  return hr;
}

// Looks the number up in a map that is built once, on the first call, and reused afterwards. A
// number with no entry yields an empty string, and callers such as Reported then depend on a
// description of their own.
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
      {48, u"Error in loading DLL"},
      {51, u"Internal error"},
      {52, u"Bad file name or number"},
      {53, u"File not found"},
      {57, u"Device I/O error"},
      {58, u"File already exists"},
      {61, u"Disk full"},
      {67, u"Too many files"},
      {70, u"Permission denied"},
      {75, u"Path/File access error"},
      {76, u"Path not found"},
      {91, u"Object variable not set"},
      {92, u"For loop not initialized"},
      {94, u"Invalid use of Null"},
      {322, u"Can't create necessary temporary file"},
      {424, u"Object required"},
      {429, u"ActiveX component can't create object"},
      {430, u"Class doesn't support Automation"},
      {432, u"File name or class name not found during Automation operation"},
      {438, u"Object doesn't support this property or method"},
      {440, u"Automation error"},
      {445, u"Object doesn't support this action"},
      {446, u"Object doesn't support named arguments"},
      {447, u"Object doesn't support current locale setting"},
      {448, u"Named argument not found"},
      {449, u"Argument not optional"},
      {450, u"Wrong number of arguments or invalid property assignment"},
      {451, u"Object not a collection"},
      {453, u"Specified DLL function not found"},
      {458, u"Variable uses an Automation type not supported in VBScript"},
      {462, u"The remote server machine does not exist or is unavailable"},
      {500, u"Variable is undefined"},
      {501, u"Illegal assignment"},
      {505, u"Invalid or unqualified reference"},
      {506, u"Class not defined"},
      {5016, u"Regular Expression object expected"},
      {5017, u"Syntax error in regular expression"},
      {5018, u"Unexpected quantifier"},
      {5019, u"Expected ']' in regular expression"},
      {5020, u"Expected ')' in regular expression"},
      {5021, u"Invalid range in character set"},
      {32811, u"Element not found"},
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
  // Copies the stored text into a new string. The empty result for a missing number is what the
  // header promises.
  return it == texts.end() ? std::u16string() : std::u16string(it->second);
}

// An explicit description wins over the engine's text for the number. Example: number 500, an
// empty description and name x give "Variable is undefined: 'x'". With an empty name the text is
// left as it was.
std::u16string ScriptError::Reported() const {
  std::u16string text = description.empty() ? ErrorText(number) : description;
  if (!name.empty()) text += u": '" + name + u"'";
  return text;
}

// The description is always the engine's text for the number, so it is empty for a number the map
// lacks. The name is stored apart from it, so Err.Description stays bare and only Reported shows
// the name.
void Raise(int number, const std::u16string& name) {
  ScriptError e(number, ErrorText(number));
  e.name = name;
  throw e;
}

// Decodes UTF-8 into UTF-16, and the lead byte decides how many continuation bytes follow. Output
// is reserved at one unit per input byte, which is enough because no sequence produces more units
// than it has bytes.
std::u16string Widen(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    // Lead byte patterns: 0xxxxxxx stands alone, 110xxxxx takes one more byte, 1110xxxx two,
    // 11110xxx three. The mask keeps only the payload bits of the lead byte.
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = true;
    // Each following byte must exist and match 10xxxxxx, and each one shifts six more payload bits
    // in. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Only the lead byte is skipped. Decoding resumes at the byte that broke the sequence, so
    // "\xC3A" gives U+FFFD followed by 'A'.
    if (!ok) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    // Code points above the 16-bit range are split into a surrogate pair. For U+1F600, subtracting
    // 0x10000 leaves 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 +
    // 0x200 = 0xDE00.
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

// Encodes UTF-16 as UTF-8 in one to four bytes per code point. The reserve is only a lower bound,
// and longer output simply grows the string.
std::string Narrow(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A combination happens only when a high surrogate is immediately followed by a low one. D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written below as F0 9F 98 80.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    // Any other unit, a lone surrogate included, is encoded from its own value by whichever range
    // it falls in. For example, U+00E9 becomes C3 A9.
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

// Folds only A to Z to lower case by adding 32, so 'A' (65) becomes 'a' (97). Every other
// character keeps its case.
std::string LowerName(const std::u16string& name) {
  std::string out;
  out.reserve(name.size());
  for (char16_t c : name) {
    if (c < 0x80) {
      out += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    } else {
      // Each UTF-16 unit is narrowed on its own, so the two halves of a surrogate pair are written
      // as two separate three-byte sequences rather than one four-byte sequence.
      out += Narrow(std::u16string(1, c));
    }
  }
  return out;
}

}  // namespace vbs
