/*
 * Tests the drive-identity view at three levels: the models built from a 512-byte identify block,
 * their text and HTML exports, and the frame that shows and saves them. The model tests build a
 * grouped list and a flat group from blocks made by the sample identify builder. Some build twice
 * into the same model to see which values and notes get marked as changed. The export tests
 * compare text against fixture files and search the HTML for escaped texts, empty cells and
 * written image files. The frame test feeds two readings through ShowIdentify, then triggers its
 * save actions with pre-answered dialogs and checks each written file against the models the frame
 * holds.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>

#include "ViewTestSupport.h"
#include "bench/window/fmHDDId.h"
#include "common/HtmlRepClasses.h"
#include "harness/TempFolder.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileSizeBound.h"
#include "tests/support/FileText.h"

namespace fs = std::filesystem;

namespace {

// Holds the decoded block of one reading.
struct IdData : TATAIdData {
  // The length passed to LoadFromBuffer is fixed at 512, not taken from the block, so every
  // decoded reading covers exactly one 512-byte identify block.
  explicit IdData(const TBlock512& block) { LoadFromBuffer(block.data(), 512); }
};

// A missing group yields null just as a missing parameter does, so callers test a single pointer
// for both cases.
const THDDIdParam* Find(const THDDIdList& list, const std::string& group, const std::string& name) {
  const THDDIdGroup* g = list.FindGroup(group);
  return g ? g->FindParam(name) : nullptr;
}

// Each line, the last included, ends in "\r\n". The frame test compares saved text reports byte
// for byte against this, so the saved reports must use the same line endings.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Words 108 to 111 are read in order into one 16-digit hex WWN: 0x5000, 0x0C50, 0x1234 and 0x5678
// give "50000C5012345678", the value the grouped-rows test expects.
IdentifyBuilder WithWWN() {
  IdentifyBuilder b = SampleIdentify();
  b.Word(108, 0x5000).Word(109, 0x0C50).Word(110, 0x1234).Word(111, 0x5678);
  return b;
}

// Sends the frame's data and report folders into one given folder. The frame test relies on this
// to check the folder the save dialog opens in, and that the Reports folder gets created.
class FixedClient : public THDDIdClient {
 public:
  explicit FixedClient(fs::path folder) : FFolder(std::move(folder)) {}
  std::string DataFolder() override { return (FFolder / "Data").string(); }
  std::string ReportsFolder() override { return (FFolder / "Reports").string(); }

 private:
  fs::path FFolder;
};

}  // namespace

// Each expected row names its group and parameter, the value's text, its note and its image index,
// all checked against one model built from the WWN block.
TEST(HDDIdModel, GroupedRowsFollowTheBlock) {
  THDDIdList list;
  BuildGroupedModel(IdData(WithWWN().Block), list);
  struct Row {
    const char* group;
    const char* name;
    const char* value;
    const char* note;
    int image;
  };
  // The capacity notes are sector counts times 512 bytes in units of 2^30. For example, 16 514 064
  // × 512 = 8 455 200 768 bytes, which is 7.87 GB, and 1 953 525 168 sectors make 931.51 GB.
  const Row rows[] = {
      {"CONFIGURATION GENERAL INFORMATION:", "Device type", "Fixed device and/or controller", "",
       0},
      {"CONFIGURATION GENERAL INFORMATION:", "Device interface", "SATA (SATA Rev 2.6)", "", 0},
      {"CONFIGURATION GENERAL INFORMATION:", "Rotation Rate", "7200", "", 0},
      {"Main data", "Model", "SAMPLE DISK 1000", "", 2},
      {"Main data", "Serial number", "SN-0042", "", 2},
      {"Main data", "WWN", "50000C5012345678", "", 2},
      {"Current Logical Parameters", "Capacity", "16 514 064", "7.87 GB", 0},
      {"Current Logical Parameters", "Capacity available in LBA 48 Mode", "1 953 525 168",
       "931.51 GB", 0},
      {"Active UDMA/33 modes", "Ultra DMA/33 Mode 5", "[YES]", "SELECT", 0},
      {"Supported Command Sets", "Write cache", "Supported", "", 7},
      {"Supported Command Sets", "SMART feature set", "Supported", "Enabled", 0},
      {"Supported Command Sets", "Removable Media feature set", "Not supported", "", 6},
      {"Device Sector Info", "Words per Logical Sector", "256", "512 b", 6},
  };
  // ASSERT_NE ends the test at the first missing parameter, and the streamed row name identifies
  // which row failed.
  for (const Row& row : rows) {
    const THDDIdParam* param = Find(list, row.group, row.name);
    ASSERT_NE(param, nullptr) << row.name;
    EXPECT_EQ(param->ValueText(), row.value) << row.name;
    EXPECT_EQ(param->Note, row.note) << row.name;
    EXPECT_EQ(param->ImageIndex, row.image) << row.name;
  }
}

// Both models are rebuilt in place over a first reading. Setting bit 5 of word 85 changes only the
// write cache's enabled state. In the grouped model that state is the Write cache row's note, so
// only NoteChanged is set. The full model has a separate "Write cache Enabled" parameter, whose
// value is marked changed.
TEST(HDDIdModel, ASecondReadingMarksOnlyWhatChanged) {
  THDDIdList groups;
  THDDIdGroup full;
  BuildGroupedModel(IdData(SampleIdentify().Block), groups);
  BuildFullModel(IdData(SampleIdentify().Block), full);
  IdentifyBuilder second = SampleIdentify();
  second.Bit(85, 5);  // write cache now enabled
  BuildGroupedModel(IdData(second.Block), groups);
  BuildFullModel(IdData(second.Block), full);

  const THDDIdParam* cache = Find(groups, "Supported Command Sets", "Write cache");
  EXPECT_TRUE(cache->NoteChanged);
  EXPECT_FALSE(cache->ValueChanged);
  EXPECT_EQ(cache->ImageIndex, hiPlain);
  EXPECT_FALSE(Find(groups, "Main data", "Model")->ValueChanged);
  EXPECT_TRUE(full.FindParam("Write cache Enabled")->ValueChanged);
  EXPECT_FALSE(full.FindParam("Write cache support")->ValueChanged);
}

// Clearing bit 8 of word 84 drops the WWN from both models even though words 108 to 111 still hold
// it. Rebuilding the full model from the unchanged WWN block shows that a rebuild adds the
// parameter back, not only updates existing ones.
TEST(HDDIdModel, WWNOnlyWhenTheDriveNamesOne) {
  IdentifyBuilder noName = WithWWN();
  noName.Bit(84, 8, false);
  THDDIdList groups;
  THDDIdGroup full;
  BuildGroupedModel(IdData(noName.Block), groups);
  BuildFullModel(IdData(noName.Block), full);
  EXPECT_EQ(Find(groups, "Main data", "WWN"), nullptr);
  EXPECT_EQ(full.FindParam("WWN"), nullptr);
  BuildFullModel(IdData(WithWWN().Block), full);
  EXPECT_NE(full.FindParam("WWN"), nullptr);
}

// An all-zero block leaves the grouped model with a single placeholder group and the full model
// empty. A later build from a real block must remove the placeholder.
TEST(HDDIdModel, AnEmptyBlockSaysTheIdWasNotRead) {
  THDDIdList groups;
  THDDIdGroup full;
  BuildGroupedModel(IdData(TBlock512{}), groups);
  BuildFullModel(IdData(TBlock512{}), full);
  ASSERT_EQ(groups.Count(), 1);
  EXPECT_EQ(groups.Item(0).Name, "Drive ID has not been read");
  EXPECT_EQ(full.Count(), 0);
  BuildGroupedModel(IdData(SampleIdentify().Block), groups);
  EXPECT_EQ(groups.FindGroup("Drive ID has not been read"), nullptr);
}

namespace {
// Covers one value of each kind the exports format: a string, a Boolean with a note, and an
// integer whose note is the unit " ns".
void SmallModel(THDDIdList& list) {
  THDDIdGroup& drive = list.AddGroup("Drive");
  drive.AddParam("Model", std::string("SAMPLE DISK"), "", hiIdentity);
  drive.AddParam("Cache", true, "Enabled", hiPlain);
  list.AddGroup("Timing").AddParam("Minimal multiword DMA cycle time", std::int64_t{120}, " ns",
                                   hiPlain);
}
}  // namespace

// The grouped text covers the whole list; the full text is given only the first group.
TEST(HDDIdExport, TextsMatchTheirFixtures) {
  THDDIdList list;
  SmallModel(list);
  EXPECT_EQ(Joined(GroupedText(list)), FixtureText("hddid-grouped.txt"));
  EXPECT_EQ(Joined(FullText(list.Item(0))), FixtureText("hddid-full.txt"));
}

TEST(HDDIdExport, HtmlRowsKeepEmptyCellsEmptyAndEscapeTexts) {
  THDDIdList list;
  THDDIdGroup& group = list.AddGroup("Main data");
  group.AddParam("Model", std::string("A<B & \"C\""), "", hiIdentity);
  group.AddParam("Serial number", std::string("        "), "", hiIdentity);
  THtmlDocument page;
  // Three image entries, so that the index an HTML row uses can refer to a third bitmap.
  TViewImageList images({{0x00FF00, ' '}, {0xFF0000, 'G'}, {0x0000FF, 'i'}});
  BuildHtmlPage(list, &images, page);
  std::string html;
  for (const auto& line : page.Lines()) html += line + "\n";

  EXPECT_NE(html.find("<H3>HDD Id</H3>"), std::string::npos) << html;
  EXPECT_NE(html.find("<table border=\"0\" width=\"100%\"  class=\"lst\" bordercolor=\"#000000\" "
                      "cellspacing=\"0\" cellpadding=\"0\">"),
            std::string::npos);
  EXPECT_NE(html.find("A&lt;B &amp; &quot;C&quot;"), std::string::npos);
  EXPECT_NE(html.find("<td colspan=\"4\">"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"Table-SubTitle\">"), std::string::npos);
  // The serial row: empty paragraph, image, name, then a value cell and a note cell with
  // nothing in them.
  const size_t serial = html.find("Serial number");
  ASSERT_NE(serial, std::string::npos);
  const std::string rest = html.substr(serial);
  const size_t rowEnd = rest.find("</tr>");
  // The search starts at the row's name, so the empty paragraph before it is not seen. Only the
  // value and note cells after the name must contain no paragraph tag.
  EXPECT_EQ(rest.substr(0, rowEnd).find("<p"), std::string::npos) << rest.substr(0, rowEnd);

  const fs::path folder = fs::temp_directory_path() / "hddid-html-test";
  fs::create_directories(folder);
  page.SaveToFile((folder / "id.htm").string());
  // Saving id.htm writes the images into a sibling folder named id.files.
  EXPECT_TRUE(fs::exists(folder / "id.files" / "Img2.bmp"));
  // The folder is not a TempFolder, so it is removed by hand to leave no trace for the next run.
  fs::remove_all(folder);
}

// A page's image is written whole or not at all: a disk that cannot take it leaves the earlier
// image as it was, and the failure names the file.
TEST(HDDIdExport, AnImageOntoAFullDiskKeepsTheFile) {
  const TViewImageList images({{0xFF0000, 'G'}});
  THtmlDocument page;
  page.Add<THtmlImageIdx>(&page.AddImageList("Img", &images), 0);
  const TempFolder folder;
  const std::string file = folder / "id.files/Img0.bmp";
  fs::create_directories(folder / "id.files");
  std::ofstream(file, std::ios::binary) << "old";
  std::string failure;
  {
    const TFileSizeBound fullDisk(512);  // half the bitmap
    failure = FailureOf([&] { page.SaveToFile(folder / "id.htm"); });
  }
  // The failure message must name the bitmap path.
  EXPECT_NE(failure.find(file), std::string::npos) << failure;
  EXPECT_EQ(FileText(file), "old");
  page.SaveToFile(folder / "id.htm");
  // A bitmap file starts with "BM", so an unbounded save replaces the "old" text with a whole
  // image.
  EXPECT_EQ(FileText(file).substr(0, 2), "BM");
  // Exactly one file is left in id.files, so neither save leaves an extra file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "id.files"), {}), 1);
}

class HDDIdFrameTest : public ViewTest {};

TEST_F(HDDIdFrameTest, ShowsReadingsMarksChangesAndExports) {
  TframeHDDId frame;
  frame.resize(700, 500);
  frame.show();
  frame.ShowIdentify(SampleIdentify().Block, std::make_unique<FixedClient>(Folder));
  IdentifyBuilder second = SampleIdentify();
  second.Bit(85, 5);
  // The second reading differs only in the write cache's enabled bit.
  frame.ShowIdentify(second.Block, std::make_unique<FixedClient>(Folder));

  auto* groups = frame.findChild<QTreeWidget*>("tvGroup");
  auto* full = frame.findChild<QTreeWidget*>("lvFull");
  ASSERT_TRUE(groups && full);
  const auto cacheRows = groups->findItems("Write cache", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(cacheRows.size(), 1);
  // In the grouped tree, column 2 (the note) shows a change icon and column 1 (the value) shows
  // none, matching NoteChanged without ValueChanged.
  EXPECT_FALSE(cacheRows[0]->icon(2).isNull());
  EXPECT_TRUE(cacheRows[0]->icon(1).isNull());
  EXPECT_EQ(cacheRows[0]->text(1), "Supported");
  const auto enabledRows = full->findItems("Write cache Enabled", Qt::MatchExactly);
  ASSERT_EQ(enabledRows.size(), 1);
  EXPECT_FALSE(enabledRows[0]->icon(1).isNull());
  EXPECT_TRUE(enabledRows[0]->text(2).isEmpty());  // a Boolean shows a picture
  Grab(frame, "HDDIdGroup");

  AnswerSaveDialog("group.txt");
  frame.findChild<QAction*>("actSave")->trigger();
  // In group mode, the first save proposes HDDIdGroup.txt in the client's Reports folder and
  // creates that folder. Opened records the saved file being opened afterwards.
  EXPECT_EQ(LastDialogTitle, "Save HDD ID");
  EXPECT_EQ(LastDialogFileName, "HDDIdGroup.txt");
  EXPECT_EQ(LastDialogFolder, (Folder / "Reports").string());
  EXPECT_TRUE(fs::is_directory(Folder / "Reports"));
  EXPECT_EQ(ReadFileBytes(Folder / "group.txt"), Joined(GroupedText(frame.GroupModel())));
  ASSERT_FALSE(Opened.empty());
  EXPECT_EQ(Opened.back(), (Folder / "group.txt").string());

  // Filter 2 picks HTML, so the images are written into group.files next to the page.
  AnswerSaveDialog("group.htm", 2);
  frame.findChild<QAction*>("actSave")->trigger();
  // The dialog now proposes the full path of the last saved file, not the default name.
  EXPECT_EQ(LastDialogFileName, (Folder / "group.txt").string());  // the last text name
  EXPECT_NE(ReadFileBytes(Folder / "group.htm").find("Write cache"), std::string::npos);
  EXPECT_TRUE(fs::exists(Folder / "group.files" / "Img1.bmp"));
  EXPECT_EQ(Opened.back(), (Folder / "group.htm").string());

  // The filter chosen decides the format; under "Any file" the extension does, in any case.
  const struct {
    const char* name;
    int filter;
    bool html;
  } saves[] = {
      {"text.HTM", 1, false}, {"page.txt", 2, true}, {"any.HTML", 3, true}, {"any.TXT", 3, false}};
  // Each case is checked two ways: a text save equals the grouped text exactly, and only an HTML
  // save contains the page heading.
  for (const auto& save : saves) {
    AnswerSaveDialog(save.name, save.filter);
    frame.findChild<QAction*>("actSave")->trigger();
    EXPECT_EQ(ReadFileBytes(Folder / save.name) == Joined(GroupedText(frame.GroupModel())),
              !save.html)
        << save.name;
    EXPECT_EQ(ReadFileBytes(Folder / save.name).find("<H3>HDD Id</H3>") != std::string::npos,
              save.html)
        << save.name;
  }

  // Full mode changes the proposed name to HDDIdList.txt and saves the full model's text.
  frame.findChild<QAction*>("actFullMode")->trigger();
  EXPECT_FALSE(frame.IsGroupMode());
  AnswerSaveDialog("full.txt");
  frame.findChild<QAction*>("actSave")->trigger();
  EXPECT_EQ(LastDialogFileName, "HDDIdList.txt");
  EXPECT_EQ(ReadFileBytes(Folder / "full.txt"), Joined(FullText(frame.FullModel())));
  Grab(frame, "HDDIdFull");

  // The raw save writes exactly the 512 bytes of the last block shown, which is the second
  // reading.
  AnswerSaveDialog("raw.bin");
  frame.findChild<QAction*>("actSaveRaw")->trigger();
  EXPECT_EQ(LastDialogTitle, "Save HDD ID data");
  EXPECT_EQ(LastDialogFileName, "HDDIdRaw.bin");
  EXPECT_EQ(ReadFileBytes(Folder / "raw.bin"),
            std::string(reinterpret_cast<const char*>(second.Block.data()), 512));
}
