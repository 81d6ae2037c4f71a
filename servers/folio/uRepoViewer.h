// The report model of the Folio server: TStorageList (the lines of one page, kept as the text
// of its page record), TReportPages (lines laid out into pages of a fixed height with page
// header, super page header and footer lines, finished pages kept in a page file) and
// TRepoViewer (the model of one report object: its pages, the page shown by the preview, the
// report stream, and the printer object with the settings).
//
// All text inside is 8-bit text in the ANSI code page; only the current page and the three
// lists are held in memory, so a report of any length costs memory for one page plus the
// page index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ssStreams.h"
#include "platform/win32/Exceptions.h"
#include "servers/folio/uPageFile.h"
#include "servers/folio/uRepoSettings.h"
#include "typelibs/FolioLib.h"

class TRepoPrinter;

// Misuse of a report: no page file name, a damaged report stream.
class EReportError : public Exception {
 public:
  using Exception::Exception;
};

using TLines = std::vector<std::string>;

// The longest line a text file loaded into a report may hold.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;
// The height, or EReportError for one outside 1 to kMaxPageHeight.
int CheckedPageHeight(std::int64_t height);

// Splits page text into lines: cut at the first zero byte, then at CR LF, a lone LF or a lone
// CR; a terminator at the end starts no further line.
TLines SplitPageText(std::string_view text);
// The same lines, each followed by CR LF.
std::string PageLinesText(std::string text);

// The lines of one page, held as the text of its page record: each line followed by CR LF.
class TStorageList {
 public:
  void Add(std::string_view line);
  void AddLines(const TLines& lines);
  void Clear();
  // The lines added (a line holding a line break still counts once).
  int Count() const noexcept { return FCount; }
  bool Empty() const noexcept { return FCount == 0; }
  const std::string& Text() const noexcept { return FText; }
  TLines Lines() const { return SplitPageText(FText); }
  // Takes a record's text as the page's lines.
  void Assign(std::string text);

 private:
  std::string FText;
  int FCount = 0;
};

// Lines laid out into pages. Open from Clear until Close; closing stores the last page.
class TReportPages {
 public:
  TReportPages(std::unique_ptr<TPageFile> file, int pageHeight);

  void AddLine(int area, std::string_view text);
  void NewPage();
  void Close();
  void ClearPageHeader() { FPageHeader.clear(); }
  void ClearSuperPageHeader() { FSuperPageHeader.clear(); }
  void ClearPageFooter() { FPageFooter.clear(); }

  bool Open() const noexcept { return FOpen; }
  // Stored pages, plus the page being built while open.
  int PageCount() const { return StoredPages() + (FOpen ? 1 : 0); }
  int StoredPages() const { return static_cast<int>(FPageIndex.size()); }
  int LinesLeft() const;
  int BodyLines() const noexcept { return FBodyLines; }
  int PageNumber() const noexcept { return FPageNumber; }
  void SetPageNumber(int number) { FPageNumber = number; }
  int PageWidth() const noexcept { return FPageWidth; }
  void SetPageWidth(int width) { FPageWidth = width; }
  int PageHeight() const noexcept { return FPageHeight; }
  void SetPageHeight(int height) { FPageHeight = CheckedPageHeight(height); }
  bool IsEmpty() const;

  // The text of stored page n, from the page file.
  std::string PageText(int n);
  TStorageList& CurrentPage() noexcept { return FCurrentPage; }
  TPageFile& File() noexcept { return *FFile; }
  // Hands the page file over to the next pages of the same report.
  std::unique_ptr<TPageFile> TakeFile() noexcept { return std::move(FFile); }

 private:
  void StorePage();

  std::unique_ptr<TPageFile> FFile;
  bool FOpen = true;
  int FPageWidth = 0;
  int FPageHeight;
  int FBodyLines = 0;
  int FPageNumber = 0;
  TLines FPageHeader, FSuperPageHeader, FPageFooter;
  TStorageList FCurrentPage;
  std::vector<std::int64_t> FPageIndex;  // the position of each stored page's record
};

class TRepoViewer {
 public:
  TRepoViewer();
  ~TRepoViewer();
  TRepoViewer(const TRepoViewer&) = delete;
  TRepoViewer& operator=(const TRepoViewer&) = delete;

  TRepoPrinter& Printer() noexcept { return *FPrinter; }

  // The settings "PageHeight", applied by ClearReport.
  int ConfiguredPageHeight = 66;
  // Forms the page file name from the time of day: "<temporary folder>/<N>.REP", N the
  // fraction of the day times 100,000, rounded.
  void FormPageFileName();
  const std::string& PageFileName() const noexcept { return FPageFileName; }
  void SetPageFileName(std::string name) { FPageFileName = std::move(name); }

  // Starts an empty, open report; fails with "Temprorary file name has not been set" when no
  // page file name was formed yet. A new name takes a new page file, deleting the old one.
  void ClearReport();
  void AddLine(int area, std::string_view text);
  // Each line of the text (CR LF, LF or CR) as a body line.
  void AddText(std::string_view text);
  void NewPage();
  void ClearPageHeader();
  void ClearSuperPageHeader();
  void ClearPageFooter();
  void Close();

  bool Open() const;
  int PageCount() const;
  int LinesLeft() const;
  int BodyLines() const;
  int PageNumber() const;
  int PageWidth() const;
  void SetPageWidth(int width);
  int PageHeight() const;
  void SetPageHeight(int height);
  int LinesPerInch() const noexcept { return 6; }
  bool IsEmpty() const;

  // Stored page n (from 0), read from the page file.
  TLines ReadPage(int n);
  std::string PageText(int n);
  // Makes page n the current page, as the preview shows it.
  void GotoPage(int n);
  TLines CurrentPageLines() const;

  // Closes the report and joins the text of every stored page.
  std::string ReportText();

  // The report stream: int32 page count, int32 page height in use, then the page records.
  void WriteToStream(TStream& stream);
  // Checks the whole stream before it changes anything: a damaged one raises and leaves the
  // report as it was. The loaded report is open with its last page as the current page.
  void ReadFromStream(TStream& stream);
  // A text file's lines as body lines of a new, open report; the report is unchanged when the
  // file cannot be read.
  void LoadText(const std::string& fileName);

 private:
  TReportPages& Pages() const;
  std::unique_ptr<TReportPages> NewPages() const;

  std::unique_ptr<TRepoPrinter> FPrinter;
  std::string FPageFileName;
  std::unique_ptr<TReportPages> FPages;  // none until the first ClearReport
  int FInitialPageHeight = 60;           // the page height in use before any ClearReport
};
