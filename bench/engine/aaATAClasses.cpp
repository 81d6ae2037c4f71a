/*
 * Decodes drive data for the bench: TATAIdData reads IDENTIFY DEVICE words through Word, which
 * returns 0 for any word outside the block. TSMARTList copies a SMART READ DATA block and lists
 * one record per nonzero attribute id, taking each threshold from the same entry position.
 * UpdateValues then fills the reference fields by id, so it only reaches attributes LoadData has
 * already listed.
 */
#include "bench/engine/aaATAClasses.h"

#include <algorithm>
#include <cstring>

#include "common/ssStrProcs.h"
#include "platform/win32/CodePage.h"

namespace {

// The raw bytes are little-endian: raw[5] is shifted in first, so {0x01,0,0,0,0,0} gives 1.
std::uint64_t RawValue(const BYTE (&raw)[6]) {
  std::uint64_t value = 0;
  for (int i = 5; i >= 0; --i) value = (value << 8) | raw[i];
  return value;
}

}  // namespace

WORD TATAIdData::Word(int index) const {
  const int offset = index * 2;
  // Both bytes must lie in the block: a 512-byte block reads words 0 to 255, and word 256 gives 0.
  if (index < 0 || offset + 1 >= Size()) return 0;
  return MAKEWORD(Memory()[offset], Memory()[offset + 1]);
}

std::string TATAIdData::Text(int firstWord, int length) const {
  std::string text(static_cast<size_t>(length), ' ');
  for (int i = 0; i < length; i += 2) {
    // The first character of each pair is the word's high byte.
    const WORD word = Word(firstWord + i / 2);
    text[i] = static_cast<char>(HIBYTE(word));
    // With an odd length, the last character gets only the high byte of its word.
    if (i + 1 < length) text[i + 1] = static_cast<char>(LOBYTE(word));
  }
  // The drive's bytes are code-page text.
  return AnsiToUtf8(ReplaceControlChars(text, ' '));
}

std::uint64_t TATAIdData::MaxLBA() const {
  if (!LBA48Supported()) return MaxLBA28();
  // Words 100 to 103 hold the 48-bit count, word 100 the lowest.
  return DWord(100) | (static_cast<std::uint64_t>(DWord(102)) << 32);
}

std::uint64_t TATAIdData::WorldWideName() const {
  return (static_cast<std::uint64_t>(Word(108)) << 48) |
         (static_cast<std::uint64_t>(Word(109)) << 32) |
         (static_cast<std::uint64_t>(Word(110)) << 16) | Word(111);
}

TATATransportType TATAIdData::TransportType() const {
  const WORD word = Word(222);
  // A word of 0 or 0xFFFF is not reported.
  if (word == 0 || word == 0xFFFF) return TATATransportType::Unknown;
  switch (word >> 12) {
    case 0: return TATATransportType::Parallel;
    case 1: return TATATransportType::Serial;
    default: return TATATransportType::Unknown;
  }
}

BYTE TATAIdData::SATAVersions() const {
  return TransportType() == TATATransportType::Serial ? Word(222) & 0x1F : 0;
}

void TSMARTList::LoadData(const TBlock& data, const TBlock& thresholds) {
  FData = std::bit_cast<TSMARTDataBlock>(data);
  const auto limits = std::bit_cast<TSMARTThresholdBlock>(thresholds);
  Clear();
  for (int i = 0; i < SMART_ATTRIBUTE_COUNT; ++i) {
    const TSMARTEntry& entry = FData.Attributes[i];
    // A repeated id keeps its first entry, so its threshold comes from that entry's position.
    if (entry.Id == 0 || FindAttribute(entry.Id)) continue;
    TSMARTAttribute attribute{};
    attribute.Id = entry.Id;
    attribute.Flags = entry.StatusFlags[1];
    attribute.Marked = attribute.Flags & 1;
    attribute.Value = entry.Value;
    attribute.Worst = entry.Worst;
    attribute.Raw = RawValue(entry.Raw);
    attribute.Threshold = limits.Thresholds[i].Threshold;
    AddRecord(&attribute);
  }
}

void TSMARTList::UpdateValues(const TBlock& refData) {
  const auto reference = std::bit_cast<TSMARTDataBlock>(refData);
  // Entries with id 0 find no record, since LoadData lists none.
  for (const TSMARTEntry& entry : reference.Attributes) {
    if (TSMARTAttribute* attribute = FindAttribute(entry.Id)) {
      attribute->RefValue = entry.Value;
      attribute->RefWorst = entry.Worst;
      attribute->RefRaw = RawValue(entry.Raw);
    }
  }
}

TSMARTAttribute* TSMARTList::FindAttribute(BYTE id) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Id == id) return GetItem(i);
  return nullptr;
}

BYTE TSMARTList::SMARTCapabilities() const { return FData.SMARTCapability[0] & 0x03; }

BYTE TSMARTList::OfflineCapabilities() const {
  // The mask 0x02 is skipped: an OfflineCapability of 0x05 gives members 0 and 1, so set is 0x03.
  static constexpr BYTE kMasks[] = {0x01, 0x04, 0x08, 0x10, 0x20, 0x40};
  BYTE set = 0;
  for (int member = 0; member < static_cast<int>(std::size(kMasks)); ++member)
    if (FData.OfflineCapability & kMasks[member]) set |= 1 << member;
  return set;
}
