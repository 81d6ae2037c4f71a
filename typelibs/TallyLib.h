// The progress server Tally: interfaces IMultiProgress (one window of progress lines) and
// IProgressItem (one line), class MultiProgress and its creator, and the server's type library.
// Every member but Init needs Init first; failures come back as error results with a message.
#pragma once

#include <cstdint>

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

// The library id that kTallyTypeLib below registers for this server.
inline constexpr GUID LIBID_Tally = MakeGuid("{7C286CE0-E396-11D3-8A37-0060973832FF}");
// The class id that CoMultiProgress::Create passes, together with libTally.so, to make the window
// object.
inline constexpr CLSID CLASS_MultiProgress = MakeGuid("{7C286CE3-E396-11D3-8A37-0060973832FF}");
inline constexpr const char* kMultiProgressProgId = "Tally.MultiProgress";

// What a line shows: bits, combined by or.
enum TMPCMode : std::int32_t { MPC_SP_GAUGE = 1, MPC_SP_MESSAGE = 2 };
// The type id of the TMPCMode enumeration; the values themselves travel as plain LONG in Modes.
inline constexpr GUID GUID_TMPCMode = MakeGuid("{7C286CE5-E396-11D3-8A37-0060973832FF}");

// The values a line's Alignment and the window's ButtonAlign take, passed as LONG; MPC_AL_NONE is
// 0 and the others run 1 to 3.
enum TMPCAlingnment : std::int32_t {
  MPC_AL_NONE = 0,
  MPC_AL_LEFT = 1,
  MPC_AL_CENTER = 2,
  MPC_AL_RIGTH = 3,
};
// The type id of the TMPCAlingnment enumeration.
inline constexpr GUID GUID_TMPCAlingnment = MakeGuid("{7C286CE6-E396-11D3-8A37-0060973832FF}");

// What a line's automatic message says.
enum TMPCAutoMessageMode : std::int32_t {
  // These values run from 0 to 6 with no gaps and reach the server as the LONG of
  // put_AutoMessageMode.
  MPC_AMM_START_TIME = 0,
  MPC_AMM_WORK_TIME = 1,
  MPC_AMM_PERCENT_LEFT = 2,
  MPC_AMM_STEP_LEFT = 3,
  MPC_AMM_APROXIMATED_TIME = 4,
  MPC_AMM_APROXIMATED_END = 5,
  MPC_AMM_CUSTOM_MESSAGE = 6,
};
// The type id of the TMPCAutoMessageMode enumeration.
inline constexpr GUID GUID_TMPCAutoMessageMode = MakeGuid("{8644D260-03DD-11D4-8A37-0060973832FF}");

