/*
 * Formats S.M.A.R.T. data blocks for the view and its text exports. Little-endian readers and
 * writers over a TATABlock underlie the decoders of the self-test, summary error and selective
 * logs, and BuildSelectiveLog reverses DecodeSelectiveLog for writing. The row builders produce
 * cell strings, which the text exports then align with Cell; Cell pads by code points rather than
 * bytes. TSMARTAccDevice supplies attribute names from a fixed table and, by default, keeps no
 * reference copy.
 */
#include "bench/window/SMARTClasses.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "common/ssATADef.h"
#include "common/ssDiskAccess.h"
#include "common/ssScsiDefs.h"
#include "common/ssStrProcs.h"

// An id that is not in the table gives an empty string; descendants may override this to add names
// or "|"-separated descriptions.
std::string TSMARTAccDevice::AttributeName(BYTE id) {
  static const std::map<BYTE, const char*> names = {
      {1, "Raw Read Error Rate"},
      {2, "Throughput Performance"},
      {3, "Spin Up Time"},
      {4, "Start/Stop Count"},
      {5, "Reallocated Sector Count"},
      {6, "Read Channel Margin"},
      {7, "Seek Error Rate"},
      {8, "Seek Time Performance"},
      {9, "Power-On Hours Count"},
      {10, "Spin Retry Count"},
      {11, "Recalibration Retries"},
      {12, "Device Power Cycle Count"},
      {13, "Soft Read Error Rate"},
      {191, "G-Sense Error Rate"},
      {192, "Power-Off Retract Count"},
      {193, "Load/Unload Cycle Count"},
      {194, "Temperature"},
      {195, "Spin Up Retry Count"},
      {196, "Reallocation Events Count"},
      {197, "Current Pending Sector Count"},
      {198, "Uncorrectable Sector Count"},
      {199, "UltraDMA CRC Error Rate"},
      {200, "Write Error Rate"},
      {201, "Soft Read Error Rate"},
      {202, "TA Counter Increased"},
      {220, "Disk Shift"},
      {221, "Shock Sense Error Rate"},
      {222, "Loaded Hours"},
      {223, "Load/Unload Retry Count"},
      {224, "Load Friction"},
      {225, "Load/Unload Cycle Count"},
      {226, "Load-in Time"},
      {227, "Torque Amplification Count"},
      {228, "Power-Off Retract Count"},
      {230, "GMR Head Amplitude"},
      {231, "Температура"},
      {240, "Head Flying Hours"},
      {250, "Read Error Retry Rate"},
  };
  const auto found = names.find(id);
  return found == names.end() ? std::string() : found->second;
}

// The base device keeps no reference: loading reports false and leaves the block as it was, and
// saving discards the block.
bool TSMARTAccDevice::LoadReference(TATABlock&) { return false; }

void TSMARTAccDevice::SaveReference(const TATABlock&) {}

