// What the log pane computes without a screen: splitting added text into lines, the log's text
// file and HTML page, the digits of a selected LBA, the search history, and the file that
// receives added lines while automatic saving is on.
#pragma once

#include <QColor>
#include <string>
#include <string_view>
#include <vector>

#include "common/ColorBox.h"
#include "platform/win32/Types.h"
#include "typelibs/Prefstore.h"

// The kind of a log line, kept as the line's object value.
enum TLogLineKind : int { lkMessage = 0, lkError = 1 };

struct TLogLine {
  std::string Text;
  TLogLineKind Kind = lkMessage;
};

// The pieces of `text` between line breaks (CR LF, LF or CR); a break at the end adds no empty
// line, and empty text gives none.
std::vector<std::string> SplitLogText(std::string_view text);

// "rgb(R,G,B)".
std::string HtmlRgb(const QColor& color);
// The log as an HTML page: a style per line kind, then the lines in spans that change only
// where the kind changes. Line texts are escaped, so text from a drive cannot add markup.
std::string LogHtmlPage(const std::vector<TLogLine>& lines, TColor messageColor, TColor errorColor,
                        const QColor& background, std::string_view title);

// A parameter line of the log as the test threads write theirs: "Name........ : value".
std::string LogParamLine(std::string_view name, std::string_view value);

// The decimal digits of `text` in order: an LBA shown with digit grouping as a bare number.
std::string LbaDigits(std::string_view text);

// The search history of the log: at most 20 entries, the newest first.
class TLogSearchHistory {
 public:
  static constexpr int kMaxEntries = 20;

  // "History", "L0", "L1", ... up to the first empty value; no settings object gives none.
  static TLogSearchHistory Read(IPrefstoreObject* settings);
  void Write(IPrefstoreObject* settings) const;

  // Puts `text` on top: an entry equal to it but for letter case moves there with its stored
  // spelling, otherwise the text is inserted; entries beyond the 20th are dropped. Empty text
  // is not kept.
  void PutOnTop(const std::string& text);
  const std::vector<std::string>& Entries() const noexcept { return FEntries; }

 private:
  std::vector<std::string> FEntries;
};

// The file that automatic saving writes to: opened at its end to add to what it holds, or
// emptied. Each added line is written in the ANSI code page with CR LF and reaches the file
// before Append returns. Owns the file handle.
class TLogAutoSaveFile {
 public:
  TLogAutoSaveFile(const std::string& fileName, bool append);
  ~TLogAutoSaveFile();
  TLogAutoSaveFile(const TLogAutoSaveFile&) = delete;
  TLogAutoSaveFile& operator=(const TLogAutoSaveFile&) = delete;

  void Append(const std::vector<std::string>& lines);
  const std::string& FileName() const noexcept { return FFileName; }

 private:
  [[noreturn]] void RaiseFileError(const char* what) const;

  std::string FFileName;
  HANDLE FHandle;
};
