// TRAHLEditor: the syntax-highlighting editor of the script windows, on QScintilla: line
// numbers in the first margin, ten numbered bookmarks and the failing-line mark in the second,
// VBScript colouring by TVBHighlighter (its styles are the element kinds of THEditElement).
#pragma once

#include <Qsci/qscilexercustom.h>
#include <Qsci/qsciscintilla.h>

#include <array>
#include <limits>
#include <string>

// The coloured element kinds, in the order the editor settings keep them. The lexer's style
// of an element is its index + 1; style 0 is white space.
enum class THEditElement : int {
  Number,
  Strings,
  Symbol,
  Comment,
  Reserved,
  Identifer,
  Preproc,
  FunctionCall,
  Declaration,
  Statement,
  PlainText,
};
inline constexpr int kHEditElementCount = 11;
inline constexpr int kWhitespaceStyle = 0;
constexpr int StyleOf(THEditElement element) { return static_cast<int>(element) + 1; }

// VBScript colouring: comments (' and Rem), strings, numbers (decimal and &H), reserved words,
// declarations after Dim/Sub/Function, calls (a name followed by "("), symbols.
class TVBHighlighter : public QsciLexerCustom {
 public:
  explicit TVBHighlighter(QObject* parent = nullptr);
  const char* language() const override { return "VBScript"; }
  QString description(int style) const override;
  void styleText(int start, int end) override;
  bool caseSensitive() const override { return false; }
};

class TRAHLEditor : public QsciScintilla {
 public:
  static constexpr int kBookmarkCount = 10;
  static constexpr int kErrorMarker = kBookmarkCount;  // markers 0..9 are the bookmarks

  explicit TRAHLEditor(QWidget* parent = nullptr);

  TVBHighlighter& Highlighter() { return *FHighlighter; }

  // Lines of text joined by CR LF, as the units keep them.
  std::string LinesText() const;
  void SetLinesText(const std::string& text);

  // Bookmark 0..9 on a line (-1 clears it); the line of a bookmark, or -1.
  void SetBookmark(int number, int line);
  int BookmarkLine(int number) const;
  // The failing line's mark: one line at most, -1 clears it.
  void MarkErrorLine(int line);
  int ErrorLine() const;

  // Caret position (column and line, from 0; the column in characters).
  int CaretLine() const;
  int CaretColumn() const;
  // Selects `line` from `from` to `to`, columns in UTF-16 code units as QString and the script
  // engine count them, each at most the line's end.
  static constexpr int kLineEnd = std::numeric_limits<int>::max();
  void SelectColumns(int line, int from, int to);

  // Gutter width in pixels of the bookmark margin.
  void SetGutterWidth(int pixels) { setMarginWidth(1, pixels); }

  // A double click selects the whole line.
  bool DoubleClickLine = false;
  // Off: LinesText drops the blanks at the ends of lines.
  bool KeepTrailingBlanks = true;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // The document position of `column` (UTF-16 code units) on `line`, at most its end.
  long PositionAt(int line, int column) const;

  TVBHighlighter* FHighlighter;
  std::array<int, kBookmarkCount> FBookmarkHandles{};
  int FErrorHandle = -1;
};
