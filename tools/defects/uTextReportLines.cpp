/*
 * Passes lines to a text report object supplied by the host. A null host object raises an
 * exception, and the lines are added in order, with the leading ones going into the page header.
 */
#include "tools/defects/uTextReportLines.h"

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

ComPtr<ITextReport> AsTextReport(IDispatch* report) {
  if (!report) throw Exception("The host gives no text report object");
  ComPtr<ITextReport> textReport;
  OleCheck(report->QueryInterface(IidOf<ITextReport>(), textReport.AsOut()));
  return textReport;
}

void AddTextReportLines(ITextReport& report, const std::vector<std::u16string>& lines,
                        std::size_t headerLines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    OleCheck(report.AddLine(i < headerLines ? RPA_PAGE_HEADER : RPA_LINE, BStr(lines[i]).Get()));
}
