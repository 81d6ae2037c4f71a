// ATA data blocks and their decoding: TATAIdData, the 512-byte IDENTIFY DEVICE block read
// through one getter per field; TSMARTList, the attributes of SMART READ DATA joined with
// SMART READ THRESHOLDS, beside a reference copy.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ssFSMemory.h"
#include "common/ssListTypes.h"
#include "platform/win32/Types.h"

constexpr int ATA_BLOCK_SIZE = 512;
constexpr int SMART_ATTRIBUTE_COUNT = 30;

// SATA transport versions by bit of word 222.
inline constexpr const char* SATAVersionNames[5] = {"ATA8-AST", "SATA 1.0a", "SATA II: Extensions",
                                                    "SATA Rev 2.5", "SATA Rev 2.6"};

enum class TATATransportType : BYTE { Unknown = 0, Parallel = 1, Serial = 2 };

// IDENTIFY DEVICE data: 256 little-endian words. Words outside the block read as 0, so a
// short answer cannot be read past its end.
class TATAIdData : public TCustomMemory {
 public:
  using TCustomMemory::TCustomMemory;

  WORD Word(int index) const;
  DWORD DWord(int index) const { return Word(index) | (static_cast<DWORD>(Word(index + 1)) << 16); }
  bool Bit(int word, int bit) const { return (Word(word) >> bit) & 1; }

  // Text fields: control characters as blanks, the two bytes of each word exchanged; not
  // trimmed.
  std::string SerialNumber() const { return Text(10, 20); }
  std::string FirmwareRevision() const { return Text(23, 8); }
  std::string ModelNumber() const { return Text(27, 40); }

  WORD Cylinders() const { return Word(1); }
  WORD Heads() const { return Word(3); }
  WORD SectorsPerTrack() const { return Word(6); }
  BYTE MaxMultipleSectors() const { return LOBYTE(Word(47)); }
  // Bit 0 PIO mode 3, bit 1 PIO mode 4.
  BYTE AdvancedPIOModes() const { return Word(64) & 0x0F; }
  // Cycle times in nanoseconds; they take the whole word, as times of 256 ns and more exist.
  WORD MinMWDMACycle() const { return Word(65); }
  WORD RecommendedMWDMACycle() const { return Word(66); }
  WORD MinPIOCycle() const { return Word(67); }
  WORD MinPIOCycleIORDY() const { return Word(68); }
  // User-addressable sectors.
  DWORD MaxLBA28() const { return DWord(60); }
  std::uint64_t MaxLBA() const;
  SHORT APMLevel() const { return static_cast<SHORT>(Word(91)); }
  WORD MasterPasswordRevision() const { return Word(92); }
  BYTE AAMCurrent() const { return LOBYTE(Word(94)); }
  BYTE AAMVendorRecommended() const { return HIBYTE(Word(94)); }
  DWORD LogicalPerPhysical() const { return 1u << (Word(106) & 0x0F); }
  // Word 108 is the most significant.
  std::uint64_t WorldWideName() const;
  DWORD WordsPerLogicalSector() const { return DWord(117); }
  // 0 high, 1 maximum.
  BYTE SecurityLevelMaximum() const { return Bit(128, 8) ? 1 : 0; }
  // 1 means a medium that does not rotate.
  SHORT RotationRate() const { return static_cast<SHORT>(Word(217)); }
  TATATransportType TransportType() const;
  // Bit N set: SATAVersionNames[N] supported. Only a serial transport names SATA versions.
  BYTE SATAVersions() const;

  // The names the device classes use.
  std::string Serial() const { return SerialNumber(); }
  std::string Firmware() const { return FirmwareRevision(); }
  std::string Model() const { return ModelNumber(); }
  bool IsLBA48() const { return LBA48Supported(); }
  std::uint64_t Capacity() const { return MaxLBA(); }