namespace {

std::string Hex2(unsigned value) {
  char text[8];
  // Only the low byte is printed, as two uppercase hex digits, so 0x1A3 gives "A3".
  std::snprintf(text, sizeof text, "%.2X", value & 0xFF);
  return text;
}

std::string Signed(long long difference) {
  // Positive values get an explicit plus sign; negative values carry their own minus, and zero
  // shows as "0".
  return (difference > 0 ? "+" : "") + std::to_string(difference);
}

// A value and, when it moved since the reference, " : " and the difference.
std::string WithDifference(int value, int reference) {
  std::string text = std::to_string(value);
  // A value of 100 against a reference of 98 gives "100 : +2"; a value that has not moved shows
  // alone.
  if (value != reference) text += " : " + Signed(value - reference);
  return text;
}

WORD WordAt(const TATABlock& block, int offset) {
  // Bytes are little-endian, with the low byte at offset. DWordAt and QWordAt combine two smaller
  // reads in the same way.
  return MAKEWORD(block[offset], block[offset + 1]);
}
DWORD DWordAt(const TATABlock& block, int offset) {
  return WordAt(block, offset) | (static_cast<DWORD>(WordAt(block, offset + 2)) << 16);
}
std::uint64_t QWordAt(const TATABlock& block, int offset) {
  return DWordAt(block, offset) | (static_cast<std::uint64_t>(DWordAt(block, offset + 4)) << 32);
}
void PutWord(TATABlock& block, int offset, WORD value) {
  block[offset] = LOBYTE(value);
  block[offset + 1] = HIBYTE(value);
}
void PutQWord(TATABlock& block, int offset, std::uint64_t value) {
  // Writes the eight bytes low byte first, the inverse of QWordAt.
  for (int i = 0; i < 8; ++i) block[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

std::string HexPairs(const TATABlock& block, int first, int last) {
  std::string text;
  // Both ends are inclusive, and bytes are joined by single blanks.
  for (int i = first; i <= last; ++i) text += (i > first ? " " : "") + Hex2(block[i]);
  return text;
}

int Utf8Length(const std::string& text) {
  int length = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), that is, code points, so a
  // two-byte Cyrillic letter counts once.
  for (unsigned char c : text) length += (c & 0xC0) != 0x80;
  return length;
}

// The text padded with blanks to width characters, as "%-<width>s" does; never cut.
std::string Cell(const std::string& text, int width) {
  // Padding by code points keeps columns aligned for non-ASCII names; longer text runs past the
  // cell.
  return text + std::string(std::max(0, width - Utf8Length(text)), ' ');
}

std::string TimeOfDay(DWORD seconds) {
  char text[16];
  // The time wraps at a day: 90,061 seconds becomes 3,661, shown as "1:01:01".
  seconds %= 24 * 3600;
  std::snprintf(text, sizeof text, "%u:%.2u:%.2u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

TStringVector Wrapped(const std::string& text, int width) {
  TStringVector lines;
  WrapText(text, lines, width, TTextAlign::Left);
  return lines;
}

}  // namespace

TSMARTAttributeRow AttributeRow(const TSMARTAttribute& a, const std::string& fullName) {
  TSMARTAttributeRow row;
  row.Id = std::to_string(a.Id);
  TStringVector pieces;
  SplitString(fullName, pieces, '|');
  // A name without "|" fills only Name; an empty full name leaves both Name and Hint empty.
  if (!pieces.empty()) row.Name = pieces[0];
  if (pieces.size() > 1) row.Hint = pieces[1];
  row.Value = WithDifference(a.Value, a.RefValue);
  row.Threshold = std::to_string(a.Threshold);
  row.Worst = WithDifference(a.Worst, a.RefWorst);
  // Raw is shown as its low 32 bits. The difference is taken modulo 2^32 and read as signed, so a
  // raw value of 5 against a reference of 7 gives 0xFFFFFFFE, shown as " : -2".
  const DWORD raw = static_cast<DWORD>(a.Raw);
  row.Raw = std::to_string(raw);
  if (a.Raw != a.RefRaw)
    row.Raw += " : " + Signed(static_cast<std::int32_t>(raw - static_cast<DWORD>(a.RefRaw)));
  // Being marked takes precedence over being below the threshold, so a marked attribute under its
  // threshold still gets image 2.
  row.Image = a.Marked ? 2 : a.Value < a.Threshold ? 1 : 0;
  return row;
}

std::vector<TSMARTParamRow> AdvancedParams(const TSMARTList& list) {
  std::vector<TSMARTParamRow> rows;
  auto text = [&](const char* name, std::string value) {
    rows.push_back({name, std::move(value), false, false});
  };
  auto flag = [&](const char* name, bool value) { rows.push_back({name, "", true, value}); };
  text("Off-line data collection status",
       Hex2(list.OfflineStatus()) + " - " + OfflineStatusText(list.OfflineStatus()));
  // The low nibble of the status counts in tens, so status 0x25 shows 50.
  text("Percent Self-Test Remaining", std::to_string((list.SelfTestStatus() & 0x0F) * 10));
  text("Self-test execution status",
       Hex2(list.SelfTestStatus() >> 4) + " - " + SelfTestStatusText(list.SelfTestStatus()));
  text("Total time in sec. to complete off-line data collection",
       std::to_string(list.OfflineCollectionTime()));
  static constexpr const char* offline[] = {
      "EXECUTE OFF-LINE IMMEDIATE implemented", "Abort/Restart off-line by host",
      "Off-line read scanning implemented",     "Short and Extended self-test implemented",
      "Conveyance self-test implemented",       "Selective self-test implemented"};
  // Bits 0 to 5 of the off-line capabilities map in order onto the six names above.
  for (int bit = 0; bit < 6; ++bit) flag(offline[bit], list.OfflineCapabilities() & (1 << bit));
  flag("Low Power mode save data", list.SMARTCapabilities() & 1);
  flag("SMART Attribute Autosave Command Support", list.SMARTCapabilities() & 2);
  text("Self-test routine recommended polling time",
       std::to_string(list.ShortPollingTime()) + " min");
  text("Extended self-test routine recommended polling time",
       std::to_string(list.ExtendedPollingTime()) + " min");
  text("Conveyance self-test routine recommended polling time",
       std::to_string(list.ConveyancePollingTime()) + " min");
  return rows;
}

std::string SelfTestFailingLBAText(BYTE status, DWORD lba) {
  // Only the statuses of a test that met a failure (3 to 8 in the high nibble) name an LBA;
  // the others leave the field as it was, often all ones.
  const int result = status >> 4;
  // Status 0x73 has result 7, so its LBA is shown through IntToGroupedStr; status 0x00 gives "-".
  return result >= 3 && result <= 8 && lba != 0xFFFFFFFFu ? IntToGroupedStr(lba) : "-";
}

std::vector<TSMARTLogRow> SelfTestLogRows(const TATABlock& log) {
  std::vector<TSMARTLogRow> rows;
  for (int n = 1; n <= 21; ++n) {
    // Descriptors are 24 bytes each, starting at offset 2: the first is at 2, and the 21st is at
    // 482 and ends at byte 505.
    const int at = 2 + 24 * (n - 1);
    TSMARTLogRow row;
    // The cells are the subcommand, the status, the word at +2, the byte at +4, the failing LBA
    // from the dword at +5, and bytes +9 to +23.
    row.Cells = {Hex2(log[at]),
                 Hex2(log[at + 1]),
                 std::to_string(WordAt(log, at + 2)),
                 std::to_string(log[at + 4]),
                 SelfTestFailingLBAText(log[at + 1], DWordAt(log, at + 5)),
                 HexPairs(log, at + 9, at + 23)};
    row.Hint = OfflineSubcommandText(log[at]) + "\n\r" + SelfTestStatusText(log[at + 1]);
    // Byte 508 holds the 1-based index of the most recent descriptor; a value outside 1 to 21
    // marks no row.
    row.Recent = n == log[508];
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TSMARTLogRow> ErrorLogRows(const TATABlock& log) {
  constexpr int EntrySize = 90;
  std::vector<TSMARTLogRow> rows;
  for (int n = 1; n <= 5; ++n) {
    // Entries are 90 bytes each, starting at offset 2. The first 60 bytes of an entry hold five
    // 12-byte command structures at +0 to +48, and the fields read below start at +61.
    const int at = 2 + EntrySize * (n - 1);
    const BYTE error = log[at + 61];
    TSMARTLogRow row;
    row.Cells = {Hex2(error) + "-" + ErrorRegisterText(error),
                 std::to_string(log[at + 62]),
                 IntToGroupedStr(MakeLBA28(log[at + 63], log[at + 64], log[at + 65], log[at + 66])),
                 Hex2(log[at + 67]),
                 Hex2(log[at + 87]),
                 std::to_string(WordAt(log, at + 88)),
                 HexPairs(log, at + 68, at + 86)};
    // Slots are taken from the last to the first, so Commands holds the last slot first; a slot
    // whose command byte is zero is skipped.
    for (int c = 4; c >= 0; --c) {
      TATACommandData command;
      // memcpy fills the struct from the raw bytes; the static_assert on its size keeps it in step
      // with the 12-byte stride.
      std::memcpy(&command, &log[at + 12 * c], sizeof command);
      if (command.Command) row.Commands.push_back(command);
    }
    row.Hint = CommandsText(row.Commands);
    // Byte 1 holds the 1-based index of the most recent entry.
    row.Recent = n == log[1];
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string CommandsText(const TCommandList& commands) {
  if (commands.empty()) return "No command inforamtion contained";
  std::string text;
  int number = 0;
  for (const TATACommandData& c : commands) {
    // The four timestamp bytes are little-endian. Only the top byte is widened to DWORD first,
    // because shifting a promoted int left by 24 could overflow into its sign bit.
    const DWORD milliseconds = c.Timestamp[0] | (c.Timestamp[1] << 8) | (c.Timestamp[2] << 16) |
                               (static_cast<DWORD>(c.Timestamp[3]) << 24);
    char line[160];
    std::snprintf(line, sizeof line, "%d > RS:%s ERR:%s SC:%s SN:%s CL:%s CH:%s DH:%s CMD:%s TM-%s",
                  ++number, Hex2(c.DeviceControl).c_str(), Hex2(c.Features).c_str(),
                  Hex2(c.Count).c_str(), Hex2(c.LBALow).c_str(), Hex2(c.LBAMid).c_str(),
                  Hex2(c.LBAHigh).c_str(), Hex2(c.Device).c_str(), Hex2(c.Command).c_str(),
                  TimeOfDay(milliseconds / 1000).c_str());
    text += std::string(line) + "\r\n";
  }
  return text;
}

TSelectiveLog DecodeSelectiveLog(const TATABlock& block) {
  TSelectiveLog log;
  for (int n = 0; n < SelectiveSpanCount; ++n)
    log.Spans[n] = {QWordAt(block, 2 + 16 * n), QWordAt(block, 10 + 16 * n)};
  log.CurrentLBA = QWordAt(block, 492);
  log.CurrentSpan = WordAt(block, 500);
  log.Flags = WordAt(block, 502);
  log.PendingTime = WordAt(block, 508);
  return log;
}

TATABlock BuildSelectiveLog(const TATABlock& read, const TSelectiveLog& log) {
  // Starting from the block that was read keeps every byte this function does not set, including
  // the current LBA and span.
  TATABlock block = read;
  for (int n = 0; n < SelectiveSpanCount; ++n) {
    PutQWord(block, 2 + 16 * n, log.Spans[n].StartLBA);
    PutQWord(block, 10 + 16 * n, log.Spans[n].EndLBA);
  }
  // Only the scan-after-selective bit is written back; the other flag bits become zero.
  PutWord(block, 502, log.ScanAfterSelective() ? 2 : 0);
  PutWord(block, 508, log.PendingTime);
  BYTE sum = 0;
  // The last byte makes the byte sum of the whole block zero modulo 256: if bytes 0 to 510 sum to
  // 0x30, byte 511 becomes 0xD0.
  for (int i = 0; i < ATA_BLOCK_SIZE - 1; ++i) sum += block[i];
  block[ATA_BLOCK_SIZE - 1] = static_cast<BYTE>(-sum);
  return block;
}

std::vector<TSMARTTestKind> SMARTTestKinds(BYTE options, bool selectiveAvailable) {
  std::vector<TSMARTTestKind> kinds = {
      {"Execute SMART off-line routine immediately in off-line mode", 0},
      {"Execute SMART Short self-test routine immediately in off-line mode", 1},
      {"Execute SMART Extended self-test routine immediately in off-line mode", 2},
      {"Execute SMART Conveyance self-test routine immediately in off-line mode", 3}};
  // The selective kinds, 4 and 132, are offered only when selective self-test is available;
  // IsSelectiveKind matches both.
  if (selectiveAvailable)
    kinds.push_back({"Execute SMART Selective self-test routine immediately in off-line mode", 4});
  kinds.push_back({"Abort off-line mode self-test routine", 127});
  if (options & soCaptive) {
    kinds.push_back({"Execute SMART Short self-test routine immediately in captive mode", 129});
    kinds.push_back({"Execute SMART Extended self-test routine immediately in captive mode", 130});
    kinds.push_back(
        {"Execute SMART Conveyance self-test routine immediately in captive mode", 131});
    if (selectiveAvailable)
      kinds.push_back(
          {"Execute SMART Selective self-test routine immediately in captive mode", 132});
  }
  return kinds;
}

std::vector<std::string> AttributesText(const TSMARTList& list, TSMARTAccDevice& device) {
  std::vector<std::string> lines = {
      std::string(40, ' ') + "S.M.A.R.T." + std::string(31, ' '), std::string(89, '*'),
      " Id  : Name                         : Attribute : Threshold : Error    : Worst    : RAW",
      std::string(89, '*')};
  auto continuation = [&](const std::string& name) {
    // A continuation row leaves every cell but the name blank, with the same widths as an
    // attribute row, so the columns line up.
    lines.push_back(" " + Cell("", 3) + " : " + Cell(name, 28) + " : " + Cell("", 8) + " : " +
                    Cell("", 8) + " : " + Cell("", 8) + " : " + Cell("", 8) + " : " + Cell("", 8) +
                    " ");
  };
  for (int i = 0; i < list.Count(); ++i) {
    const TSMARTAttribute& a = *list.GetItem(i);
    TStringVector pieces;
    SplitString(device.AttributeName(a.Id), pieces, '|');
    // Only the first wrapped line of the name goes on the attribute row; its other lines, and each
    // description piece wrapped to 28, follow as continuation rows.
    const TStringVector first = pieces.empty() ? TStringVector{} : Wrapped(pieces[0], 28);
    lines.push_back(
        " " + Cell(std::to_string(a.Id), 3) + " : " + Cell(first.empty() ? "" : first[0], 28) +
        " : " + Cell(std::to_string(a.Value), 8) + " : " + Cell(std::to_string(a.Threshold), 8) +
        " : " + Cell(a.Marked ? "Yes" : "", 8) + " : " + Cell(std::to_string(a.Worst), 8) + " : " +
        Cell(std::to_string(static_cast<DWORD>(a.Raw)), 8) + " ");
    for (size_t l = 1; l < first.size(); ++l) continuation(first[l]);
    for (size_t p = 1; p < pieces.size(); ++p)
      for (const std::string& line : Wrapped(pieces[p], 28)) continuation(line);
  }
  return lines;
}

std::vector<std::string> AdvancedText(const std::vector<TSMARTParamRow>& rows) {
  std::vector<std::string> lines = {
      CenterText("S.M.A.R.T. Advanced Parameters", ' ', 85), std::string(85, '*'),
      Cell("Parameter", 40) + " : " + Cell("Value", 40), std::string(85, '*')};
  for (const TSMARTParamRow& row : rows) {
    const TStringVector names = Wrapped(row.Name, 40);
    const TStringVector values = row.IsFlag
                                     ? TStringVector{CenterText(row.Flag ? "[x]" : "[ ]", ' ', 40)}
                                     : Wrapped(row.Value, 40);
    // Name and value lines are paired, the shorter side is filled with blank cells, and a dash
    // line closes each row.
    for (size_t l = 0; l < std::max(names.size(), values.size()); ++l)
      lines.push_back(Cell(l < names.size() ? names[l] : "", 40) + " : " +
                      Cell(l < values.size() ? values[l] : "", 40));
    lines.push_back(std::string(85, '-'));
  }
  return lines;
}

namespace {
std::string SelfTestLine(const std::vector<std::string>& c) {
  // Needs at least six cells, as SelfTestLogRows gives; the last cell is left unpadded.
  return Cell(c[0], 10) + " : " + Cell(c[1], 12) + " : " + Cell(c[2], 12) + " : " + Cell(c[3], 12) +
         " : " + Cell(c[4], 15) + " : " + c[5];
}
std::string ErrorLine(const std::vector<std::string>& c) {
  // Needs at least seven cells, as ErrorLogRows gives; the last cell is left unpadded.
  return Cell(c[0], 10) + " : " + Cell(c[1], 12) + " : " + Cell(c[2], 15) + " : " + Cell(c[3], 12) +
         " : " + Cell(c[4], 12) + " : " + Cell(c[5], 12) + " : " + c[6];
}
}  // namespace

std::vector<std::string> SelfTestLogText(const std::vector<TSMARTLogRow>& rows) {
  std::vector<std::string> lines = {
      CenterText("Self Test Log", ' ', 120), std::string(120, '*'),
      SelfTestLine({"Test Code", "Test Status", "Time (Hour)", "Check Point", "Failing LBA",
                    "Vendor Specific Data"}),
      std::string(120, '*')};
  for (const TSMARTLogRow& row : rows) lines.push_back(SelfTestLine(row.Cells));
  return lines;
}

std::vector<std::string> ErrorLogText(const std::vector<TSMARTLogRow>& rows) {
  std::vector<std::string> lines = {CenterText("Summary Error Log", ' ', 148),
                                    std::string(148, '*'),
                                    ErrorLine({"Reg.Error", "Sector Count", "LBA", "Reg.Status",
                                               "State", "Time (Hour)", "Extended Error Info"}),
                                    std::string(148, '*')};
  for (const TSMARTLogRow& row : rows) lines.push_back(ErrorLine(row.Cells));
  // Unlike the self-test export, this one ends with a closing line of asterisks.
  lines.push_back(std::string(148, '*'));
  return lines;
}
