#include "servers/folio/TextReportImpl.h"

#include "common/ssAppWindow.h"
#include "common/ssIStreamAdapter.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "servers/folio/uRepoPrinter.h"
#include "servers/folio/uRepoViewer.h"
#include "servers/folio/ufRepoView.h"

namespace {

// Report lines are ANSI text.
std::string Ansi(BSTR text) { return WideToAnsi(BstrView(text)); }

ComPtr<IStream> StreamOf(IUnknown* object) {
  ComPtr<IStream> stream;
  if (!object || FAILED(object->QueryInterface(IID_IStream, stream.AsOut())))
    throw EOleSysError("The stream object does not support IStream", E_NOINTERFACE);
  return stream;
}

// Every page of the report, to the output the settings name.
TPrintJob AllPages(TRepoViewer& viewer) {
  viewer.Close();
  return viewer.Printer().JobFromSettings();
}

}  // namespace

// ---- TTextReport ----------------------------------------------------------------------------

TTextReport::TTextReport() = default;
TTextReport::~TTextReport() = default;

TRepoViewer& TTextReport::Viewer() const {
  if (!FViewer) throw EOleSysError("Missing call \"Init\"", E_UNEXPECTED);
  return *FViewer;
}

HRESULT TTextReport::Init(LONG_PTR AWindow, LONG Source, BSTR APath) {
  return SafeCall([&] {
    if (AWindow) SetServerAppWindow(reinterpret_cast<HWND>(AWindow));
    auto viewer = std::make_unique<TRepoViewer>();
    viewer->Printer().SettingsKind = Source;
    viewer->Printer().SettingsLocation = Utf16ToUtf8(BstrView(APath));
    viewer->Printer().Load();
    FViewer = std::move(viewer);
  });
}

HRESULT TTextReport::get_LastPage(LONG* Value) {
  return SafeGet(Value, [&] { return Viewer().PageCount(); });
}
HRESULT TTextReport::get_LineOfPage(LONG* Value) {
  return SafeGet(Value, [&] { return Viewer().BodyLines(); });
}
HRESULT TTextReport::get_LinesLeft(LONG* Value) {
  return SafeGet(Value, [&] { return Viewer().LinesLeft(); });
}
HRESULT TTextReport::get_LinesPerInch(LONG* Value) {
  return SafeGet(Value, [&] { return Viewer().LinesPerInch(); });
}
HRESULT TTextReport::put_LinesPerInch(LONG) { return S_OK; }
HRESULT TTextReport::get_MaxPageWidth(LONG* Value) {
  return SafeGet(Value, [&] { return Viewer().PageWidth(); });
}
HRESULT TTextReport::get_PageHeight(LONG* Value) {
  return SafeGet(Value, [&] { return Viewer().PageHeight(); });
}
HRESULT TTextReport::put_PageHeight(LONG Value) {
  return SafeCall([&] { Viewer().SetPageHeight(Value); });
}
HRESULT TTextReport::get_PageNumber(LONG* Value) {
  return SafeGet(Value, [&] { return Viewer().PageNumber(); });
}
HRESULT TTextReport::get_PageWidth(LONG* Value) {
  return SafeGet(Value, [&] { return Viewer().PageWidth(); });
}
HRESULT TTextReport::put_PageWidth(LONG Value) {
  return SafeCall([&] { Viewer().SetPageWidth(Value); });
}

HRESULT TTextReport::get_Printer(VARIANT* Value) {
  if (!Value) return E_POINTER;
  return SafeCall([&] {
    Viewer();
    ComPtr<IPrinterParams> params(MakeComObject<TPrinterParams>(*this));
    VariantInit(Value);
    Value->vt = VT_DISPATCH;
    Value->pdispVal = params.Detach();
  });
}

HRESULT TTextReport::get_UsePageFeed(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] {
    Viewer();
    return VARIANT_TRUE;
  });
}
HRESULT TTextReport::put_UsePageFeed(VARIANT_BOOL) { return S_OK; }

HRESULT TTextReport::AddLine(LONG RepArea, BSTR ALine) {
  return SafeCall([&] { Viewer().AddLine(RepArea, Ansi(ALine)); });
}
HRESULT TTextReport::AddText(BSTR AText) {
  return SafeCall([&] { Viewer().AddText(Ansi(AText)); });
}
HRESULT TTextReport::ClearPageFooter() {
  return SafeCall([&] { Viewer().ClearPageFooter(); });
}
HRESULT TTextReport::ClearPageHeader() {
  return SafeCall([&] { Viewer().ClearPageHeader(); });
}
HRESULT TTextReport::ClearSuperPageHeader() {
  return SafeCall([&] { Viewer().ClearSuperPageHeader(); });
}
HRESULT TTextReport::ClearReport() {
  return SafeCall([&] { Viewer().ClearReport(); });
}
HRESULT TTextReport::NewPage() {
  return SafeCall([&] { Viewer().NewPage(); });
}
HRESULT TTextReport::PrintFeed() { return S_OK; }