  // Word 49
  bool DMASupported() const { return Bit(49, 8); }
  bool LBASupported() const { return Bit(49, 9); }
  bool IORDYDisableSupported() const { return Bit(49, 10); }
  bool IORDYSupported() const { return Bit(49, 11); }
  bool StandbyTimerSupported() const { return Bit(49, 13); }
  // Word 63
  bool MWDMA0Supported() const { return Bit(63, 0); }
  bool MWDMA1Supported() const { return Bit(63, 1); }
  bool MWDMA2Supported() const { return Bit(63, 2); }
  bool MWDMA0Selected() const { return Bit(63, 8); }
  bool MWDMA1Selected() const { return Bit(63, 9); }
  bool MWDMA2Selected() const { return Bit(63, 10); }
  // Word 80
  bool ATA3Supported() const { return Bit(80, 3); }
  bool ATA4Supported() const { return Bit(80, 4); }
  bool ATA5Supported() const { return Bit(80, 5); }
  bool ATA6Supported() const { return Bit(80, 6); }
  // Word 82
  bool SMARTSupported() const { return Bit(82, 0); }
  bool SecurityModeSupported() const { return Bit(82, 1); }
  bool RemovableMediaSupported() const { return Bit(82, 2); }
  bool PowerManagementSupported() const { return Bit(82, 3); }
  bool PacketSupported() const { return Bit(82, 4); }
  bool WriteCacheSupported() const { return Bit(82, 5); }
  bool LookAheadSupported() const { return Bit(82, 6); }
  bool ReleaseInterruptSupported() const { return Bit(82, 7); }
  bool ServiceInterruptSupported() const { return Bit(82, 8); }
  bool DeviceResetSupported() const { return Bit(82, 9); }
  bool HPASupported() const { return Bit(82, 10); }
  bool WriteBufferSupported() const { return Bit(82, 12); }
  bool ReadBufferSupported() const { return Bit(82, 13); }
  bool NOPSupported() const { return Bit(82, 14); }
  // Word 83
  bool DownloadMicrocodeSupported() const { return Bit(83, 0); }
  bool DMAQueuedSupported() const { return Bit(83, 1); }
  bool CFASupported() const { return Bit(83, 2); }
  bool APMSupported() const { return Bit(83, 3); }
  bool MediaStatusNotifySupported() const { return Bit(83, 4); }
  bool PowerUpStandbySupported() const { return Bit(83, 5); }
  bool SpinUpSupported() const { return Bit(83, 6); }
  bool SetMaxSecuritySupported() const { return Bit(83, 8); }
  bool AAMSupported() const { return Bit(83, 9); }
  bool LBA48Supported() const { return Bit(83, 10); }
  bool DCOSupported() const { return Bit(83, 11); }
  bool FlushCacheSupported() const { return Bit(83, 12); }
  bool FlushCacheExtSupported() const { return Bit(83, 13); }
  // Word 84
  bool SMARTErrorLogSupported() const { return Bit(84, 0); }
  bool SMARTSelfTestSupported() const { return Bit(84, 1); }
  bool MediaSerialSupported() const { return Bit(84, 2); }
  bool MediaPassThroughSupported() const { return Bit(84, 3); }
  bool StreamingSupported() const { return Bit(84, 4); }
  bool GPLoggingSupported() const { return Bit(84, 5); }
  bool WriteDMAFUAExtSupported() const { return Bit(84, 6); }
  bool WriteDMAQueuedFUASupported() const { return Bit(84, 7); }
  bool WWNSupported() const { return Bit(84, 8); }
  // Word 85
  bool SMARTEnabled() const { return Bit(85, 0); }
  bool SecurityModeEnabled() const { return Bit(85, 1); }
  bool RemovableMediaEnabled() const { return Bit(85, 2); }
  bool PowerManagementEnabled() const { return Bit(85, 3); }
  bool PacketEnabled() const { return Bit(85, 4); }
  bool WriteCacheEnabled() const { return Bit(85, 5); }
  bool LookAheadEnabled() const { return Bit(85, 6); }
  bool ReleaseInterruptEnabled() const { return Bit(85, 7); }
  bool ServiceInterruptEnabled() const { return Bit(85, 8); }
  bool DeviceResetEnabled() const { return Bit(85, 9); }
  bool HPAEnabled() const { return Bit(85, 10); }
  bool WriteBufferEnabled() const { return Bit(85, 12); }
  bool ReadBufferEnabled() const { return Bit(85, 13); }
  bool NOPEnabled() const { return Bit(85, 14); }
  // Word 86
  bool DownloadMicrocodeEnabled() const { return Bit(86, 0); }
  bool DMAQueuedEnabled() const { return Bit(86, 1); }
  bool CFAEnabled() const { return Bit(86, 2); }
  bool APMEnabled() const { return Bit(86, 3); }
  bool MediaStatusNotifyEnabled() const { return Bit(86, 4); }
  bool PowerUpStandbyEnabled() const { return Bit(86, 5); }
  bool SpinUpEnabled() const { return Bit(86, 6); }
  bool SetMaxSecurityEnabled() const { return Bit(86, 8); }
  bool AAMEnabled() const { return Bit(86, 9); }
  bool LBA48Enabled() const { return Bit(86, 10); }
  bool DCOEnabled() const { return Bit(86, 11); }
  bool FlushCacheEnabled() const { return Bit(86, 12); }
  bool FlushCacheExtEnabled() const { return Bit(86, 13); }
  // Word 87
  bool SMARTErrorLogEnabled() const { return Bit(87, 0); }
  bool SMARTSelfTestEnabled() const { return Bit(87, 1); }
  bool MediaSerialValid() const { return Bit(87, 2); }
  bool MediaPassThroughEnabled() const { return Bit(87, 3); }
  bool StreamingEnabled() const { return Bit(87, 4); }
  bool GPLoggingEnabled() const { return Bit(87, 5); }
  bool WriteDMAFUAExtEnabled() const { return Bit(87, 6); }
  bool WriteDMAQueuedFUAEnabled() const { return Bit(87, 7); }
  // Word 88
  bool UDMA0Supported() const { return Bit(88, 0); }
  bool UDMA1Supported() const { return Bit(88, 1); }
  bool UDMA2Supported() const { return Bit(88, 2); }
  bool UDMA3Supported() const { return Bit(88, 3); }
  bool UDMA4Supported() const { return Bit(88, 4); }
  bool UDMA5Supported() const { return Bit(88, 5); }
  bool UDMA6Supported() const { return Bit(88, 6); }
  bool UDMA0Selected() const { return Bit(88, 8); }
  bool UDMA1Selected() const { return Bit(88, 9); }
  bool UDMA2Selected() const { return Bit(88, 10); }
  bool UDMA3Selected() const { return Bit(88, 11); }
  bool UDMA4Selected() const { return Bit(88, 12); }
  bool UDMA5Selected() const { return Bit(88, 13); }
  bool UDMA6Selected() const { return Bit(88, 14); }
  // Word 106
  bool LongLogicalSector() const { return Bit(106, 12); }
  bool MultipleLogicalPerPhysical() const { return Bit(106, 13); }
  // Word 128
  bool SecuritySupported() const { return Bit(128, 0); }
  bool SecurityEnabled() const { return Bit(128, 1); }
  bool SecurityLocked() const { return Bit(128, 2); }
  bool SecurityFrozen() const { return Bit(128, 3); }
  bool SecurityCountExpired() const { return Bit(128, 4); }
  bool EnhancedEraseSupported() const { return Bit(128, 5); }

