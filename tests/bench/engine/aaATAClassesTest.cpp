/*
 * Checks how the IDENTIFY and SMART blocks are parsed. The helpers write raw bytes into blocks,
 * the blocks are loaded, and the tests compare what the accessors return with values worked out by
 * hand. IdentifyBlock stores words low byte first and stores text with each byte pair swapped.
 * SMARTBlocks lays out matching 12-byte entries after a 2-byte header, in both a data block and a
 * thresholds block.
 */
#include "bench/engine/aaATAClasses.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An IDENTIFY block built word by word.
class IdentifyBlock {
 public:
  IdentifyBlock() { FData.SetSize(ATA_BLOCK_SIZE); }
  // Word n takes bytes 2n (low) and 2n+1 (high). For example, Word(60, 0x0FFF) puts FFh at byte
  // 120 and 0Fh at byte 121.
  IdentifyBlock& Word(int index, WORD value) {
    FData.PutByte(index * 2, LOBYTE(value));
    FData.PutByte(index * 2 + 1, HIBYTE(value));
    return *this;
  }
  // IDENTIFY text: the first character of each pair in the high byte.
  IdentifyBlock& Text(int firstWord, const std::string& text) {
    // XOR with 1 swaps each even and odd offset. Written at word 27, "ST" puts 'S' at byte 55 and
    // 'T' at byte 54, so each pair's first character lands in the word's high byte.
    for (size_t i = 0; i < text.size(); ++i)
      FData.PutByte(firstWord * 2 + static_cast<int>(i ^ 1), static_cast<BYTE>(text[i]));
    return *this;
  }
  const TATAIdData& Data() const { return FData; }

 private:
  TATAIdData FData;
};

TEST(TATAIdData, ReadsTheTextFields) {
  IdentifyBlock block;
  // The text fields are model at word 27 (40 characters), serial at word 10 (20) and firmware at
  // word 23 (8). The serial is given as 6 characters plus two NULs, so the expected 14 blanks
  // include bytes never written.
  block.Text(27, std::string("STMA") + std::string(36, ' '))
      .Text(10, std::string("WD-123\0\0", 8))
      .Text(23, "1.0A    ");
  const TATAIdData& id = block.Data();
  EXPECT_EQ(id.ModelNumber(), "STMA" + std::string(36, ' '));
  // Zero padding reads as blanks, up to the full width; no trimming.
  EXPECT_EQ(id.SerialNumber(), "WD-123" + std::string(14, ' '));
  EXPECT_EQ(id.FirmwareRevision(), "1.0A    ");
  EXPECT_EQ(id.Model(), id.ModelNumber());

  // The bytes T, S, A, M as they lie in the block read S, T, M, A.
  TATAIdData raw;
  raw.SetSize(ATA_BLOCK_SIZE);
  // Byte 54 starts word 27, the model field, written here without the helper's swap.
  std::memcpy(raw.Memory() + 54, "TSAM", 4);
  EXPECT_EQ(raw.ModelNumber().substr(0, 4), "STMA");
}

TEST(TATAIdData, Capacity28And48Bit) {
  IdentifyBlock block;
  // Words 60-61 form the 28-bit count, high word 0FFFh and low word FFFFh, giving 0FFFFFFFh. Words
  // 100-101 hold a 48-bit value that is ignored at first.
  block.Word(60, 0xFFFF).Word(61, 0x0FFF).Word(100, 0x00B0).Word(101, 0x6D70);
  EXPECT_EQ(block.Data().MaxLBA(), 0x0FFFFFFFu);  // no 48-bit feature: words 60-61
  // Bit 10 of word 83 turns on the 48-bit path, and MaxLBA then reads words 101:100 as
  // 6D70h:00B0h.
  block.Word(83, 0x0400);
  EXPECT_EQ(block.Data().MaxLBA(), 0x6D7000B0u);
  EXPECT_EQ(block.Data().MaxLBA28(), 0x0FFFFFFFu);
  EXPECT_TRUE(block.Data().IsLBA48());
  // Past 2 TiB of 512-byte sectors.
  block.Word(100, 0x0000).Word(101, 0x0000).Word(102, 0x0002).Word(103, 0x0000);
  EXPECT_EQ(block.Data().Capacity(), 0x200000000ull);
}

