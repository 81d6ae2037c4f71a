#include "servers/folio/uRepoViewer.h"

#include <QTime>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/win32/Errors.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Files.h"
#include "servers/folio/uRepoPrinter.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Calls `line` for each line of the text (CR LF, LF or CR); a terminator at the end starts no
// further line.
template <class Line>
void ForEachLine(std::string_view text, Line&& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      line(text.substr(start));
      return;
    }
    line(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

// Whether the text is lines each ending in CR LF, with no other CR or LF and no zero byte. The
// searches run through memchr, which an export of a long report calls for every line.
bool IsCrLfLines(std::string_view text) {
  if (text.empty()) return true;
  if (!text.ends_with(kLineEnd) || text.find('\0') != std::string_view::npos) return false;
  // Every CR is followed by an LF; as many LFs as CRs then means none stands alone.
  std::size_t returns = 0, feeds = 0;
  for (std::size_t p = text.find('\r'); p != std::string_view::npos; p = text.find('\r', p + 2)) {
    if (text[p + 1] != '\n') return false;  // the text ends in LF, so p + 1 is inside
    ++returns;
  }
  for (std::size_t p = text.find('\n'); p != std::string_view::npos; p = text.find('\n', p + 1))
    ++feeds;
  return returns == feeds;
}

}  // namespace

std::string PageLinesText(std::string text) {
  // The usual page, written by this model, is already in that form.
  if (IsCrLfLines(text)) return text;
  std::string lines;
  ForEachLine(std::string_view(text).substr(0, text.find('\0')), [&](std::string_view line) {
    lines += line;
    lines += kLineEnd;
  });
  return lines;
}

TLines SplitPageText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  TLines lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

int CheckedPageHeight(std::int64_t height) {
  if (!IsValidPageHeight(height))
    throw EReportError("Page height " + std::to_string(height) + " is out of range (1 to " +
                       std::to_string(kMaxPageHeight) + ")");
  return static_cast<int>(height);
}

// ---- TStorageList ---------------------------------------------------------------------------

void TStorageList::Add(std::string_view line) {
  FText.append(line);
  FText.append(kLineEnd);
  ++FCount;
}

void TStorageList::AddLines(const TLines& lines) {
  for (const std::string& line : lines) Add(line);
}

void TStorageList::Clear() {
  FText.clear();  // keeps the capacity for the next page
  FCount = 0;
}

void TStorageList::Assign(std::string text) {
  const TLines lines = SplitPageText(text);
  Clear();
  AddLines(lines);
}

// ---- TReportPages ---------------------------------------------------------------------------

TReportPages::TReportPages(std::unique_ptr<TPageFile> file, int pageHeight)
    : FFile(std::move(file)), FPageHeight(CheckedPageHeight(pageHeight)) {
  FFile->Clear();
}

int TReportPages::LinesLeft() const {
  int left = FPageHeight - FBodyLines - static_cast<int>(FPageHeader.size()) -
             static_cast<int>(FPageFooter.size());
  if (FPageNumber == 0) left -= static_cast<int>(FSuperPageHeader.size());
  return left;
}

void TReportPages::AddLine(int area, std::string_view text) {
  if (area == RPA_PAGE_HEADER)
    FPageHeader.emplace_back(text);
  else if (area == RPA_SUPER_PAGE_HEADER)
    FSuperPageHeader.emplace_back(text);
  else if (area == RPA_PAGE_FOOTER)
    FPageFooter.emplace_back(text);
  if (LinesLeft() <= 0) NewPage();
  if (area != RPA_PAGE_FOOTER) FCurrentPage.Add(text);
  if (area == RPA_LINE) ++FBodyLines;
  FPageWidth =
      std::max(FPageWidth, static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)));
}

void TReportPages::StorePage() {
  FCurrentPage.AddLines(FPageFooter);
  FPageIndex.push_back(FFile->Append(FCurrentPage.Text()));
}

void TReportPages::NewPage() {
  StorePage();
  FBodyLines = 0;
  FCurrentPage.Clear();
  ++FPageNumber;
  FCurrentPage.AddLines(FPageHeader);
}

