// The records that describe one transfer-rate chart and its look: the chart's description
// (kept by each page and stored in chart files), the rate kind of the chart objects, and the
// display settings that a chart window applies to every page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/Types.h"
#include "typelibs/PerfChartIntf.h"

// The rate kind as a chart page keeps it: 0 draws nothing.
enum : BYTE { kChartKindNone = 0, kChartKindMBps = 1, kChartKindLBAps = 2 };

struct TStatDataInfo {
  std::u16string TestName;
  std::int64_t BegLBA = 0;   // first LBA of the tested range
  std::int64_t EndLBA = 0;   // last LBA of the tested range
  std::int64_t MaxLBA = 0;   // the drive's largest LBA
  std::int32_t CmdSize = 0;  // sectors per command
  BYTE ProcessKind = kChartKindNone;
  bool Reversed = false;  // the test walks from high LBAs to low ones

  friend bool operator==(const TStatDataInfo&, const TStatDataInfo&) = default;
};

// Colours are 0x00BBGGRR values.
struct TChartSettings {
  DWORD ChartColor = 0xFFFFFF;
  DWORD SeriesColor = 0xFF0000;
  DWORD TrandColor = 0x0000FF;
  DWORD AxisColor = 0;
  WORD SerWidth = 2;
};