 private:
  std::string Text(int firstWord, int length) const;
};

// Layout of SMART READ DATA and SMART READ THRESHOLDS.
struct TSMARTEntry {
  BYTE Id;  // 0: unused entry
  BYTE StatusFlags[2];
  BYTE Value;
  BYTE Worst;
  BYTE Raw[6];
  BYTE Reserved;
};
static_assert(sizeof(TSMARTEntry) == 12);

struct TSMARTThresholdEntry {
  BYTE Id;
  BYTE Threshold;
  BYTE Reserved[10];
};
static_assert(sizeof(TSMARTThresholdEntry) == 12);

struct TSMARTDataBlock {
  BYTE Revision[2];
  TSMARTEntry Attributes[SMART_ATTRIBUTE_COUNT];
  BYTE OfflineStatus;
  BYTE SelfTestStatus;
  BYTE OfflineCollectionTime[2];
  BYTE VendorSpecific1;
  BYTE OfflineCapability;
  BYTE SMARTCapability[2];
  BYTE ErrorLoggingCapability;
  BYTE VendorSpecific2;
  BYTE ShortPollingTime;
  BYTE ExtendedPollingTime;
  BYTE ConveyancePollingTime;
  BYTE Rest[137];
};
static_assert(sizeof(TSMARTDataBlock) == ATA_BLOCK_SIZE);
static_assert(offsetof(TSMARTDataBlock, OfflineStatus) == 362);
static_assert(offsetof(TSMARTDataBlock, OfflineCapability) == 367);
static_assert(offsetof(TSMARTDataBlock, SMARTCapability) == 368);
static_assert(offsetof(TSMARTDataBlock, ShortPollingTime) == 372);

