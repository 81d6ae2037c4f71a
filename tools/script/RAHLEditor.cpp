#include "tools/script/RAHLEditor.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace {

const std::set<std::string, std::less<>>& ReservedWords() {
  static const std::set<std::string, std::less<>> words{
      "and",      "as",      "byref",    "byval",    "call",      "case",  "class",    "const",
      "dim",      "do",      "each",     "else",     "elseif",    "empty", "end",      "eqv",
      "erase",    "error",   "exit",     "explicit", "false",     "for",   "function", "get",
      "goto",     "if",      "imp",      "in",       "is",        "let",   "loop",     "mod",
      "new",      "next",    "not",      "nothing",  "null",      "on",    "option",   "or",
      "preserve", "private", "property", "public",   "randomize", "redim", "rem",      "resume",
      "select",   "set",     "step",     "stop",     "sub",       "then",  "to",       "true",
      "until",    "wend",    "while",    "with",     "xor"};
  return words;
}

// Words after which the next name is being declared.
bool Declares(std::string_view word) {
  static const std::set<std::string, std::less<>> words{"dim",   "sub",   "function", "const",
                                                        "class", "redim", "property", "get",
                                                        "let",   "set",   "private",  "public"};
  return words.count(word) != 0;
}

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80);
}
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// A small numbered flag for bookmark `number` in the gutter.
QPixmap BookmarkImage(int number) {
  QPixmap image(12, 12);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setBrush(QColor(0, 0, 128));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(0, 0, 12, 12, 2, 2);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(10);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 12, 12), Qt::AlignCenter, QString::number(number));
  return image;
}

}  // namespace

TVBHighlighter::TVBHighlighter(QObject* parent) : QsciLexerCustom(parent) {}

QString TVBHighlighter::description(int style) const {
  static const char* const names[] = {"Whitespace",   "Number",      "Strings",   "Symbol",
                                      "Comment",      "Reserved",    "Identifer", "Preproc",
                                      "FunctionCall", "Declaration", "Statement", "PlainText"};
  return style >= 0 && style <= kHEditElementCount ? QString::fromLatin1(names[style]) : QString();
}

void TVBHighlighter::styleText(int start, int end) {
  QsciScintilla* ed = editor();
  if (!ed || end <= start) return;
  // Nothing in VBScript spans lines, so styling restarts at the line's beginning.
  const long line = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, start);
  start = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line));
  std::string text(static_cast<size_t>(end - start) + 1, '\0');
  ed->SendScintilla(QsciScintilla::SCI_GETTEXTRANGE, start, end, text.data());
  text.resize(static_cast<size_t>(end - start));

  startStyling(start);
  bool declaring = false;
  size_t i = 0;
  const size_t n = text.size();
  auto styleFrom = [&](size_t from, int style) { setStyling(static_cast<int>(i - from), style); };
  while (i < n) {
    const size_t from = i;
    const char c = text[i];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
      if (c == '\n') declaring = false;
      ++i;
      styleFrom(from, kWhitespaceStyle);
    } else if (c == '\'') {
      while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
      styleFrom(from, StyleOf(THEditElement::Comment));
    } else if (c == '"') {
      ++i;
      while (i < n && text[i] != '\r' && text[i] != '\n') {
        if (text[i++] != '"') continue;
        if (i < n && text[i] == '"')
          ++i;  // "" inside a string
        else
          break;
      }
      styleFrom(from, StyleOf(THEditElement::Strings));
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '&' && i + 1 < n && (text[i + 1] | 0x20) == 'h')) {
      i += c == '&' ? 2 : 1;
      while (i < n && (std::isxdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
      styleFrom(from, StyleOf(THEditElement::Number));
    } else if (IsNameStart(c)) {
      while (i < n && IsNameChar(text[i])) ++i;
      const std::string word = Lower(std::string_view(text).substr(from, i - from));
      if (word == "rem") {
        while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
        styleFrom(from, StyleOf(THEditElement::Comment));
      } else if (ReservedWords().count(word)) {
        styleFrom(from, StyleOf(THEditElement::Reserved));
        declaring = Declares(word);
      } else {
        size_t next = i;
        while (next < n && text[next] == ' ') ++next;
        const THEditElement kind = declaring                       ? THEditElement::Declaration
                                   : next < n && text[next] == '(' ? THEditElement::FunctionCall
                                                                   : THEditElement::Identifer;
        styleFrom(from, StyleOf(kind));
        declaring = false;
      }
    } else if (std::ispunct(static_cast<unsigned char>(c))) {
      ++i;
      styleFrom(from, StyleOf(THEditElement::Symbol));
    } else {
      ++i;
      styleFrom(from, StyleOf(THEditElement::PlainText));
    }
  }
}

