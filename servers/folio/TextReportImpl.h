// The automation objects of the report server: TextReport, which owns one report model, and
// the printer settings objects it hands out.
#pragma once

#include <memory>
#include <string>

#include "platform/com/ComObject.h"
#include "servers/folio/uRepoSettings.h"
#include "typelibs/FolioLib.h"

class TRepoViewer;

class TTextReport : public ComObject<TTextReport, ITextReport> {
 public:
  TTextReport();
  ~TTextReport() override;

  HRESULT get_LastPage(LONG* Value) override;
  HRESULT get_LineOfPage(LONG* Value) override;
  HRESULT get_LinesLeft(LONG* Value) override;
  HRESULT get_LinesPerInch(LONG* Value) override;
  HRESULT put_LinesPerInch(LONG Value) override;
  HRESULT get_MaxPageWidth(LONG* Value) override;
  HRESULT get_PageHeight(LONG* Value) override;
  HRESULT put_PageHeight(LONG Value) override;
  HRESULT get_PageNumber(LONG* Value) override;
  HRESULT get_PageWidth(LONG* Value) override;
  HRESULT put_PageWidth(LONG Value) override;
  HRESULT get_Printer(VARIANT* Value) override;
  HRESULT get_UsePageFeed(VARIANT_BOOL* Value) override;
  HRESULT put_UsePageFeed(VARIANT_BOOL Value) override;
  HRESULT AddLine(LONG RepArea, BSTR ALine) override;
  HRESULT ClearPageFooter() override;
  HRESULT ClearPageHeader() override;
  HRESULT ClearReport() override;
  HRESULT ClearSuperPageHeader() override;
  HRESULT GetReportText(BSTR* Value) override;
  HRESULT Init(LONG_PTR AWindow, LONG Source, BSTR APath) override;
  HRESULT LoadFromFile(BSTR FileName, LONG* Value) override;
  HRESULT NewPage() override;
  HRESULT Print(VARIANT_BOOL HideDialog, LONG* Value) override;
  HRESULT PrintFeed() override;
  HRESULT SaveToFile(BSTR FileName, LONG* Value) override;
  HRESULT AddText(BSTR AText) override;
  HRESULT Show(LONG* Value) override;
  HRESULT LoadFromBuff(VARIANT aBuff) override;
  HRESULT SaveToBuff(VARIANT* Value) override;
  HRESULT SaveToStream(IUnknown* AStream) override;
  HRESULT LoadFromStream(IUnknown* AStream) override;

  // The report; raises "Missing call \"Init\"" before Init.
  TRepoViewer& Viewer() const;

 private:
  std::unique_ptr<TRepoViewer> FViewer;
};

// The printer settings of one report. It holds its report object, so it stays valid while a
// client holds it.
class TPrinterParams : public ComObject<TPrinterParams, IPrinterParams> {
 public:
  explicit TPrinterParams(TTextReport& report) : FReport(&report) {}

  HRESULT get_Method(LONG* Value) override;
  HRESULT put_Method(LONG Value) override;
  HRESULT get_DeviceName(BSTR* Value) override;
  HRESULT put_DeviceName(BSTR Value) override;
  HRESULT get_DefaultIndex(LONG* Value) override;
  HRESULT put_DefaultIndex(LONG Value) override;
  HRESULT get_OutFileName(BSTR* Value) override;
  HRESULT put_OutFileName(BSTR Value) override;
  HRESULT get_PageFeed(LONG* Value) override;
  HRESULT put_PageFeed(LONG Value) override;
  HRESULT get_LeftMargin(LONG* Value) override;
  HRESULT put_LeftMargin(LONG Value) override;
  HRESULT get_WidePaper(VARIANT_BOOL* Value) override;
  HRESULT put_WidePaper(VARIANT_BOOL Value) override;
  HRESULT get_Set10cpi(BSTR* Value) override;
  HRESULT put_Set10cpi(BSTR Value) override;
  HRESULT get_Set12cpi(BSTR* Value) override;
  HRESULT put_Set12cpi(BSTR Value) override;
  HRESULT get_Set15cpi(BSTR* Value) override;
  HRESULT put_Set15cpi(BSTR Value) override;
  HRESULT get_Set17cpi(BSTR* Value) override;
  HRESULT put_Set17cpi(BSTR Value) override;
  HRESULT get_Set20cpi(BSTR* Value) override;
  HRESULT put_Set20cpi(BSTR Value) override;
  HRESULT get_Set06lpi(BSTR* Value) override;
  HRESULT put_Set06lpi(BSTR Value) override;
  HRESULT get_Set08lpi(BSTR* Value) override;
  HRESULT put_Set08lpi(BSTR Value) override;
  HRESULT get_Set10lpi(BSTR* Value) override;
  HRESULT put_Set10lpi(BSTR Value) override;
  HRESULT get_UnderlineBegin(BSTR* Value) override;
  HRESULT put_UnderlineBegin(BSTR Value) override;
  HRESULT get_UnderlineEnd(BSTR* Value) override;
  HRESULT put_UnderlineEnd(BSTR Value) override;
  HRESULT get_BoldBegin(BSTR* Value) override;
  HRESULT put_BoldBegin(BSTR Value) override;
  HRESULT get_BoldEnd(BSTR* Value) override;
  HRESULT put_BoldEnd(BSTR Value) override;
  HRESULT Load() override;
  HRESULT Save() override;
  HRESULT Edit() override;
  HRESULT get_PaperFeed(LONG* Value) override;
  HRESULT put_PaperFeed(LONG Value) override;

 private:
  TRepoSettings& Settings() const;
  HRESULT GetInt(LONG* Value, int TRepoSettings::*field);
  HRESULT PutInt(LONG Value, int TRepoSettings::*field);
  HRESULT GetName(BSTR* Value, std::string TRepoSettings::*field);
  HRESULT PutName(BSTR Value, std::string TRepoSettings::*field);
  // Control strings: bytes of the ANSI code page.
  HRESULT GetBytes(BSTR* Value, std::string TRepoSettings::*field);
  HRESULT PutBytes(BSTR Value, std::string TRepoSettings::*field);

  ComPtr<TTextReport> FReport;
};