HRESULT TTextReport::GetReportText(BSTR* Value) {
  return SafeGet(Value, [&] { return AllocBstr(AnsiToWide(Viewer().ReportText())); });
}

HRESULT TTextReport::LoadFromFile(BSTR FileName, LONG* Value) {
  return SafeGet(Value, [&] {
    Viewer().LoadText(Utf16ToUtf8(BstrView(FileName)));
    return LONG{1};
  });
}

HRESULT TTextReport::Print(VARIANT_BOOL HideDialog, LONG* Value) {
  return SafeGet(Value, [&] {
    TRepoViewer& viewer = Viewer();
    const TPrintJob job = AllPages(viewer);
    return LONG{viewer.Printer().Print(HideDialog != VARIANT_FALSE, job) ? 1 : 0};
  });
}

HRESULT TTextReport::SaveToFile(BSTR FileName, LONG* Value) {
  return SafeGet(Value, [&] {
    TRepoViewer& viewer = Viewer();
    TPrintJob job = AllPages(viewer);
    job.PrinterIndex = -1;
    return LONG{viewer.Printer().ExportToText(Utf16ToUtf8(BstrView(FileName)), job) ? 1 : 0};
  });
}

HRESULT TTextReport::Show(LONG* Value) {
  return SafeGet(Value, [&] {
    TRepoViewForm::Execute(Viewer());
    return LONG{1};
  });
}

HRESULT TTextReport::LoadFromBuff(VARIANT aBuff) {
  return SafeCall([&] {
    TRepoViewer& viewer = Viewer();
    TMemoryStream bytes;
    VarToStream(aBuff, bytes);
    bytes.SetPosition(0);
    viewer.ReadFromStream(bytes);
  });
}

HRESULT TTextReport::SaveToBuff(VARIANT* Value) {
  if (!Value) return E_POINTER;
  return SafeCall([&] {
    TMemoryStream bytes;
    Viewer().WriteToStream(bytes);
    VariantInit(Value);
    StreamToVar(bytes).Detach(Value);
  });
}

HRESULT TTextReport::SaveToStream(IUnknown* AStream) {
  return SafeCall([&] {
    TRepoViewer& viewer = Viewer();
    TIStreamAdapter stream(StreamOf(AStream).Get());
    viewer.WriteToStream(stream);
  });
}

HRESULT TTextReport::LoadFromStream(IUnknown* AStream) {
  return SafeCall([&] {
    TRepoViewer& viewer = Viewer();
    TIStreamAdapter stream(StreamOf(AStream).Get());
    viewer.ReadFromStream(stream);
  });
}

// ---- TPrinterParams -------------------------------------------------------------------------

TRepoSettings& TPrinterParams::Settings() const { return FReport->Viewer().Printer().Settings; }

HRESULT TPrinterParams::GetInt(LONG* Value, int TRepoSettings::*field) {
  return SafeGet(Value, [&] { return LONG{Settings().*field}; });
}
HRESULT TPrinterParams::PutInt(LONG Value, int TRepoSettings::*field) {
  return SafeCall([&] { Settings().*field = Value; });
}
HRESULT TPrinterParams::GetName(BSTR* Value, std::string TRepoSettings::*field) {
  return SafeGet(Value, [&] { return AllocBstrUtf8(Settings().*field); });
}
HRESULT TPrinterParams::PutName(BSTR Value, std::string TRepoSettings::*field) {
  return SafeCall([&] { Settings().*field = Utf16ToUtf8(BstrView(Value)); });
}
HRESULT TPrinterParams::GetBytes(BSTR* Value, std::string TRepoSettings::*field) {
  return SafeGet(Value, [&] { return AllocBstr(AnsiToWide(Settings().*field)); });
}
HRESULT TPrinterParams::PutBytes(BSTR Value, std::string TRepoSettings::*field) {
  return SafeCall([&] { Settings().*field = Ansi(Value); });
}

