#include "servers/folio/uRepoPrinter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <array>
#include <cerrno>
#include <cmath>
#include <optional>

#include "common/ssAppWindow.h"
#include "common/ssFormat.h"
#include "platform/com/Bstr.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/FileIo.h"
#include "servers/folio/uFolioTexts.h"
#include "servers/folio/uPrinters.h"
#include "servers/folio/uRepoViewer.h"
#include "servers/folio/ufRepoSetup.h"

namespace {

// Code page 1251 to code page 866 for the bytes 0x80 to 0xFF: the Cyrillic letters to their
// codes, the other characters to a look-alike.
constexpr std::array<unsigned char, 128> kCp1251ToCp866 = {
    0x9A, 0x83, 0x27, 0xA3, 0x22, 0x5F, 0x2B, 0x23, 0xFD, 0x25, 0x8F, 0x3C, 0x8D, 0x8A, 0x68, 0x55,
    0x68, 0x27, 0x27, 0x22, 0x22, 0xF9, 0x2D, 0x2D, 0xFD, 0xE2, 0xAB, 0x3E, 0xAD, 0xAA, 0x68, 0x75,
    0x20, 0xF6, 0xF7, 0x4A, 0x24, 0x83, 0x7C, 0x53, 0xF0, 0x63, 0xF2, 0x3C, 0x2D, 0x2D, 0x52, 0xF4,
    0xF8, 0x23, 0x49, 0x69, 0x72, 0x6D, 0x71, 0xFA, 0xF1, 0xFC, 0xF3, 0x3E, 0x6A, 0x53, 0x73, 0xF5,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF};

constexpr std::string_view kCrLf = "\r\n";

std::string Feed(int lines) {
  std::string feed;
  for (int i = 0; i < lines; ++i) feed += kCrLf;
  return feed;
}

// The calls of one output on its progress object; a failing call raises.
class TProgressCalls {
 public:
  explicit TProgressCalls(ComPtr<ITickerProgress> progress) : FProgress(std::move(progress)) {
    if (!FProgress) throw Exception("The progress object could not be created");
    OleCheck(FProgress->Init(reinterpret_cast<LONG_PTR>(ServerAppWindow())));
  }
  // Caption, break permission, placement and the question before an interruption.
  void Setup(const std::u16string& caption, const std::u16string& question) {
    SetCanBreak(1);
    OleCheck(FProgress->put_Position(-1));
    OleCheck(FProgress->put_BreakQuestion(BStr(question).Get()));
    SetCaption(caption);
  }
  void SetCanBreak(LONG value) { OleCheck(FProgress->put_CanBreak(value)); }
  void SetCaption(const std::u16string& caption) {
    OleCheck(FProgress->put_Caption(BStr(caption).Get()));
  }
  void SetRange(std::int64_t steps) {
    OleCheck(FProgress->put_Max(static_cast<LONG>(std::min<std::int64_t>(steps, INT32_MAX))));
  }
  void Step() { OleCheck(FProgress->StepIt()); }
  bool Interrupted() {
    VARIANT_BOOL interrupted = VARIANT_FALSE;
    OleCheck(FProgress->get_Interrupted(&interrupted));
    return interrupted != VARIANT_FALSE;
  }

 private:
  ComPtr<ITickerProgress> FProgress;
};

std::u16string Spaced(int textId, const std::string& name) {
  return FolioTextW(textId) + u" " + Utf8ToWide(name);
}

// An existing file or device, opened for writing without creating it. A regular file is
// written beside it and takes its place once the output is finished: an output that fails
// leaves the file as it was.
class TPortOutput {
 public:
  explicit TPortOutput(const std::string& name) : FName(name) {
    FHandle = TFileDescriptor(::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!FHandle.Valid()) Fail();
    struct stat info {};
    if (::fstat(FHandle.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
      FHandle.Close();
      FFile.emplace(name);
    }
  }
  void Write(std::string_view bytes) {
    if (FFile) return FFile->Write(bytes);
    FBuffer.append(bytes);
    if (FBuffer.size() >= 1 << 16) Flush();
  }
  // Sends what was gathered to a device; a file waits for Finish.
  void Flush() {
    if (FFile) return;
    if (const int failure = WriteFully(FHandle.Get(), FBuffer.data(), FBuffer.size()).error) {
      errno = failure;
      Fail();
    }
    FBuffer.clear();
  }
  // The output is complete: a file takes the old one's place.
  void Finish() {
    if (FFile) return FFile->Commit();
    Flush();
  }

 private:
  [[noreturn]] void Fail() const {
    const DWORD code = Win32ErrorFromErrno(errno);
    throw EOSError(code, "Cannot write to \"" + FName + "\": " + SysErrorMessage(code));
  }

  std::string FName;
  TFileDescriptor FHandle;
  std::string FBuffer;
  std::optional<TAtomicFileWriter> FFile;
};

}  // namespace

std::string PitchString(int pageWidth, const TRepoSettings& settings) {
  const auto width = static_cast<std::uint32_t>(pageWidth);
  // The first width of bands 2 to 5.
  static constexpr std::uint32_t kNarrow[] = {80, 96, 120, 136};
  static constexpr std::uint32_t kWide[] = {132, 158, 198, 224};
  const std::uint32_t* starts = settings.WidePaper ? kWide : kNarrow;
  int band = 0;
  while (band < 4 && width >= starts[band]) ++band;
  const std::string* strings[] = {&settings.Set10cpi, &settings.Set12cpi, &settings.Set15cpi,
                                  &settings.Set17cpi, &settings.Set20cpi};
  for (; band < 5; ++band)
    if (!strings[band]->empty()) return *strings[band];
  return {};
}

std::string RawLine(std::string_view line, int leftMargin) {
  std::string raw(static_cast<std::size_t>(std::max(leftMargin, 0)), ' ');
  raw.reserve(raw.size() + line.size() + 2);
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    raw += static_cast<char>(byte < 0x80 ? byte : kCp1251ToCp866[byte - 0x80]);
  }
  raw += kCrLf;
  return raw;
}

