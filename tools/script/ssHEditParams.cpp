/*
 * Converts editor colours to and from text, turns them into drawn QColor values, and loads, stores
 * and applies THEditParams. Load reads the Boolean options and the two integers from the "Params"
 * section, then the element colours, back colour, font, right-margin colour and marked block from
 * the colour section, each with a default. The colour fields are assigned only after every read
 * has succeeded. Store writes the same keys in the same text forms that Load parses. ApplyTo
 * pushes the options, font and colours into a TRAHLEditor and its lexer, giving each element the
 * lexer style one above its index.
 */
#include "tools/script/ssHEditParams.h"

#include <QApplication>
#include <QPalette>

#include <strings.h>
#include <cstdio>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Exceptions.h"

namespace {

// One name and colour pair. ColorToString and StringToColor search these pairs in order, and the
// first match wins.
struct TNamedColor {
  const char* Name;
  TColor Color;
};

// The sixteen basic colours followed by the four system colours the editors use.
constexpr TNamedColor kColorNames[] = {
    {"clBlack", clBlack},         {"clMaroon", clMaroon},
    {"clGreen", clGreen},         {"clOlive", clOlive},
    {"clNavy", clNavy},           {"clPurple", clPurple},
    {"clTeal", clTeal},           {"clGray", clGray},
    {"clSilver", clSilver},       {"clRed", clRed},
    {"clLime", clLime},           {"clYellow", clYellow},
    {"clBlue", clBlue},           {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},           {"clWhite", clWhite},
    {"clWindow", clWindow},       {"clWindowText", clWindowText},
    {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText}};

// Strips spaces and tabs from both ends, so "  clNavy\t" gives "clNavy"; text that is all blanks
// gives an empty string.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "fg, bg, style"; empty parts keep the defaults; a style that is not a number fails.
TElementColor ParseElement(const std::string& text, const TElementColor& defaults) {
  // Splits the text into at most three parts, and the third part keeps any further commas.
  // "clNavy, , 1" gives "clNavy", "" and "1": foreground navy, default background, style 1.
  // "clRed" fills only the first part.
  std::string parts[3];
  size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = i < 2 ? text.find(',', from) : std::string::npos;
    parts[i] =
        Trim(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  TElementColor result = defaults;
  // An unreadable colour quietly keeps the default, unlike an unreadable style, which throws.
  if (!parts[0].empty()) result.FColor = StringToColor(parts[0]).value_or(defaults.FColor);
  if (!parts[1].empty()) result.BColor = StringToColor(parts[1]).value_or(defaults.BColor);
  if (!parts[2].empty()) {
    char* end = nullptr;
    // Leading blanks are already trimmed. The check on end rejects trailing text, so "1x" throws
    // rather than reading 1.
    const long style = std::strtol(parts[2].c_str(), &end, 10);
    if (*end != '\0') throw Exception("'" + parts[2] + "' is not a valid integer value");
    result.Style = static_cast<int>(style);
  }
  return result;
}

// {clNavy, clWindow, 2} gives "clNavy, clWindow, 2", which ParseElement reads back unchanged.
std::string ElementText(const TElementColor& color) {
  return ColorToString(color.FColor) + ", " + ColorToString(color.BColor) + ", " +
         std::to_string(color.Style);
}

constexpr char kParams[] = "Params";

}  // namespace

std::string ColorToString(TColor color) {
  // A named colour is written by name. Any other value becomes "$" and eight upper-case
  // hexadecimal digits, so 0x123456 gives "$00123456".
  for (const TNamedColor& named : kColorNames)
    if (named.Color == color) return named.Name;
  char text[16];
  std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(color));
  return text;
}

std::optional<TColor> StringToColor(const std::string& text) {
  // Names match without regard to case, so "CLNAVY" finds clNavy.
  for (const TNamedColor& named : kColorNames)
    if (strcasecmp(named.Name, text.c_str()) == 0) return named.Color;
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // "$" selects hexadecimal, and any other text is read as decimal. Nothing is returned when no
  // digit was read (end still at the start, after the optional "$") or text follows the number, so
  // "$" and "12ab" both fail. The casts keep only the low 32 bits.
  const unsigned long value = text[0] == '$' ? std::strtoul(text.c_str() + 1, &end, 16)
                                             : std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str() + (text[0] == '$') || *end != '\0') return std::nullopt;
  return static_cast<TColor>(static_cast<std::uint32_t>(value));
}

