// The report objects: TReportImpl (KsReport) owns one TReport; TKsReportViewer (KsReportViewer)
// owns at most one report manager window, made by the first GetForm and closed when the object
// goes.
#pragma once

#include <QPointer>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "tools/defects/uReportTypes.h"
#include "tools/defects/ufReportMngr.h"

class TReportImpl : public ComObject<TReportImpl, IKsReport> {
 public:
  HRESULT get_RepName(BSTR* Value) override;
  HRESULT put_RepName(BSTR Value) override;
  HRESULT AddLine(BSTR AText, LONG AFontSlyles, LONG AFontColor) override;
  // Value: the address of the TReport, for code in this process.
  HRESULT Internal(LONG_PTR* Value) override;
  HRESULT SaveToFile(BSTR AFileName) override;
  HRESULT LoadFromFile(BSTR AFileName) override;
  HRESULT AsText(BSTR* Value) override;
  HRESULT AsVariant(VARIANT* Value) override;

  TReport& Report() { return FReport; }

 private:
  TReport FReport;
};

class TKsReportViewer : public ComObject<TKsReportViewer, IKsReportViewer> {
 public:
  ~TKsReportViewer() override;

  // Value: the window as a QWidget*, for the host to re-parent and show.
  HRESULT GetForm(IReportClient* AClient, LONG_PTR* Value) override;
  HRESULT ShowReport(IKsReport* AReport) override;
  HRESULT ApplySettings() override;

  TfrmReportMngr* Form() const { return FForm.data(); }

 private:
  QPointer<TfrmReportMngr> FForm;
};

// The report model of a report object of this server.
TReport& ReportOf(IKsReport* report);

// The creatable report classes, for the tools server's class table.
std::vector<ComClassInfo> ReportClasses();
