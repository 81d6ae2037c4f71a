#include "tools/defects/uTextReportLines.h"

#include "platform/com/Dispatch.h"
#include "platform/win32/Exceptions.h"

// The report server's areas of a line.
namespace {
constexpr LONG kAreaLine = 0;
constexpr LONG kAreaPageHeader = 1;

IDispatch* Checked(IDispatch* report) {
  if (!report) throw Exception("The host gives no text report object");
  return report;
}
}  // namespace

void AddTextReportLines(IDispatch* report, const std::vector<std::u16string>& lines, std::size_t headerLines) {
  Checked(report);
  for (std::size_t i = 0; i < lines.size(); ++i)
    DispCall(report, u"AddLine", {OleVariant(i < headerLines ? kAreaPageHeader : kAreaLine), OleVariant(lines[i])});
}

void ShowTextReport(IDispatch* report) { DispCall(Checked(report), u"Show"); }
