// TDefectEditClientImpl: the test bench's side of the tools server's defects editor. It offers
// the bench's own profile and a text report object, lets the editor close its tab, logs where
// the editor saved a list, and declines every drive-specific service (CHS conversion, track
// defects, actions of its own). It keeps a reference to the main window and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/win32/Types.h"
#include "typelibs/DefEditIntf.h"

// What the client needs of the main window, which outlives it.
class TDefectEditHost {
 public:
  virtual ~TDefectEditHost() = default;
  // The program's own profile.
  virtual ComPtr<IKsProfileItem> Profile() = 0;
  // Closes the Defects tab and with it the editor.
  virtual void CloseDefectsTab() = 0;
  // The window that owns the report server's windows.
  virtual HWND AppWindow() = 0;
  // The open drive's size in LBAs; 0 without a drive.
  virtual std::int64_t DriveLBACount() = 0;
  // A line in the program's log.
  virtual void Log(const std::string& line) = 0;
};

// Where the report server keeps the bench's print settings, under the registry.
inline constexpr char kReportSettingsPath[] = "Settings\\Report";

class TDefectEditClientImpl : public ComObject<TDefectEditClientImpl, IDefectEditClientLog> {
 public:
  explicit TDefectEditClientImpl(TDefectEditHost& mainWindow) : FMainWindow(mainWindow) {}

  HRESULT get_UtilityDefectEdit(VARIANT_BOOL* Value) override;
  HRESULT get_TrackDefectsSupport(VARIANT_BOOL* Value) override;
  HRESULT get_Profile(IKsProfileItem** Value) override;
  HRESULT EditDefect(BSTR ACaption, IKsDefectList* AList, IDefectListItem* AItem,
                     VARIANT_BOOL AIsNew, VARIANT_BOOL* Value) override;
  HRESULT DefineEditorActions(IKsDefectList* ADefectList, IDispatch** Value) override;
  HRESULT PerformEditorAction(LONG AActionId, IKsDefectList* AList, IDispatch* AData,
                              IKsThread* AThread, VARIANT_BOOL* Value) override;
  // A new TextReport of the report server, initialised on the registry settings and empty.
  HRESULT CreateFolio(IDispatch** Value) override;
  HRESULT Close() override;
  HRESULT get_CHSSupported(VARIANT_BOOL* Value) override;
  HRESULT get_ByteFromIndexSupported(VARIANT_BOOL* Value) override;
  HRESULT get_LBAToCHSSupport(VARIANT_BOOL* Value) override;
  // Leaves the out values as the caller set them: the editor never asks, the support flag
  // being false.
  HRESULT LBAToCHS(LONGLONG ALBA, LONG* ACyl, LONG* AHead, LONG* ASec) override;
  HRESULT TerminateEditorAction() override;
  HRESULT DefineDefectList(IKsDefectList* ADefectList) override;
  // The open drive's: the editor refuses records past its end.
  HRESULT get_MaxLBAExt(LONGLONG* Value) override;
  // "Defect list saved ... : <file>" in the log, or "Defect list exported as text" or "as HTML".
  HRESULT ListSaved(BSTR AFileName, LONG AForm) override;

 private:
  TDefectEditHost& FMainWindow;
};
