// The records that describe a surface test: TTestParams, which the dialogs fill and the main
// window owns, and TTesterLBAWalkParams, the walk parameters every walker of a run shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/win32/Types.h"

class TDriveDescription;

// Good and slow thresholds of one operation, milliseconds per block.
struct TBlockTiming {
  std::int32_t Good;
  std::int32_t Slow;
};

// The test parameters as the dialogs edit them; copied whole.
struct TTestParams {
  BYTE Operation = 0;           // 0 verify, 1 read, 2 write; selects the thresholds
  std::array<BYTE, 4> Kinds{};  // the run's operations: 0 verify, 1 read, 2 write, 3 cache
  std::int32_t KindCount = 0;
  BYTE AreaMode = 0;  // 0 one LBA range, 1 a percentage spread over areas
  std::int64_t StartLBA = 0;
  std::int64_t EndLBA = 0;  // the drive's last LBA once a drive is open
  std::int32_t ScanPercent = 3;
  std::int32_t AreaCount = 10;
  BYTE WriteDataMode = 0;  // 0 pattern, 1 each sector filled with its LBA
  WORD WritePattern = 0x5555;
  bool IntegrityTest = false;
  bool CopyToDisk = false;
  const TDriveDescription* CopyTarget = nullptr;
  bool StopOnError = false;
  bool DontSeekErrors = false;
  bool SaveDefects = false;
  std::string DefectFileName;  // at most 255 characters
  std::int64_t CacheStartLBA = 0;
  BYTE CacheDataSize = 0;  // index into CacheDataSizes
  TBlockTiming VerifyTiming{5, 20};
  TBlockTiming ReadTiming{10, 30};
  TBlockTiming WriteTiming{10, 30};
};

// The sizes a cache test may use, by CacheDataSize.
struct TCacheDataSize {
  std::int64_t Bytes;
  const char* Label;
};
inline constexpr std::array<TCacheDataSize, 8> CacheDataSizes{{
    {10485760LL, "10 MB"},
    {104857600LL, "100 MB"},
    {1073741824LL, "1 GB"},
    {2147483648LL, "2 GB"},
    {3221225472LL, "3 GB"},
    {5368709120LL, "5 GB"},
    {10737418240LL, "10 GB"},
    {21474836480LL, "20 GB"},
}};

// Sectors from First to Last; empty when Last < First.
struct TLbaSpan {
  std::int64_t First = 0;
  std::int64_t Last = -1;
  bool Empty() const { return Last < First; }
  std::int64_t Size() const { return Last - First + 1; }
};

// Defects, as items and their sectors.
struct TDefectTally {
  std::int64_t Areas = 0;
  std::int64_t Sectors = 0;
};

// What the LBA walker needs of a run: the range, the position, the error handling and the
// counters the walk fills.
class TLBAWalkParams {
 public:
  virtual ~TLBAWalkParams() = default;

  std::int64_t CurrentLBA = 0;  // where the walk is, or starts
  std::int64_t EndLBA = 0;      // upper bound, inclusive, in both directions
  std::int64_t StartLBA = 0;    // lower bound, inclusive
  std::int32_t BlockSize = 0;   // sectors per block
  bool StopOnError = false;
  bool DontSeekErrors = false;
  bool JumpOnErrors = false;
  std::int32_t JumpSize = 0;
  std::int32_t SearchPasses = 0;
  BYTE Direction = 0;  // 0 forward ("Direct"), 1 reverse ("Reverse")
  bool SendChartData = false;
  std::int32_t ErrorCount = 0;  // items of the run's defect list (with those a Continue loaded)
  std::int64_t ErrorSectors = 0;
};

inline constexpr BYTE WalkForward = 0;
inline constexpr BYTE WalkReverse = 1;

// The walk parameters of the test bench, tied to the main window's TTestParams.
class TTesterLBAWalkParams : public TLBAWalkParams {
 public:
  explicit TTesterLBAWalkParams(TTestParams& testParams) : FTestParams(testParams) {
    SendChartData = true;
  }

  TTestParams& TestParams() const { return FTestParams; }
  BYTE CacheDataSize = 0;
  std::int64_t CacheStartLBA = 0;

  std::string GetDefectFileName() const { return FTestParams.DefectFileName; }
  const TDriveDescription* GetCopyTarget() const { return FTestParams.CopyTarget; }
  bool GetCopyToDisk() const { return FTestParams.CopyToDisk; }
  BYTE GetAreaMode() const { return FTestParams.AreaMode; }
  std::int32_t GetScanPercent() const { return FTestParams.ScanPercent; }
  bool GetSaveDefects() const { return FTestParams.SaveDefects; }
  BYTE GetWriteDataMode() const { return FTestParams.WriteDataMode; }
  WORD GetWritePattern() const { return FTestParams.WritePattern; }
  std::int32_t GetAreaCount() const { return FTestParams.AreaCount; }
  bool GetIntegrityTest() const { return FTestParams.IntegrityTest; }

 private:
  TTestParams& FTestParams;
};
