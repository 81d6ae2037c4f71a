// Printing and export: the pitch choice and raw lines, the file-or-port path, the text export
// with its progress and interruption, and raw and graphics jobs in a private print scheduler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "servers/folio/uPrinters.h"
#include "tests/servers/folio/FolioTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileSizeBound.h"
#include "tests/support/FileText.h"
#include "tests/support/PrivateCups.h"

namespace {

TEST(RepoPrinter, PitchStringFollowsThePageWidthAndPaper) {
  TRepoSettings s;
  s.Set10cpi = "10";
  s.Set12cpi = "12";
  s.Set15cpi = "";
  s.Set17cpi = "17";
  s.Set20cpi = "20";
  const struct {
    int width;
    bool wide;
    const char* pitch;
  } cases[] = {{0, false, "10"},   {79, false, "10"},  {80, false, "12"},  {95, false, "12"},
               {100, false, "17"}, {135, false, "17"}, {136, false, "20"}, {-1, false, "20"},
               {131, true, "10"},  {140, true, "12"},  {160, true, "17"},  {224, true, "20"}};
  for (const auto& c : cases) {
    s.WidePaper = c.wide;
    EXPECT_EQ(PitchString(c.width, s), c.pitch) << c.width << (c.wide ? " wide" : " narrow");
  }
  s.WidePaper = false;
  s.Set20cpi = "";
  EXPECT_EQ(PitchString(200, s), "");
  s.Set10cpi = s.Set12cpi = s.Set17cpi = "";
  EXPECT_EQ(PitchString(10, s), "");
}

TEST(RepoPrinter, RawLinesAreCodePage866WithTheMargin) {
  EXPECT_EQ(RawLine("\xD2\xE5\xF1\xF2", 0), "\x92\xA5\xE1\xE2\r\n");
  EXPECT_EQ(RawLine("\xD2\xE5\xF1\xF2", 3), "   \x92\xA5\xE1\xE2\r\n");
  EXPECT_EQ(RawLine("Ab 1\x80\xB9", 0), "Ab 1\x9A\xFC\r\n");
}

// A report of the given pages, each of the given lines, with raw printing settings.
class PrintedReport : public ::testing::Test {
 protected:
  void Build(int pages, int lines, int width = 10) {
    Report.Viewer.SetPageHeight(lines);
    for (int page = 1; page <= pages; ++page)
      for (int line = 1; line <= lines; ++line)
        Report.Viewer.AddLine(RPA_LINE, "p" + std::to_string(page) + "l" + std::to_string(line) +
                                            std::string(width > 4 ? width - 4 : 0, '.'));
  }
  TRepoPrinter& Printer() { return Report.Viewer.Printer(); }
  TPrintJob AllPages() {
    Report.Viewer.Close();
    return Printer().JobFromSettings();
  }
  // Raw printing into the file `port`, which holds `older` first.
  TRepoSettings& PrintInto(const std::string& port, const std::string& older) {
    std::ofstream(port) << older;
    TRepoSettings& s = Printer().Settings;
    s.PrintSystem = PS_CHAR_GEN;
    s.PrintMethod = PM_TO_FILE;
    s.OutFileName = port;
    return s;
  }
  ComPtr<TRecordingTicker> UseRecordingTicker() {
    ComPtr<TRecordingTicker> ticker(MakeComObject<TRecordingTicker>());
    Printer().ProgressFactory = [ticker] { return ComPtr<ITickerProgress>(ticker.Get()); };
    return ticker;
  }

