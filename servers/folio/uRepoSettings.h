// TRepoSettings: the report server's 32 settings, kept in the section "Folio" of an INI file
// beside the host program or of a registry key, and the text form of the printer's control
// strings that the settings dialog shows.
#pragma once

#include <string>
#include <string_view>

#include "typelibs/FolioLib.h"

// A page holds from 1 to kMaxPageHeight lines; other heights in settings, streams or calls
// are refused (they would make empty pages or overflow the line counts).
inline constexpr int kMaxPageHeight = 100000;
constexpr bool IsValidPageHeight(long long height) {
  return height >= 1 && height <= kMaxPageHeight;
}

struct TRepoSettings {
  int PrintSystem = PS_USE_GDI;
  int PrintMethod = PM_TO_FILE;
  std::string DeviceName;   // UTF-8
  std::string OutFileName;  // UTF-8
  int FinishPaperFeed = 0;
  int PageFeed = 0;
  int LeftMargin = 0;
  int PageHeight = 66;
  bool WidePaper = false;
  // The printer's control strings: raw bytes.
  std::string Set10cpi = "\x1bP\x12";
  std::string Set12cpi = "\x1bM\x12";
  std::string Set15cpi;
  std::string Set17cpi = "\x1bP\x0f";
  std::string Set20cpi = "\x1bM\x0f";
  std::string Set06lpi =
      "\x1b"
      "2";
  std::string Set08lpi =
      "\x1b"
      "0";
  std::string Set10lpi =
      "\x1b"
      "1";
  std::string UnderlineBegin = "\x1b-1";
  std::string UnderlineEnd = "\x1b-0";
  std::string BoldBegin =
      "\x1b"
      "E";
  std::string BoldEnd =
      "\x1b"
      "F";
  std::string FontName = "Courier New";
  int FontSize = 12;
  int FontColor = 0;  // 0x00BBGGRR
  int FontStyle = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out
  int FontCharset = 204;
  int ViewColor = 16777215;  // 0x00BBGGRR
  int GDIPrinter = 0;
  int LeftField = 20;  // millimetres
  int RightField = 20;
  int TopField = 30;
  int BottomField = 30;
};

// Where the settings live: for RS_INI_FILE the file `location` in the folder of the host
// program (an absolute path as it is), for RS_REGISTRY the key `location` below the current
// user's root. Any other kind reads and writes nothing.
// Reading gives every value that is not stored its default.
void LoadRepoSettings(TRepoSettings& settings, int kind, const std::string& location);
// Raises when the file or the key cannot be written.
void SaveRepoSettings(const TRepoSettings& settings, int kind, const std::string& location);

// Control strings as the dialog shows them: every byte as "#" and its decimal value.
std::string ControlStringToText(std::string_view bytes);
// The reverse: parts between "#" are decimal numbers, each a byte; a part that is not a number
// raises the integer conversion error, one outside 0-255 says so.
std::string TextToControlString(std::string_view text);
