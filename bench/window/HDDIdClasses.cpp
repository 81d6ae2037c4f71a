/*
 * Turns an ATA IDENTIFY block into named rows and renders them. BuildGroupedModel fills a
 * THDDIdList of named groups, while BuildFullModel fills one flat THDDIdGroup; both add through
 * AddParam, which finds a row by its name and updates it in place, so building again from a new
 * read keeps the rows and flags what changed. GroupedText and FullText lay the rows out as aligned
 * text lines, and BuildHtmlPage writes the grouped list as a five-column HTML table with an image
 * in each row.
 */
#include "bench/window/HDDIdClasses.h"

#include <algorithm>
#include <cstdio>

#include "bench/engine/HDAPI.h"
#include "common/HtmlRepClasses.h"
#include "common/ssStrProcs.h"

std::string THDDIdParam::ValueText() const {
  if (const auto* number = std::get_if<std::int64_t>(&Value)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&Value)) return *text;
  if (const auto* flag = std::get_if<bool>(&Value)) return *flag ? "[YES]" : "[NO]";
  return "???";
}

THDDIdParam& THDDIdGroup::AddParam(const std::string& name, THDDIdValue value,
                                   const std::string& note, int image) {
  // The name is the key: a second add under the same name updates that row rather than adding
  // another, and the row keeps its place.
  THDDIdParam* param = FindParam(name);
  if (!param) {
    // A new row is marked Assigned, and its change flags keep their defaults.
    FItems.push_back(std::make_unique<THDDIdParam>());
    param = FItems.back().get();
    param->Name = name;
    param->Assigned = true;
  } else {
    // Compared before the overwrite below, so the flags tell whether this add changed the value or
    // the note since the previous one.
    param->ValueChanged = param->Value != value;
    param->NoteChanged = param->Note != note;
  }
  param->Value = std::move(value);
  param->Note = note;
  param->ImageIndex = image;
  return *param;
}

THDDIdParam* THDDIdGroup::FindParam(const std::string& name) const {
  for (const auto& item : FItems)
    if (item->Name == name) return item.get();
  return nullptr;
}

THDDIdGroup& THDDIdList::AddGroup(const std::string& name) {
  // An existing group of that name is returned with its rows, for AddParam to update.
  if (THDDIdGroup* group = FindGroup(name)) return *group;
  FItems.push_back(std::make_unique<THDDIdGroup>(name));
  return *FItems.back();
}

THDDIdGroup* THDDIdList::FindGroup(const std::string& name) const {
  for (const auto& item : FItems)
    if (item->Name == name) return item.get();
  return nullptr;
}

bool IdentifyIsEmpty(const TATAIdData& data) {
  // Empty means every word is zero; such a block is treated as not read.
  for (int i = 0; i < ATA_BLOCK_SIZE / 2; ++i)
    if (data.Word(i)) return false;
  return true;
}