  TTestReport Report;
};

TEST_F(PrintedReport, FileOrPortGetsPitchLinesFeedsAndReset) {
  Build(2, 2);
  const std::string port = Report.Folder / "lp0";
  TRepoSettings& s = PrintInto(port, "an older, longer output that goes");
  s.PageFeed = 1;
  s.FinishPaperFeed = 2;
  s.LeftMargin = 1;
  auto ticker = UseRecordingTicker();
  EXPECT_TRUE(Printer().Print(false, AllPages()));
  EXPECT_EQ(FileText(port), std::string("\x1bP\x12") + " p1l1......\r\n p1l2......\r\n\r\n" +
                                " p2l1......\r\n p2l2......\r\n\r\n\r\n\x1bP\x12");
  // The counting pass's object, then the printing one with the line count as its range.
  EXPECT_EQ(ticker->Steps, 2 + 4);
  EXPECT_NE(std::find(ticker->Calls.begin(), ticker->Calls.end(), "Caption Print into " + port),
            ticker->Calls.end());
  EXPECT_NE(std::find(ticker->Calls.begin(), ticker->Calls.end(), "Max 4"), ticker->Calls.end());

  // Interrupted after the third line: the rest is left out, the reset is still written.
  ticker->Steps = 0;
  ticker->InterruptAfter = 2 + 3;
  EXPECT_FALSE(Printer().Print(false, AllPages()));
  EXPECT_EQ(FileText(port), std::string("\x1bP\x12") +
                                " p1l1......\r\n p1l2......\r\n\r\n p2l1......\r\n\x1bP\x12");

  // A port that is not there is not created.
  s.OutFileName = Report.Folder / "no-such-port";
  EXPECT_NE(FailureOf([&] { Printer().Print(true, AllPages()); }).find("Cannot write to"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(s.OutFileName));
}

// A file named as the port takes the whole output or keeps what it held: a disk that cannot
// take the output leaves it as it was, and the failure names it.
TEST_F(PrintedReport, AFileAsThePortKeepsItsBytesWhenTheDiskIsFull) {
  Build(10, 10);  // pages of a few KiB, each line of the output some 200 bytes
  const std::string port = Report.Folder / "printed.prn";
  PrintInto(port, "an older output").LeftMargin = 200;
  UseRecordingTicker();
  const TPrintJob job = AllPages();
  std::string failure;
  {
    const TFileSizeBound fullDisk(16 << 10);
    failure = FailureOf([&] { Printer().Print(true, job); });
  }
  EXPECT_NE(failure.find(port), std::string::npos) << failure;
  EXPECT_EQ(FileText(port), "an older output");
  for (const auto& entry : std::filesystem::directory_iterator(Report.Folder.Path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("printed.prn."))
        << entry.path() << " was left";
}

TEST_F(PrintedReport, ExportWritesThePagesAsText) {
  Report.Viewer.SetPageHeight(3);
  Report.Viewer.AddLine(RPA_PAGE_HEADER, "Surface test of BENCH DISK 1000");
  Report.Viewer.AddLine(RPA_PAGE_FOOTER, "----");
  Report.Viewer.AddText("LBA 4660: read error\r\nLBA 4661: read error\r\nLBA 7000: slow (300 ms)");
  auto ticker = UseRecordingTicker();
  const std::string name = Report.Folder / "report.txt";
  EXPECT_TRUE(Printer().ExportToText(name, AllPages()));
  EXPECT_EQ(FileText(name), FileText(FIXTURES_DIR "/report.txt"));
  EXPECT_EQ(ticker->Calls.front(), "Init");
  EXPECT_NE(
      std::find(ticker->Calls.begin(), ticker->Calls.end(), "Caption Saving into \"" + name + "\""),
      ticker->Calls.end());
  EXPECT_NE(std::find(ticker->Calls.begin(), ticker->Calls.end(),
                      "Question Do You realy want to interrupt saving process?"),
            ticker->Calls.end());
  EXPECT_EQ(ticker->Steps, 3);
}

TEST_F(PrintedReport, InterruptedExportKeepsThePagesWritten) {
  Build(3, 2);
  auto ticker = UseRecordingTicker();
  ticker->InterruptAfter = 1;
  const std::string name = Report.Folder / "part.txt";
  TPrintJob job = AllPages();
  EXPECT_FALSE(Printer().ExportToText(name, job));
  EXPECT_EQ(FileText(name), "p1l1......\r\np1l2......\r\n");
  // A range of pages: the second only.
  ticker->InterruptAfter = -1;
  job.FirstPage = job.LastPage = 1;
  EXPECT_TRUE(Printer().ExportToText(name, job));
  EXPECT_EQ(FileText(name), "p2l1......\r\np2l2......\r\n");
  // An export that fails leaves the old file as it was.
  EXPECT_NE(FailureOf([&] { Printer().ExportToText(Report.Folder / "no/such/folder.txt", job); }),
            "(no failure)");
  EXPECT_EQ(FileText(name), "p2l1......\r\np2l2......\r\n");
}

TEST_F(PrintedReport, RawJobReachesTheChosenPrinterUnchanged) {
  TPrivateCups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ASSERT_TRUE(cups.AddQueue("raw1"));
  ASSERT_TRUE(cups.AddQueue("raw2"));
  Report.Viewer.SetPageHeight(2);
  Report.Viewer.AddLine(RPA_LINE, std::string(90, '-'));  // 12 characters per inch
  Report.Viewer.AddLine(RPA_LINE, "\xD2\xE5\xF1\xF2");
  Report.Viewer.AddLine(RPA_LINE, "last");
  TRepoSettings& s = Printer().Settings;
  s.PrintSystem = PS_CHAR_GEN;
  s.PrintMethod = PM_TO_DEVICE;
  s.DeviceName = "raw1";
  s.PageFeed = 1;
  s.FinishPaperFeed = 1;
  auto ticker = UseRecordingTicker();
  const std::string expected = std::string("\x1bM\x12") + std::string(90, '-') +
                               "\r\n\x92\xA5\xE1\xE2\r\n\r\n" + "last\r\n\r\n\x1bP\x12";

  // Without a dialog: the printer the settings name.
  EXPECT_TRUE(Printer().Print(false, AllPages()));
  EXPECT_EQ(cups.Captured("raw1"), expected);
  EXPECT_NE(std::find(ticker->Calls.begin(), ticker->Calls.end(), "Caption Print to raw1"),
            ticker->Calls.end());

  // The printer the user chose in the print dialog.
  TPrintJob job = AllPages();
  job.PrinterIndex = IndexOfPrinter("raw2");
  EXPECT_TRUE(Printer().Print(false, job));
  EXPECT_EQ(cups.Captured("raw2"), expected);
  EXPECT_EQ(cups.Captured("raw1"), expected);

  s.DeviceName = "nope";
  EXPECT_EQ(FailureOf([&] { Printer().Print(false, AllPages()); }),
            "Error occured while the printer \"nope\" was opening");
}

TEST_F(PrintedReport, GraphicsPrintingSendsOnePageEach) {
  TPrivateCups cups;
  REQUIRE_PRIVATE_CUPS(cups);
  ASSERT_TRUE(cups.AddQueue("office"));
  Build(2, 5, 40);
  TRepoSettings& s = Printer().Settings;
  s.PrintSystem = PS_USE_GDI;
  s.GDIPrinter = IndexOfPrinter("office");
  ASSERT_GE(s.GDIPrinter, 0);
  EXPECT_TRUE(Printer().Print(false, AllPages()));
  const std::string job = cups.Captured("office");
  ASSERT_EQ(job.substr(0, 5), "%PDF-");
  int pages = 0;
  for (std::size_t at = job.find("/Type /Page\n"); at != std::string::npos;
       at = job.find("/Type /Page\n", at + 1))
    ++pages;
  EXPECT_EQ(pages, 2);
}

}  // namespace
