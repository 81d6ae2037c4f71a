// The report model: pages laid out with headers, super headers and footers, the report stream
// and the page file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "servers/folio/uPageFile.h"
#include "tests/servers/folio/FolioTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"

namespace {

using namespace std::string_literals;
using Pages = std::vector<std::string>;

// One AddLine, or a NewPage for area -1.
struct Op {
  // The report area that AddLine places the text in. A negative value makes the step a NewPage
  // call instead.
  int area;
  const char* text;
};

// Each case runs its steps on a fresh report of the given height and compares the stored pages,
// each written as its lines joined by "|". For example, in the second case the two super header
// lines take half of the first page at height 4, so only b1 and b2 fit there. The later pages then
// take four body lines each, b3 to b6, and b7 goes alone on the last page.
TEST(ReportLayout, PlacesHeadersSuperHeadersAndFootersByThePageHeight) {
  const struct {
    const char* name;
    int height;
    std::vector<Op> ops;
    Pages pages;
  } cases[] = {
      {"header 3 and footer 2 leave 5 body lines",
       10,
       {{1, "H1"},
        {1, "H2"},
        {1, "H3"},
        {11, "F1"},
        {11, "F2"},
        {0, "b1"},
        {0, "b2"},
        {0, "b3"},
        {0, "b4"},
        {0, "b5"},
        {0, "b6"},
        {0, "b7"}},
       {"H1|H2|H3|b1|b2|b3|b4|b5|F1|F2", "H1|H2|H3|b6|b7|F1|F2"}},
      {"a super header shortens the first page only",
       4,
       {{2, "S1"},
        {2, "S2"},
        {0, "b1"},
        {0, "b2"},
        {0, "b3"},
        {0, "b4"},
        {0, "b5"},
        {0, "b6"},
        {0, "b7"}},
       {"S1|S2|b1|b2", "b3|b4|b5|b6", "b7"}},
      {"headers and footers filling the page make every line start one",
       3,
       {{1, "H1"}, {1, "H2"}, {11, "F"}, {0, "b1"}, {0, "b2"}},
       {"H1|H2|F", "H1|H2|F", "H1|H2|b1|F", "H1|H2|b2|F"}},
      {"a line of another area is placed but not counted",
       2,
       {{5, "x"}, {0, "b1"}, {0, "b2"}, {0, "b3"}},
       {"x|b1|b2", "b3"}},
      {"NewPage stores a page without body lines",
       10,
       {{1, "H"}, {11, "F"}, {-1, ""}, {0, "b"}},
       {"H|F", "H|b|F"}},
      {"a footer ends the pages stored after it was added",
       4,
       {{0, "b1"}, {0, "b2"}, {11, "F"}, {0, "b3"}, {0, "b4"}},
       {"b1|b2|b3|F", "b4|F"}},
      {"nothing added stores nothing", 10, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestReport report(c.height);
    // Area -1 becomes NewPage. Every other area goes to AddLine with the step's text.
    for (const Op& op : c.ops) {
      if (op.area < 0)
        report.Viewer.NewPage();
      else
        report.Viewer.AddLine(op.area, op.text);
    }
    EXPECT_EQ(report.Pages(), c.pages);
  }
}

// A new report already counts one page and is empty. Filling the 60 lines of that page keeps one
// page with no lines left, and only the next line opens a second page.
TEST(ReportLayout, CountsPagesLinesAndWidthWhileBuilding) {
  TTestReport report(60);
  EXPECT_EQ(report.Viewer.PageCount(), 1);
  EXPECT_TRUE(report.Viewer.IsEmpty());
  report.AddBody(60);
  EXPECT_EQ(report.Viewer.PageCount(), 1);
  EXPECT_EQ(report.Viewer.LinesLeft(), 0);
  // Page width follows the longest line so far, here 100. After this line PageNumber reads 1 while
  // PageCount reads 2.
  report.Viewer.AddLine(RPA_LINE, std::string(100, 'w'));
  EXPECT_EQ(report.Viewer.PageCount(), 2);
  EXPECT_EQ(report.Viewer.PageNumber(), 1);
  EXPECT_EQ(report.Viewer.BodyLines(), 1);
  EXPECT_EQ(report.Viewer.PageWidth(), 100);
  // A page height set while building applies at once; the next ClearReport restores the
  // configured one.
  report.Viewer.SetPageHeight(3);
  // The second page already holds the wide line. At height 3, two more lines fill it and the third
  // opens page three.
  report.AddBody(3, "c");
  EXPECT_EQ(report.Viewer.PageCount(), 3);
  report.Viewer.ClearReport();
  EXPECT_EQ(report.Viewer.PageHeight(), 60);
  EXPECT_EQ(report.Viewer.PageWidth(), 0);
  // AddText ends a line at CR LF, a lone LF or a lone CR alike, so "four\r\n\r\n" leaves an empty
  // line. ReportText writes every line end back as CR LF.
  report.Viewer.AddText("one\r\ntwo\nthree\rfour\r\n\r\nsix");
  EXPECT_EQ(report.Pages(), Pages{"one|two|three|four||six"});
  EXPECT_EQ(report.Viewer.ReportText(), "one\r\ntwo\r\nthree\r\nfour\r\n\r\nsix\r\n");
  EXPECT_FALSE(report.Viewer.Open());
  EXPECT_EQ(report.Viewer.PageNumber(), 0);
}

// The report's stream form as a byte string, taken from an in-memory stream.
std::string StreamOf(TRepoViewer& viewer) {
  TMemoryStream stream;
  viewer.WriteToStream(stream);
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// The memory stream reads straight from the string's buffer, so the bytes must stay alive for the
// whole call.
void ReadStream(TRepoViewer& viewer, const std::string& bytes) {
  TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
  viewer.ReadFromStream(stream);
}

// Encodes the value as four bytes, lowest first. For example, 5 gives 05 00 00 00, and -1 gives
// four FF bytes through the unsigned cast.
std::string Int32(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
  return bytes;
}

// A record is the text's byte count as four bytes, followed by the text itself.
std::string Record(const std::string& text) {
  return Int32(static_cast<std::int32_t>(text.size())) + text;
}

// One header line and one footer at height 5 leave three body lines, so seven body lines take
// three pages. The stream therefore starts with 3, then the height 5.
TEST(ReportStream, WritesAndReadsTheSamePages) {
  TTestReport written(5);
  written.Viewer.AddLine(RPA_PAGE_HEADER, "Report");
  written.Viewer.AddLine(RPA_PAGE_FOOTER, "--");
  written.AddBody(7);
  const std::string bytes = StreamOf(written.Viewer);
  EXPECT_EQ(bytes.substr(0, 8), Int32(3) + Int32(5));

  // Reading into a report of height 66 adopts the stream's height of 5. Writing that report again
  // must reproduce the same bytes.
  TTestReport read(66);
  ReadStream(read.Viewer, bytes);
  EXPECT_TRUE(read.Viewer.Open());
  EXPECT_EQ(read.Viewer.PageHeight(), 5);
  EXPECT_EQ(read.Pages(), written.Pages());
  EXPECT_EQ(StreamOf(read.Viewer), bytes);

  // An empty report writes a zero page count and the default height of 66. Reading that stream
  // back empties the report.
  TTestReport empty;
  EXPECT_EQ(StreamOf(empty.Viewer), Int32(0) + Int32(66));
  ReadStream(read.Viewer, StreamOf(empty.Viewer));
  EXPECT_TRUE(read.Viewer.IsEmpty());
}

// The stream states a page height of 20, so the first record's 30 lines split into a page of 20
// lines (19 separators) and one starting at a21. The second record stops at its zero byte, so
// "hidden" never appears.
TEST(ReportStream, BreaksAPageLongerThanThePageHeight) {
  std::string first;
  for (int i = 1; i <= 30; ++i) first += "a" + std::to_string(i) + "\r\n";
  TTestReport report;
  // A zero byte ends a page's text; lone CR and LF end lines too.
  ReadStream(report.Viewer, Int32(2) + Int32(20) + Record(first) + Record("x\ny\rz\r\n\0hidden"s));
  const Pages pages = report.Pages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(std::count(pages[0].begin(), pages[0].end(), '|'), 19);
  EXPECT_EQ(pages[1].substr(0, 4), "a21|");
  EXPECT_EQ(pages[2], "x|y|z");
}

// Each damaged stream must fail with the damage message. The three lines built beforehand must
// stay as they were, with the report still open.
TEST(ReportStream, RefusesADamagedStreamAndKeepsTheReport) {
  const std::string good = Int32(2) + Int32(10) + Record("p1\r\n") + Record("p2\r\n");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header cut short", Int32(1).substr(0, 3)},
      {"negative page count", Int32(-1) + Int32(10)},
      {"more pages than bytes", Int32(0x7FFFFFFF) + Int32(10) + Record("p1\r\n")},
      {"negative record length", Int32(1) + Int32(10) + Int32(-5) + "abc"},
      {"record longer than the stream", Int32(1) + Int32(10) + Int32(1 << 30) + "abc"},
      {"last record cut short", good.substr(0, good.size() - 2)},
      {"page height 0", Int32(1) + Int32(0) + Record("p1\r\n")},
      {"negative page height", Int32(1) + Int32(-3) + Record("p1\r\n")},
      {"page height 0x80000000", Int32(1) + Int32(INT32_MIN) + Record("p1\r\n")},
      {"page height above the largest", Int32(1) + Int32(kMaxPageHeight + 1) + Record("p1\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestReport report(10);
    report.AddBody(3, "kept");
    EXPECT_NE(
        FailureOf([&] { ReadStream(report.Viewer, c.bytes); }).find("The report stream is damaged"),
        std::string::npos);
    EXPECT_TRUE(report.Viewer.Open());
    EXPECT_EQ(report.Pages(), Pages{"kept1|kept2|kept3"});
  }
}

// A client stream whose end it states a terabyte away, although it holds only its bytes.
class TBoastingStream : public TReadOnlyMemoryStream {
 public:
  using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
  // States a size of 2^40 bytes, although only the given bytes are held.
  std::int64_t Size() override { return std::int64_t{1} << 40; }
};

// Peak resident set size of this process, which getrusage reports in KiB on Linux. Being a peak,
// it can only grow.
std::int64_t PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The record claims 0x7FFFFFFF bytes, and the stream claims to hold even more. The read must still
// fail while raising the peak memory by less than 256 MiB, so neither stated length may decide how
// much is reserved.
TEST(ReportStream, ReservesOnlyWhatAClientStreamReallyHolds) {
  const std::string bytes = Int32(1) + Int32(10) + Int32(0x7FFFFFFF) + "abc";
  TTestReport report(10);
  report.AddBody(1, "kept");
  TBoastingStream stream(bytes.data(), bytes.size());
  const std::int64_t before = PeakResidentKiB();
  EXPECT_NE(
      FailureOf([&] { report.Viewer.ReadFromStream(stream); }).find("The report stream is damaged"),
      std::string::npos);
  EXPECT_LT(PeakResidentKiB() - before, 256 * 1024);
  EXPECT_EQ(report.Pages(), Pages{"kept1"});
}

// Each height must be refused both by a built report and by a fresh viewer, leaving heights of 10
// and the default 60. kMaxPageHeight itself is accepted.
TEST(ReportLayout, RefusesPageHeightsOutOfRange) {
  TTestReport report(10);
  TRepoViewer fresh;
  for (const int height : {0, -1, INT32_MIN, kMaxPageHeight + 1}) {
    SCOPED_TRACE(height);
    EXPECT_NE(FailureOf([&] { report.Viewer.SetPageHeight(height); }).find("out of range"),
              std::string::npos);
    EXPECT_NE(FailureOf([&] { fresh.SetPageHeight(height); }).find("out of range"),
              std::string::npos);
  }
  EXPECT_EQ(report.Viewer.PageHeight(), 10);
  EXPECT_EQ(fresh.PageHeight(), 60);
  report.Viewer.SetPageHeight(kMaxPageHeight);
  EXPECT_EQ(report.Viewer.PageHeight(), kMaxPageHeight);
}

// Two viewers given the same page file name still keep their own lines, and clearing one leaves
// the other's text alone.
TEST(ReportPageFile, EachReportHasItsOwnPrivateFile) {
  TempFolder folder;
  const std::string name = folder / "50000.REP";
  TRepoViewer first, second;
  for (TRepoViewer* viewer : {&first, &second}) {
    viewer->Printer().SettingsKind = 2;
    viewer->SetPageFileName(name);
    viewer->ClearReport();
    viewer->SetPageHeight(1);
  }
  first.AddLine(RPA_LINE, "first 1");
  first.AddLine(RPA_LINE, "first 2");
  second.AddLine(RPA_LINE, "second 1");
  second.AddLine(RPA_LINE, "second 2");
  second.ClearReport();  // empties its own file only
  second.AddLine(RPA_LINE, "second 3");
  EXPECT_EQ(first.ReportText(), "first 1\r\nfirst 2\r\n");
  EXPECT_EQ(second.ReportText(), "second 3\r\n");

  // The named file may be read and written by its owner only. The folder holds two entries, one
  // for each viewer.
  struct stat info {};
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);

  // A new name takes a new file and the old one goes.
  first.SetPageFileName(folder / "60000.REP");
  // The count stays at two: the new file exists and the first viewer's old file is gone.
  first.ClearReport();
  EXPECT_TRUE(std::filesystem::exists(folder / "60000.REP"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);

  // A viewer without a page file name refuses ClearReport, and AddLine before any ClearReport is
  // refused as well.
  TRepoViewer unnamed;
  EXPECT_EQ(FailureOf([&] { unnamed.ClearReport(); }), "Temprorary file name has not been set");
  EXPECT_EQ(FailureOf([&] { unnamed.AddLine(RPA_LINE, "x"); }),
            "Call \"ClearReport\" before building the report");
}

// Records of many sizes are read back both in order and in reverse. Reads therefore jump forward
// and backward across the 1 MiB read-ahead block and include records larger than that block.
TEST(ReportPageFile, ReadsRecordsInAnyOrderAcrossItsReadAheadBlock) {
  TempFolder folder;
  TPageFile file(folder / "records.REP");
  // Small records, and records about the read-ahead block's size (1 MiB) and larger.
  std::vector<std::string> texts;
  std::vector<std::int64_t> positions;
  for (const std::size_t size :
       {0, 1, 100, 5000, 700000, 1100000, 3, 2500000, 60000, 1048572, 1048576, 10}) {
    // Each text is its size in one letter, followed by its index, so any two records differ even
    // at size 0.
    texts.push_back(std::string(size, static_cast<char>('a' + texts.size())) +
                    std::to_string(texts.size()));
    positions.push_back(file.Append(texts.back()));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(file.Read(positions[i]), texts[i]) << i;
  for (std::size_t i = texts.size(); i-- > 0;) ASSERT_EQ(file.Read(positions[i]), texts[i]) << i;

  // Records appended after a read are found too, and a cleared file holds none of the old ones.
  const std::int64_t late = file.Append("late");
  EXPECT_EQ(file.Read(late), "late");
  EXPECT_EQ(file.Read(positions[1]), texts[1]);
  // After Clear, appending starts again at position 0. Reading the old position of the
  // 1100000-byte record must then report a damaged record.
  file.Clear();
  const std::int64_t first = file.Append("after clearing");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(file.Read(first), "after clearing");
  EXPECT_NE(FailureOf([&] { file.Read(positions[5]); }).find("Damaged page record"),
            std::string::npos);
}

TEST(ReportText, PageTextBecomesLinesEndingInCrLf) {
  const struct {
    const char* name;
    std::string page, lines;
  } cases[] = {
      {"lines in CR LF stay", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"an empty page", "", ""},
      {"empty lines", "\r\n\r\n", "\r\n\r\n"},
      {"a lone LF ends a line", "one\ntwo\r\n", "one\r\ntwo\r\n"},
      {"a lone CR ends a line", "one\rtwo\r\n", "one\r\ntwo\r\n"},
      {"CR CR LF is a lone CR, then CR LF", "one\r\r\n", "one\r\n\r\n"},
      {"the last line gets its CR LF", "one\r\ntwo", "one\r\ntwo\r\n"},
      {"a zero byte ends the text", "one\r\ntw"s + '\0' + "o\r\n", "one\r\ntw\r\n"},
  };
  // A lone CR ends a line, so "one\r\r\n" gives "one" and then an empty line. Any text after a
  // zero byte is dropped.
  for (const auto& c : cases) EXPECT_EQ(PageLinesText(c.page), c.lines) << c.name;
}

TEST(ReportPageFile, NameComesFromTheTimeOfDay) {
  TRepoViewer viewer;
  viewer.FormPageFileName();
  const std::filesystem::path name = viewer.PageFileName();
  EXPECT_EQ(name.extension(), ".REP");
  const int number = std::stoi(name.stem().string());
  EXPECT_GE(number, 0);
  // The stem must be a number from 0 to 100000, with the extension ".REP".
  EXPECT_LE(number, 100000);
}

// LoadText splits at all three line ends and lays the lines out at height 2, and afterwards the
// report reads as open.
TEST(ReportText, LoadsATextFileAsBodyLines) {
  TTestReport report(2);
  const std::string name = report.Folder / "in.txt";
  std::ofstream(name, std::ios::binary) << "a\r\nb\nc\rd";
  report.Viewer.LoadText(name);
  EXPECT_TRUE(report.Viewer.Open());
  EXPECT_EQ(report.Pages(), (Pages{"a|b", "c|d"}));

  report.Viewer.ClearReport();
  report.AddBody(1, "kept");
  // A missing file fails with "Cannot open file" and keeps the line built before.
  EXPECT_NE(FailureOf([&] {
              report.Viewer.LoadText(report.Folder / "missing.txt");
            }).find("Cannot open file"),
            std::string::npos);
  EXPECT_EQ(report.Pages(), Pages{"kept1"});
}

// The cases are a line of kMaxLineLength + 1 bytes with no line end, the folder itself, and each
// file from SpecialFiles. Each must fail with its own message and keep the one line built before.
TEST(ReportText, RefusesSpecialFilesAndEndlessLinesPromptlyAndKeepsTheReport) {
  TTestReport report(2);
  const std::string endless = report.Folder / "endless.txt";
  std::ofstream(endless, std::ios::binary) << std::string(kMaxLineLength + 1, 'x');
  std::vector<std::pair<std::string, std::string>> cases = {
      {endless, "line longer than"}, {report.Folder.Path(), "not a regular file"}};
  for (const std::string& special : SpecialFiles(report.Folder.Path()))
    cases.emplace_back(special, "not a regular file");
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    report.Viewer.ClearReport();
    report.AddBody(1, "kept");
    EXPECT_NE(FailureWithin(name, [&] { report.Viewer.LoadText(name); }).find(message),
              std::string::npos);
    EXPECT_EQ(report.Pages(), Pages{"kept1"});
  }
}

}  // namespace
