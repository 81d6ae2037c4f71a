// The report objects of the tools server: IKsReport (class KsReport), a named list of lines with
// a style and a colour each, IKsReportViewer (class KsReportViewer), the owner of the report
// manager window, and the host's side of that window, IReportClient.
#pragma once

#include <cstdint>

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "typelibs/KsProfileIntf.h"

inline constexpr CLSID CLASS_KsReport = MakeGuid("{4461F1A4-B2F9-11D8-8A84-008048196D8C}");
inline constexpr CLSID CLASS_KsReportViewer = MakeGuid("{99363944-B2FC-11D8-8A84-008048196D8C}");
inline constexpr const char* kKsReportProgId = "KsHDDTools.KsReport";
inline constexpr const char* kKsReportViewerProgId = "KsHDDTools.KsReportViewer";

// Font style bits of a line (the low word of its value).
enum TReportFontStyle : std::int32_t {
  RFS_BOLD = 1,
  RFS_ITALIC = 2,
  RFS_UNDERLINE = 4,
  RFS_STRIKE_OUT = 8,
};

// Colour codes of a line (the high word of its value).
enum TReportFontColor : std::int32_t {
  RFC_NORMAL = 0,
  RFC_ERROR = 1,
  RFC_WARNING = 2,
};

struct IKsReport : IDispatch {
  virtual HRESULT get_RepName(BSTR* Value) = 0;
  virtual HRESULT put_RepName(BSTR Value) = 0;
  virtual HRESULT AddLine(BSTR AText, LONG AFontSlyles, LONG AFontColor) = 0;
  // The report model itself, for code inside the tools server.
  virtual HRESULT Internal(LONG_PTR* Value) = 0;
  virtual HRESULT SaveToFile(BSTR AFileName) = 0;
  virtual HRESULT LoadFromFile(BSTR AFileName) = 0;
  // Every line followed by CR LF.
  virtual HRESULT AsText(BSTR* Value) = 0;
  // AsText in UTF-16LE after the byte-order mark, as a byte array.
  virtual HRESULT AsVariant(VARIANT* Value) = 0;
};
COM_INTERFACE(IKsReport, IDispatch, "{4461F1A2-B2F9-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsReport, DISP_GET(RepName, 1) DISP_PUT(RepName, 1) DISP_METHOD_NORESULT(AddLine, 2)
                              DISP_METHOD(Internal, 3) DISP_METHOD_NORESULT(SaveToFile, 4)
                                  DISP_METHOD_NORESULT(LoadFromFile, 5) DISP_METHOD(AsText, 6)
                                      DISP_METHOD(AsVariant, 7))

// Implemented by the host of the report manager window.
struct IReportClient : IDispatch {
  virtual HRESULT get_RepBackGround(LONG* Value) = 0;
  virtual HRESULT get_RepFont(BSTR* Value) = 0;
  virtual HRESULT get_RepFontSize(LONG* Value) = 0;
  virtual HRESULT get_RepCLMessage(LONG* Value) = 0;
  virtual HRESULT get_RepCLError(LONG* Value) = 0;
  virtual HRESULT get_RepCLWarning(LONG* Value) = 0;
  // A new text report object (ITextReport of the report server), used for one print.
  virtual HRESULT CreateReport(IDispatch** Value) = 0;
  virtual HRESULT get_Profile(IKsProfileItem** Value) = 0;
  virtual HRESULT Close() = 0;
};
COM_INTERFACE(IReportClient, IDispatch, "{99363940-B2FC-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IReportClient,
               DISP_GET(RepBackGround, 1) DISP_GET(RepFont, 2) DISP_GET(RepFontSize, 3)
                   DISP_GET(RepCLMessage, 4) DISP_GET(RepCLError, 5) DISP_GET(RepCLWarning, 6)
                       DISP_METHOD(CreateReport, 7) DISP_GET(Profile, 8)
                           DISP_METHOD_NORESULT(Close, 9))

struct IKsReportViewer : IDispatch {
  // The report manager window, made on the first call with AClient.
  virtual HRESULT GetForm(IReportClient* AClient, LONG_PTR* Value) = 0;
  virtual HRESULT ShowReport(IKsReport* AReport) = 0;
  virtual HRESULT ApplySettings() = 0;
};
COM_INTERFACE(IKsReportViewer, IDispatch, "{99363942-B2FC-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsReportViewer, DISP_METHOD(GetForm, 1) DISP_METHOD_NORESULT(ShowReport, 2)
                                    DISP_METHOD_NORESULT(ApplySettings, 3))

struct CoKsReport {
  static ComPtr<IKsReport> Create() {
    return CreateComObjectAs<IKsReport>(CLASS_KsReport, "libKsHDDTools.so");
  }
};
struct CoKsReportViewer {
  static ComPtr<IKsReportViewer> Create() {
    return CreateComObjectAs<IKsReportViewer>(CLASS_KsReportViewer, "libKsHDDTools.so");
  }
};
