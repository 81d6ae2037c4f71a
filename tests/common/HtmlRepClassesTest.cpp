#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/HtmlRepClasses.h"
#include "harness/TempFolder.h"
#include "platform/win32/Exceptions.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileSizeBound.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return {names.begin(), names.end()};
}

// Images from kLargeImage on are larger than the full disks of these tests; kMissingImage is
// not there.
constexpr int kLargeImage = 100;
constexpr int kMissingImage = 99;

// Gives each image as a line of text and remembers which it gave.
struct FakeImages : IHtmlImageSource {
  mutable std::multiset<int> written;
  std::optional<std::string> Bitmap(int index) const override {
    if (index == kMissingImage) return std::nullopt;
    written.insert(index);
    return index >= kLargeImage ? std::string(8192, 'x') : "image " + std::to_string(index);
  }
};

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("commonHtmlTests"));

}  // namespace

TEST(HtmlRepClasses, WritesTheElementTreeInItsLineFormat) {
  THtmlDocument page;
  page.Title = "Drive";
  page.Style = {"P { }"};
  page.Add<THtmlHeader>("Identify", 3).CssClass = "x";
  auto& paragraph = page.Add<THtmlParagraph>("a\nb");
  paragraph.Align = THtmlAlign::Center;
  auto& table = page.Add<THtmlTable>();
  table.Border = 1;
  table.OddRowClass = "lt";
  table.EvenRowClass = "drk";
  auto& row0 = table.Add<THtmlTableRow>();
  row0.Add<THtmlTableCell>();  // an empty cell has no paragraph
  auto& cell = table.Add<THtmlTableRow>().Add<THtmlTableCell>("v");
  cell.ColSpan = 2;
  cell.HasBgColor = true;
  cell.BgColor = 0x00336699;  // blue 33, green 66, red 99

  const std::vector<std::string> expected = {
      "<html>",
      "<head>",
      "<style>",
      "P { }",
      "</style>",
      "<title>Drive</title>",
      "</head>",
      "<body>",
      "<H3 class=\"x\">Identify</H3>",
      "<p align=center>",
      "   a",
      "   <br>b",
      "</p>",
      "<table border=\"1\" width=\"100%\"  bordercolor=\"#000000\" cellspacing=\"0\" "
      "cellpadding=\"0\">",
      "   <tr class=\"drk\">",
      "      <td>",
      "      </td>",
      "   </tr>",
      "   <tr class=\"lt\">",
      "      <td colspan=\"2\" bgcolor=\"#996633\">",
      "         <p>",
      "            v",
      "         </p>",
      "      </td>",
      "   </tr>",
      "</table>",
      "</body>",
      "</html>"};
  EXPECT_EQ(page.Lines(), expected);
}

TEST(HtmlRepClasses, TextFromOutsideIsEscapedAndColouredTextKeepsItsFontTag) {
  THtmlDocument page;
  page.Title = "a<b";
  auto& text = page.Add<THtmlParagraph>("Model \"X\" & <Y>").Text;
  text->HasColor = true;
  text->Color = 0x0000FF;
  const auto lines = page.Lines();
  EXPECT_EQ(lines[2], "<title>a&lt;b</title>");
  EXPECT_EQ(lines[6], "   <font color=\"#FF0000\">");
  EXPECT_EQ(lines[7], "   Model &quot;X&quot; &amp; &lt;Y&gt;");
  EXPECT_EQ(lines[8], "   </font>");

  // A long class text is written whole.
  const std::string longClass(600, 'c');
  page.Add<THtmlTable>().CssClass = longClass;
  const auto withTable = page.Lines();
  EXPECT_NE(withTable[withTable.size() - 4].find(" class=\"" + longClass + "\" bordercolor="),
            std::string::npos);
}

TEST(HtmlRepClasses, SavingWritesEachImageOnceAndClearsOnlyItsOwnImages) {
  const TempFolder folder;
  FakeImages images;
  THtmlDocument page;
  auto& list = page.AddImageList("Img", &images);
  page.Add<THtmlImageIdx>(&list, 3);
  page.Add<THtmlImageIdx>(&list, 3);
  const fs::path pageFile = folder / "report.htm";
  const fs::path files = folder / "report.files";
  fs::create_directories(files);
  std::ofstream(files / "notes.txt") << "keep me";
  std::ofstream(files / "Img7.bmp") << "from an earlier page";
  std::ofstream(files / "Img7.bmp.txt") << "a user's file";

  page.SaveToFile(pageFile.string());
  EXPECT_EQ(images.written, (std::multiset<int>{3}));
  EXPECT_NE(ReadFile(pageFile).find("<img src=\"report.files/Img3.bmp\" alt=\"\">"),
            std::string::npos);
  EXPECT_EQ(ReadFile(files / "Img3.bmp"), "image 3");

  // A second save writes the images again into the emptied folder.
  page.SaveToFile(pageFile.string());
  EXPECT_EQ(images.written, (std::multiset<int>{3, 3}));
  EXPECT_TRUE(fs::exists(files / "Img3.bmp"));
  EXPECT_EQ(ReadFile(files / "notes.txt"), "keep me");
  EXPECT_TRUE(fs::exists(files / "Img7.bmp.txt"));
  EXPECT_FALSE(fs::exists(files / "Img7.bmp"));
}

