// The report server Folio ("Text report generation system"): interfaces ITextReport (a paged
// plain-text report with preview, printing, export and its storage stream) and IPrinterParams
// (the report's printer settings), class TextReport and its creator, and the type library.
// Every ITextReport member but Init, PrintFeed and the two ignored puts needs Init first.
#pragma once

#include <cstdint>

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

inline constexpr GUID LIBID_Folio = MakeGuid("{2B9E34E0-F353-11D3-BF8A-006097367F5D}");
inline constexpr CLSID CLASS_TextReport = MakeGuid("{2B9E34E3-F353-11D3-BF8A-006097367F5D}");
inline constexpr const char* kTextReportProgId = "Folio.TextReport";

// Where AddLine puts a line.
enum TReportArea : std::int32_t {
  RPA_LINE = 0,
  RPA_PAGE_HEADER = 1,        // repeated at the top of every page
  RPA_SUPER_PAGE_HEADER = 2,  // on the first page only
  RPA_PAGE_FOOTER = 11,       // at the end of every page stored from then on
};

enum TPrintMethods : std::int32_t { PM_TO_DEVICE = 1, PM_TO_FILE = 2 };

// Where the settings live: an INI file beside the host program, or a registry key.
enum TReportSettings : std::int32_t { RS_INI_FILE = 0, RS_REGISTRY = 1 };

enum TPrintSystem : std::int32_t { PS_CHAR_GEN = 0, PS_USE_GDI = 1 };

// Declared for clients; no member takes it.
enum TTXRFontStyle : std::int32_t { TXR_FS_BOLD = 0, TXR_FS_ITALIC = 1, TXR_FS_UNDERLINE = 2 };