void TReportPages::Close() {
  if (!FOpen) return;
  // An empty last page is not stored, so no footer-only page is made.
  if (!FCurrentPage.Empty()) StorePage();
  FPageNumber = 0;
  FOpen = false;
}

bool TReportPages::IsEmpty() const {
  if (!FOpen) return FPageIndex.empty();
  return FPageHeader.empty() && FSuperPageHeader.empty() && FPageFooter.empty() &&
         FCurrentPage.Empty() && FPageIndex.empty();
}

std::string TReportPages::PageText(int n) {
  if (n < 0 || n >= StoredPages())
    throw EReportError("Page " + std::to_string(n + 1) + " is not in the report");
  return FFile->Read(FPageIndex[static_cast<std::size_t>(n)]);
}

// ---- TRepoViewer ----------------------------------------------------------------------------

TRepoViewer::TRepoViewer() : FPrinter(std::make_unique<TRepoPrinter>(*this)) {}

TRepoViewer::~TRepoViewer() = default;

void TRepoViewer::FormPageFileName() {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(255, folder);
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  const double dayFraction = QTime::currentTime().msecsSinceStartOfDay() / 86400000.0;
  FPageFileName = path + std::to_string(std::llround(dayFraction * 100000)) + ".REP";
}

TReportPages& TRepoViewer::Pages() const {
  if (!FPages) throw EReportError("Call \"ClearReport\" before building the report");
  return *FPages;
}

std::unique_ptr<TReportPages> TRepoViewer::NewPages() const {
  if (FPageFileName.empty()) throw EReportError("Temprorary file name has not been set");
  return std::make_unique<TReportPages>(std::make_unique<TPageFile>(FPageFileName),
                                        ConfiguredPageHeight);
}

void TRepoViewer::ClearReport() {
  if (FPages && !FPageFileName.empty() && FPages->File().RequestedName() == FPageFileName)
    FPages = std::make_unique<TReportPages>(FPages->TakeFile(), ConfiguredPageHeight);
  else
    FPages = NewPages();  // the old page file goes with the old pages
}

void TRepoViewer::AddLine(int area, std::string_view text) { Pages().AddLine(area, text); }

void TRepoViewer::AddText(std::string_view text) {
  TReportPages& pages = Pages();
  ForEachLine(text, [&](std::string_view line) { pages.AddLine(RPA_LINE, line); });
}

void TRepoViewer::NewPage() { Pages().NewPage(); }
void TRepoViewer::ClearPageHeader() { Pages().ClearPageHeader(); }
void TRepoViewer::ClearSuperPageHeader() { Pages().ClearSuperPageHeader(); }
void TRepoViewer::ClearPageFooter() { Pages().ClearPageFooter(); }

void TRepoViewer::Close() {
  if (FPages) FPages->Close();
}

bool TRepoViewer::Open() const { return FPages && FPages->Open(); }
int TRepoViewer::PageCount() const { return FPages ? FPages->PageCount() : 0; }
int TRepoViewer::LinesLeft() const { return FPages ? FPages->LinesLeft() : FInitialPageHeight; }
int TRepoViewer::BodyLines() const { return FPages ? FPages->BodyLines() : 0; }
int TRepoViewer::PageNumber() const { return FPages ? FPages->PageNumber() : 0; }
int TRepoViewer::PageWidth() const { return FPages ? FPages->PageWidth() : 0; }
void TRepoViewer::SetPageWidth(int width) { Pages().SetPageWidth(width); }
int TRepoViewer::PageHeight() const { return FPages ? FPages->PageHeight() : FInitialPageHeight; }

void TRepoViewer::SetPageHeight(int height) {
  if (FPages)
    FPages->SetPageHeight(height);
  else
    FInitialPageHeight = CheckedPageHeight(height);
}

bool TRepoViewer::IsEmpty() const { return !FPages || FPages->IsEmpty(); }

std::string TRepoViewer::PageText(int n) { return Pages().PageText(n); }

TLines TRepoViewer::ReadPage(int n) { return SplitPageText(PageText(n)); }

