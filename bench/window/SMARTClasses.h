// What the S.M.A.R.T. view shows and saves, apart from the window: the device the view reads
// through, the texts of attribute rows, advanced parameters and both logs, the selective
// self-test log, the test kinds, and the text exports of each page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/engine/aaATAClasses.h"

using TATABlock = std::array<BYTE, ATA_BLOCK_SIZE>;

// The drive as the view reaches it; the host supplies a descendant.
class TSMARTAccDevice {
 public:
  virtual ~TSMARTAccDevice() = default;
  // The attribute's name, optionally followed by "|"-separated description lines; empty for
  // an id without a name.
  virtual std::string AttributeName(BYTE id);
  virtual void ReadData(TATABlock& data, TATABlock& thresholds) = 0;
  virtual void ReadErrorLog(TATABlock& log) = 0;
  virtual void ReadSelfTestLog(TATABlock& log) = 0;
  virtual void ReadSelectiveLog(TATABlock& log) = 0;
  virtual void WriteSelectiveLog(const TATABlock& log) = 0;
  virtual void EnableAutosave() = 0;
  virtual void DisableAutosave() = 0;
  virtual void ExecuteOffline(BYTE subcommand, bool wait) = 0;
  virtual DWORD MaxLBA() = 0;
  // Replaces the block with the stored reference copy; false when the host keeps none.
  virtual bool LoadReference(TATABlock& data);
  virtual void SaveReference(const TATABlock& data);
};

// Options of the view, one bit each.
enum TSMARTViewOption : BYTE {
  soAutosavePanel = 0x01,
  soSelfTestLog = 0x02,
  soErrorLog = 0x04,
  soSelfTestPage = 0x08,
  soSelective = 0x10,
  soCaptive = 0x20,
};

// The texts of one attribute row; the first "|"-piece of the name is the row's name, the
// second its hint.
struct TSMARTAttributeRow {
  std::string Id, Name, Hint, Value, Threshold, Worst, Raw;
  int Image = 0;  // 2 marked, 1 below its threshold, 0 otherwise
};
TSMARTAttributeRow AttributeRow(const TSMARTAttribute& attribute, const std::string& fullName);

// One row of the advanced parameter list: a text value, or a flag.
struct TSMARTParamRow {
  std::string Name;
  std::string Value;
  bool IsFlag = false;
  bool Flag = false;
};
std::vector<TSMARTParamRow> AdvancedParams(const TSMARTList& list);

// A 12-byte command data structure of the summary error log.
struct TATACommandData {
  BYTE DeviceControl;
  BYTE Features;
  BYTE Count;
  BYTE LBALow;
  BYTE LBAMid;
  BYTE LBAHigh;
  BYTE Device;
  BYTE Command;
  BYTE Timestamp[4];  // milliseconds since power-on
};
static_assert(sizeof(TATACommandData) == 12);
using TCommandList = std::vector<TATACommandData>;

struct TSMARTLogRow {
  std::vector<std::string> Cells;
  std::string Hint;
  bool Recent = false;  // the most recent entry, drawn with image 4
  TCommandList Commands;
};
// The 21 descriptors of a self-test log.
std::vector<TSMARTLogRow> SelfTestLogRows(const TATABlock& log);
// The failing LBA of a self-test log entry with the status byte `status`: "-" when the status
// says that no LBA failed.
std::string SelfTestFailingLBAText(BYTE status, DWORD lba);
// The five entries of a summary error log, with their commands.
std::vector<TSMARTLogRow> ErrorLogRows(const TATABlock& log);
// One CR LF-ended line per command, or "No command inforamtion contained".
std::string CommandsText(const TCommandList& commands);

// The selective self-test log.
struct TSelectiveSpan {
  std::uint64_t StartLBA = 0;
  std::uint64_t EndLBA = 0;
};
constexpr int SelectiveSpanCount = 5;
struct TSelectiveLog {
  std::array<TSelectiveSpan, SelectiveSpanCount> Spans{};
  std::uint64_t CurrentLBA = 0;
  WORD CurrentSpan = 0;
  WORD Flags = 0;
  WORD PendingTime = 0;
  bool ScanAfterSelective() const { return Flags & 0x02; }
  bool ScanPending() const { return Flags & 0x08; }
  bool ScanActive() const { return Flags & 0x10; }
};
TSelectiveLog DecodeSelectiveLog(const TATABlock& log);
// The block to write: the one read, with the spans, the flags word (2 when a scan follows the
// test, else 0), the pending time and a checksum over bytes 0 to 510.
TATABlock BuildSelectiveLog(const TATABlock& read, const TSelectiveLog& log);

// The test kinds offered, by options and whether selective self-test is available.
struct TSMARTTestKind {
  const char* Text;
  BYTE Subcommand;
};
std::vector<TSMARTTestKind> SMARTTestKinds(BYTE options, bool selectiveAvailable);
constexpr bool IsSelectiveKind(BYTE subcommand) { return subcommand == 4 || subcommand == 132; }
constexpr bool IsSelfTestKind(BYTE subcommand) { return subcommand >= 1 && subcommand <= 4; }

// The text exports, as lines without line ends.
std::vector<std::string> AttributesText(const TSMARTList& list, TSMARTAccDevice& device);
std::vector<std::string> AdvancedText(const std::vector<TSMARTParamRow>& rows);
std::vector<std::string> SelfTestLogText(const std::vector<TSMARTLogRow>& rows);
std::vector<std::string> ErrorLogText(const std::vector<TSMARTLogRow>& rows);