QColor ResolveColor(TColor color) {
  // Without FF in the high byte the value is an ordinary colour. System colours map their index in
  // the low byte to palette roles: clWindow to Base, clWindowText to Text, clHighlight and
  // clHighlightText to the highlight roles, and any other index to Window.
  if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0xFF000000u)
    return ColorFromTColor(color);
  const QPalette palette = QApplication::palette();
  switch (color & 0xFF) {
    case 5: return palette.color(QPalette::Base);
    case 8: return palette.color(QPalette::Text);
    case 13: return palette.color(QPalette::Highlight);
    case 14: return palette.color(QPalette::HighlightedText);
    default: return palette.color(QPalette::Window);
  }
}

THEditParams::THEditParams(std::string colorSection, THighLighter highlighter)
    : FColorSection(std::move(colorSection)), FHighLighter(highlighter) {}

// Elements not set here keep TElementColor's defaults.
TColors THEditParams::DefaultColors() {
  TColors colors;
  colors[static_cast<int>(THEditElement::Number)] = {clNavy, clWindow, 0};
  colors[static_cast<int>(THEditElement::Strings)] = {clMaroon, clWindow, 0};
  colors[static_cast<int>(THEditElement::Symbol)] = {clBlue, clWindow, 0};
  colors[static_cast<int>(THEditElement::Comment)] = {clOlive, clWindow, 2};
  colors[static_cast<int>(THEditElement::Reserved)] = {clWindowText, clWindow, 1};
  colors[static_cast<int>(THEditElement::Preproc)] = {clGreen, clWindow, 0};
  return colors;  // the rest: window text on window, plain
}

// The names are the keys of the colour section, so a changed spelling leaves existing stored
// colours unread.
const std::array<const char*, kHEditElementCount>& THEditParams::ElementNames() {
  static const std::array<const char*, kHEditElementCount> names{
      "Number",  "Strings",      "Symbol",      "Comment",   "Reserved", "Identifer",
      "Preproc", "FunctionCall", "Declaration", "Statement", "PlainText"};
  return names;
}

namespace {

// The Boolean options of "Params", in their stored order.
template <typename Params, typename F>
void ForEachOption(Params& p, F&& f) {
  // The template takes both a const and a non-const object, so Store can pass its const *this and
  // receive const bool references.
  f("DoubleClickLine", p.DoubleClickLine);
  f("UndoAfterSave", p.UndoAfterSave);
  f("KeepTrailingBlanks", p.KeepTrailingBlanks);
  f("AutoIndent", p.AutoIndent);
  f("SmartTab", p.SmartTab);
  f("BackspaceUnindents", p.BackspaceUnindents);
  f("GroupUndo", p.GroupUndo);
  f("CursorBeyondEOF", p.CursorBeyondEOF);
  f("SytaxHighlighting", p.SytaxHighlighting);
}

std::string ReadText(IPrefstoreObject& settings, const std::string& section, const char* name,
                     const char* def) {
  // The def text is passed to ReadValue as the default, and the call's result goes through
  // OleCheck.
  OleVariant value;
  OleCheck(settings.ReadValue(BStr::FromUtf8(section), BStr::FromUtf8(name), OleVariant(def),
                              value.Out()));
  return value.ToString();
}

void WriteText(IPrefstoreObject& settings, const std::string& section, const char* name,
               const std::string& text) {
  OleCheck(settings.WriteValue(BStr::FromUtf8(section), BStr::FromUtf8(name), OleVariant(text)));
}

}  // namespace

void THEditParams::Load(IPrefstoreObject& settings) {
  // Each option's current value is passed as the default, so a missing key keeps it.
  ForEachOption(*this, [&](const char* name, bool& option) {
    VARIANT_BOOL value = VARIANT_FALSE;
    OleCheck(settings.ReadBool(BStr::FromUtf8(kParams), BStr::FromUtf8(name), ToVariantBool(option),
                               &value));
    option = value != VARIANT_FALSE;
  });
  // Both integers share one loop, and the key is chosen by comparing the address being filled.
  for (std::int32_t* value : {&TabStops, &RightMargin}) {
    LONG read = 0;
    OleCheck(settings.ReadInteger(BStr::FromUtf8(kParams),
                                  BStr::FromUtf8(value == &TabStops ? "TabStops" : "RightMargin"),
                                  *value, &read));
    *value = read;
  }
  const TColors defaults = DefaultColors();
  TColors colors;
  for (int i = 0; i < kHEditElementCount; ++i)
    colors[i] = ParseElement(ReadText(settings, FColorSection, ElementNames()[i], ""), defaults[i]);
  const std::optional<TColor> back =
      StringToColor(ReadText(settings, FColorSection, "BackColor", "clWindow"));
  const std::string fontName = ReadText(settings, FColorSection, "FontName", "Courier New");
  LONG fontSize = 10;
  OleCheck(settings.ReadInteger(BStr::FromUtf8(FColorSection), BStr::FromUtf8("FontSize"), 10,
                                &fontSize));
  const std::optional<TColor> margin =
      StringToColor(ReadText(settings, FColorSection, "RightMarginColor", "clSilver"));
  // Only the marked block's two colours are used; its style part is read but dropped.
  const TElementColor marked = ParseElement(ReadText(settings, FColorSection, "Marked block", ""),
                                            TElementColor{clBlack, clSilver, 0});
  // Everything read: only now is the object changed.
  Colors = colors;
  // Text that names no colour falls back to clWindow here and to clSilver for the margin.
  BackColor = back.value_or(clWindow);
  FontName = fontName;
  FontSize = fontSize;
  RightMarginColor = margin.value_or(clSilver);
  SelForeColor = marked.FColor;
  SelBackColor = marked.BColor;
}