TRepoPrinter::TRepoPrinter(TRepoViewer& viewer)
    : DefaultIndex(DefaultPrinterIndex()), FViewer(viewer) {
  Settings.DeviceName = DefaultPrinterName();
  Settings.OutFileName = "LPT1:";
}

void TRepoPrinter::Load() {
  LoadRepoSettings(Settings, SettingsKind, SettingsLocation);
  FViewer.ConfiguredPageHeight = Settings.PageHeight;
  FViewer.FormPageFileName();
}

void TRepoPrinter::Save() const { SaveRepoSettings(Settings, SettingsKind, SettingsLocation); }

bool TRepoPrinter::Edit() {
  if (!TSetupForm::Execute(Settings)) return false;
  FViewer.ConfiguredPageHeight = Settings.PageHeight;
  Save();
  FViewer.FormPageFileName();
  return true;
}

TPrintJob TRepoPrinter::JobFromSettings() const {
  TPrintJob job;
  if (Settings.PrintSystem == PS_USE_GDI) {
    job.PrinterIndex = Settings.GDIPrinter;
  } else if (Settings.PrintMethod == PM_TO_DEVICE) {
    // The printer the settings name, so that printing without the dialog goes where the user
    // chose; a name no longer in the list is opened by name (and fails with its name).
    job.PrinterIndex = IndexOfPrinter(Settings.DeviceName);
  } else {
    job.PrinterIndex = -1;
    job.OutputName = Settings.OutFileName;
  }
  job.FirstPage = 0;
  job.LastPage = FViewer.PageCount() - 1;
  return job;
}

bool TRepoPrinter::Print(bool hideDialog, const TPrintJob& job) {
  FViewer.Close();
  if (Settings.PrintSystem == PS_USE_GDI) {
    PrintGraphics(job);
    return true;
  }
  if (Settings.PrintMethod == PM_TO_FILE) return PrintToFile(hideDialog, job);
  return PrintToDevice(job);
}

bool TRepoPrinter::PrintToDevice(const TPrintJob& job) {
  TProgressCalls progress(ProgressFactory());
  // The printer chosen in the print dialog; the settings' device when the job names none.
  const std::string chosen = PrinterNameAt(job.PrinterIndex);
  const std::string printer = chosen.empty() ? Settings.DeviceName : chosen;
  TRawPrintJob output(printer, "test doc");
  progress.Setup(Spaced(1006, printer), FolioTextW(1007));
  progress.SetRange(std::max(job.LastPage - job.FirstPage + 1, 0));
  std::string bytes;
  for (int page = job.FirstPage; page <= job.LastPage; ++page) {
    if (page == job.FirstPage) bytes += PitchString(FViewer.PageWidth(), Settings);
    for (const std::string& line : FViewer.ReadPage(page))
      bytes += RawLine(line, Settings.LeftMargin);
    if (page != job.LastPage) {
      bytes += Feed(Settings.PageFeed);
      output.WritePage(bytes);
      bytes.clear();
    }
    progress.Step();
    if (progress.Interrupted()) break;
  }
  bytes += Feed(Settings.FinishPaperFeed);
  bytes += Settings.Set10cpi;
  output.WritePage(bytes);
  output.Finish();
  return !progress.Interrupted();
}