TEST(TATAIdData, FeatureBitsAndValues) {
  IdentifyBlock block;
  // Word 49 = 0300h sets bits 8 and 9 (DMA, LBA) and leaves bit 11 clear (IORDY).
  block.Word(49, 0x0300)
      .Word(65, 0x01E0)
      .Word(68, 0x0078)
      .Word(82, 0x4021)
      .Word(85, 0x0001)
      .Word(88, 0x207F)
      .Word(94, 0x80FE)
      .Word(106, 0x6003)
      .Word(108, 0x5000)
      .Word(109, 0xC500)
      .Word(110, 0x1234)
      .Word(111, 0x5678)
      .Word(128, 0x0109)
      .Word(217, 0x0001);
  const TATAIdData& id = block.Data();
  EXPECT_TRUE(id.DMASupported());
  EXPECT_TRUE(id.LBASupported());
  EXPECT_FALSE(id.IORDYSupported());
  // Word 82 = 4021h sets bit 0 (SMART), bit 5 (write cache) and bit 14 (NOP) but not bit 6
  // (look-ahead). Bit 0 of word 85 is SMART enabled.
  EXPECT_TRUE(id.SMARTSupported());
  EXPECT_TRUE(id.WriteCacheSupported());
  EXPECT_TRUE(id.NOPSupported());
  EXPECT_FALSE(id.LookAheadSupported());
  EXPECT_TRUE(id.SMARTEnabled());
  // Word 88 = 207Fh: the low byte 7Fh lists UDMA modes 0-6 as supported, and the high byte 20h
  // selects mode 5 alone.
  EXPECT_TRUE(id.UDMA6Supported());
  EXPECT_TRUE(id.UDMA5Selected());
  EXPECT_FALSE(id.UDMA6Selected());
  // Word 128 = 0109h: bit 0 supported, bit 3 frozen, bit 2 locked is clear, and bit 8 gives a
  // security level of 1.
  EXPECT_TRUE(id.SecuritySupported());
  EXPECT_TRUE(id.SecurityFrozen());
  EXPECT_FALSE(id.SecurityLocked());
  EXPECT_EQ(id.SecurityLevelMaximum(), 1);
  // Cycle times keep the whole word: 480 ns, not its low byte.
  EXPECT_EQ(id.MinMWDMACycle(), 480);
  EXPECT_EQ(id.MinPIOCycleIORDY(), 120);
  // Word 94 = 80FEh: the low byte is the current value and the high byte the recommended one.
  EXPECT_EQ(id.AAMCurrent(), 0xFE);
  EXPECT_EQ(id.AAMVendorRecommended(), 0x80);
  // Word 106 = 6003h: bit 13 means several logical per physical, the low nibble 3 gives 2^3 = 8,
  // and bit 12 (long logical) is clear.
  EXPECT_EQ(id.LogicalPerPhysical(), 8u);
  EXPECT_TRUE(id.MultipleLogicalPerPhysical());
  EXPECT_FALSE(id.LongLogicalSector());
  // Words 108 to 111 joined, most significant first, make 5000C500_12345678h.
  EXPECT_EQ(id.WorldWideName(), 0x5000C50012345678ull);
  EXPECT_EQ(id.RotationRate(), 1);
}

TEST(TATAIdData, TransportTypeAndSATAVersions) {
  // Word 222's high nibble 1h gives Serial, with the low byte as the versions bitmap. High nibble
  // 0h gives Parallel with versions 0. Yet 0000h, FFFFh and 2000h all read Unknown.
  const struct {
    WORD word222;
    TATATransportType type;
    BYTE versions;
  } cases[] = {
      {0x101F, TATATransportType::Serial, 0x1F}, {0x1006, TATATransportType::Serial, 0x06},
      {0x001F, TATATransportType::Parallel, 0},  {0x0000, TATATransportType::Unknown, 0},
      {0xFFFF, TATATransportType::Unknown, 0},   {0x2000, TATATransportType::Unknown, 0},
  };
  for (const auto& c : cases) {
    IdentifyBlock block;
    block.Word(222, c.word222);
    EXPECT_EQ(block.Data().TransportType(), c.type) << std::hex << c.word222;
    EXPECT_EQ(block.Data().SATAVersions(), c.versions) << std::hex << c.word222;
  }
}

TEST(TATAIdData, ShortBlockReadsAsZeros) {
  TATAIdData id;
  // Only 100 bytes are given, so words 0-49 exist. Word 49 (bytes 98-99) reads FFFFh, while words
  // 60-61 and 83 lie outside and read as zero.
  id.SetSize(100);
  std::memset(id.Memory(), 0xFF, 100);
  // Words 60-61 lie past the 100 bytes.
  EXPECT_EQ(id.MaxLBA28(), 0u);
  EXPECT_EQ(id.Word(49), 0xFFFF);
  EXPECT_FALSE(id.LBA48Supported());
}

// SMART READ DATA and THRESHOLDS built entry by entry.
struct SMARTBlocks {
  TSMARTList::TBlock data{};
  TSMARTList::TBlock thresholds{};

  // Entry n sits at offset 2 + 12n in both blocks. In the data block its bytes are id, low flags,
  // high flags, value, worst, then six raw bytes low first. In the thresholds block they are id,
  // then threshold.
  void Attribute(int entry, BYTE id, BYTE flagsHigh, BYTE value, BYTE worst, std::uint64_t raw,
                 BYTE threshold) {
    BYTE* e = data.data() + 2 + entry * 12;
    e[0] = id;
    e[1] = 0x01;  // the low flags byte is not Flags
    // A high flags byte of 01h is what later shows as Marked; 00h leaves it clear.
    e[2] = flagsHigh;
    e[3] = value;
    e[4] = worst;
    for (int i = 0; i < 6; ++i) e[5 + i] = static_cast<BYTE>(raw >> (8 * i));
    thresholds[2 + entry * 12] = id;
    thresholds[2 + entry * 12 + 1] = threshold;
  }
};

