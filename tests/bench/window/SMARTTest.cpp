/*
 * Tests the S.M.A.R.T. view in two layers: the formatting helpers (attribute rows, self-test and
 * error log rows, export text, the selective log block), called directly on hand-built 512-byte
 * blocks, and a TframeSMART attached to FakeSMARTDevice, an in-memory drive whose blocks the tests
 * edit between steps. Frame tests attach the fake with an options byte and call ReadAndShow first.
 * They then trigger named actions, switch tabs and click buttons, and check the tree widgets, the
 * fake's counters and recorded commands, and the messages SMARTFrameTest collects from the view's
 * error handler. Exports are compared with fixture files or with the helpers' own output joined by
 * JoinedLines. Self-test following is driven by calling PollSelfTest in the timer's place, with
 * the status byte Data[363] set by hand.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <optional>
#include <stdexcept>

#include "ViewTestSupport.h"
#include "bench/window/fmSMART.h"
#include "common/ssScsiDefs.h"
#include "tests/support/EventWait.h"

namespace fs = std::filesystem;

namespace {

// One attribute as the tests lay it into a block: id, flags, current value, worst value, a raw
// counter of which only the low six bytes are stored, and its threshold.
struct Attr {
  BYTE id, flags, value, worst;
  std::uint64_t raw;
  BYTE threshold;
};

// Writes entry i as 12 bytes from offset 2 + 12 * i: id at +0, flags at +2, value at +3, worst at
// +4 and raw at +5..+10, low byte first. The threshold block takes the id and threshold at the
// first two bytes of the same slot. So Data[2 + 3] is the value of the first attribute, which the
// tests change to simulate drift; the second attribute starts at byte 14.
void SetAttributes(TATABlock& data, TATABlock& thresholds, const std::vector<Attr>& attrs) {
  for (size_t i = 0; i < attrs.size(); ++i) {
    BYTE* entry = &data[2 + 12 * i];
    entry[0] = attrs[i].id;
    entry[2] = attrs[i].flags;
    entry[3] = attrs[i].value;
    entry[4] = attrs[i].worst;
    // For raw 0x80000001 this stores 01 00 00 80 00 00; bits above 48 are dropped.
    for (int b = 0; b < 6; ++b) entry[5 + b] = static_cast<BYTE>(attrs[i].raw >> (8 * b));
    thresholds[2 + 12 * i] = attrs[i].id;
    thresholds[3 + 12 * i] = attrs[i].threshold;
  }
}

// Fields in Attr order. Attribute 9 has bit 31 of its raw set, so a signed 32-bit reading would go
// negative; the tests expect 2147483649. Attribute 200 takes its name from the override below.
const std::vector<Attr> SampleAttrs = {{1, 0, 100, 97, 5, 6},
                                       {9, 0, 98, 98, 0x80000001ull, 0},
                                       {194, 1, 40, 30, 40, 0},
                                       {200, 0, 200, 200, 0, 51}};

// A drive in memory: its blocks, a failure switch and a record of what the view sent.
class FakeSMARTDevice : public TSMARTAccDevice {
 public:
  // Every fake starts with the same four attributes; the logs, the selective block and the
  // reference start as zeros or empty.
  FakeSMARTDevice() { SetAttributes(Data, Thresholds, SampleAttrs); }

  // Names come as "name|hint". Only id 200 is answered here; any other id goes to the base class.
  std::string AttributeName(BYTE id) override {
    if (id == 200)
      return "Write Error Rate|Counts errors while writing to the disk surface, per hour";
    return TSMARTAccDevice::AttributeName(id);
  }
  // On failure it throws before touching either block, so callers see no partial data.
  void ReadData(TATABlock& data, TATABlock& thresholds) override {
    if (FailReads) throw std::runtime_error("SMART READ DATA failed");
    data = Data;
    thresholds = Thresholds;
  }
  void ReadErrorLog(TATABlock& log) override { log = ErrorLog; }
  // Counted so the tests can tell when the frame reads the self-test log, and that it does not
  // read it again without need.
  void ReadSelfTestLog(TATABlock& log) override {
    ++SelfTestLogReads;
    log = SelfTestLog;
  }
  void ReadSelectiveLog(TATABlock& log) override {
    if (FailSelective) throw std::runtime_error("no selective log");
    log = Selective;
  }
  void WriteSelectiveLog(const TATABlock& log) override { Written = log; }
  void EnableAutosave() override {}
  void DisableAutosave() override {}
  // Records the subcommand and wait flag. When StatusOnStart is set it is written to Data[363],
  // the status byte the frame reads back, so the next ReadData shows the started routine's state.
  void ExecuteOffline(BYTE subcommand, bool wait) override {
    Executed = {subcommand, wait};
    if (StatusOnStart) Data[363] = *StatusOnStart;
  }
  DWORD MaxLBA() override { return 1000; }
  // With no reference yet, the given data is saved as the reference first. When FailFile is set,
  // SaveReference throws, so the exception leaves before *Reference is read and Reference stays
  // empty.
  bool LoadReference(TATABlock& data) override {
    if (!Reference) SaveReference(data);
    data = *Reference;
    return true;
  }
  // The message is expected to reach the user after the frame's prefix, as
  // AnUnsavableDataFileStillShowsTheData checks.
  void SaveReference(const TATABlock& data) override {
    if (FailFile)
      throw std::runtime_error(
          "Cannot write file \"/opt/Data/SMARTData.bin\": Read-only file system");
    Reference = data;
  }

  TATABlock Data{}, Thresholds{}, ErrorLog{}, SelfTestLog{}, Selective{};
  // Reference is empty until a save succeeds; Written is set only by WriteSelectiveLog.
  std::optional<TATABlock> Reference, Written;
  std::optional<std::pair<BYTE, bool>> Executed;
  std::optional<BYTE> StatusOnStart;  // the self-test status a started routine sets
  bool FailReads = false;
  bool FailSelective = false;
  bool FailFile = false;  // the reference file cannot be written
  int SelfTestLogReads = 0;
};

// Puts CRLF after every line, the last included, to match the fixture files; an empty list gives
// an empty string.
std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Looks only among the top-level rows for one whose column 0 is exactly the decimal id; returns
// nullptr when no row matches.
QTreeWidgetItem* AttributeItem(TframeSMART& frame, const char* id) {
  auto* view = frame.findChild<QTreeWidget*>("lvAttributes");
  const auto items = view->findItems(id, Qt::MatchExactly, 0);
  return items.isEmpty() ? nullptr : items[0];
}

// Frame fixture. The handler is installed after the base SetUp and cleared before the base
// TearDown, so no handler holding this outlives the test; errors land in Errors instead of being
// shown.
class SMARTFrameTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    SetViewErrorHandler([this](const std::string& message) { Errors.push_back(message); });
  }
  void TearDown() override {
    SetViewErrorHandler({});
    ViewTest::TearDown();
  }
  // Changing the current page is what triggers the frame's lazy reads, as the SelfTestLogReads
  // counts show.
  void ShowTab(TframeSMART& frame, const char* page) {
    auto* pages = frame.findChild<QTabWidget*>("pcSMART");
    pages->setCurrentWidget(frame.findChild<QWidget*>(page));
  }
  std::vector<std::string> Errors;
};

}  // namespace

// Value 98 against reference 100 shows "98 : -2". Worst, equal to its reference, shows bare. Raw
// 0x80000001 against 0x80000003 shows 2147483649 and -2, read unsigned. Only the first line after
// the '|' becomes the hint.
TEST(SMARTRows, DifferencesFromTheReferenceAndUnsignedRaw) {
  TSMARTAttribute a{};
  a.Id = 1;
  a.Value = 98;
  a.RefValue = 100;
  a.Worst = 97;
  a.RefWorst = 97;
  a.Raw = 0x80000001ull;
  a.RefRaw = 0x80000003ull;
  a.Threshold = 99;
  const TSMARTAttributeRow row = AttributeRow(a, "Name|first line|second");
  EXPECT_EQ(row.Value, "98 : -2");
  EXPECT_EQ(row.Worst, "97");
  EXPECT_EQ(row.Raw, "2147483649 : -2");
  EXPECT_EQ(row.Name, "Name");
  EXPECT_EQ(row.Hint, "first line");
  EXPECT_EQ(row.Image, 1);
  // Marking the row changes the image from 1 to 2; reference 90 against value 98 gives "+8" with
  // an explicit sign.
  a.Marked = true;
  a.RefValue = 90;
  EXPECT_EQ(AttributeRow(a, "").Value, "98 : +8");
  EXPECT_EQ(AttributeRow(a, "").Image, 2);
}

TEST(SMARTExport, AttributesMatchTheFixture) {
  FakeSMARTDevice device;
  TSMARTList list;
  device.Data[2 + 3] = 98;  // attribute 1 moved; the export shows the value alone
  list.LoadData(device.Data, device.Thresholds);
  // Comparing sizes first stops a length mismatch before a long string diff.
  ASSERT_EQ(JoinedLines(AttributesText(list, device)).size(),
            FixtureText("smart-attributes.txt").size());
  EXPECT_EQ(JoinedLines(AttributesText(list, device)), FixtureText("smart-attributes.txt"));
}

// Only an entry whose status tells of a failure names a failing LBA; the others show "-", as
// a test that found nothing leaves the field all ones.
TEST(SMARTSelfTestLog, TheFailingLBAOnlyWhereTheStatusSaysOneFailed) {
  const struct {
    BYTE Status;
    DWORD LBA;
    const char* Shown;
  } cases[] = {
      {0x00, 0xFFFFFFFF, "-"},       // completed without error
      {0x00, 0, "-"},                // an empty entry
      {0x10, 1234, "-"},             // aborted by the host
      {0x25, 1234, "-"},             // interrupted by a reset
      {0x3F, 1234, "1 234"},         // fatal error
      {0x73, 9000000, "9 000 000"},  // read failure
      {0x80, 77, "77"},              // handling damage
      {0x73, 0xFFFFFFFF, "-"},       // a failure that names no LBA
      {0xF9, 1234, "-"},             // still running
  };
  // Numbers are grouped by thousands with spaces (1234 shows "1 234"); a failure prints the status
  // in hex.
  for (const auto& c : cases)
    EXPECT_EQ(SelfTestFailingLBAText(c.Status, c.LBA), c.Shown)
        << std::hex << int{c.Status} << " " << c.LBA;
}

TEST(SMARTExport, LogsMatchTheFixtures) {
  TATABlock log{};
  const BYTE first[] = {0x02, 0x79, 0xD2, 0x04, 5, 0x4E, 0x61, 0xBC, 0x00};
  std::copy(std::begin(first), std::end(first), log.begin() + 2);
  for (int i = 0; i < 15; ++i) log[2 + 9 + i] = static_cast<BYTE>(i + 1);
  // The index byte is 1-based: 1 names the first entry, so row 0 is the recent one.
  log[508] = 1;
  const auto rows = SelfTestLogRows(log);
  EXPECT_TRUE(rows[0].Recent);
  EXPECT_FALSE(rows[1].Recent);
  EXPECT_EQ(JoinedLines(SelfTestLogText(rows)), FixtureText("smart-selftest.txt"));

  TATABlock errors{};
  // Error entries are 90 bytes each from offset 2, so the second starts at 92.
  errors[1] = 2;  // the second entry is the most recent
  const int entry = 2 + 90;
  errors[entry + 61] = 0x40;
  errors[entry + 62] = 8;
  errors[entry + 63] = 0x78;
  errors[entry + 64] = 0x56;
  errors[entry + 65] = 0x34;
  errors[entry + 66] = 0xE2;
  errors[entry + 67] = 0x51;
  errors[entry + 87] = 0x03;
  errors[entry + 88] = 0x10;
  const BYTE command[12] = {0x00, 0x00, 0x08, 0x78, 0x56, 0x34, 0xE2, 0xC8, 0x80, 0xEE, 0x36, 0x00};
  // The command bytes go 48 bytes into the entry, the fifth 12-byte command slot; the hint shows
  // one command line.
  std::copy(std::begin(command), std::end(command), errors.begin() + entry + 12 * 4);
  const auto errorRows = ErrorLogRows(errors);
  EXPECT_TRUE(errorRows[1].Recent);
  EXPECT_EQ(
      errorRows[1].Cells,
      (std::vector<std::string>{"40-" + ErrorRegisterText(0x40), "8", "36 984 440", "51", "03",
                                "16", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}));
  // 3600 seconds after power-on.
  EXPECT_EQ(errorRows[1].Hint,
            "1 > RS:00 ERR:00 SC:08 SN:78 CL:56 CH:34 DH:E2 CMD:C8 TM-1:00:00\r\n");
  EXPECT_EQ(errorRows[0].Hint, "No command inforamtion contained");
  const std::string text = JoinedLines(ErrorLogText(errorRows));
  EXPECT_EQ(text.substr(0, FixtureText("smart-errorlog-head.txt").size()),
            FixtureText("smart-errorlog-head.txt"));
  // The text ends with a line of 148 asterisks; with its CRLF that is the last 150 characters.
  EXPECT_EQ(text.substr(text.size() - 150), std::string(148, '*') + "\r\n");
}

TEST(SMARTExport, AdvancedRowsWrapAndCentreFlags) {
  const std::vector<TSMARTParamRow> rows = {
      {"Total time in sec. to complete off-line data collection", "600", false, false},
      {"Low Power mode save data", "", true, true}};
  // Four header lines; the long name wraps into two lines plus a 40-space-padded separator line
  // region, three in all; the short row takes two.
  const auto lines = AdvancedText(rows);
  ASSERT_EQ(lines.size(), 4u + 3u + 2u);
  // The name column is 40 wide: "Total time in sec. to complete off-line " is exactly 40
  // characters, and the rest, "data collection", is padded to 40. The value column is also 40, so
  // "600" gets 37 spaces.
  EXPECT_EQ(lines[4], std::string("Total time in sec. to complete off-line ") + " : " + "600" +
                          std::string(37, ' '));
  EXPECT_EQ(lines[5], "data collection" + std::string(25, ' ') + " : " + std::string(40, ' '));
  EXPECT_EQ(lines[6], std::string(85, '-'));
  // A true flag shows as "[x]" centred in the 40-wide value column: 18 spaces, 3 characters, 19
  // spaces.
  EXPECT_EQ(lines[7], "Low Power mode save data" + std::string(16, ' ') + " : " +
                          std::string(18, ' ') + "[x]" + std::string(19, ' '));
}

TEST(SMARTSelective, ChecksumCoversEveryByteBeforeIt) {
  TATABlock read{};
  read[0] = 1;
  read[510] = 0x5A;
  TSelectiveLog log;
  log.Spans[0] = {100, 200};
  log.Spans[4] = {0x1'0000'0000ull, 0x1'0000'00FFull};
  log.PendingTime = 15;
  log.Flags = 0x02 | 0x08;
  const TATABlock block = BuildSelectiveLog(read, log);
  BYTE sum = 0;
  // All 512 bytes, the checksum included, must sum to 0 modulo 256.
  for (BYTE b : block) sum += b;
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(block[510], 0x5A);
  EXPECT_EQ(block[502], 2);  // only the "scan after" flag is the host's to set
  EXPECT_EQ(block[508], 15);
  const TSelectiveLog decoded = DecodeSelectiveLog(block);
  // A start LBA above 32 bits survives the build and decode round trip.
  EXPECT_EQ(decoded.Spans[4].StartLBA, 0x1'0000'0000ull);
  EXPECT_EQ(decoded.Spans[0].EndLBA, 200u);
}

TEST(SMARTKinds, OptionsDecideTheKindsOffered) {
  auto subcommands = [](BYTE options, bool selective) {
    std::vector<int> list;
    for (const auto& kind : SMARTTestKinds(options, selective)) list.push_back(kind.Subcommand);
    return list;
  };
  // Options 14 offer subcommands 0 to 3 and 127. Options 0x3E with a selective log add 4 and 129
  // to 132.
  EXPECT_EQ(subcommands(14, false), (std::vector<int>{0, 1, 2, 3, 127}));
  EXPECT_EQ(subcommands(0x3E, true), (std::vector<int>{0, 1, 2, 3, 4, 127, 129, 130, 131, 132}));
}

TEST_F(SMARTFrameTest, ComparesWithTheReferenceUntilItIsReset) {
  FakeSMARTDevice device;
  TframeSMART frame;
  frame.resize(900, 450);
  frame.show();
  frame.AttachDevice(&device, 14);
  frame.ReadAndShow(false);
  // Column 2 holds the value. The first read, with no reference, saves the current data as the
  // reference, so no difference is shown yet.
  EXPECT_EQ(AttributeItem(frame, "1")->text(2), "100");
  device.Data[2 + 3] = 98;
  frame.findChild<QAction*>("actRefresh")->trigger();
  EXPECT_EQ(AttributeItem(frame, "1")->text(2), "98 : -2");
  EXPECT_EQ(AttributeItem(frame, "9")->text(5), "2147483649");
  Grab(frame, "SMARTAttributes");

  // Reset takes the current data as the new reference, so the difference disappears and the stored
  // reference holds 98.
  frame.findChild<QAction*>("actReset")->trigger();
  EXPECT_EQ(AttributeItem(frame, "1")->text(2), "98");
  ASSERT_TRUE(device.Reference);
  EXPECT_EQ((*device.Reference)[2 + 3], 98);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(SMARTFrameTest, AFailedReadIsReportedAndNeverKept) {
  FakeSMARTDevice device;
  device.FailReads = true;
  TframeSMART frame;
  frame.AttachDevice(&device, 14);
  // A direct ReadAndShow lets the error propagate. The tree keeps a single placeholder row and no
  // reference is saved from the failed read.
  EXPECT_THROW(frame.ReadAndShow(false), std::runtime_error);
  auto* view = frame.findChild<QTreeWidget*>("lvAttributes");
  ASSERT_EQ(view->topLevelItemCount(), 1);
  EXPECT_EQ(view->topLevelItem(0)->text(0), "HDD does not support S.M.A.R.T.");
  EXPECT_FALSE(device.Reference);

  // Through the action, the same failure goes to the error handler instead of being thrown.
  frame.findChild<QAction*>("actReset")->trigger();
  EXPECT_EQ(Errors, std::vector<std::string>{"SMART READ DATA failed"});
  EXPECT_FALSE(device.Reference);

  // The first good reading becomes the reference, not the zeros of the failed one.
  device.FailReads = false;
  frame.ReadAndShow(false);
  EXPECT_EQ(AttributeItem(frame, "1")->text(2), "100");
  ASSERT_TRUE(device.Reference);
  EXPECT_EQ(*device.Reference, device.Data);

  // A failing automatic refresh reports the error and stops refreshing.
  auto* automatic = frame.findChild<QCheckBox*>("chbAutoRefresh");
  // With automatic refresh on, a failing refresh is expected to switch it off and report a second
  // error.
  automatic->setChecked(true);
  device.FailReads = true;
  frame.findChild<QAction*>("actRefresh")->trigger();
  EXPECT_FALSE(automatic->isChecked());
  EXPECT_EQ(Errors.size(), 2u);
}

// A data file that cannot be saved is told as that; the drive's data is shown all the same,
// and refreshing goes on.
TEST_F(SMARTFrameTest, AnUnsavableDataFileStillShowsTheData) {
  FakeSMARTDevice device;
  device.FailFile = true;
  TframeSMART frame;
  frame.AttachDevice(&device, 14);
  auto* automatic = frame.findChild<QCheckBox*>("chbAutoRefresh");
  automatic->setChecked(true);
  // The first read tries to save the reference and fails. The error is reported with the frame's
  // prefix, yet the attributes are shown and automatic refresh stays on.
  frame.findChild<QAction*>("actRefresh")->trigger();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(
      Errors[0],
      "The S.M.A.R.T. data file cannot be saved: Cannot write file \"/opt/Data/SMARTData.bin\": "
      "Read-only file system");
  ASSERT_TRUE(AttributeItem(frame, "1"));
  EXPECT_EQ(AttributeItem(frame, "1")->text(2), "100");
  EXPECT_TRUE(automatic->isChecked());
  // Reset fails to save again and reports it, leaving the displayed value unchanged.
  frame.findChild<QAction*>("actReset")->trigger();
  EXPECT_EQ(Errors.size(), 2u);
  EXPECT_EQ(AttributeItem(frame, "1")->text(2), "100");
}

// A saved page that the desktop cannot open is told, with the reason, once the opener has ended;
// the file stays saved.
TEST_F(SMARTFrameTest, ASavedPageTheDesktopCannotOpenIsToldWhy) {
  FakeSMARTDevice device;
  TframeSMART frame;
  frame.AttachDevice(&device, 14);
  frame.ReadAndShow(false);
  const struct {
    std::optional<DWORD> exit;
    const char* reason;
  } cases[] = {{3, "no program is set up to open it"},
               {4, "the program that opens it failed"},
               {std::nullopt, "xdg-open is not installed (xdg-utils)"}};
  // For each case the fixture makes the opener exit with that code, or be absent for std::nullopt.
  // The error comes later through the event loop, hence the wait; Errors is cleared each round.
  for (const auto& c : cases) {
    Errors.clear();
    OpenerExit = c.exit;
    AnswerSaveDialog("attributes.txt");
    frame.findChild<QAction*>("actSave")->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !Errors.empty(); })) << c.reason;
    EXPECT_EQ(Errors,
              std::vector<std::string>{"Cannot open \"" + (Folder / "attributes.txt").string() +
                                       "\": " + c.reason + "."});
    EXPECT_EQ(ReadFileBytes(Folder / "attributes.txt"),
              JoinedLines(AttributesText(frame.Attributes(), device)));
  }
}

TEST_F(SMARTFrameTest, PagesByOptionsLazyLogsAndExports) {
  FakeSMARTDevice device;
  // A short test that found nothing (its failing LBA all ones), then an extended one that met
  // a read failure at LBA 9 000 000, the most recent.
  const BYTE entries[2][9] = {{0x01, 0x00, 0x8C, 0x0A, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                              {0x02, 0x73, 0xB5, 0x0A, 0, 0x40, 0x54, 0x89, 0x00}};
  // Self-test entries are 24 bytes apart from offset 2. Index 2 at byte 508 makes the second entry
  // the most recent.
  for (int n = 0; n < 2; ++n)
    std::copy(std::begin(entries[n]), std::end(entries[n]),
              device.SelfTestLog.begin() + 2 + 24 * n);
  device.SelfTestLog[508] = 2;
  TframeSMART frame;
  frame.resize(900, 450);
  frame.show();
  frame.AttachDevice(&device, 14);
  frame.ReadAndShow(false);
  // Options 14 hide the autosave panel and the wait checkbox.
  EXPECT_FALSE(frame.findChild<QWidget*>("pnAutosave")->isVisible());
  EXPECT_FALSE(frame.findChild<QCheckBox*>("chbWait")->isVisible());

  // The self-test log is read only when its page is first shown, and not again on a later visit.
  EXPECT_EQ(device.SelfTestLogReads, 0);
  ShowTab(frame, "tsSelfTestLog");
  EXPECT_EQ(device.SelfTestLogReads, 1);
  ShowTab(frame, "tsAttributes");
  ShowTab(frame, "tsSelfTestLog");
  EXPECT_EQ(device.SelfTestLogReads, 1);
  const QTreeWidget* log = frame.findChild<QTreeWidget*>("lvSelfTestLog");
  // Only the most recent row, row 1, carries an icon.
  EXPECT_TRUE(log->topLevelItem(0)->icon(0).isNull());
  EXPECT_FALSE(log->topLevelItem(1)->icon(0).isNull());
  EXPECT_EQ(log->topLevelItem(0)->text(4), "-");
  EXPECT_EQ(log->topLevelItem(1)->text(4), "9 000 000");
  Grab(frame, "SMARTSelfTestLog");

  // Save exports the current page: the self-test log here, the attributes after switching tabs.
  AnswerSaveDialog("selftest.txt");
  frame.findChild<QAction*>("actSave")->trigger();
  EXPECT_EQ(LastDialogTitle, "Save S.M.A.R.T. data");
  EXPECT_EQ(ReadFileBytes(Folder / "selftest.txt"),
            JoinedLines(SelfTestLogText(SelfTestLogRows(device.SelfTestLog))));
  EXPECT_EQ(Opened.back(), (Folder / "selftest.txt").string());

  ShowTab(frame, "tsAttributes");
  AnswerSaveDialog("attributes.txt");
  frame.findChild<QAction*>("actSave")->trigger();
  EXPECT_EQ(ReadFileBytes(Folder / "attributes.txt"),
            JoinedLines(AttributesText(frame.Attributes(), device)));

  ShowTab(frame, "tsErrorLog");
  // Copying commands needs a selected error log row.
  EXPECT_FALSE(frame.findChild<QAction*>("actCopyCommands")->isEnabled());
  auto* errors = frame.findChild<QTreeWidget*>("lvErrorLog");
  errors->setCurrentItem(errors->topLevelItem(0));
  EXPECT_TRUE(frame.findChild<QAction*>("actCopyCommands")->isEnabled());

  ShowTab(frame, "tsSelfTest");
  auto* kinds = frame.findChild<QComboBox*>("cbTestType");
  // The five kinds of options 14, as in OptionsDecideTheKindsOffered.
  ASSERT_EQ(kinds->count(), 5);
  EXPECT_EQ(kinds->itemText(4), "Abort off-line mode self-test routine");
  Grab(frame, "SMARTSelfTest");
  kinds->setCurrentIndex(2);
  device.Data[2 + 3] = 97;
  // Index 2 holds subcommand 2, started with wait set; the data is then read again, so value 97
  // against reference 100 shows "97 : -3".
  frame.findChild<QPushButton*>("btStart")->click();
  ASSERT_TRUE(device.Executed);
  EXPECT_EQ(device.Executed->first, 2);
  EXPECT_TRUE(device.Executed->second);
  EXPECT_EQ(AttributeItem(frame, "1")->text(2), "97 : -3");  // the data was read again
  EXPECT_TRUE(Errors.empty());
}

// A self-test runs on in the drive: its start is logged, the frame asks the drive for its state
// until the status tells the end, logs the end and reads the self-test log again. The test polls
// in the timer's place, with the status of the drive in its hands.
TEST_F(SMARTFrameTest, ASelfTestIsLoggedAndFollowedToItsEnd) {
  FakeSMARTDevice device;
  device.SelfTestLog[2] = 0x02;  // an extended test before
  // Index 1 makes the entry at offset 2 the most recent before any test runs.
  device.SelfTestLog[508] = 1;
  TframeSMART frame;
  std::vector<std::string> logged;
  frame.OnLog = [&](const std::string& line) { logged.push_back(line); };
  frame.resize(900, 450);
  frame.show();
  frame.AttachDevice(&device, 14);
  frame.ReadAndShow(false);
  ShowTab(frame, "tsSelfTestLog");
  auto* log = frame.findChild<QTreeWidget*>("lvSelfTestLog");
  ASSERT_EQ(log->topLevelItem(0)->text(0), "02");
  ShowTab(frame, "tsSelfTest");
  auto* timer = frame.findChild<QTimer*>("tmSelfTest");
  const std::string shortTest =
      "Execute SMART Short self-test routine immediately in off-line mode";

  const struct {
    BYTE status;
    const char* end;
    const char* statusLine;
  } ends[] = {
      {0x00, "completed", "00 - The previous self-test routine completed without error"},
      {0x10, "interrupted", "01 - The self-test routine was aborted by the host"},
      {0x73, "failed", "07 - The previous self-test completed having the read element"},
  };
  // Each round starts a short off-line test with status 0xF9, which the label shows as 90, and
  // follows it to a different end status.
  for (const auto& end : ends) {
    logged.clear();
    device.StatusOnStart = 0xF9;  // running, 90 % to go
    auto* kinds = frame.findChild<QComboBox*>("cbTestType");
    // Kinds are chosen by subcommand, stored as item data, not by position.
    kinds->setCurrentIndex(kinds->findData(1));
    const int reads = device.SelfTestLogReads;
    frame.findChild<QPushButton*>("btStart")->click();
    EXPECT_EQ(logged, std::vector<std::string>{"Test \"" + shortTest + "\" started"});
    EXPECT_TRUE(frame.FollowsSelfTest());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(frame.findChild<QLabel*>("lbPercentRemaining")->text(), "90");

    // Still running: the page keeps its list, nothing more is logged.
    device.SelfTestLog[2 + 24] = 0x01;
    device.SelfTestLog[2 + 24 + 1] = end.status;
    device.SelfTestLog[508] = 2;
    device.Data[363] = 0xF3;
    // While the status shows the routine still running (0xF3, shown as 30), a poll updates the
    // percentage but neither logs nor reads the self-test log.
    frame.PollSelfTest();
    EXPECT_TRUE(frame.FollowsSelfTest());
    EXPECT_EQ(frame.findChild<QLabel*>("lbPercentRemaining")->text(), "30");
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_EQ(device.SelfTestLogReads, reads);
    // While a surface test runs the drive is left alone.
    frame.SetLocked(true);
    // Locking stops the timer, and a poll while locked leaves the test followed even though the
    // status already tells the end.
    EXPECT_FALSE(timer->isActive());
    device.Data[363] = end.status;
    frame.PollSelfTest();
    EXPECT_TRUE(frame.FollowsSelfTest());
    frame.SetLocked(false);
    EXPECT_TRUE(timer->isActive());

    // Its end: logged with the status, the self-test log read again, the polling over.
    frame.PollSelfTest();
    EXPECT_FALSE(frame.FollowsSelfTest());
    EXPECT_FALSE(timer->isActive());
    // The end brings two lines: the result, then the status line whose start is checked.
    ASSERT_EQ(logged.size(), 3u) << end.end;
    EXPECT_EQ(logged[1], "Test \"" + shortTest + "\" " + end.end);
    EXPECT_EQ(logged[2].rfind(
                  "Self-test execution status.............. : " + std::string(end.statusLine), 0),
              0u)
        << logged[2];
    EXPECT_EQ(device.SelfTestLogReads, reads + 1);
    // The list is rebuilt from the newly read log, with the entry written at slot 2 marked most
    // recent.
    ASSERT_EQ(log->topLevelItemCount(), 21);
    EXPECT_EQ(log->topLevelItem(1)->text(0), "01");
    EXPECT_FALSE(log->topLevelItem(1)->icon(0).isNull());  // the most recent
    // Restores the index the loop began with before the next round.
    device.SelfTestLog[508] = 1;
  }
  Grab(frame, "SMARTSelfTestFollowed");
  EXPECT_TRUE(Errors.empty());
}

// A captive self-test has ended when its command returns; an abort ends the one followed.
TEST_F(SMARTFrameTest, ACaptiveSelfTestAndAnAbortEndAtOnce) {
  FakeSMARTDevice device;
  TframeSMART frame;
  std::vector<std::string> logged;
  frame.OnLog = [&](const std::string& line) { logged.push_back(line); };
  // Adding 0x20 to options 14 offers captive subcommand 129.
  frame.AttachDevice(&device, 14 | 0x20);
  frame.ReadAndShow(false);
  auto* kinds = frame.findChild<QComboBox*>("cbTestType");
  kinds->setCurrentIndex(kinds->findData(129));
  device.StatusOnStart = 0x00;
  // A captive routine is over when ExecuteOffline returns. The frame logs start, end and status at
  // once, reads the self-test log once and does not follow it.
  frame.findChild<QPushButton*>("btStart")->click();
  EXPECT_FALSE(frame.FollowsSelfTest());
  const std::string captive = "Execute SMART Short self-test routine immediately in captive mode";
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0], "Test \"" + captive + "\" started");
  EXPECT_EQ(logged[1], "Test \"" + captive + "\" completed");
  EXPECT_EQ(device.SelfTestLogReads, 1);

  logged.clear();
  kinds->setCurrentIndex(kinds->findData(2));
  device.StatusOnStart = 0xF9;
  frame.findChild<QPushButton*>("btStart")->click();
  EXPECT_TRUE(frame.FollowsSelfTest());
  // Aborting with 127 while the extended test is followed logs the abort's start, then ends the
  // followed test as interrupted; the log has been read twice in all.
  kinds->setCurrentIndex(kinds->findData(127));
  device.StatusOnStart = 0x10;
  frame.findChild<QPushButton*>("btStart")->click();
  EXPECT_FALSE(frame.FollowsSelfTest());
  const std::string extended =
      "Execute SMART Extended self-test routine immediately in off-line mode";
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[1], "Test \"Abort off-line mode self-test routine\" started");
  EXPECT_EQ(logged[2], "Test \"" + extended + "\" interrupted");
  EXPECT_EQ(device.SelfTestLogReads, 2);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(SMARTFrameTest, SelectiveLogIsReadOnceAndItsFailureHidesTheSelectiveKinds) {
  FakeSMARTDevice device;
  device.FailSelective = true;
  TframeSMART frame;
  frame.AttachDevice(&device, 0x1E);
  frame.ReadAndShow(false);
  ShowTab(frame, "tsSelfTest");
  // The selective log is read on the first visit to the self-test page; its failure is reported
  // once and removes kind 4 from the list.
  EXPECT_EQ(Errors, std::vector<std::string>{"no selective log"});
  auto* kinds = frame.findChild<QComboBox*>("cbTestType");
  EXPECT_EQ(kinds->findData(4), -1);
  ShowTab(frame, "tsAttributes");
  // A second visit neither reads again nor reports again.
  ShowTab(frame, "tsSelfTest");
  EXPECT_EQ(Errors.size(), 1u);

  FakeSMARTDevice good;
  good.Selective[0] = 1;
  good.Selective[510] = 0x33;
  TframeSMART second;
  second.resize(900, 600);
  second.show();
  second.AttachDevice(&good, 0x1E);
  second.ReadAndShow(false);
  ShowTab(second, "tsSelfTest");
  auto* secondKinds = second.findChild<QComboBox*>("cbTestType");
  // Choosing the selective kind shows its group box; the written block keeps byte 510 from the
  // read log, sets 2 at byte 502 from "scan after", and sums to zero.
  secondKinds->setCurrentIndex(secondKinds->findData(4));
  EXPECT_TRUE(second.findChild<QGroupBox*>("gbSelective")->isVisible());
  second.findChild<QCheckBox*>("chbScanAfter")->setChecked(true);
  Grab(second, "SMARTSelective");
  second.findChild<QAction*>("actWriteSelective")->trigger();
  ASSERT_TRUE(good.Written);
  EXPECT_EQ((*good.Written)[502], 2);
  EXPECT_EQ((*good.Written)[510], 0x33);
  BYTE sum = 0;
  for (BYTE b : *good.Written) sum += b;
  EXPECT_EQ(sum, 0);
}
