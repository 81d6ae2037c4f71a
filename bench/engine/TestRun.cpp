/*
 * Keeps one surface test run's shared state and writes it out, along with helpers that count, copy
 * and log defect lists. The constructor zeroes the walk counters, and ContinueFrom, called before
 * any walker runs, loads an interrupted run's stop LBA, pass flag and a copy of its list. LeftBy
 * and LeftBefore package the current state as a continuation and hand over a fresh copy of the
 * list. WriteParams and WriteResults fill the chart page's profile only when a chart is set.
 * Release drops both COM objects.
 */
#include "bench/engine/TestRun.h"

#include "bench/engine/DiskAccess.h"
#include "bench/engine/KsLbaWalker.h"
#include "common/ssComExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"

namespace {

// Width that a parameter name is padded to with dots in a log line.
constexpr int kParamWidth = 40;

}  // namespace

std::string DirectionText(BYTE direction) {
  return direction == WalkReverse ? "Reverse" : "Direct";
}

// Each span counts as one area and adds its size, so spans 10..19 and 40..40 give 2 areas and 11
// sectors.
TDefectTally TallyOf(IKsDefectList* list) {
  TDefectTally tally;
  for (const TLbaSpan& span : SpansOf(list)) {
    ++tally.Areas;
    tally.Sectors += span.Size();
  }
  return tally;
}

// The profile is copied before the spans, so the copy carries the list's notes as well as its
// ranges; a failed Add raises through OleCheck.
ComPtr<IKsDefectList> CopyOfList(IKsDefectList* list) {
  const ComPtr<IKsDefectList> copy = CoKsDefectList::Create();
  OleCheck(DefectListProfile(copy.Get())->Add(DefectListProfile(list).Get()));
  for (const TLbaSpan& span : SpansOf(list)) AddSpan(copy.Get(), span);
  return copy;
}

void LogParam(TTesterReports& reports, const std::string& name, const std::string& value,
              bool error) {
  const std::string line = FormatNameValue(name, value, kParamWidth, '.');
  error ? reports.LogError(line) : reports.Log(line);
}

TTestRun::TTestRun(TTestRunThread& thread, TCustomDevice& device, const TDriveDescription& drive,
                   TTesterReports& reports, TTesterLBAWalkParams& params)
    : FThread(thread),
      FDevice(device),
      FDrive(drive),
      FReports(reports),
      FParams(params),
      FDefects(CoKsDefectList::Create()) {
  // A new run counts from zero; ContinueFrom overwrites these with the loaded list's tally.
  FParams.ErrorCount = 0;
  FParams.ErrorSectors = 0;
}

void TTestRun::ContinueFrom(const TContinuation& kept) {
  FContinuing = true;
  FKept = kept;
  // The kept LBA stands as the stop position until a walker of this run writes a new one.
  FStopLBA = kept.LBA;
  FRangePassed = kept.PassedBefore;
  // The list stays as the interruption left it, should Continue have to start again.
  if (kept.Defects) FDefects = CopyOfList(kept.Defects.Get());
  // The counters describe this run's list, which a Continue starts with what was found before.
  const TDefectTally loaded = TallyOf(FDefects.Get());
  // The area count is narrowed to the 32-bit counter.
  FParams.ErrorCount = static_cast<std::int32_t>(loaded.Areas);
  FParams.ErrorSectors = loaded.Sectors;
}

TContinuation TTestRun::LeftBy(BYTE kind, const TWalkLeftOver& left) const {
  TContinuation continuation;
  // A value of -1 here means the walk ran to the end of its range.
  continuation.LBA = FStopLBA;
  continuation.Kind = kind;
  continuation.WalkTime = left.WalkTime;
  continuation.RangeWalked = left.RangeWalked;
  continuation.WalkedAhead = left.WalkedAhead;
  continuation.Unsearched = left.Unsearched;
  continuation.CutArea = left.CutArea;
  continuation.PassedBefore = FRangePassed;
  continuation.Found = left.Found;
  // Without a chart the id stays 0.
  LONG chartId = 0;
  if (FChart) OleCheck(FChart->get_Id(&chartId));
  continuation.ChartId = chartId;
  // This is a separate copy, so the continuation outlives Release of the run's own list.
  continuation.Defects = CopyOfList(FDefects.Get());
  return continuation;
}

TContinuation TTestRun::LeftBefore(BYTE kind) const {
  TContinuation continuation;
  continuation.Kind = kind;
  continuation.PassedBefore = FRangePassed;
  continuation.Defects = CopyOfList(FDefects.Get());
  return continuation;
}

void TTestRun::LogParam(const std::string& name, const std::string& value) {
  ::LogParam(FReports, name, value);
}

void TTestRun::LogParamError(const std::string& name, const std::string& value) {
  ::LogParam(FReports, name, value, true);
}

void TTestRun::SetChartItem(const char16_t* category, const char16_t* name,
                            const OleVariant& value) {
  if (FChart) OleCheck(FChart->SetProfileItem(BStr(category), BStr(name), value));
}

void TTestRun::WriteParams() {
  // Each part is trimmed, then the whole, so an empty vendor leaves no leading space.
  const std::string model = Trim(Trim(FDrive.Vendor()) + " " + Trim(FDrive.Product()));
  SetChartItem(u"Device", u"Model", OleVariant(Utf8ToWide(model)));
  SetChartItem(u"Device", u"Firmware", OleVariant(Utf8ToWide(Trim(FDrive.Revision()))));
  SetChartItem(
      u"Device", u"Capacity",
      OleVariant(Utf8ToWide(IntToGroupedStr(static_cast<std::int64_t>(FDrive.LastLBA()) + 1))));
  SetChartItem(u"Device", u"Sector", OleVariant(static_cast<LONG>(FDrive.SectorSize())));
  // Only the percentage area mode has a part to report.
  if (FParams.GetAreaMode() == 1)
    SetChartItem(u"Params", u"Disk part to test",
                 OleVariant(Utf8ToWide(std::to_string(FParams.GetScanPercent()) + "%")));
  SetChartItem(u"Params", u"Direction", OleVariant(Utf8ToWide(DirectionText(FParams.Direction))));
  SetChartItem(u"Params", u"Stop on errror", OleVariant(FParams.StopOnError));
  SetChartItem(u"Params", u"Dont seek errors", OleVariant(FParams.DontSeekErrors));
  SetChartItem(u"Params", u"Jump on errors", OleVariant(FParams.JumpOnErrors));
  // The jump size is written only when jumping is on.
  if (FParams.JumpOnErrors)
    SetChartItem(u"Params", u"Jump size", OleVariant(static_cast<LONG>(FParams.JumpSize)));
}

void TTestRun::WriteResults(const TDefectTally& found) {
  // A test that failed (a lost drive, say) or found defects did not pass.
  SetChartItem(u"Results", u"Test status",
               OleVariant(FThread.Terminated()                  ? u"Interrupt"
                          : FThread.Failed() || found.Areas > 0 ? u"Failed"
                                                                : u"PASS"));
  SetChartItem(u"Results", u"Duration",
               OleVariant(Utf8ToWide(TimeToHMSText(FThread.GetDuration()))));
  SetChartItem(u"Results", u"Error count", OleVariant(Utf8ToWide(IntToGroupedStr(found.Areas))));
  SetChartItem(u"Results", u"Error sectors",
               OleVariant(Utf8ToWide(IntToGroupedStr(found.Sectors))));
}

void TTestRun::Release() {
  // This must run before CoUninitialize on this thread, as DoWork orders it.
  FChart.Reset();
  FDefects.Reset();
}