TEST(TSMARTList, JoinsAttributesWithThresholdsByPosition) {
  SMARTBlocks blocks;
  blocks.Attribute(0, 5, 0x00, 100, 99, 0x0000123456789ABCull, 36);
  blocks.Attribute(1, 5, 0x00, 1, 1, 7, 1);  // second entry of id 5: ignored
  blocks.Attribute(3, 9, 0x01, 90, 80, 12345, 0);
  blocks.thresholds[2 + 3 * 12 + 1] = 77;  // entry 2 is unused, entry 3 keeps its own
  TSMARTList list;
  // Entries whose id is 0 are not listed (FindAttribute(0) is null), and a repeated id keeps only
  // its first entry. So id 9 in entry 3 becomes item 1.
  list.LoadData(blocks.data, blocks.thresholds);

  ASSERT_NE(list.FindAttribute(5), nullptr);
  const TSMARTAttribute& reallocated = *list.FindAttribute(5);
  EXPECT_EQ(reallocated.Value, 100);
  EXPECT_EQ(reallocated.Worst, 99);
  EXPECT_EQ(reallocated.Threshold, 36);
  EXPECT_EQ(reallocated.Raw, 0x123456789ABCull);  // all six raw bytes
  EXPECT_FALSE(reallocated.Marked);
  EXPECT_EQ(list.GetItem(1)->Id, 9);
  EXPECT_EQ(list.GetItem(1)->Threshold, 77);
  EXPECT_TRUE(list.GetItem(1)->Marked);
  EXPECT_EQ(list.FindAttribute(0), nullptr);
  EXPECT_EQ(list.Data(), blocks.data);
}

TEST(TSMARTList, ReferenceValuesComeByIdAndStayForMissingIds) {
  SMARTBlocks current;
  current.Attribute(0, 5, 0, 100, 100, 3, 36);
  current.Attribute(1, 9, 0, 95, 95, 5000, 0);
  SMARTBlocks reference;
  // The reference block holds id 5 at entry 4 while the current block holds it at entry 0, so
  // reference values are matched by id, not by slot.
  reference.Attribute(4, 5, 0, 100, 100, 0x010000000001ull, 36);

  TSMARTList list;
  list.LoadData(current.data, current.thresholds);
  list.UpdateValues(reference.data);
  EXPECT_EQ(list.FindAttribute(5)->RefRaw, 0x010000000001ull);
  EXPECT_EQ(list.FindAttribute(5)->RefValue, 100);
  // Id 9 has no entry in the reference block, so its reference value stays 0.
  EXPECT_EQ(list.FindAttribute(9)->RefValue, 0);

  // A fresh load starts the reference values again from 0.
  list.UpdateValues(current.data);
  list.LoadData(current.data, current.thresholds);
  EXPECT_EQ(list.FindAttribute(9)->RefRaw, 0u);
}

TEST(TSMARTList, BlockFields) {
  SMARTBlocks blocks;
  // Offsets 362 and 363 hold the offline and self-test status, 364-365 the collection time low
  // byte first (012Ch = 300), 367 the offline capability and 368-369 the SMART capability. Offsets
  // 372-374 hold the short, extended and conveyance polling times.
  blocks.data[362] = 0x82;
  blocks.data[363] = 0xF4;
  blocks.data[364] = 0x2C;
  blocks.data[365] = 0x01;
  blocks.data[367] = 0x5B;
  blocks.data[368] = 0x03;
  blocks.data[372] = 2;
  blocks.data[373] = 0xB4;
  blocks.data[374] = 5;
  TSMARTList list;
  list.LoadData(blocks.data, blocks.thresholds);
  EXPECT_EQ(list.OfflineStatus(), 0x82);
  EXPECT_EQ(list.SelfTestStatus(), 0xF4);
  EXPECT_EQ(list.OfflineCollectionTime(), 300);
  EXPECT_EQ(list.ShortPollingTime(), 2);
  EXPECT_EQ(list.ExtendedPollingTime(), 0xB4);
  EXPECT_EQ(list.ConveyancePollingTime(), 5);
  // Capability byte 5Bh: 01h, 08h, 10h, 40h are members 0, 2, 3, 5; 02h is not used.
  EXPECT_EQ(list.OfflineCapabilities(),
            (1 << ocExecuteOfflineImmediate) | (1 << ocOfflineReadScanning) |
                (1 << ocShortExtendedSelfTest) | (1 << ocSelectiveSelfTest));
  // SMART capability 0003h sets bits 0 and 1.
  EXPECT_EQ(list.SMARTCapabilities(), (1 << scSaveBeforePowerSaving) | (1 << scAttributeAutosave));
}

}  // namespace
