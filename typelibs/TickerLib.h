// The outside single-progress server Ticker: one progress line in a small window of its own
// with an Interrupt button, for an operation that counts its steps. Interface ITickerProgress,
// class TProgress and its creator (CoTProgress), and the server's type library.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

inline constexpr GUID LIBID_Ticker = MakeGuid("{6F1C2B40-8D3E-4A57-9B21-3C4D5E6F7A80}");
inline constexpr CLSID CLASS_TProgress = MakeGuid("{6F1C2B43-8D3E-4A57-9B21-3C4D5E6F7A80}");
inline constexpr const char* kTProgressProgId = "Ticker.TProgress";

struct ITickerProgress : IDispatch {
  // The window of the caller's application (0: none), at pointer width; comes first.
  virtual HRESULT Init(LONG_PTR AApplication) = 0;
  virtual HRESULT Hide() = 0;
  // 1: the window offers the Interrupt button; 0: it only shows the progress.
  virtual HRESULT put_CanBreak(LONG Value) = 0;
  virtual HRESULT get_CanBreak(LONG* Value) = 0;
  // The number of steps; the window shows from the first range on.
  virtual HRESULT put_Max(LONG Value) = 0;
  virtual HRESULT StepIt() = 0;
  virtual HRESULT get_Interrupted(VARIANT_BOOL* Value) = 0;
  // The window's top left at that many pixels from the screen's; negative: centred.
  virtual HRESULT put_Position(LONG Value) = 0;
  // Asked (Yes, No) before the Interrupt button takes effect.
  virtual HRESULT put_BreakQuestion(BSTR Value) = 0;
  virtual HRESULT put_Caption(BSTR Value) = 0;
};
COM_INTERFACE(ITickerProgress, IDispatch, "{6F1C2B41-8D3E-4A57-9B21-3C4D5E6F7A80}")
DISPATCH_TABLE(ITickerProgress,
               DISP_METHOD(Init, 1) DISP_METHOD(Hide, 2) DISP_PUT(CanBreak, 3) DISP_GET(CanBreak, 3)
                   DISP_PUT(Max, 4) DISP_METHOD(StepIt, 5) DISP_GET(Interrupted, 6)
                       DISP_PUT(Position, 7) DISP_PUT(BreakQuestion, 8) DISP_PUT(Caption, 9))

struct CoTProgress {
  static ComPtr<ITickerProgress> Create() {
    return CreateComObjectAs<ITickerProgress>(CLASS_TProgress, "libTicker.so");
  }
};

inline const TypeLibInfo kTickerTypeLib{
    LIBID_Ticker, "Ticker Library", 1, 0, {{"ITickerProgress", IID_ITickerProgress}}, {}};
