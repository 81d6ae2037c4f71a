#include "servers/folio/uPrinters.h"

#include <cups/cups.h>

#include <QPrinter>
#include <memory>

#include "platform/win32/Exceptions.h"

namespace {

struct TDests {
  cups_dest_t* items = nullptr;
  int count = 0;
  TDests() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &items); }
  ~TDests() { cupsFreeDests(count, items); }
  TDests(const TDests&) = delete;
  TDests& operator=(const TDests&) = delete;
};

int gSelectedPrinter = -1;

[[noreturn]] void RaiseCupsError(const std::string& what) {
  throw Exception(what + ": " + cupsLastErrorString());
}

}  // namespace

std::vector<std::string> PrinterNames() {
  TDests dests;
  std::vector<std::string> names;
  for (int i = 0; i < dests.count; ++i)
    if (!dests.items[i].instance) names.emplace_back(dests.items[i].name);
  return names;
}

int DefaultPrinterIndex() {
  const std::string name = DefaultPrinterName();
  const int index = name.empty() ? -1 : IndexOfPrinter(name);
  return index < 0 ? 0 : index;
}

std::string DefaultPrinterName() {
  TDests dests;
  for (int i = 0; i < dests.count; ++i)
    if (dests.items[i].is_default && !dests.items[i].instance) return dests.items[i].name;
  return {};
}

std::string PrinterNameAt(int index) {
  const std::vector<std::string> names = PrinterNames();
  return index >= 0 && index < static_cast<int>(names.size()) ? names[index] : std::string();
}

int IndexOfPrinter(const std::string& name) {
  const std::vector<std::string> names = PrinterNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

QPrinter& SessionPrinter() {
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);  // lives to the end
  return *printer;
}

int SelectedPrinterIndex() {
  if (gSelectedPrinter < 0) gSelectedPrinter = DefaultPrinterIndex();
  return gSelectedPrinter;
}

void SelectPrinter(int index) {
  const std::string name = PrinterNameAt(index);
  if (name.empty()) return;
  gSelectedPrinter = index;
  if (SessionPrinter().printerName() != QString::fromStdString(name))
    SessionPrinter().setPrinterName(QString::fromStdString(name));
}

// ---- TRawPrintJob ---------------------------------------------------------------------------

TRawPrintJob::TRawPrintJob(const std::string& printerName, const std::string& documentName)
    : FPrinter(printerName) {
  std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)> dest(
      printerName.empty() ? nullptr
                          : cupsGetNamedDest(CUPS_HTTP_DEFAULT, printerName.c_str(), nullptr),
      [](cups_dest_t* d) { cupsFreeDests(1, d); });
  if (!dest) throw Exception("Error occured while the printer \"" + printerName + "\" was opening");
  FJobId = cupsCreateJob(CUPS_HTTP_DEFAULT, printerName.c_str(), documentName.c_str(), 0, nullptr);
  if (FJobId == 0) RaiseCupsError("The printer \"" + printerName + "\" refused the job");
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, printerName.c_str(), FJobId, documentName.c_str(),
                        CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, printerName.c_str(), FJobId, 0);
    RaiseCupsError("The printer \"" + printerName + "\" refused the job");
  }
}

TRawPrintJob::~TRawPrintJob() {
  if (FFinished) return;
  try {
    Finish();
  } catch (...) {  // the failure that ends the output is the one the caller sees
  }
}

void TRawPrintJob::WritePage(std::string_view bytes) {
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE)
    RaiseCupsError("Cannot write to the printer \"" + FPrinter + "\"");
}

void TRawPrintJob::Finish() {
  FFinished = true;
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, FPrinter.c_str()) != IPP_STATUS_OK)
    RaiseCupsError("The printer \"" + FPrinter + "\" did not take the job");
}
