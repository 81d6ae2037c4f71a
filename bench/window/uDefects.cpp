#include "bench/window/uDefects.h"

#include "bench/window/LogClasses.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "typelibs/FolioLib.h"

namespace {

HRESULT Answer(VARIANT_BOOL* Value, bool answer) {
  return SafeCall([&] { *Value = ToVariantBool(answer); });
}

}  // namespace

HRESULT TDefectEditClientImpl::get_UtilityDefectEdit(VARIANT_BOOL* Value) {
  return Answer(Value, false);
}
HRESULT TDefectEditClientImpl::get_TrackDefectsSupport(VARIANT_BOOL* Value) {
  return Answer(Value, false);
}
HRESULT TDefectEditClientImpl::get_CHSSupported(VARIANT_BOOL* Value) {
  return Answer(Value, false);
}
HRESULT TDefectEditClientImpl::get_ByteFromIndexSupported(VARIANT_BOOL* Value) {
  return Answer(Value, false);
}
HRESULT TDefectEditClientImpl::get_LBAToCHSSupport(VARIANT_BOOL* Value) {
  return Answer(Value, false);
}

HRESULT TDefectEditClientImpl::get_Profile(IKsProfileItem** Value) {
  return SafeCall([&] { *Value = FMainWindow.Profile().Detach(); });
}

HRESULT TDefectEditClientImpl::EditDefect(BSTR, IKsDefectList*, IDefectListItem*, VARIANT_BOOL,
                                          VARIANT_BOOL* Value) {
  return Answer(Value, false);
}

HRESULT TDefectEditClientImpl::DefineEditorActions(IKsDefectList*, IDispatch** Value) {
  return SafeCall([&] { *Value = nullptr; });
}

HRESULT TDefectEditClientImpl::PerformEditorAction(LONG, IKsDefectList*, IDispatch*, IKsThread*,
                                                   VARIANT_BOOL* Value) {
  return Answer(Value, false);
}

HRESULT TDefectEditClientImpl::CreateFolio(IDispatch** Value) {
  *Value = nullptr;
  return SafeCall([&] {
    const ComPtr<ITextReport> report = CoTextReport::Create();
    OleCheck(report->Init(reinterpret_cast<LONG_PTR>(FMainWindow.AppWindow()), RS_REGISTRY,
                          BStr(Utf8ToWide(kReportSettingsPath)).Get()));
    OleCheck(report->ClearReport());
    *Value = ComPtr<IDispatch>(report).Detach();
  });
}

HRESULT TDefectEditClientImpl::Close() {
  return SafeCall([&] { FMainWindow.CloseDefectsTab(); });
}

HRESULT TDefectEditClientImpl::LBAToCHS(LONGLONG, LONG*, LONG*, LONG*) { return S_OK; }
HRESULT TDefectEditClientImpl::TerminateEditorAction() { return S_OK; }
HRESULT TDefectEditClientImpl::DefineDefectList(IKsDefectList*) { return S_OK; }

HRESULT TDefectEditClientImpl::get_MaxLBAExt(LONGLONG* Value) {
  return SafeCall([&] { *Value = FMainWindow.DriveLBACount(); });
}

HRESULT TDefectEditClientImpl::ListSaved(BSTR AFileName, LONG AForm) {
  return SafeCall([&] {
    const char* done = AForm == dffText   ? "Defect list exported as text"
                       : AForm == dffHtml ? "Defect list exported as HTML"
                                          : "Defect list saved";
    FMainWindow.Log(LogParamLine(done, WideToUtf8(BstrView(AFileName))));
  });
}
