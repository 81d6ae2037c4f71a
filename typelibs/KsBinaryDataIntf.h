// The binary-data objects of the tools server: KsBinaryDataEditor (IKsBinaryDataEditor), an
// embeddable hex editor for a block of bytes a host owns, with its host client
// IKsBinDataEditClient; HEClipboardHost (IHEClipboardHost), the holder of a host process's
// shared binary clipboard; and KsImageManager (IKsImageManager), which keeps a database and
// offers no images.
//
// Raw addresses (the window, data buffers, the clipboard object, the settings record) travel at
// pointer width and are valid inside this process only. Every member returns an HRESULT; a
// failure carries its message in the error info.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "typelibs/KsProfileIntf.h"

inline constexpr CLSID CLASS_KsBinaryDataEditor =
    MakeGuid("{FE8D3F38-17DA-4E14-8ABD-0364D19948EF}");
inline constexpr const char* kKsBinaryDataEditorProgId = "KsHDDTools.KsBinaryDataEditor";
inline constexpr CLSID CLASS_HEClipboardHost = MakeGuid("{77046DA1-7910-4AB7-8B47-1FA5350CC610}");
inline constexpr const char* kHEClipboardHostProgId = "KsHDDTools.HEClipboardHost";
inline constexpr CLSID CLASS_KsImageManager = MakeGuid("{FDFD5F97-BD56-4D0F-9391-4255FE57CBAE}");
inline constexpr const char* kKsImageManagerProgId = "KsHDDTools.KsImageManager";

// Implemented by the host of a binary-data editor.
struct IKsBinDataEditClient : IDispatch {
  virtual HRESULT get_Profile(IKsProfileItem** Value) = 0;
  // The user closed the editor.
  virtual HRESULT Close() = 0;
  // The address of the host's THexEditSettings record.
  virtual HRESULT get_Settings(LONG_PTR* Value) = 0;
};
COM_INTERFACE(IKsBinDataEditClient, IDispatch, "{D5C65E1E-4E8E-482F-A2AB-98D57F697169}")
DISPATCH_TABLE(IKsBinDataEditClient,
               DISP_GET(Profile, 1) DISP_METHOD(Close, 2) DISP_GET(Settings, 3))

// Every member but Init, Close and Changed fails with "Missig call Init method!" while there is
// no window.
struct IKsBinaryDataEditor : IDispatch {
  // The window (without border) bound to the client, with the shared clipboard when not 0.
  virtual HRESULT Init(LONG_PTR AAppHandle, LONG_PTR AClipboard, IKsBinDataEditClient* AClient,
                       LONG_PTR* Value) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT SetData(LONG_PTR AData, LONG ASize) = 0;
  // ASize bytes from AOffset, cut at the end of the data.
  virtual HRESULT GetData(LONG_PTR AData, LONG ASize, LONG AOffset) = 0;
  virtual HRESULT SelectData(LONG ASelStart, LONG ASelSize) = 0;
  virtual HRESULT ApplyPlugins(BSTR APluginCategory) = 0;
  // An array of category names; anything else empties the plug-in menus.
  virtual HRESULT ApplyPluginsExt(VARIANT ACategories) = 0;
  virtual HRESULT get_DisplayToolbar(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_DisplayToolbar(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_Changed(VARIANT_BOOL* Value) = 0;
  virtual HRESULT FlushChanged() = 0;
  virtual HRESULT get_FixedSize(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_FixedSize(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_DataSize(LONG* Value) = 0;
  virtual HRESULT get_CanBeClosed(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_CanBeClosed(VARIANT_BOOL Value) = 0;
  // The text of the fourth status panel.
  virtual HRESULT get_Msg4(BSTR* Value) = 0;
  virtual HRESULT put_Msg4(BSTR Value) = 0;
  virtual HRESULT get_SelStart(LONG* Value) = 0;
  virtual HRESULT get_SelSize(LONG* Value) = 0;
};
COM_INTERFACE(IKsBinaryDataEditor, IDispatch, "{F1D7655F-3212-46A7-8219-DB39B670C3AF}")
DISPATCH_TABLE(IKsBinaryDataEditor,
               DISP_METHOD(Init, 1) DISP_METHOD(Close, 2) DISP_METHOD(SetData, 3)
                   DISP_METHOD(GetData, 4) DISP_METHOD(SelectData, 5) DISP_METHOD(ApplyPlugins, 6)
                       DISP_METHOD(ApplyPluginsExt, 7) DISP_GET(DisplayToolbar, 8)
                           DISP_PUT(DisplayToolbar, 8) DISP_GET(Changed, 9)
                               DISP_METHOD(FlushChanged, 10) DISP_GET(FixedSize, 11)
                                   DISP_PUT(FixedSize, 11) DISP_GET(DataSize, 12)
                                       DISP_GET(CanBeClosed, 13) DISP_PUT(CanBeClosed, 13)
                                           DISP_GET(Msg4, 14) DISP_PUT(Msg4, 14)
                                               DISP_GET(SelStart, 15) DISP_GET(SelSize, 16))

struct IHEClipboardHost : IDispatch {
  // The address of the shared clipboard object (a TClipboardExt), the same on every call.
  virtual HRESULT get_Clipboard(LONG_PTR* Value) = 0;
};
COM_INTERFACE(IHEClipboardHost, IDispatch, "{27A1B4D4-3471-4582-9E11-1BA01CAF0930}")
DISPATCH_TABLE(IHEClipboardHost, DISP_GET(Clipboard, 1))

struct IImages : IDispatch {
  virtual HRESULT Display() = 0;
};
COM_INTERFACE(IImages, IDispatch, "{6A24284F-69C7-47E0-8C40-31EEB80BAF7B}")
DISPATCH_TABLE(IImages, DISP_METHOD(Display, 1))

struct IKsImageManager : IDispatch {
  // ADatabase must be an IDatabase of the storage generation.
  virtual HRESULT Init(LONG_PTR AAppHandle, IDispatch* ADatabase) = 0;
  virtual HRESULT ObtainImages(BSTR AUtlId, BSTR AFamilyId, IImages** Value) = 0;
};
COM_INTERFACE(IKsImageManager, IDispatch, "{A7A00F2A-2EE5-4340-97DC-8D21F9D75219}")
DISPATCH_TABLE(IKsImageManager, DISP_METHOD(Init, 1) DISP_METHOD(ObtainImages, 2))

struct CoKsBinaryDataEditor {
  static ComPtr<IKsBinaryDataEditor> Create() {
    return CreateComObjectAs<IKsBinaryDataEditor>(CLASS_KsBinaryDataEditor, "libKsHDDTools.so");
  }
};
struct CoHEClipboardHost {
  static ComPtr<IHEClipboardHost> Create() {
    return CreateComObjectAs<IHEClipboardHost>(CLASS_HEClipboardHost, "libKsHDDTools.so");
  }
};
struct CoKsImageManager {
  static ComPtr<IKsImageManager> Create() {
    return CreateComObjectAs<IKsImageManager>(CLASS_KsImageManager, "libKsHDDTools.so");
  }
};