void THEditParams::Store(IPrefstoreObject& settings) const {
  ForEachOption(*this, [&](const char* name, const bool& option) {
    OleCheck(
        settings.WriteBool(BStr::FromUtf8(kParams), BStr::FromUtf8(name), ToVariantBool(option)));
  });
  OleCheck(settings.WriteInteger(BStr::FromUtf8(kParams), BStr::FromUtf8("TabStops"), TabStops));
  OleCheck(
      settings.WriteInteger(BStr::FromUtf8(kParams), BStr::FromUtf8("RightMargin"), RightMargin));
  WriteText(settings, FColorSection, "BackColor", ColorToString(BackColor));
  WriteText(settings, FColorSection, "FontName", FontName);
  OleCheck(
      settings.WriteInteger(BStr::FromUtf8(FColorSection), BStr::FromUtf8("FontSize"), FontSize));
  WriteText(settings, FColorSection, "RightMarginColor", ColorToString(RightMarginColor));
  for (int i = 0; i < kHEditElementCount; ++i)
    WriteText(settings, FColorSection, ElementNames()[i], ElementText(Colors[i]));
  // The marked block is written with style 0, since no style is kept for it.
  WriteText(settings, FColorSection, "Marked block", ElementText({SelForeColor, SelBackColor, 0}));
}

void THEditParams::ApplyTo(TRAHLEditor& editor) const {
  editor.DoubleClickLine = DoubleClickLine;
  editor.KeepTrailingBlanks = KeepTrailingBlanks;
  editor.setAutoIndent(AutoIndent);
  editor.setTabIndents(SmartTab);
  editor.setBackspaceUnindents(BackspaceUnindents);
  // CursorBeyondEOF is mapped onto Scintilla's virtual space: user-accessible when on, none when
  // off.
  editor.SendScintilla(
      QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS,
      CursorBeyondEOF ? QsciScintillaBase::SCVS_USERACCESSIBLE : QsciScintillaBase::SCVS_NONE);
  editor.setTabWidth(TabStops);
  QFont font(QString::fromStdString(FontName));
  font.setStyleHint(QFont::Monospace);
  // A size of zero or less falls back to 10 points.
  font.setPointSize(FontSize > 0 ? FontSize : 10);
  TVBHighlighter& lexer = editor.Highlighter();
  const QColor paper = ResolveColor(BackColor);
  lexer.setDefaultFont(font);
  lexer.setDefaultPaper(paper);
  // The whitespace style gets the plain font, the editor's background and the window text colour.
  lexer.setFont(font, kWhitespaceStyle);
  lexer.setPaper(paper, kWhitespaceStyle);
  lexer.setColor(ResolveColor(clWindowText), kWhitespaceStyle);
  for (int i = 0; i < kHEditElementCount; ++i) {
    const TElementColor& element = Colors[i];
    QFont styled = font;
    // Style bits: 1 bold, 2 italic, 4 underline, so a style of 3 gives bold italic text.
    styled.setBold(element.Style & 1);
    styled.setItalic(element.Style & 2);
    styled.setUnderline(element.Style & 4);
    // Element i uses lexer style i + 1; the options form maps a style back to its element with
    // style - 1.
    const int style = i + 1;
    lexer.setFont(styled, style);
    lexer.setColor(ResolveColor(element.FColor), style);
    // The element's background follows the editor's unless it names a colour of its own.
    lexer.setPaper(element.BColor == clWindow ? paper : ResolveColor(element.BColor), style);
  }
  editor.setMarginsFont(font);
  editor.setPaper(paper);
  editor.setEdgeColor(ResolveColor(RightMarginColor));
  editor.setSelectionForegroundColor(ResolveColor(SelForeColor));
  editor.setSelectionBackgroundColor(ResolveColor(SelBackColor));
  // Restyles the text already shown, so the new colours take effect at once.
  editor.recolor();
}