HRESULT TPrinterParams::get_Method(LONG* Value) {
  return GetInt(Value, &TRepoSettings::PrintMethod);
}
HRESULT TPrinterParams::put_Method(LONG Value) {
  return PutInt(Value, &TRepoSettings::PrintMethod);
}
HRESULT TPrinterParams::get_DeviceName(BSTR* Value) {
  return GetName(Value, &TRepoSettings::DeviceName);
}
HRESULT TPrinterParams::put_DeviceName(BSTR Value) {
  return PutName(Value, &TRepoSettings::DeviceName);
}
HRESULT TPrinterParams::get_DefaultIndex(LONG* Value) {
  return SafeGet(Value, [&] { return LONG{FReport->Viewer().Printer().DefaultIndex}; });
}
HRESULT TPrinterParams::put_DefaultIndex(LONG Value) {
  return SafeCall([&] { FReport->Viewer().Printer().DefaultIndex = Value; });
}
HRESULT TPrinterParams::get_OutFileName(BSTR* Value) {
  return GetName(Value, &TRepoSettings::OutFileName);
}
HRESULT TPrinterParams::put_OutFileName(BSTR Value) {
  return PutName(Value, &TRepoSettings::OutFileName);
}
HRESULT TPrinterParams::get_PageFeed(LONG* Value) {
  return GetInt(Value, &TRepoSettings::PageFeed);
}
HRESULT TPrinterParams::put_PageFeed(LONG Value) { return PutInt(Value, &TRepoSettings::PageFeed); }
HRESULT TPrinterParams::get_LeftMargin(LONG* Value) {
  return GetInt(Value, &TRepoSettings::LeftMargin);
}
HRESULT TPrinterParams::put_LeftMargin(LONG Value) {
  return PutInt(Value, &TRepoSettings::LeftMargin);
}
HRESULT TPrinterParams::get_WidePaper(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(Settings().WidePaper); });
}
HRESULT TPrinterParams::put_WidePaper(VARIANT_BOOL Value) {
  return SafeCall([&] { Settings().WidePaper = Value != VARIANT_FALSE; });
}
HRESULT TPrinterParams::get_Set10cpi(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::Set10cpi);
}
HRESULT TPrinterParams::put_Set10cpi(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::Set10cpi);
}
HRESULT TPrinterParams::get_Set12cpi(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::Set12cpi);
}
HRESULT TPrinterParams::put_Set12cpi(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::Set12cpi);
}
HRESULT TPrinterParams::get_Set15cpi(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::Set15cpi);
}
HRESULT TPrinterParams::put_Set15cpi(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::Set15cpi);
}
HRESULT TPrinterParams::get_Set17cpi(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::Set17cpi);
}
HRESULT TPrinterParams::put_Set17cpi(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::Set17cpi);
}
HRESULT TPrinterParams::get_Set20cpi(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::Set20cpi);
}
HRESULT TPrinterParams::put_Set20cpi(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::Set20cpi);
}
HRESULT TPrinterParams::get_Set06lpi(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::Set06lpi);
}
HRESULT TPrinterParams::put_Set06lpi(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::Set06lpi);
}
HRESULT TPrinterParams::get_Set08lpi(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::Set08lpi);
}
HRESULT TPrinterParams::put_Set08lpi(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::Set08lpi);
}
HRESULT TPrinterParams::get_Set10lpi(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::Set10lpi);
}
HRESULT TPrinterParams::put_Set10lpi(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::Set10lpi);
}
HRESULT TPrinterParams::get_UnderlineBegin(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::UnderlineBegin);
}
HRESULT TPrinterParams::put_UnderlineBegin(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::UnderlineBegin);
}
HRESULT TPrinterParams::get_UnderlineEnd(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::UnderlineEnd);
}
HRESULT TPrinterParams::put_UnderlineEnd(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::UnderlineEnd);
}
HRESULT TPrinterParams::get_BoldBegin(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::BoldBegin);
}
HRESULT TPrinterParams::put_BoldBegin(BSTR Value) {
  return PutBytes(Value, &TRepoSettings::BoldBegin);
}
HRESULT TPrinterParams::get_BoldEnd(BSTR* Value) {
  return GetBytes(Value, &TRepoSettings::BoldEnd);
}
HRESULT TPrinterParams::put_BoldEnd(BSTR Value) { return PutBytes(Value, &TRepoSettings::BoldEnd); }
HRESULT TPrinterParams::Load() {
  return SafeCall([&] { FReport->Viewer().Printer().Load(); });
}
HRESULT TPrinterParams::Save() {
  return SafeCall([&] { FReport->Viewer().Printer().Save(); });
}
HRESULT TPrinterParams::Edit() {
  return SafeCall([&] { FReport->Viewer().Printer().Edit(); });
}
HRESULT TPrinterParams::get_PaperFeed(LONG* Value) {
  return GetInt(Value, &TRepoSettings::FinishPaperFeed);
}
HRESULT TPrinterParams::put_PaperFeed(LONG Value) {
  return PutInt(Value, &TRepoSettings::FinishPaperFeed);
}