// The printer settings of one report. Writes stay in memory until Save or a confirmed Edit.
// A wrapper holds its report object, so it stays valid while a client holds it.
struct IPrinterParams : IDispatch {
  virtual HRESULT get_Method(LONG* Value) = 0;
  virtual HRESULT put_Method(LONG Value) = 0;
  virtual HRESULT get_DeviceName(BSTR* Value) = 0;
  virtual HRESULT put_DeviceName(BSTR Value) = 0;
  virtual HRESULT get_DefaultIndex(LONG* Value) = 0;
  virtual HRESULT put_DefaultIndex(LONG Value) = 0;
  virtual HRESULT get_OutFileName(BSTR* Value) = 0;
  virtual HRESULT put_OutFileName(BSTR Value) = 0;
  virtual HRESULT get_PageFeed(LONG* Value) = 0;
  virtual HRESULT put_PageFeed(LONG Value) = 0;
  virtual HRESULT get_LeftMargin(LONG* Value) = 0;
  virtual HRESULT put_LeftMargin(LONG Value) = 0;
  virtual HRESULT get_WidePaper(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_WidePaper(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_Set10cpi(BSTR* Value) = 0;
  virtual HRESULT put_Set10cpi(BSTR Value) = 0;
  virtual HRESULT get_Set12cpi(BSTR* Value) = 0;
  virtual HRESULT put_Set12cpi(BSTR Value) = 0;
  virtual HRESULT get_Set15cpi(BSTR* Value) = 0;
  virtual HRESULT put_Set15cpi(BSTR Value) = 0;
  virtual HRESULT get_Set17cpi(BSTR* Value) = 0;
  virtual HRESULT put_Set17cpi(BSTR Value) = 0;
  virtual HRESULT get_Set20cpi(BSTR* Value) = 0;
  virtual HRESULT put_Set20cpi(BSTR Value) = 0;
  virtual HRESULT get_Set06lpi(BSTR* Value) = 0;
  virtual HRESULT put_Set06lpi(BSTR Value) = 0;
  virtual HRESULT get_Set08lpi(BSTR* Value) = 0;
  virtual HRESULT put_Set08lpi(BSTR Value) = 0;
  virtual HRESULT get_Set10lpi(BSTR* Value) = 0;
  virtual HRESULT put_Set10lpi(BSTR Value) = 0;
  virtual HRESULT get_UnderlineBegin(BSTR* Value) = 0;
  virtual HRESULT put_UnderlineBegin(BSTR Value) = 0;
  virtual HRESULT get_UnderlineEnd(BSTR* Value) = 0;
  virtual HRESULT put_UnderlineEnd(BSTR Value) = 0;
  virtual HRESULT get_BoldBegin(BSTR* Value) = 0;
  virtual HRESULT put_BoldBegin(BSTR Value) = 0;
  virtual HRESULT get_BoldEnd(BSTR* Value) = 0;
  virtual HRESULT put_BoldEnd(BSTR Value) = 0;
  virtual HRESULT Load() = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT Edit() = 0;
  virtual HRESULT get_PaperFeed(LONG* Value) = 0;
  virtual HRESULT put_PaperFeed(LONG Value) = 0;
};
COM_INTERFACE(IPrinterParams, IDispatch, "{2B9E34E8-F353-11D3-BF8A-006097367F5D}")
DISPATCH_TABLE(
    IPrinterParams,
    DISP_GET(Method, 3) DISP_PUT(Method, 3) DISP_GET(DeviceName, 4) DISP_PUT(DeviceName, 4)
        DISP_GET(DefaultIndex, 5) DISP_PUT(DefaultIndex, 5) DISP_GET(OutFileName, 6)
            DISP_PUT(OutFileName, 6) DISP_GET(PageFeed, 7) DISP_PUT(PageFeed, 7)
                DISP_GET(LeftMargin, 8) DISP_PUT(LeftMargin, 8) DISP_GET(WidePaper, 9)
                    DISP_PUT(WidePaper, 9) DISP_GET(Set10cpi, 10) DISP_PUT(Set10cpi, 10)
                        DISP_GET(Set12cpi, 11) DISP_PUT(Set12cpi, 11) DISP_GET(Set15cpi, 12)
                            DISP_PUT(Set15cpi, 12) DISP_GET(Set17cpi, 13) DISP_PUT(Set17cpi, 13)
                                DISP_GET(Set20cpi, 14) DISP_PUT(Set20cpi, 14) DISP_GET(Set06lpi, 15)
                                    DISP_PUT(Set06lpi, 15) DISP_GET(Set08lpi, 16)
                                        DISP_PUT(Set08lpi, 16) DISP_GET(Set10lpi, 17) DISP_PUT(
                                            Set10lpi, 17) DISP_GET(UnderlineBegin, 18)
                                            DISP_PUT(UnderlineBegin, 18) DISP_GET(UnderlineEnd, 19)
                                                DISP_PUT(UnderlineEnd, 19) DISP_GET(BoldBegin, 20)
                                                    DISP_PUT(BoldBegin, 20) DISP_GET(BoldEnd, 21)
                                                        DISP_PUT(BoldEnd, 21) DISP_METHOD(Load, 22)
                                                            DISP_METHOD(Save, 23)
                                                                DISP_METHOD(Edit, 1)
                                                                    DISP_GET(PaperFeed, 2)
                                                                        DISP_PUT(PaperFeed, 2))

struct ITextReport : IDispatch {
  // The page count: stored pages, plus the page being built while the report is open.
  virtual HRESULT get_LastPage(LONG* Value) = 0;
  virtual HRESULT get_LineOfPage(LONG* Value) = 0;
  virtual HRESULT get_LinesLeft(LONG* Value) = 0;
  virtual HRESULT get_LinesPerInch(LONG* Value) = 0;
  virtual HRESULT put_LinesPerInch(LONG Value) = 0;
  virtual HRESULT get_MaxPageWidth(LONG* Value) = 0;
  virtual HRESULT get_PageHeight(LONG* Value) = 0;
  virtual HRESULT put_PageHeight(LONG Value) = 0;
  virtual HRESULT get_PageNumber(LONG* Value) = 0;
  virtual HRESULT get_PageWidth(LONG* Value) = 0;
  virtual HRESULT put_PageWidth(LONG Value) = 0;
  // A new IPrinterParams object as an IDispatch variant.
  virtual HRESULT get_Printer(VARIANT* Value) = 0;
  virtual HRESULT get_UsePageFeed(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_UsePageFeed(VARIANT_BOOL Value) = 0;
  virtual HRESULT AddLine(LONG RepArea, BSTR ALine) = 0;
  virtual HRESULT ClearPageFooter() = 0;
  virtual HRESULT ClearPageHeader() = 0;
  virtual HRESULT ClearReport() = 0;
  virtual HRESULT ClearSuperPageHeader() = 0;
  virtual HRESULT GetReportText(BSTR* Value) = 0;
  // AWindow: the host's application window handle (0: none), at pointer width; Source: one
  // of TReportSettings; APath: the INI file name or the registry key of the settings.
  virtual HRESULT Init(LONG_PTR AWindow, LONG Source, BSTR APath) = 0;
  // Reads a text file as the report's lines (as SaveToFile writes them); Value 1.
  virtual HRESULT LoadFromFile(BSTR FileName, LONG* Value) = 0;
  virtual HRESULT NewPage() = 0;
  // Value 1 when the output ran to its end, 0 when the user interrupted it.
  virtual HRESULT Print(VARIANT_BOOL HideDialog, LONG* Value) = 0;
  virtual HRESULT PrintFeed() = 0;
  virtual HRESULT SaveToFile(BSTR FileName, LONG* Value) = 0;
  virtual HRESULT AddText(BSTR AText) = 0;
  virtual HRESULT Show(LONG* Value) = 0;
  virtual HRESULT LoadFromBuff(VARIANT aBuff) = 0;
  virtual HRESULT SaveToBuff(VARIANT* Value) = 0;
  virtual HRESULT SaveToStream(IUnknown* AStream) = 0;
  virtual HRESULT LoadFromStream(IUnknown* AStream) = 0;
};
COM_INTERFACE(ITextReport, IDispatch, "{2B9E34E1-F353-11D3-BF8A-006097367F5D}")
DISPATCH_TABLE(
    ITextReport,
    DISP_GET(LastPage, 1) DISP_GET(LineOfPage, 2) DISP_GET(LinesLeft, 3) DISP_GET(LinesPerInch, 4)
        DISP_PUT(LinesPerInch, 4) DISP_GET(MaxPageWidth, 5) DISP_GET(PageHeight, 6)
            DISP_PUT(PageHeight, 6) DISP_GET(PageNumber, 7) DISP_GET(PageWidth, 8)
                DISP_PUT(PageWidth, 8) DISP_GET(Printer, 9) DISP_GET(UsePageFeed, 10)
                    DISP_PUT(UsePageFeed, 10) DISP_METHOD(AddLine, 11)
                        DISP_METHOD(ClearPageFooter, 12) DISP_METHOD(ClearPageHeader, 13)
                            DISP_METHOD(ClearReport, 14) DISP_METHOD(ClearSuperPageHeader, 15)
                                DISP_METHOD(GetReportText, 17) DISP_METHOD(Init, 18)
                                    DISP_METHOD(LoadFromFile, 19) DISP_METHOD(NewPage, 20)
                                        DISP_METHOD(Print, 21) DISP_METHOD(PrintFeed, 22)
                                            DISP_METHOD(SaveToFile, 23) DISP_METHOD(AddText, 24)
                                                DISP_METHOD(Show, 25) DISP_METHOD(LoadFromBuff, 16)
                                                    DISP_METHOD(SaveToBuff, 26)
                                                        DISP_METHOD(SaveToStream, 27)
                                                            DISP_METHOD(LoadFromStream, 28))

struct CoTextReport {
  static ComPtr<ITextReport> Create() {
    return CreateComObjectAs<ITextReport>(CLASS_TextReport, "libFolio.so");
  }
};

inline const TypeLibInfo kFolioTypeLib{
    LIBID_Folio,
    "Text report generation system",
    1,
    0,
    {{"ITextReport", IID_ITextReport}, {"IPrinterParams", IID_IPrinterParams}},
    {{"RPA_LINE", RPA_LINE},
     {"RPA_PAGE_HEADER", RPA_PAGE_HEADER},
     {"RPA_SUPER_PAGE_HEADER", RPA_SUPER_PAGE_HEADER},
     {"RPA_PAGE_FOOTER", RPA_PAGE_FOOTER},
     {"PM_TO_DEVICE", PM_TO_DEVICE},
     {"PM_TO_FILE", PM_TO_FILE},
     {"RS_INI_FILE", RS_INI_FILE},
     {"RS_REGISTRY", RS_REGISTRY},
     {"PS_CHAR_GEN", PS_CHAR_GEN},
     {"PS_USE_GDI", PS_USE_GDI},
     {"TXR_FS_BOLD", TXR_FS_BOLD},
     {"TXR_FS_ITALIC", TXR_FS_ITALIC},
     {"TXR_FS_UNDERLINE", TXR_FS_UNDERLINE}}};
