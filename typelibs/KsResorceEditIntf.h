// The resource editor of the tools server (class KsResorceEdit, interface IKsResorceEdit): a hex
// editor window for one block of data that only the host knows how to find, read and write. The
// host hands in its IResourceEditClient (optionally IResourceEditClient2 and
// IResourceEditClient3) with Init; the editor reads and writes through it in a worker thread.
//
// Raw addresses (the window, data buffers, the settings record, the shared clipboard) travel at
// pointer width and are valid inside this process only. Every member returns an HRESULT; a
// failure carries its message in the error info.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "typelibs/KsThreadIntf.h"

inline constexpr CLSID CLASS_KsResorceEdit = MakeGuid("{65459F73-397C-4EE9-B905-655C49895973}");
inline constexpr const char* kKsResorceEditProgId = "KsHDDTools.KsResorceEdit";

// Bit numbers in IResourceEditClient3::Options.
inline constexpr GUID GUID_TResEditOptions = MakeGuid("{06CE8D97-0C89-4CBB-98E7-DE29E4C5B474}");
enum TResEditOptions : LONG {
  REO_ACT_NEXT_AVL = 0,    // a next resource exists
  REO_ACT_PRIOR_AVL = 1,   // a prior resource exists
  REO_EXT_NAVIGATION = 2,  // offer Next and Prior at all
};

// Implemented by the host. GetDataSize, ReadResource and WriteResource come on the editor's
// worker thread (COM not initialised there); everything else on the main thread.
struct IResourceEditClient : IDispatch {
  // Interactive choice of a resource; Value true when one was chosen.
  virtual HRESULT SelectResource(VARIANT* AResourceInfo, VARIANT* APlugins, VARIANT_BOOL* AReadOnly,
                                 VARIANT_BOOL* Value) = 0;
  // Fills ASize bytes at AData; with no buffer (size 0) the host hands the data over itself
  // through IKsResorceEdit::SetResourceData.
  virtual HRESULT ReadResource(VARIANT AResourceInfo, LONG_PTR AData, LONG ASize,
                               IKsThread* AThread) = 0;
  // Interactive; Value true to go on with the write.
  virtual HRESULT RequestWritingInformation(VARIANT* AWritingInformation, VARIANT_BOOL* Value) = 0;
  virtual HRESULT WriteResource(VARIANT AResourceInfo, VARIANT AWritingInformation, LONG_PTR AData,
                                LONG ASize, IKsThread* AThread) = 0;
  // The shared binary clipboard object, or 0.
  virtual HRESULT get_Clipboard(LONG_PTR* Value) = 0;
  // The default plug-in category; empty for none.
  virtual HRESULT get_PluginCategory(BSTR* Value) = 0;
  virtual HRESULT UpdateStatusBar(VARIANT AResourceInfo, BSTR* AText3, BSTR* AText4) = 0;
  // A read or write starts with this text, and has ended.
  virtual HRESULT Lock(BSTR AOperation) = 0;
  virtual HRESULT Unlock() = 0;
  // The resource's size; 0 or less when unknown.
  virtual HRESULT GetDataSize(VARIANT AResourceInfo, LONG* Value) = 0;
  // A data requester (IKsDataRequester) for the file dialogs.
  virtual HRESULT get_Requester(IDispatch** Value) = 0;
  // The user closed the editor.
  virtual HRESULT Close() = 0;
  // The address of the host's THexEditSettings record.
  virtual HRESULT get_Settings(LONG_PTR* Value) = 0;
};
COM_INTERFACE(IResourceEditClient, IDispatch, "{B069540F-8C4A-4B27-83B2-1319E4CB5B4E}")
DISPATCH_TABLE(IResourceEditClient,
               DISP_METHOD(SelectResource, 1) DISP_METHOD(ReadResource, 2)
                   DISP_METHOD(RequestWritingInformation, 3) DISP_METHOD(WriteResource, 4)
                       DISP_GET(Clipboard, 5) DISP_GET(PluginCategory, 6)
                           DISP_METHOD_NORESULT(UpdateStatusBar, 7) DISP_METHOD(Lock, 8)
                               DISP_METHOD(Unlock, 9) DISP_METHOD(GetDataSize, 10)
                                   DISP_GET(Requester, 11) DISP_METHOD(Close, 12)
                                       DISP_GET(Settings, 13))

