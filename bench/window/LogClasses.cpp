/*
 * Turns log text into what the log pane shows, exports and keeps. SplitLogText breaks added text
 * into lines, LogHtmlPage renders TLogLine entries into a styled page, and LogParamLine and
 * LbaDigits format or extract single values. TLogSearchHistory loads numbered values from the
 * "History" section of a settings object, reorders them in memory with PutOnTop and writes them
 * back under the same names. TLogAutoSaveFile holds one open handle from construction to
 * destruction, and each Append either writes all of its lines or throws EOSError through
 * RaiseFileError.
 */
#include "bench/window/LogClasses.h"

#include <QString>
#include <algorithm>

#include "bench/options/uPrefstoreValues.h"
#include "common/HtmlRepClasses.h"
#include "common/ssStrProcs.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"

std::vector<std::string> SplitLogText(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // A CR LF pair counts as one break, so "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps the
    // empty middle line.
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // Skipping the LF after a CR keeps a CR LF pair from giving an extra empty line; once start
    // reaches the end the loop stops, so a final break adds nothing.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string HtmlRgb(const QColor& color) {
  return "rgb(" + std::to_string(color.red()) + "," + std::to_string(color.green()) + "," +
         std::to_string(color.blue()) + ")";
}

std::string LogHtmlPage(const std::vector<TLogLine>& lines, TColor messageColor, TColor errorColor,
                        const QColor& background, std::string_view title) {
  static constexpr const char* kSpanOpen[] = {"<span class=\"m\">", "<span class=\"e\">"};
  std::string page;
  const auto line = [&page](std::string_view text) {
    page += text;
    page += "\r\n";
  };
  line("<html>");
  line("<head>");
  line("<meta HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=windows-1251\">");
  line("<style>");
  line(".m { color: " + HtmlRgb(ColorFromTColor(messageColor)) + "; }");
  line(".e { color: " + HtmlRgb(ColorFromTColor(errorColor)) + "; }");
  line(".code {");
  line("   font-size: 10pt;");
  line("   font-family: \"Courier New\", monospace;");
  line("   margin-left: 12pt;");
  line("   margin-top: 6pt");
  line("}");
  line("</style>");
  line("<title>" + HtmlEscape(title) + "</title>");
  line("<body bgcolor=" + HtmlRgb(background) + ">");
  line("<p class=\"code\">");
  // With no lines, no span was opened, so the page stops after the paragraph tag and has no
  // closing span without a match.
  if (lines.empty()) return page;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Any kind other than lkError takes the message style.
    const int kind = lines[i].Kind == lkError ? 1 : 0;
    std::string prefix;
    // A span opens at the first line and is closed and reopened only where the kind differs from
    // the previous line's; the single closing span after the loop closes the last one.
    if (i == 0)
      prefix = kSpanOpen[kind];
    else if (lines[i].Kind != lines[i - 1].Kind)
      prefix = std::string("</span>") + kSpanOpen[kind];
    line(prefix + HtmlEscape(lines[i].Text) + "<br>");
  }
  line("</span>");
  line("</p>");
  line("</body>");
  line("</html>");
  return page;
}

std::string LogParamLine(std::string_view name, std::string_view value) {
  constexpr int kNameWidth = 40;
  return FormatNameValue(name, value, kNameWidth, '.');
}

std::string LbaDigits(std::string_view text) {
  std::string digits;
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
               [](char c) { return c >= '0' && c <= '9'; });
  return digits;
}

namespace {
constexpr std::u16string_view kHistorySection = u"History";
std::u16string HistoryName(std::size_t index) {
  const std::string name = "L" + std::to_string(index);
  // The name is copied to UTF-16 one byte at a time, which works because it is ASCII.
  return std::u16string(name.begin(), name.end());
}
}  // namespace

TLogSearchHistory TLogSearchHistory::Read(IPrefstoreObject* settings) {
  TLogSearchHistory history;
  if (!settings) return history;
  for (std::size_t i = 0;; ++i) {
    // A missing value reads as the empty default, so the list ends at the first gap in L0, L1 and
    // onward.
    std::string entry =
        ReadPrefValue(settings, kHistorySection, HistoryName(i), OleVariant(u"")).ToString();
    if (entry.empty()) break;
    history.FEntries.push_back(std::move(entry));
  }
  return history;
}

void TLogSearchHistory::Write(IPrefstoreObject* settings) const {
  if (!settings) return;
  for (std::size_t i = 0; i < FEntries.size(); ++i)
    WritePrefValue(settings, kHistorySection, HistoryName(i), OleVariant(FEntries[i]));
}

void TLogSearchHistory::PutOnTop(const std::string& text) {
  // An empty entry would end the stored list early and hide the entries after it.
  if (text.empty()) return;
  const QString wanted = QString::fromStdString(text);
  // Qt's case-insensitive comparison lets "Abc" match a stored "aBC".
  const auto same = std::find_if(FEntries.begin(), FEntries.end(), [&](const std::string& entry) {
    return QString::fromStdString(entry).compare(wanted, Qt::CaseInsensitive) == 0;
  });
  if (same != FEntries.end())
    std::rotate(FEntries.begin(), same, same + 1);
  else
    FEntries.insert(FEntries.begin(), text);
  if (FEntries.size() > kMaxEntries) FEntries.resize(kMaxEntries);
}

TLogAutoSaveFile::TLogAutoSaveFile(const std::string& fileName, bool append) : FFileName(fileName) {
  FHandle = CreateFileA(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) RaiseFileError("Cannot open file");
  if (append && !SetFilePointerEx(FHandle, LARGE_INTEGER{}, nullptr, FILE_END)) {
    // The error code is saved before CloseHandle, which may overwrite it, and restored so that
    // RaiseFileError reports the seek failure. The handle is closed here because a constructor
    // that throws runs no destructor.
    const DWORD code = GetLastError();
    CloseHandle(FHandle);
    SetLastError(code);
    RaiseFileError("Cannot open file");
  }
}

TLogAutoSaveFile::~TLogAutoSaveFile() { CloseHandle(FHandle); }

void TLogAutoSaveFile::Append(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // The lines are joined with CR LF first, then converted once and written as one buffer.
  const std::string bytes = Utf8ToAnsi(text);
  std::size_t done = 0;
  // WriteFile may write fewer bytes than asked, so the loop resumes at the offset reached; a count
  // of zero is treated as a failure, so the loop cannot spin forever.
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(FHandle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0)
      RaiseFileError("Cannot write file");
    done += written;
  }
}

void TLogAutoSaveFile::RaiseFileError(const char* what) const {
  // GetLastError is read before building the message can change it. The text reads like: Cannot
  // write file "log.txt". followed by the system's message.
  const DWORD code = GetLastError();
  throw EOSError(code, std::string(what) + " \"" + FFileName + "\". " + SysErrorMessage(code));
}