// One line of a progress window; valid only while its MultiProgress object lives (it keeps
// that object alive while it is held).
struct IProgressItem : IDispatch {
  // Modes holds TMPCMode bits as a LONG: MPC_SP_GAUGE | MPC_SP_MESSAGE gives 1 | 2 = 3, asking for
  // both.
  virtual HRESULT get_Modes(LONG* Value) = 0;
  virtual HRESULT put_Modes(LONG Value) = 0;
  virtual HRESULT get_Message(BSTR* Value) = 0;
  virtual HRESULT put_Message(BSTR Value) = 0;
  virtual HRESULT get_Pos(LONG* Value) = 0;
  virtual HRESULT put_Pos(LONG Value) = 0;
  virtual HRESULT get_Range(LONG* Value) = 0;
  virtual HRESULT put_Range(LONG Value) = 0;
  virtual HRESULT get_AutoMessage(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_AutoMessage(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_MessageToAuto(BSTR* Value) = 0;
  virtual HRESULT put_MessageToAuto(BSTR Value) = 0;
  virtual HRESULT get_PartDivide(LONG* Value) = 0;
  virtual HRESULT put_PartDivide(LONG Value) = 0;
  virtual HRESULT IncProgress() = 0;
  virtual HRESULT IncProgressBy(LONG Value) = 0;
  // These four times come back as OLE automation DATE values: a double of days, with the fraction
  // as the time of day.
  virtual HRESULT get_StartingTime(DATE* Value) = 0;
  virtual HRESULT get_WorkingTime(DATE* Value) = 0;
  virtual HRESULT get_AproximatedTime(DATE* Value) = 0;
  virtual HRESULT get_EndingTime(DATE* Value) = 0;
  virtual HRESULT get_PercentLeft(LONG* Value) = 0;
  virtual HRESULT get_Grouped(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_IsGroup(VARIANT_BOOL* Value) = 0;
  // The address of the line inside the server, meaningful inside this process only.
  virtual HRESULT get_InternalObj(LONG_PTR* Value) = 0;
  // The three take only lines of the same window and refuse a line that would end up its own
  // master or its own group owner.
  virtual HRESULT AddChild(IProgressItem* AChild) = 0;
  // Like AddChild, these two take only lines of the same window and refuse a line that would
  // become its own master or group owner.
  virtual HRESULT AddToGroup(IProgressItem* AItem) = 0;
  virtual HRESULT GroupBy(IProgressItem* AGroup) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT get_AutoMessageMode(LONG* Value) = 0;
  virtual HRESULT put_AutoMessageMode(LONG Value) = 0;
  virtual HRESULT get_Alignment(LONG* Value) = 0;
  virtual HRESULT put_Alignment(LONG Value) = 0;
  // Break is a property of each line here and of the whole window below; the two are separate
  // members with their own DISPIDs (27 here, 8 on the window).
  virtual HRESULT get_Break(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_Break(VARIANT_BOOL Value) = 0;
};
// In the table below, each get and put pair shares one DISPID and differs only in invoke kind.
// get_InternalObj is reached under the name "_InternalObj" with DISPID 18. No entry uses DISPIDs
// 17 or 26.
COM_INTERFACE(IProgressItem, IDispatch, "{7C286CE7-E396-11D3-8A37-0060973832FF}")
DISPATCH_TABLE(
    IProgressItem,
    DISP_GET(Modes, 1) DISP_PUT(Modes, 1) DISP_GET(Message, 2) DISP_PUT(Message, 2) DISP_GET(Pos, 3)
        DISP_PUT(Pos, 3) DISP_GET(Range, 4) DISP_PUT(Range, 4) DISP_GET(AutoMessage,
                                                                        5) DISP_PUT(AutoMessage, 5)
            DISP_GET(MessageToAuto, 6) DISP_PUT(MessageToAuto,
                                                6) DISP_GET(PartDivide, 7) DISP_PUT(PartDivide, 7)
                DISP_METHOD(IncProgress, 8) DISP_METHOD(IncProgressBy, 9) DISP_GET(StartingTime, 10)
                    DISP_GET(WorkingTime, 11) DISP_GET(AproximatedTime, 12) DISP_GET(EndingTime, 13)
                        DISP_GET(PercentLeft, 14) DISP_GET(Grouped, 15) DISP_GET(IsGroup, 16)
                            DISP_ENTRY("_InternalObj", 18, DISPATCH_PROPERTYGET, get_InternalObj)
                                DISP_METHOD(AddChild, 19) DISP_METHOD(AddToGroup, 20)
                                    DISP_METHOD(GroupBy, 21) DISP_METHOD(Start, 22)
                                        DISP_METHOD(Stop, 23) DISP_GET(AutoMessageMode, 24)
                                            DISP_PUT(AutoMessageMode, 24) DISP_GET(Alignment, 25)
                                                DISP_PUT(Alignment, 25) DISP_GET(Break, 27)
                                                    DISP_PUT(Break, 27))

// A progress window; releasing the last reference frees the window and its lines.
struct IMultiProgress : IDispatch {
  virtual HRESULT AddSub(IProgressItem** Value) = 0;
  // Items takes an index, while get_ItemCount gives the count of lines.
  virtual HRESULT Items(LONG Index, IProgressItem** Value) = 0;
  virtual HRESULT get_ItemCount(LONG* Value) = 0;
  virtual HRESULT get_HSpace(LONG* Value) = 0;
  virtual HRESULT put_HSpace(LONG Value) = 0;
  virtual HRESULT get_VSpace(LONG* Value) = 0;
  virtual HRESULT put_VSpace(LONG Value) = 0;
  virtual HRESULT get_PBHeight(LONG* Value) = 0;
  virtual HRESULT put_PBHeight(LONG Value) = 0;
  // The window's own Break flag, which ConfirmToBreak and ConfirmMessage accompany.
  virtual HRESULT get_Break(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_Break(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_ConfirmToBreak(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_ConfirmToBreak(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_ConfirmMessage(BSTR* Value) = 0;
  virtual HRESULT put_ConfirmMessage(BSTR Value) = 0;
  virtual HRESULT get_ButtonAlign(LONG* Value) = 0;
  virtual HRESULT put_ButtonAlign(LONG Value) = 0;
  // ShowForm places the window at the given coordinates, while ShowCenter needs none.
  virtual HRESULT ShowForm(LONG AXPos, LONG AYPos) = 0;
  virtual HRESULT ShowCenter() = 0;
  // The window handle of the host's application window (0: none), at pointer width.
  virtual HRESULT Init(LONG_PTR AWindow) = 0;
  virtual HRESULT get_Caption(BSTR* Value) = 0;
  virtual HRESULT put_Caption(BSTR Value) = 0;
  virtual HRESULT get_Width(LONG* Value) = 0;
  virtual HRESULT put_Width(LONG Value) = 0;
  // AddSubBy takes a LONG mode, unlike AddSub, AddLabel and AddGauge, which take no argument.
  virtual HRESULT AddSubBy(LONG AMode, IProgressItem** Value) = 0;
  virtual HRESULT get_FontIsBold(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_FontIsBold(VARIANT_BOOL Value) = 0;
  virtual HRESULT AddLabel(IProgressItem** Value) = 0;
  virtual HRESULT AddGauge(IProgressItem** Value) = 0;
  virtual HRESULT Hide() = 0;
};
// In the table below, FontIsBold holds DISPID 5, between HSpace (4) and VSpace (6), though it is
// listed near the end. Callers that invoke by DISPID go by these numbers, not by the order of the
// entries, so a renumbering breaks existing scripts.
COM_INTERFACE(IMultiProgress, IDispatch, "{7C286CE1-E396-11D3-8A37-0060973832FF}")
DISPATCH_TABLE(
    IMultiProgress,
    DISP_METHOD(AddSub, 1) DISP_METHOD(Items, 2) DISP_GET(ItemCount, 3) DISP_GET(HSpace, 4)
        DISP_PUT(HSpace, 4) DISP_GET(VSpace, 6) DISP_PUT(VSpace, 6) DISP_GET(PBHeight, 7)
            DISP_PUT(PBHeight, 7) DISP_GET(Break, 8) DISP_PUT(Break, 8) DISP_GET(ConfirmToBreak, 9)
                DISP_PUT(ConfirmToBreak, 9) DISP_GET(ConfirmMessage, 10)
                    DISP_PUT(ConfirmMessage, 10) DISP_GET(ButtonAlign, 11) DISP_PUT(ButtonAlign, 11)
                        DISP_METHOD(ShowForm, 12) DISP_METHOD(ShowCenter, 13) DISP_METHOD(Init, 14)
                            DISP_GET(Caption, 15) DISP_PUT(Caption, 15) DISP_GET(Width, 16)
                                DISP_PUT(Width, 16) DISP_METHOD(AddSubBy, 17)
                                    DISP_GET(FontIsBold, 5) DISP_PUT(FontIsBold, 5)
                                        DISP_METHOD(AddLabel, 18) DISP_METHOD(AddGauge, 19)
                                            DISP_METHOD(Hide, 20))

struct CoMultiProgress {
  // Asks for the CLASS_MultiProgress object from libTally.so as IMultiProgress and returns it in a
  // ComPtr. The caller then calls Init before any other member.
  static ComPtr<IMultiProgress> Create() {
    return CreateComObjectAs<IMultiProgress>(CLASS_MultiProgress, "libTally.so");
  }
};

// Registers the library as "Tally Library" version 1.0 with both interfaces by IID. It lists all
// 13 enumeration constants by name, the 2 mode bits, 4 alignments and 7 message modes, so scripts
// can write MPC_AL_CENTER instead of 2. A value added to an enumeration must be added here as
// well, or scripts cannot name it.
inline const TypeLibInfo kTallyTypeLib{
    LIBID_Tally,
    "Tally Library",
    1,
    0,
    {{"IMultiProgress", IID_IMultiProgress}, {"IProgressItem", IID_IProgressItem}},
    {{"MPC_SP_GAUGE", MPC_SP_GAUGE},
     {"MPC_SP_MESSAGE", MPC_SP_MESSAGE},
     {"MPC_AL_NONE", MPC_AL_NONE},
     {"MPC_AL_LEFT", MPC_AL_LEFT},
     {"MPC_AL_CENTER", MPC_AL_CENTER},
     {"MPC_AL_RIGTH", MPC_AL_RIGTH},
     {"MPC_AMM_START_TIME", MPC_AMM_START_TIME},
     {"MPC_AMM_WORK_TIME", MPC_AMM_WORK_TIME},
     {"MPC_AMM_PERCENT_LEFT", MPC_AMM_PERCENT_LEFT},
     {"MPC_AMM_STEP_LEFT", MPC_AMM_STEP_LEFT},
     {"MPC_AMM_APROXIMATED_TIME", MPC_AMM_APROXIMATED_TIME},
     {"MPC_AMM_APROXIMATED_END", MPC_AMM_APROXIMATED_END},
     {"MPC_AMM_CUSTOM_MESSAGE", MPC_AMM_CUSTOM_MESSAGE}}};