struct IResourceEditClient2 : IResourceEditClient {
  // The colours of one drawn byte cell; the host may change both.
  virtual HRESULT GetValCol(LONG* ATextColor, LONG* ABrushColor, BYTE AValue, LONG AOffset,
                            VARIANT_BOOL AInChars, VARIANT_BOOL AChanged, VARIANT_BOOL AInOddCol,
                            VARIANT_BOOL ASelected) = 0;
};
COM_INTERFACE(IResourceEditClient2, IResourceEditClient, "{BEE71B8F-130C-49CE-B2C6-0879C62989FB}")
DISPATCH_TABLE_EXTENDS(IResourceEditClient2, IResourceEditClient,
                       DISP_METHOD_NORESULT(GetValCol, 14))

struct IResourceEditClient3 : IResourceEditClient2 {
  // A bit set of TResEditOptions.
  virtual HRESULT get_Options(LONG* Value) = 0;
  // Value true when the host moved to the next (prior) resource.
  virtual HRESULT GoNext(VARIANT_BOOL* Value) = 0;
  virtual HRESULT GoPrior(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_HintNext(BSTR* Value) = 0;
  virtual HRESULT get_HintPrior(BSTR* Value) = 0;
};
COM_INTERFACE(IResourceEditClient3, IResourceEditClient2, "{202BAA22-7D7B-4406-8757-979A47B9C566}")
DISPATCH_TABLE_EXTENDS(IResourceEditClient3, IResourceEditClient2,
                       DISP_GET(Options, 15) DISP_METHOD(GoNext, 16) DISP_METHOD(GoPrior, 17)
                           DISP_GET(HintNext, 18) DISP_GET(HintPrior, 19))

struct IKsResorceEdit : IDispatch {
  // Creates the window (no border) bound to the client; Value is the window's address.
  virtual HRESULT Init(IResourceEditClient* AClient, LONG_PTR* Value) = 0;
  // Shows the resource: stores it, applies the plug-ins and reads it.
  virtual HRESULT ViewResource(VARIANT ARecourceInfo, VARIANT APlugins, VARIANT_BOOL AReadOnly) = 0;
  virtual HRESULT ApplySettings() = 0;
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  // Callable from any thread, the editor's read thread included. The ADataSize bytes at AData
  // become the editor's data, with the two status texts; fails once the window is closed.
  virtual HRESULT SetResourceData(LONG_PTR AData, LONG ADataSize, BSTR AMsg3, BSTR AMsg4,
                                  VARIANT_BOOL AReadOnly) = 0;
  // Callable from any thread: up to ADataSize bytes of the editor's data from offset 0 to AData.
  virtual HRESULT GetResourceData(LONG_PTR AData, LONG ADataSize) = 0;
  virtual HRESULT get_TBVisible(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_TBVisible(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_SBVisible(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_SBVisible(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_CanDataResize(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_CanDataResize(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_DataSize(LONG* Value) = 0;
  virtual HRESULT get_DataChanged(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_SaveAction(BSTR* Value) = 0;
  virtual HRESULT put_SaveAction(BSTR Value) = 0;
  virtual HRESULT get_SaveActionAvl(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_SaveActionAvl(VARIANT_BOOL Value) = 0;
};
COM_INTERFACE(IKsResorceEdit, IDispatch, "{D0AC31E4-7CF0-45AC-8667-FFEF2ED17E78}")
DISPATCH_TABLE(IKsResorceEdit,
               DISP_METHOD(Init, 1) DISP_METHOD(ViewResource, 2) DISP_METHOD(ApplySettings, 3)
                   DISP_METHOD(Lock, 4) DISP_METHOD(Unlock, 5) DISP_METHOD(SetResourceData, 6)
                       DISP_METHOD(GetResourceData, 7) DISP_GET(TBVisible, 8) DISP_PUT(TBVisible, 8)
                           DISP_GET(SBVisible, 9) DISP_PUT(SBVisible, 9) DISP_GET(CanDataResize, 10)
                               DISP_PUT(CanDataResize, 10) DISP_GET(DataSize, 11)
                                   DISP_GET(DataChanged, 12) DISP_GET(SaveAction, 13)
                                       DISP_PUT(SaveAction, 13) DISP_GET(SaveActionAvl, 14)
                                           DISP_PUT(SaveActionAvl, 14))

struct CoKsResorceEdit {
  static ComPtr<IKsResorceEdit> Create() {
    return CreateComObjectAs<IKsResorceEdit>(CLASS_KsResorceEdit);
  }
};