namespace {

constexpr char NotReadGroup[] = "Drive ID has not been read";

std::string Grouped(std::int64_t value) { return IntToGroupedStr(value); }
std::string CapacityNote(std::uint64_t sectors) { return CapacityText(512, sectors); }

std::uint64_t Capacity48(const TATAIdData& data) {
  // Two DWords from words 100 and 102 form one 64-bit count of which only the low 48 bits are
  // kept, so any upper 16 bits of DWord(102) are dropped.
  return (data.DWord(100) | (static_cast<std::uint64_t>(data.DWord(102)) << 32)) &
         0xFFFFFFFFFFFFull;
}

int BoolImage(bool value) { return value ? hiPlain : hiNotSupported; }
// Supported and enabled, supported only, not supported.
int FeatureImage(bool supported, bool enabled) {
  // Not supported takes precedence over enabled; a supported feature shows plain when enabled and
  // not-enabled otherwise.
  return !supported ? hiNotSupported : enabled ? hiPlain : hiNotEnabled;
}

std::string RotationRateText(WORD rate) {
  if (rate == 1) return "Non-rotating media";
  // The value 1 means non-rotating; only 1025..65534 show as a rate, so 7200 gives "7200" while 0
  // or 500 give "N/D".
  if (rate >= 1025 && rate <= 65534) return std::to_string(rate);
  return "N/D";
}

std::string InterfaceText(const TATAIdData& data) {
  switch (data.TransportType()) {
    case TATATransportType::Unknown: return "N/D";
    case TATATransportType::Parallel: return "PATA";
    case TATATransportType::Serial: break;
  }
  // The low five bits of word 222 are version flags and the highest set one picks the name, e.g.
  // 0x0E gives index 3. The while loop ends because versions is non-zero here.
  const BYTE versions = data.Word(222) & 0x1F;
  if (!versions) return "SATA";
  int highest = 4;
  while (!(versions & (1 << highest))) --highest;
  return std::string("SATA (") + SATAVersionNames[highest] + ")";
}

std::string HexText(std::uint64_t value, int digits) {
  char text[32];
  // The precision pads with leading zeros to at least that many hex digits, so 0x1F with 4 gives
  // "001F"; longer values are not cut.
  std::snprintf(text, sizeof text, "%.*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string SecurityLevelText(const TATAIdData& data) {
  return data.SecurityLevelMaximum() ? "Maximum" : "High";
}

struct FeatureBit {
  const char* name;
  int bit;
};

// The sector-info rows; the full list differs in two details.
void AddSectorInfo(const TATAIdData& data, THDDIdGroup& group, bool fullList) {
  group.AddParam("Multiple logical sectors per physical sector", data.MultipleLogicalPerPhysical(),
                 "", BoolImage(data.MultipleLogicalPerPhysical()));
  group.AddParam("Logical Sector Longer than 256 Words", data.LongLogicalSector(), "",
                 BoolImage(data.LongLogicalSector()));
  // The full list stores this count as text, the grouped list as a number.
  const DWORD perPhysical = data.LogicalPerPhysical();
  group.AddParam(
      "Logical sectors per physical sector",
      fullList ? THDDIdValue(std::to_string(perPhysical)) : THDDIdValue(std::int64_t{perPhysical}),
      "", hiPlain);
  // Without the long-sector flag the size is fixed at 256 words; the grouped list shows that row
  // with the not-supported image, the full list with the plain one.
  if (data.LongLogicalSector()) {
    const DWORD words = data.WordsPerLogicalSector();
    group.AddParam("Words per Logical Sector", std::int64_t{words},
                   std::to_string(2ull * words) + " b", hiPlain);
  } else {
    group.AddParam("Words per Logical Sector", std::int64_t{256}, "512 b",
                   fullList ? hiPlain : hiNotSupported);
  }
}

}  // namespace

void BuildGroupedModel(const TATAIdData& data, THDDIdList& list) {
  // An unread block reduces the list to the single placeholder group.
  if (IdentifyIsEmpty(data)) {
    list.Clear();
    list.AddGroup(NotReadGroup);
    return;
  }
  // A placeholder left by an earlier empty read is dropped only when it is the sole group, so the
  // real groups start from a clean list.
  if (THDDIdGroup* stale = list.FindGroup(NotReadGroup); stale && list.Count() == 1) list.Clear();

  THDDIdGroup* g = &list.AddGroup("CONFIGURATION GENERAL INFORMATION:");
  // Word 217 serves twice: the value 1 makes the device type SSD here and the rotation rate
  // non-rotating below.
  g->AddParam("Device type",
              std::string(data.Word(217) == 1 ? "SSD" : "Fixed device and/or controller"), "",
              hiPlain);
  g->AddParam("Device interface", InterfaceText(data), "", hiPlain);
  g->AddParam("Rotation Rate", RotationRateText(data.Word(217)), "", hiPlain);

  g = &list.AddGroup("Main data");
  g->AddParam("Model", TrimBlanks(data.ModelNumber()), "", hiIdentity);
  g->AddParam("Serial number", TrimBlanks(data.SerialNumber()), "", hiIdentity);
  g->AddParam("Firmware", TrimBlanks(data.FirmwareRevision()), "", hiIdentity);
  if (data.WWNSupported()) g->AddParam("WWN", HexText(data.WorldWideName(), 8), "", hiIdentity);

  g = &list.AddGroup("Current Logical Parameters");
  g->AddParam("Cylinders", Grouped(data.Cylinders()), "", hiPlain);
  g->AddParam("Heads", Grouped(data.Heads()), "", hiPlain);
  g->AddParam("Sectors", Grouped(data.SectorsPerTrack()), "", hiPlain);
  // The product is taken in a DWORD; 16383 cylinders, 16 heads and 63 sectors give 16,514,064
  // sectors.
  const DWORD chs = static_cast<DWORD>(data.Cylinders()) * data.Heads() * data.SectorsPerTrack();
  g->AddParam("Capacity", Grouped(chs), CapacityNote(chs), hiPlain);
  g->AddParam("Capacity available in LBA Mode", Grouped(data.MaxLBA28()),
              CapacityNote(data.MaxLBA28()), hiPlain);
  const std::uint64_t lba48 = Capacity48(data);
  // The capacity notes count 512-byte sectors, whatever the sector info says.
  g->AddParam("Capacity available in LBA 48 Mode", Grouped(static_cast<std::int64_t>(lba48)),
              CapacityNote(lba48), hiPlain);

  g = &list.AddGroup("Capabilities");
  // Each row's value and image come from the same bit of word 49.
  for (const FeatureBit& f : {FeatureBit{"Standby timer values supported", 13},
                              {"IORDY supported", 11},
                              {"IORDY disabled", 10},
                              {"LBA supported", 9},
                              {"DMA supported", 8}})
    g->AddParam(f.name, data.Bit(49, f.bit), "", BoolImage(data.Bit(49, f.bit)));

  g = &list.AddGroup("PIO MODE");
  for (const FeatureBit& f : {FeatureBit{"PIO MODE 3 Support", 0}, {"PIO MODE 4 Support", 1}})
    g->AddParam(f.name, data.Bit(64, f.bit), "", BoolImage(data.Bit(64, f.bit)));

  // For each mode, bit mode of the word means supported and bit mode+8 means selected, which sets
  // the note "SELECT"; word 63 thus covers modes 0..2 with bits 0..2 and 8..10.
  auto addModes = [&](const char* groupName, const char* prefix, int word, int count) {
    THDDIdGroup& modes = list.AddGroup(groupName);
    for (int mode = 0; mode < count; ++mode) {
      const bool supported = data.Bit(word, mode);
      modes.AddParam(prefix + std::to_string(mode), supported,
                     data.Bit(word, mode + 8) ? "SELECT" : "", BoolImage(supported));
    }
  };
  addModes("Available DMA Mode", "Multiword DMA Mode ", 63, 3);
  addModes("Active UDMA/33 modes", "Ultra DMA/33 Mode ", 88, 7);

  g = &list.AddGroup("Timing");
  g->AddParam("Minimal multiword DMA cycle time", std::int64_t{data.MinMWDMACycle()}, " ns",
              hiPlain);
  g->AddParam("Recommended multiword DMA cycle time", std::int64_t{data.RecommendedMWDMACycle()},
              " ns", hiPlain);
  g->AddParam("Minimal multiword PIO cycle time w/o stream control",
              std::int64_t{data.MinPIOCycle()}, " ns", hiPlain);
  g->AddParam("Minimal multiword PIO cycle time with IORDY", std::int64_t{data.MinPIOCycleIORDY()},
              " ns", hiPlain);

  g = &list.AddGroup("Supported standards");
  // Bits 3..6 of word 80 give the rows ATA - 3 to ATA - 6.
  for (int version = 3; version <= 6; ++version)
    g->AddParam("ATA - " + std::to_string(version), data.Bit(80, version), "",
                BoolImage(data.Bit(80, version)));

  g = &list.AddGroup("Security system");
  // A set security bit shows the security image; a clear one shows plain, not the not-supported
  // image.
  for (const FeatureBit& f : {FeatureBit{"password set", 1},
                              {"HDD Locked", 2},
                              {"HDD Frozen", 3},
                              {"wrong password count exceeded", 4}})
    g->AddParam(f.name, data.Bit(128, f.bit), "", data.Bit(128, f.bit) ? hiSecuritySet : hiPlain);
  g->AddParam("security erase support", data.Bit(128, 5), "", BoolImage(data.Bit(128, 5)));
  g->AddParam("security level", SecurityLevelText(data), "", hiPlain);

  // Support is read from supportWord and the enabled state from the word three further on, e.g. 83
  // and 86; asText shows a "Supported" or "Not supported" string instead of a flag.
  auto feature = [&](THDDIdGroup& group, const char* name, int supportWord, int bit, bool asText) {
    const bool supported = data.Bit(supportWord, bit);
    const bool enabled = data.Bit(supportWord + 3, bit);
    const THDDIdValue value =
        asText ? THDDIdValue(std::string(supported ? "Supported" : "Not supported"))
               : THDDIdValue(supported);
    // Returns the image index so a dependent row can show the same image.
    return group.AddParam(name, value, enabled ? "Enabled" : "", FeatureImage(supported, enabled))
        .ImageIndex;
  };
  g = &list.AddGroup("POWER MANAGEMENT");
  feature(*g, "Mandatory power manement", 82, 3, false);
  feature(*g, "Power up standby", 83, 5, false);
  const int apmImage = feature(*g, "Advanced power manement", 83, 3, false);
  // The APM value row takes the image of the APM feature row added just before it.
  g->AddParam("Advanced power manement value", std::int64_t{data.Word(91)}, "", apmImage);

  g = &list.AddGroup("Supported Command Sets");
  for (const FeatureBit& f : {FeatureBit{"NOP", 14},
                              {"READ BUFFER", 13},
                              {"WRITE BUFFER", 12},
                              {"Host Protected Area feature set", 10},
                              {"DEVICE RESET command", 9},
                              {"SERVICE interrupt", 8},
                              {"Release interrupt", 7},
                              {"Look-ahead", 6},
                              {"Write cache", 5},
                              {"PACKET Command feature set", 4},
                              {"Power Management feature set", 3},
                              {"Removable Media feature set", 2},
                              {"Security Mode feature set", 1},
                              {"SMART feature set", 0}})
    feature(*g, f.name, 82, f.bit, true);
  for (const FeatureBit& f : {FeatureBit{"FLUSH CACHE command", 12},
                              {"Device Configuration Overlay feature set", 11},
                              {"AUTOMATIC Acoustic Management feature set", 9},
                              {"SET MAX security extension", 8}})
    feature(*g, f.name, 83, f.bit, true);
  // This one row holds a flag while its neighbours in the group hold text.
  feature(*g, "SET FEATURES subcommand required to spinup after power-up", 83, 6, false);
  for (const FeatureBit& f : {FeatureBit{"Power-Up In Standby feature set", 5},
                              {"Removable Media Status Notification feature set", 4},
                              {"DOWNLOAD MICROCODE", 0}})
    feature(*g, f.name, 83, f.bit, true);

  // The grouped variant of the sector info, with its count as a number.
  AddSectorInfo(data, list.AddGroup("Device Sector Info"), false);
}

void BuildFullModel(const TATAIdData& data, THDDIdGroup& group) {
  // An unread block empties the group, with no placeholder row.
  if (IdentifyIsEmpty(data)) {
    group.Clear();
    return;
  }
  group.AddParam("HDD", TrimBlanks(data.ModelNumber()), "", hiIdentity);
  group.AddParam("Serial number", TrimBlanks(data.SerialNumber()), "", hiIdentity);
  group.AddParam("Firmware", TrimBlanks(data.FirmwareRevision()), "", hiIdentity);
  if (data.WWNSupported()) group.AddParam("WWN", HexText(data.WorldWideName(), 8), "", hiIdentity);
  group.AddParam("Read/Write multitiple Sector number", std::int64_t{data.MaxMultipleSectors()}, "",
                 hiPlain);
  group.AddParam("Max LBA (28 bit)", std::int64_t{data.MaxLBA28()}, "", hiPlain);
  group.AddParam("Max (48 bit)", static_cast<std::int64_t>(Capacity48(data)), "", hiPlain);
  auto addBit = [&](const std::string& name, int word, int bit) {
    group.AddParam(name, data.Bit(word, bit), "", hiPlain);
  };
  // Listed from mode 2 down to 0: first the selected bits 10..8, then the supported bits 2..0.
  for (int mode = 2; mode >= 0; --mode)
    addBit("Multiword DMA mode " + std::to_string(mode) + " selected", 63, mode + 8);
  for (int mode = 2; mode >= 0; --mode)
    addBit("Multiword DMA mode " + std::to_string(mode) + " support", 63, mode);

  // The same features by their supported word (82..84) and their enabled word (85..87).
  struct FullFeature {
    const char* supported;
    const char* enabled;
    int word;
    int bit;
  };
  // Each entry gives two rows: its support bit in word 82..84 and its enabled bit at the same
  // position three words on.
  static constexpr FullFeature features[] = {
      {"NOP support", "NOP Enabled", 82, 14},
      {"Read buffer support", "Read buffer Enabled", 82, 13},
      {"Write buffer support", "Write buffer Enabled", 82, 12},
      {"Host protected area support", "Host protected area Enabled", 82, 10},
      {"Device reset support", "Device reset Enabled", 82, 9},
      {"Service interrupt support", "Service interrupt Enabled", 82, 8},
      {"Release interrupt support", "Release interrupt Enabled", 82, 7},
      {"Look ahead support", "Look ahead Enabled", 82, 6},
      {"Write cache support", "Write cache Enabled", 82, 5},
      {"Packed command support", "Packed command Enabled", 82, 4},
      {"Mandatory power management support", "Mandatory power management Enabled", 82, 3},
      {"Removable Media support", "Removable media Enabled", 82, 2},
      {"Security mode support", "Security mode Enabled", 82, 1},
      {"S.M.A.R.T. support\"", "S.M.A.R.T. Enabled", 82, 0},
      {"Flush Cashe Ext support", "Flush Cashe Ext Enabled", 83, 13},
      {"Mandatory Flush Cashe support", "Mandatory Flush Cashe Enabled", 83, 12},
      {"Device Config Overlay support", "Device Config Overlay Enabled", 83, 11},
      {"LBA 48 support", " LBA 48 Enabled", 83, 10},
      {"Automatic Acoustic Management support", "Automatic Acoustic Management Enabled", 83, 9},
      {"Security Set MAX support", "Set MAX Enabled", 83, 8},
      {"Spin Up support", "Spin Up Enabled", 83, 6},
      {"Power Up Stand By support", "Power Up Stand By Enabled", 83, 5},
      {"Remove Media Notify support", "Remove Media Notify Enabled", 83, 4},
      {"Advanced Power Management support", "Advanced Power Management Enabled", 83, 3},
      {"CFA support", "CFA Enabled", 83, 2},
      {"Read/write DMA QUEUED support", "Read/write DMA QUEUED Enabled", 83, 1},
      {"Download microcode support", "Download Microcode Enabled", 83, 0},
      {"Write DMA FUA QUEUED support", "Write DMA QUEUED FUA Enabled", 84, 7},
      {"Write DMA FUA ext support", "Write DMA FUA Ext Enabled", 84, 6},
      {"General purpose logging support", "General Ourpose Logging Enabled", 84, 5},
      {"Streaming support", "Streaming Enabled", 84, 4},
      {"Media pass thrpough support", "Media Pass Through Enabled", 84, 3},
      {"Media serial number support", "Media Serial Number Enabled", 84, 2},
      {"S.M.A.R.T. Self Test support", "S.M.A.R.T. Self Test Enabled", 84, 1},
      {"S.M.A.R.T. Error Logging support", "S.M.A.R.T. Error Logging Enabled", 84, 0},
  };
  // All support rows come first, then all enabled rows, each in table order.
  for (const auto& f : features) addBit(f.supported, f.word, f.bit);
  for (const auto& f : features) addBit(f.enabled, f.word + 3, f.bit);

  // Laid out as for multiword DMA: selected bits 14..8 first, then supported bits 6..0, mode 6
  // first in each.
  for (int mode = 6; mode >= 0; --mode)
    addBit("ULTRA DMA Mode " + std::to_string(mode), 88, mode + 8);
  for (int mode = 6; mode >= 0; --mode)
    addBit("ULTRA DMA Mode " + std::to_string(mode) + " Supported", 88, mode);
  group.AddParam("Accoustic Management Vendor", std::int64_t{data.AAMVendorRecommended()}, "",
                 hiPlain);
  group.AddParam("Accoustic Management Current", std::int64_t{data.AAMCurrent()}, "", hiPlain);
  AddSectorInfo(data, group, true);
  group.AddParam("Security Level", SecurityLevelText(data), "", hiPlain);
  // Word 128, bits 5 down to 0.
  for (const FeatureBit& f : {FeatureBit{"Enhanced Security Erase Supported", 5},
                              {"Password Error Count Expired", 4},
                              {"HDD Frozen", 3},
                              {"HDD Locked", 2},
                              {"Security Enabled", 1},
                              {"Security Supported", 0}})
    addBit(f.name, 128, f.bit);
  // Word 92 shown as four hex digits.
  group.AddParam("Master code", HexText(data.Word(92), 4), "", hiPlain);
  group.AddParam("Rotation rate", RotationRateText(data.Word(217)), "", hiPlain);
}

namespace {

std::string ValuePart(const THDDIdParam& param) {
  // The trimmed value and the note are joined by one space, so an empty note leaves a trailing
  // space.
  return TrimBlanks(param.ValueText()) + " " + param.Note;
}

int LongestName(const THDDIdGroup& group) {
  int width = 0;
  for (int i = 0; i < group.Count(); ++i)
    width = std::max(width, static_cast<int>(group.Item(i).Name.size()));
  return width;
}

int LongestValue(const THDDIdGroup& group) {
  int width = 0;
  for (int i = 0; i < group.Count(); ++i)
    width = std::max(width, static_cast<int>(group.Item(i).ValueText().size()));
  return width;
}

}  // namespace

std::vector<std::string> GroupedText(const THDDIdList& list) {
  int nameWidth = 0, valueWidth = 0;
  for (int g = 0; g < list.Count(); ++g) {
    nameWidth = std::max(nameWidth, LongestName(list.Item(g)));
    valueWidth = std::max(valueWidth, LongestValue(list.Item(g)));
  }
  // Widths are taken across all groups so every line lines up; names get 10 columns beyond the
  // longest name, so a longest name of 30 gives 40.
  nameWidth += 10;
  std::vector<std::string> lines;
  for (int g = 0; g < list.Count(); ++g) {
    const THDDIdGroup& group = list.Item(g);
    lines.push_back(group.Name);
    // The rule is nameWidth plus the longest value text, which counts no note: names up to 30 and
    // values up to 12 give 52 asterisks.
    lines.push_back(std::string(nameWidth + valueWidth, '*'));
    for (int i = 0; i < group.Count(); ++i)
      lines.push_back(
          FormatNameValue(group.Item(i).Name, ValuePart(group.Item(i)), nameWidth, '.'));
    // A blank line follows each group.
    lines.emplace_back();
  }
  return lines;
}

std::vector<std::string> FullText(const THDDIdGroup& group) {
  // Same width rule as GroupedText, but from this group alone and with no heading or rule lines.
  const int nameWidth = LongestName(group) + 10;
  std::vector<std::string> lines;
  for (int i = 0; i < group.Count(); ++i)
    lines.push_back(FormatNameValue(group.Item(i).Name, ValuePart(group.Item(i)), nameWidth, '.'));
  return lines;
}

void BuildHtmlPage(const THDDIdList& list, const IHtmlImageSource* images, THtmlDocument& page) {
  page.Title.clear();
  page.Add<THtmlHeader>("HDD Id", 3);
  auto& table = page.Add<THtmlTable>();
  table.CssClass = "lst";
  table.Border = 0;
  table.Width = 100;
  table.BorderColor = "#000000";
  table.CellSpacing = 0;
  table.CellPadding = 0;
  // Rows refer to images by index into this list, which draws on images.
  THtmlImgList& imageList = page.AddImageList("Img", images);

  auto textCell = [](THtmlTableRow& row, const std::string& text, const char* cssClass) {
    auto& cell = row.Add<THtmlTableCell>(text);
    // The class is set only when the cell has a paragraph.
    if (cell.Paragraph) cell.Paragraph->CssClass = cssClass;
    return &cell;
  };
  auto imageCell = [&](THtmlTableRow& row, int image) {
    auto& paragraph = row.Add<THtmlTableCell>().Add<THtmlParagraph>();
    paragraph.CssClass = "Table-Text";
    paragraph.Add<THtmlImageIdx>(&imageList, image);
  };

  auto& heading = table.Add<THtmlTableRow>();
  // Parameter spans three columns (blank, image and name), so the heading, each group row (an
  // image plus a name spanning four) and each parameter row (blank, image, name, value, note) all
  // have five columns.
  textCell(heading, "Parameter", "Table-Heading")->ColSpan = 3;
  textCell(heading, "Value", "Table-Heading");
  textCell(heading, "Notes", "Table-Heading");
  for (int g = 0; g < list.Count(); ++g) {
    const THDDIdGroup& group = list.Item(g);
    auto& groupRow = table.Add<THtmlTableRow>();
    imageCell(groupRow, hiGroup);
    textCell(groupRow, group.Name, "Table-SubTitle")->ColSpan = 4;
    for (int i = 0; i < group.Count(); ++i) {
      const THDDIdParam& param = group.Item(i);
      auto& row = table.Add<THtmlTableRow>();
      // This empty first cell sets parameter rows one column in from their group's image.
      row.Add<THtmlTableCell>().Add<THtmlParagraph>().CssClass = "Table-Text";
      imageCell(row, param.ImageIndex);
      textCell(row, param.Name, "Table-Text");
      textCell(row, TrimBlanks(param.ValueText()), "Table-Text");
      textCell(row, param.Note, "Table-Text");
    }
  }
}
