// TRepoPrinter: the printer object of a report. It holds the report's settings and sends the
// stored pages of its report to an output: raw text with the printer's pitch strings to a
// printer (one job of format raw) or to an existing file or port, drawn through graphics
// printing, or exported as plain text. Long outputs show their progress through the outside
// single-progress server, whose window lets the user interrupt.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "servers/folio/uRepoSettings.h"
#include "typelibs/TickerLib.h"

class TRepoViewer;

// What to output: filled by the report object or by the preview's dialogs.
struct TPrintJob {
  int PrinterIndex = -1;  // into the printer list; -1: the output is a file
  bool AllowSetup = false;
  std::string OutputName;  // shown by the print dialog in place of the printer list
  int RangeKind = 0;       // 0 all pages, 1 the current page, 2 a range
  int FirstPage = 0;       // from 0
  int LastPage = 0;
};

// The pitch string for a page width: the band's string, or the next denser band's when it
// is empty; empty when all of those are. The widths compare unsigned.
std::string PitchString(int pageWidth, const TRepoSettings& settings);
// A line as the raw paths send it: the margin's spaces, then the line and CR LF converted
// from code page 1251 to code page 866.
std::string RawLine(std::string_view line, int leftMargin);

class TRepoPrinter {
 public:
  explicit TRepoPrinter(TRepoViewer& viewer);

  TRepoSettings Settings;
  // The index of the machine's default printer when the object was made (not stored).
  int DefaultIndex;
  int SettingsKind = RS_INI_FILE;
  std::string SettingsLocation = "Report.Ini";
  // Makes the progress object of one output; tests hand in their own.
  std::function<ComPtr<ITickerProgress>()> ProgressFactory = [] { return CoTProgress::Create(); };

  // Reads the settings (the page height goes to the report) and forms a new page file name.
  void Load();
  void Save() const;
  // The settings dialog; on OK the settings are saved and a new page file name is formed.
  bool Edit();

  // The job of the report object: every page, to the output the settings name.
  TPrintJob JobFromSettings() const;
  // Closes the report and prints the job's pages by the print system and method; true when
  // the output ran to its end, false when the user interrupted it.
  bool Print(bool hideDialog, const TPrintJob& job);
  // Writes the job's pages to a new text file (an existing one is replaced once the export
  // ends); true when it ran to the end.
  bool ExportToText(const std::string& fileName, const TPrintJob& job);

 private:
  bool PrintToDevice(const TPrintJob& job);
  bool PrintToFile(bool hideDialog, const TPrintJob& job);
  void PrintGraphics(const TPrintJob& job);

  TRepoViewer& FViewer;
};
