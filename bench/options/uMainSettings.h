// The test bench's options: TMainSettings with the look of the block timing map
// (TExpressSettings) and of the hex-editor view, loaded from and saved to the settings server.
#pragma once

#include <cstdint>

#include "bench/engine/ATAAccess.h"
#include "bench/options/uHexEditSettings.h"
#include "typelibs/Prefstore.h"

// A stored access byte keeps bits 0 to 4.
constexpr BYTE kATAAccessMask = 0x1F;

// The look of the block timing map and of its bar chart.
struct TExpressSettings {
  TColor BrdColor = 0;
  std::int32_t BrdWidth = 1;
  TColor ClGood = 0x808000;  // teal
  TColor ClSlow = 0x00FFFF;  // yellow
  TColor ClDown = 0xFF00FF;  // fuchsia
  TColor ClErr = 0x0000FF;   // red

  bool operator==(const TExpressSettings&) const = default;
};

struct TMainSettings {
  std::int32_t LogSize = 10000;
  TColor WndColor = 0xFFFFFF;
  TColor MsgColor = 0;
  TColor ErrColor = 0x0000FF;
  TShortString FontName = DefaultFontName();
  std::int32_t FontSize = 10;
  BYTE ATA_SATA = aaSMARTIoctl | aaIdePassThrough;
  BYTE Bus1394 = aaSAT;
  BYTE USB = aaSAT;
  BYTE RAID = 0;
  BYTE Other = aaSMARTIoctl | aaIdePassThrough;
  TExpressSettings TimingMap;
  THexEditSettings HexEdit = THexEditSettings::Defaults();
  bool UseWaizard = true;
  bool ExtScan = false;
  bool NeedsNotes = true;

  bool operator==(const TMainSettings&) const = default;

 private:
  static TShortString DefaultFontName();
};

// Every value is read with the record's default; a value that cannot be converted to its
// field's type raises, and the record is then left as it was.
void LoadMainSettings(IPrefstoreObject* store, TMainSettings& settings);
void SaveMainSettings(IPrefstoreObject* store, const TMainSettings& settings);
void LoadExpressSettings(IPrefstoreObject* store, TExpressSettings& settings);
void SaveExpressSettings(IPrefstoreObject* store, const TExpressSettings& settings);