struct TSMARTThresholdBlock {
  BYTE Revision[2];
  TSMARTThresholdEntry Thresholds[SMART_ATTRIBUTE_COUNT];
  BYTE Rest[150];
};
static_assert(sizeof(TSMARTThresholdBlock) == ATA_BLOCK_SIZE);

// One attribute of the data block with its threshold and its values in the reference copy.
struct TSMARTAttribute {
  BYTE Id;
  BYTE Flags;  // the high byte of the entry's status flags
  BYTE Value;
  BYTE Threshold;
  BYTE Worst;
  std::uint64_t Raw;  // all six raw bytes
  bool Marked;        // bit 0 of Flags
  BYTE RefValue;
  BYTE RefWorst;
  std::uint64_t RefRaw;
};

enum TSMARTCapability : BYTE {
  scSaveBeforePowerSaving = 0,  // saves its data before entering a power-saving mode
  scAttributeAutosave = 1,
};
enum TOfflineCapability : BYTE {
  ocExecuteOfflineImmediate = 0,
  ocAbortRestartByHost = 1,
  ocOfflineReadScanning = 2,
  ocShortExtendedSelfTest = 3,
  ocConveyanceSelfTest = 4,
  ocSelectiveSelfTest = 5,
};

// The attributes of a SMART READ DATA block, one record per id, with the fields of the block.
class TSMARTList : public TRecordList {
 public:
  using TBlock = std::array<BYTE, ATA_BLOCK_SIZE>;

  TSMARTList() : TRecordList(sizeof(TSMARTAttribute)) {}

  // Keeps a copy of data and lists its attributes; thresholds are matched by entry position.
  void LoadData(const TBlock& data, const TBlock& thresholds);
  // Fills the Ref fields from a reference block, by attribute id.
  void UpdateValues(const TBlock& refData);
  TSMARTAttribute* FindAttribute(BYTE id) const;
  TSMARTAttribute* GetItem(int index) const {
    return reinterpret_cast<TSMARTAttribute*>(Get(index));
  }
  // The copy of the last data block loaded.
  TBlock Data() const { return std::bit_cast<TBlock>(FData); }

  BYTE OfflineStatus() const { return FData.OfflineStatus; }
  BYTE SelfTestStatus() const { return FData.SelfTestStatus; }
  WORD OfflineCollectionTime() const {
    return MAKEWORD(FData.OfflineCollectionTime[0], FData.OfflineCollectionTime[1]);
  }
  BYTE ShortPollingTime() const { return FData.ShortPollingTime; }
  BYTE ExtendedPollingTime() const { return FData.ExtendedPollingTime; }
  BYTE ConveyancePollingTime() const { return FData.ConveyancePollingTime; }
  // Bit N set: the capability numbered N above.
  BYTE SMARTCapabilities() const;
  BYTE OfflineCapabilities() const;

 private:
  TSMARTDataBlock FData{};
};