TRAHLEditor::TRAHLEditor(QWidget* parent)
    : QsciScintilla(parent), FHighlighter(new TVBHighlighter(this)) {
  setUtf8(true);
  setEolMode(EolWindows);
  setLexer(FHighlighter);
  // Margin 0: line numbers; margin 1: bookmarks and the failing line.
  setMarginType(0, NumberMargin);
  setMarginWidth(0, QStringLiteral("00000"));
  setMarginType(1, SymbolMargin);
  setMarginWidth(1, 15);
  setMarginSensitivity(1, false);
  int mask = 0;
  for (int number = 0; number < kBookmarkCount; ++number) {
    markerDefine(BookmarkImage(number), number);
    mask |= 1 << number;
  }
  markerDefine(RightTriangle, kErrorMarker);
  setMarkerBackgroundColor(QColor(Qt::red), kErrorMarker);
  setMarkerForegroundColor(QColor(Qt::darkRed), kErrorMarker);
  setMarginMarkerMask(1, mask | (1 << kErrorMarker));
  FBookmarkHandles.fill(-1);
  setEdgeMode(EdgeLine);
  setEdgeColumn(80);
}

std::string TRAHLEditor::LinesText() const {
  std::string text = this->text().toStdString();
  // The editor keeps CR LF; a text typed or pasted with lone LFs is made uniform.
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') {
      if (!KeepTrailingBlanks)
        while (!result.empty() && (result.back() == ' ' || result.back() == '\t'))
          result.pop_back();
      result += "\r\n";
    } else {
      result += text[i];
    }
  }
  if (!KeepTrailingBlanks)
    while (!result.empty() && (result.back() == ' ' || result.back() == '\t')) result.pop_back();
  return result;
}

void TRAHLEditor::SetLinesText(const std::string& text) {
  setText(QString::fromStdString(text));
  FBookmarkHandles.fill(-1);
  FErrorHandle = -1;
}

void TRAHLEditor::SetBookmark(int number, int line) {
  if (number < 0 || number >= kBookmarkCount) return;
  if (FBookmarkHandles[number] >= 0) markerDeleteHandle(FBookmarkHandles[number]);
  FBookmarkHandles[number] = line >= 0 && line < lines() ? markerAdd(line, number) : -1;
}

int TRAHLEditor::BookmarkLine(int number) const {
  if (number < 0 || number >= kBookmarkCount || FBookmarkHandles[number] < 0) return -1;
  return markerLine(FBookmarkHandles[number]);
}

void TRAHLEditor::MarkErrorLine(int line) {
  if (FErrorHandle >= 0) markerDeleteHandle(FErrorHandle);
  FErrorHandle = line >= 0 && line < lines() ? markerAdd(line, kErrorMarker) : -1;
}

int TRAHLEditor::ErrorLine() const { return FErrorHandle < 0 ? -1 : markerLine(FErrorHandle); }

int TRAHLEditor::CaretLine() const {
  int line = 0, column = 0;
  getCursorPosition(&line, &column);
  return line;
}

int TRAHLEditor::CaretColumn() const {
  int line = 0, column = 0;
  getCursorPosition(&line, &column);
  return column;
}

long TRAHLEditor::PositionAt(int line, int column) const {
  const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
  const long end = SendScintilla(SCI_GETLINEENDPOSITION, line);
  if (column >= SendScintilla(SCI_COUNTCODEUNITS, start, end)) return end;
  return SendScintilla(SCI_POSITIONRELATIVECODEUNITS, start, std::max(column, 0));
}

void TRAHLEditor::SelectColumns(int line, int from, int to) {
  SendScintilla(SCI_SETSEL, PositionAt(line, from), PositionAt(line, to));
}

void TRAHLEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  QsciScintilla::mouseDoubleClickEvent(event);
  if (!DoubleClickLine) return;
  // The line with its end, so that what is typed over it replaces the line.
  const long start = SendScintilla(SCI_POSITIONFROMLINE, CaretLine());
  SendScintilla(SCI_SETSEL, start, start + SendScintilla(SCI_LINELENGTH, CaretLine()));
}

void TRAHLEditor::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Shift+digit sets (or clears, on its own line) a bookmark; Ctrl+digit goes to it.
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  int number = key >= Qt::Key_0 && key <= Qt::Key_9 ? key - Qt::Key_0 : -1;
  // Shift turns the digit keys into symbols on most layouts; the scan code still names the digit.
  if (number < 0 && (mods & Qt::ShiftModifier)) {
    static const QString shifted = QStringLiteral(")!@#$%^&*(");
    number = shifted.indexOf(event->text());
  }
  if (number >= 0 && (mods & Qt::ControlModifier)) {
    if (mods & Qt::ShiftModifier) {
      SetBookmark(number, BookmarkLine(number) == CaretLine() ? -1 : CaretLine());
    } else if (BookmarkLine(number) >= 0) {
      setCursorPosition(BookmarkLine(number), 0);
      ensureLineVisible(BookmarkLine(number));
    }
    return;
  }
  // The base drops typed text that begins with half of a surrogate pair (a character outside
  // the Basic Multilingual Plane): it goes in as an input method's text does.
  const QString typed = event->text();
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
      std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isSurrogate(); })) {
    QInputMethodEvent commit;
    commit.setCommitString(typed);
    inputMethodEvent(&commit);
    event->accept();
    return;
  }
  QsciScintilla::keyPressEvent(event);
}
