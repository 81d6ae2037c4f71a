#include "tools/defects/ReportImpl.h"

#include "platform/com/Bstr.h"

HRESULT TReportImpl::get_RepName(BSTR* Value) {
  return SafeCall([&] { *Value = BStr(FReport.Name).Detach(); });
}

HRESULT TReportImpl::put_RepName(BSTR Value) {
  return SafeCall([&] { FReport.Name = BStr(Value).Wide(); });
}

HRESULT TReportImpl::AddLine(BSTR AText, LONG AFontSlyles, LONG AFontColor) {
  return SafeCall([&] { FReport.AddLine(BStr(AText).Wide(), AFontSlyles, AFontColor); });
}

HRESULT TReportImpl::Internal(LONG_PTR* Value) {
  return SafeCall([&] { *Value = reinterpret_cast<LONG_PTR>(&FReport); });
}

HRESULT TReportImpl::SaveToFile(BSTR AFileName) {
  return SafeCall([&] { FReport.SaveToFile(BStr(AFileName).Utf8()); });
}

HRESULT TReportImpl::LoadFromFile(BSTR AFileName) {
  return SafeCall([&] { FReport.LoadFromFile(BStr(AFileName).Utf8()); });
}

HRESULT TReportImpl::AsText(BSTR* Value) {
  return SafeCall([&] { *Value = BStr(FReport.AsText()).Detach(); });
}

HRESULT TReportImpl::AsVariant(VARIANT* Value) {
  return SafeCall([&] {
    const std::u16string text = FReport.AsText();
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    bytes.reserve(2 + text.size() * 2);
    for (char16_t unit : text) {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    BufToVar(bytes.data(), bytes.size()).Detach(Value);
  });
}

TKsReportViewer::~TKsReportViewer() {
  // The window frees itself once closed; it may be inside one of its own commands now.
  if (FForm) FForm->close();
}

HRESULT TKsReportViewer::GetForm(IReportClient* AClient, LONG_PTR* Value) {
  return SafeCall([&] {
    if (!FForm) {
      FForm = new TfrmReportMngr(AClient);
      FForm->UpdateActions();
    }
    *Value = reinterpret_cast<LONG_PTR>(static_cast<QWidget*>(FForm.data()));
  });
}

HRESULT TKsReportViewer::ShowReport(IKsReport* AReport) {
  return SafeCall([&] {
    if (!FForm) throw Exception("Missing call \"GetForm\" method");
    FForm->ShowReport(ReportOf(AReport));
  });
}

HRESULT TKsReportViewer::ApplySettings() {
  return SafeCall([&] {
    if (FForm) FForm->ApplySettings();
  });
}

TReport& ReportOf(IKsReport* report) {
  if (!report) throw Exception("No report given");
  LONG_PTR address = 0;
  OleCheck(report->Internal(&address));
  if (!address) throw Exception("The report object gives no report");
  return *reinterpret_cast<TReport*>(address);
}

std::vector<ComClassInfo> ReportClasses() {
  return {{CLASS_KsReport, kKsReportProgId, "Report",
           [] { return ComPtr<IUnknown>(MakeComObject<TReportImpl>()->Identity()); }},
          {CLASS_KsReportViewer, kKsReportViewerProgId, "Report viewer",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsReportViewer>()->Identity()); }}};
}