bool TRepoPrinter::PrintToFile(bool hideDialog, const TPrintJob& job) {
  TProgressCalls progress(ProgressFactory());
  const std::string name = job.OutputName.empty() ? Settings.OutFileName : job.OutputName;
  TPortOutput output(name);
  progress.Setup(Spaced(1009, name), FolioTextW(1007));
  output.Write(PitchString(FViewer.PageWidth(), Settings));
  bool interrupted = false;
  try {
    if (!hideDialog) {
      std::int64_t lines = 0;
      {
        TProgressCalls counting(ProgressFactory());
        counting.SetCanBreak(0);
        counting.SetCaption(FolioTextW(1008) + u"...");
        counting.SetRange(std::max(job.LastPage - job.FirstPage + 1, 0));
        for (int page = job.FirstPage; page <= job.LastPage; ++page) {
          lines += static_cast<std::int64_t>(FViewer.ReadPage(page).size());
          counting.Step();
        }
      }
      progress.SetRange(lines);
    }
    for (int page = job.FirstPage; page <= job.LastPage && !interrupted; ++page) {
      for (const std::string& line : FViewer.ReadPage(page)) {
        output.Write(RawLine(line, Settings.LeftMargin));
        if (hideDialog) {
          QApplication::processEvents();
          continue;
        }
        progress.Step();
        if ((interrupted = progress.Interrupted())) break;
      }
      if (!interrupted && page != job.LastPage) output.Write(Feed(Settings.PageFeed));
    }
    if (!interrupted) output.Write(Feed(Settings.FinishPaperFeed));
  } catch (...) {
    // The printer goes back to its normal pitch whatever happened.
    output.Write(Settings.Set10cpi);
    output.Flush();
    throw;
  }
  output.Write(Settings.Set10cpi);
  output.Finish();
  return !interrupted;
}

void TRepoPrinter::PrintGraphics(const TPrintJob& job) {
  SelectPrinter(job.PrinterIndex);
  QPrinter& printer = SessionPrinter();
  if (printer.printerName().isEmpty() || !printer.isValid())
    throw Exception("Error occured while the printer \"" + PrinterNameAt(job.PrinterIndex) +
                    "\" was opening");
  printer.setFullPage(false);
  printer.setDocName(QStringLiteral("test doc"));
  QPainter painter;
  if (!painter.begin(&printer))
    throw Exception("Error occured while the printer \"" + printer.printerName().toStdString() +
                    "\" was opening");

  // The page as the printer describes it, already turned for a landscape orientation.
  const QRectF physical = printer.paperRect(QPrinter::DevicePixel);
  const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
  const double perMmAcross = printer.logicalDpiX() / 25.4;
  const double perMmDown = printer.logicalDpiY() / 25.4;
  const int offsetAcross = static_cast<int>((physical.width() - printable.width()) / 2);
  const int offsetDown = static_cast<int>((physical.height() - printable.height()) / 2);
  const QRect area(
      QPoint(static_cast<int>(std::lround(Settings.LeftField * perMmAcross)) - offsetAcross,
             static_cast<int>(std::lround(Settings.TopField * perMmDown)) - offsetDown),
      QPoint(static_cast<int>(physical.width()) -
                 static_cast<int>(std::lround(Settings.RightField * perMmAcross)) - 1,
             static_cast<int>(physical.height()) -
                 static_cast<int>(std::lround(Settings.BottomField * perMmDown)) - 1));

  // The largest height at which a block of page height lines of page width letters X fits.
  QFont font(QString::fromStdString(Settings.FontName));
  font.setStyleHint(QFont::TypeWriter);
  const QString row(std::max(FViewer.PageWidth(), 0), QLatin1Char('X'));
  const int lines = std::max(FViewer.PageHeight(), 0);
  int fitted = 1;
  for (int height = 1; height <= 500; ++height) {
    font.setPixelSize(height);
    const QFontMetrics metrics(font, &printer);
    if (metrics.horizontalAdvance(row) <= area.width() &&
        lines * metrics.lineSpacing() <= area.height())
      fitted = height;
  }
  font.setPixelSize(fitted);
  painter.setFont(font);
  painter.setClipRect(area);
  for (int page = job.FirstPage; page <= job.LastPage; ++page) {
    QString text;
    for (const std::string& line : FViewer.ReadPage(page))
      text += QString::fromStdU16String(AnsiToWide(line)) + u'\n';
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, text);
    if (page != job.LastPage) printer.newPage();
  }
  painter.end();
}

bool TRepoPrinter::ExportToText(const std::string& fileName, const TPrintJob& job) {
  TProgressCalls progress(ProgressFactory());
  progress.Setup(FormatW(FolioTextW(1004), {Utf8ToWide(fileName)}), FolioTextW(1005));
  TAtomicFileWriter file(fileName);
  progress.SetRange(std::max(job.LastPage - job.FirstPage + 1, 0));
  for (int page = job.FirstPage; page <= job.LastPage; ++page) {
    file.Write(PageLinesText(FViewer.PageText(page)));
    progress.Step();
    if (progress.Interrupted()) break;
  }
  file.Commit();
  return !progress.Interrupted();
}