void TRepoViewer::GotoPage(int n) {
  TReportPages& pages = Pages();
  std::string text = pages.PageText(n);
  pages.SetPageNumber(n);
  pages.CurrentPage().Assign(std::move(text));
}

TLines TRepoViewer::CurrentPageLines() const {
  return FPages ? FPages->CurrentPage().Lines() : TLines{};
}

std::string TRepoViewer::ReportText() {
  Close();
  std::string text;
  for (int i = 0; FPages && i < FPages->StoredPages(); ++i)
    text += PageLinesText(FPages->PageText(i));
  return text;
}

void TRepoViewer::WriteToStream(TStream& stream) {
  Close();
  const int count = FPages ? FPages->StoredPages() : 0;
  WriteInt(stream, count);
  WriteInt(stream, PageHeight());
  for (int i = 0; i < count; ++i) {
    const std::string text = FPages->PageText(i);
    WriteInt(stream, static_cast<std::int32_t>(text.size()));
    stream.WriteBuffer(text.data(), text.size());
  }
}

namespace {

// Walks the stream's page records without reading their text; raises for a count or a
// length the stream cannot hold.
void CheckReportStream(TStream& stream) {
  try {
    const std::int32_t count = ReadInt(stream);
    CheckedPageHeight(ReadInt(stream));
    CheckStoredCount(stream, count, 4);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t length = ReadInt(stream);
      CheckStoredCount(stream, length);
      stream.Seek(length, TSeekOrigin::soCurrent);
    }
  } catch (const Exception& e) {
    throw EReportError(std::string("The report stream is damaged: ") + e.what());
  }
}

// A page record's text. It grows with what the stream really gives, so a client stream that
// states more than it holds costs no more memory than it gave.
std::string ReadPageRecord(TStream& stream, std::size_t length) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::string text;
  while (text.size() < length) {
    const std::size_t start = text.size();
    text.resize(start + std::min(kChunk, length - start));
    stream.ReadBuffer(text.data() + start, text.size() - start);
  }
  return text;
}

}  // namespace

void TRepoViewer::ReadFromStream(TStream& stream) {
  const std::int64_t start = stream.Position();
  CheckReportStream(stream);
  stream.SetPosition(start);
  const std::int32_t count = ReadInt(stream);
  std::unique_ptr<TReportPages> pages = NewPages();
  pages->SetPageHeight(ReadInt(stream));
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0) pages->NewPage();
    std::string text;
    try {
      text = ReadPageRecord(stream, static_cast<std::size_t>(ReadInt(stream)));
    } catch (const EStreamError& e) {
      throw EReportError(std::string("The report stream is damaged: ") + e.what());
    }
    ForEachLine(std::string_view(text).substr(0, text.find('\0')),
                [&](std::string_view line) { pages->AddLine(RPA_LINE, line); });
  }
  FPages = std::move(pages);
}

void TRepoViewer::LoadText(const std::string& fileName) {
  const TGateFile file = OpenRegularFile(fileName);
  std::unique_ptr<TReportPages> pages = NewPages();
  // Lines end at CR LF, LF or CR, also where a CR and its LF fall into two reads.
  std::string line;
  bool afterCR = false;
  char chunk[1 << 16];
  for (;;) {
    const FdTransfer got = ReadFully(file.Get(), chunk, sizeof chunk);
    if (got.error) {
      const DWORD code = Win32ErrorFromErrno(got.error);
      throw EOSError(code, "Cannot read file \"" + fileName + "\": " + SysErrorMessage(code));
    }
    for (std::size_t i = 0; i < got.done; ++i) {
      const char c = chunk[i];
      if (c == '\n' && afterCR) {
        afterCR = false;
        continue;
      }
      afterCR = c == '\r';
      if (c == '\r' || c == '\n') {
        pages->AddLine(RPA_LINE, line);
        line.clear();
      } else if (line.size() < kMaxLineLength) {
        line += c;
      } else {
        throw EReportError("File \"" + fileName + "\" has a line longer than " +
                           std::to_string(kMaxLineLength) + " characters");
      }
    }
    if (got.done < sizeof chunk) break;
  }
  if (!line.empty()) pages->AddLine(RPA_LINE, line);
  FPages = std::move(pages);
}
