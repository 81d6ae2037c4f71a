// The machine's printers as the print system (CUPS) knows them: their names, the default
// one, the printer chosen for the session, and raw jobs that reach a printer unfiltered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QPrinter;

// The printer names in the print system's order; empty when it cannot be asked.
std::vector<std::string> PrinterNames();
// The index of the default printer in PrinterNames, 0 when there is none.
int DefaultPrinterIndex();
// The default printer's name, empty when there is none.
std::string DefaultPrinterName();
// The name at `index`, empty outside the list.
std::string PrinterNameAt(int index);
int IndexOfPrinter(const std::string& name);

// The printer of the session's graphics printing: its set-up (paper, orientation) lives as
// long as the process. Selecting an index outside the list keeps the selection.
QPrinter& SessionPrinter();
int SelectedPrinterIndex();
void SelectPrinter(int index);

// One raw job on a printer: each WritePage goes to the print system in one write, unchanged.
// A job that is not finished is finished by the destructor, so what was written prints.
class TRawPrintJob {
 public:
  // Raises "Error occured while the printer \"<name>\" was opening" when the printer is not
  // there, and the print system's message when it refuses the job.
  TRawPrintJob(const std::string& printerName, const std::string& documentName);
  ~TRawPrintJob();
  TRawPrintJob(const TRawPrintJob&) = delete;
  TRawPrintJob& operator=(const TRawPrintJob&) = delete;

  void WritePage(std::string_view bytes);
  void Finish();
  int JobId() const noexcept { return FJobId; }

 private:
  std::string FPrinter;
  int FJobId = 0;
  bool FFinished = false;
};