// A save that fails (a disk that cannot take an image or the page, an image the list does not
// have) leaves the earlier page and all its images as they were and names the file; a page
// that had no folder of images is left without one.
TEST(HtmlRepClasses, AFailedSaveLeavesTheEarlierPageAndItsImages) {
  struct Case {
    const char* name;
    int image;
    std::size_t pageText;
    std::string named;
  };
  const Case cases[] = {
      {"an image the disk cannot take", kLargeImage, 0, "report.files/Img100.bmp"},
      {"a page the disk cannot take", 2, 8192, "report.htm"},
      {"an image the list does not have", kMissingImage, 0, "report.files/Img99.bmp"},
  };
  for (const Case& test : cases) {
    for (const bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(test.name) + (earlier ? "" : ", no earlier page"));
      const TempFolder folder;
      FakeImages images;
      THtmlDocument page;
      auto& list = page.AddImageList("Img", &images);
      page.Add<THtmlImageIdx>(&list, 1);
      page.Add<THtmlImageIdx>(&list, test.image);
      if (test.pageText) page.Add<THtmlParagraph>(std::string(test.pageText, 'p'));
      const fs::path pageFile = folder / "report.htm";
      const fs::path files = folder / "report.files";
      if (earlier) {
        fs::create_directories(files);
        std::ofstream(pageFile) << "the earlier page";
        std::ofstream(files / "Img1.bmp") << "earlier 1";
        std::ofstream(files / "Img5.bmp") << "earlier 5";
      }
      std::string failure;
      {
        const TFileSizeBound fullDisk(4096);
        failure = FailureOf([&] { page.SaveToFile(pageFile); });
      }
      EXPECT_NE(failure.find("\"" + (folder / test.named) + "\""), std::string::npos) << failure;
      if (earlier) {
        EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"report.files", "report.htm"}));
        EXPECT_EQ(ReadFile(pageFile), "the earlier page");
        EXPECT_EQ(Entries(files), (std::vector<std::string>{"Img1.bmp", "Img5.bmp"}));
        EXPECT_EQ(ReadFile(files / "Img1.bmp"), "earlier 1");
        EXPECT_EQ(ReadFile(files / "Img5.bmp"), "earlier 5");
      } else {
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{});
      }
    }
  }
}

TEST(HtmlRepClasses, SavesAnsiOrUtf16WithByteOrderMarkAndCrLf) {
  const TempFolder folder;
  THtmlDocument page;
  page.Title = "\xD0\x94";  // Cyrillic De
  const fs::path pageFile = folder / "p.htm";

  page.SaveToFile(pageFile.string());
  std::string ansi = ReadFile(pageFile);
  EXPECT_EQ(ansi.substr(0, 8), "<html>\r\n");
  EXPECT_NE(ansi.find("<title>\xC4</title>\r\n"), std::string::npos);

  page.Encoding = THtmlDocument::TEncoding::Utf16;
  page.SaveToFile(pageFile.string());
  std::string wide = ReadFile(pageFile);
  EXPECT_EQ(wide.substr(0, 6), std::string("\xFF\xFE<\0h\0", 6));
  EXPECT_NE(wide.find(std::string("\x14\x04<\0/\0t\0", 8)), std::string::npos);
}

TEST(HtmlRepClasses, ColorToHtmlOrdersRedGreenBlue) {
  EXPECT_EQ(ColorToHtml(0x00000000), "#000000");
  EXPECT_EQ(ColorToHtml(0x00FF8001), "#0180FF");
}

// This test program carries no style sheet: a page is never written without its styles.
TEST(HtmlRepClasses, AMissingStyleSheetIsAnError) {
  THtmlDocument page;
  try {
    page.LoadStyle();
    FAIL() << "no error";
  } catch (const EOSError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("The style sheet of the HTML pages (resource 4001) is missing"),
              std::string::npos)
        << error.what();
  }
}

TEST(HtmlRepClasses, AddTreeWritesHeadingsRuleAndNodesInTreeOrder) {
  QStandardItemModel model(0, 2);
  model.setHorizontalHeaderLabels({"Name", "Value"});
  const auto node = [](const QString& name, const QString& value, int image) {
    QList<QStandardItem*> row{new QStandardItem(name), new QStandardItem(value)};
    row[0]->setData(image, HtmlImageIndexRole);
    row[1]->setTextAlignment(Qt::AlignRight);
    return row;
  };
  const QList<QStandardItem*> parent = node("Group", "", 1);
  parent[0]->appendRow(node("Child <1>", "42", -1));
  model.appendRow(parent);
  model.appendRow(node("Last", "7", 1));
  QTreeView tree;
  tree.setModel(&model);

  FakeImages images;
  THtmlDocument page;
  auto& table = page.Add<THtmlTable>();
  page.AddTree(table, tree, "Table-Text", "Table-Heading", &images);
  const std::vector<std::string> lines = page.Lines();
  std::string html;
  for (const std::string& line : lines) html += line + "\n";

  ASSERT_EQ(table.Children().size(), 5u);  // heading, rule, Group, Child, Last
  EXPECT_NE(html.find("<p class=\"Table-Heading\">\n            Name"), std::string::npos) << html;
  EXPECT_NE(html.find("<td colspan=\"3\">\n         <p>\n            <hr>"), std::string::npos)
      << html;
  EXPECT_LT(html.find("Group"), html.find("Child &lt;1&gt;"));
  EXPECT_LT(html.find("Child &lt;1&gt;"), html.find("Last"));
  EXPECT_NE(html.find("<p class=\"Table-Text\" align=right>\n            42"), std::string::npos)
      << html;
  // Two nodes show image 1, one has none; the heading row has no image cell.
  std::size_t pictures = 0;
  for (std::size_t at = html.find("<img src="); at != std::string::npos;
       at = html.find("<img src=", at + 1))
    ++pictures;
  EXPECT_EQ(pictures, 2u);
  EXPECT_EQ(page.ImageLists.size(), 1u);
  EXPECT_EQ(page.ImageLists[0]->Prefix, "Img");
}
