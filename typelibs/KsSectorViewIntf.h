// The sector view of the tools server (class KsSectorView, interface IKsSectorView) and what it
// calls back: the host's client IKsSectorViewClient, optionally IKsSectorViewClientExt, which
// reads and writes the drive for it (handed the worker thread as an IKsThread); and the
// requester client interfaces through which the LBA dialog asks for the drive size.
//
// Raw addresses (the window, the transfer buffer, the settings record, the shared clipboard)
// travel at pointer width and are valid inside this process only. The window GetForm returns is
// a QWidget without border: the host parents it into a page of its own.
//
// Every member returns an HRESULT; a failure carries its message in the error info.
#pragma once

#include <cstdint>

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "typelibs/KsProfileIntf.h"
#include "typelibs/KsThreadIntf.h"

inline constexpr CLSID CLASS_KsSectorView = MakeGuid("{7265BC22-AF3F-11D8-8A84-008048196D8C}");
inline constexpr const char* kKsSectorViewProgId = "KsHDDTools.KsSectorView";

// Implemented by the host. The transfers run on a worker thread of the view; everything else
// comes on the main thread.
struct IKsSectorViewClient : IDispatch {
  // One sector at the LBA (32 bits, unsigned) into the SectorData buffer.
  virtual HRESULT ReadSector(LONG ALBA) = 0;
  virtual HRESULT WriteSector(LONG ALBA) = 0;
  // The drive size: one more than the last LBA, low 32 bits.
  virtual HRESULT get_MaxLBA(LONG* Value) = 0;
  virtual HRESULT get_Profile(IKsProfileItem** Value) = 0;
  virtual HRESULT get_SectorSize(LONG* Value) = 0;
  // Asks the host to close the view; the host then releases the KsSectorView object.
  virtual HRESULT Close() = 0;
  // The shared binary clipboard object, or 0.
  virtual HRESULT get_Clipboard(LONG_PTR* Value) = 0;
  // The host's transfer buffer of SectorSize × SectorCount bytes.
  virtual HRESULT get_SectorData(LONG_PTR* Value) = 0;
  // Shows the message of the last failed transfer.
  virtual HRESULT ShowError() = 0;
  // The host's THexEditSettings record.
  virtual HRESULT get_Settings(LONG_PTR* Value) = 0;
  virtual HRESULT get_DisplayOptions(VARIANT_BOOL* Value) = 0;
  // The host's read/write options dialog; true when the user accepted changes.
  virtual HRESULT EditOptions(VARIANT_BOOL* Value) = 0;
};
COM_INTERFACE(IKsSectorViewClient, IDispatch, "{7265BC24-AF3F-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsSectorViewClient,
               DISP_METHOD(ReadSector, 1) DISP_METHOD(WriteSector, 2) DISP_GET(MaxLBA, 3)
                   DISP_GET(Profile, 4) DISP_GET(SectorSize, 5) DISP_METHOD(Close, 6)
                       DISP_GET(Clipboard, 7) DISP_GET(SectorData, 8) DISP_METHOD(ShowError, 9)
                           DISP_GET(Settings, 10) DISP_GET(DisplayOptions, 11)
                               DISP_METHOD(EditOptions, 12))

struct IKsSectorViewClientExt : IKsSectorViewClient {
  // SectorCount sectors at the LBA; the thread may be polled and may run code on the main thread.
  virtual HRESULT ReadSectorExt(LONGLONG ALBA, IKsThread* AThread) = 0;
  virtual HRESULT WriteSectorExt(LONGLONG ALBA, IKsThread* AThread) = 0;
  virtual HRESULT get_MaxLBAExt(LONGLONG* Value) = 0;
  // Sectors per screen and per transfer.
  virtual HRESULT get_SectorCount(LONG* Value) = 0;
};
COM_INTERFACE(IKsSectorViewClientExt, IKsSectorViewClient, "{A7343EED-9B75-4B26-A82F-12E54E3382D3}")
DISPATCH_TABLE_EXTENDS(IKsSectorViewClientExt, IKsSectorViewClient,
                       DISP_METHOD(ReadSectorExt, 13) DISP_METHOD(WriteSectorExt, 14)
                           DISP_GET(MaxLBAExt, 15) DISP_GET(SectorCount, 16))

struct IKsSectorView : IDispatch {
  // The window, made on the first call for the client; 0 when the user declines or cancels.
  // Later calls return the same window and ignore the client.
  virtual HRESULT GetForm(IKsSectorViewClient* AClient, LONG_PTR* Value) = 0;
  // The address of a THexEditSettings record; nothing without a window.
  virtual HRESULT ApplySettings(LONG_PTR ASettings) = 0;
  // While locked (a test runs) the view refuses every command; nothing without a window.
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
};
COM_INTERFACE(IKsSectorView, IDispatch, "{7265BC20-AF3F-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsSectorView, DISP_METHOD(GetForm, 1) DISP_METHOD(ApplySettings, 2)
                                  DISP_METHOD(Lock, 3) DISP_METHOD(Unlock, 4))

struct CoKsSectorView {
  static ComPtr<IKsSectorView> Create() {
    return CreateComObjectAs<IKsSectorView>(CLASS_KsSectorView, "libKsHDDTools.so");
  }
};

// What a requester window asks its host.
struct IRequesterClient : IDispatch {
  virtual HRESULT get_MaxLBA(LONG* Value) = 0;
  virtual HRESULT get_DataFolderId(BSTR* Value) = 0;
  virtual HRESULT get_Profile(IKsProfileItem** Value) = 0;
  virtual HRESULT get_Database(IDispatch** Value) = 0;
  // The host's database client client.
  virtual HRESULT get_DBClientClient(IDispatch** Value) = 0;
  virtual HRESULT PlaceForm(LONG_PTR AForm) = 0;
};
COM_INTERFACE(IRequesterClient, IDispatch, "{302995E0-B3D4-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IRequesterClient,
               DISP_GET(MaxLBA, 1) DISP_GET(DataFolderId, 2) DISP_GET(Profile, 3)
                   DISP_GET(Database, 4) DISP_GET(DBClientClient, 5) DISP_METHOD(PlaceForm, 6))

struct IRequesterClient2 : IRequesterClient {
  virtual HRESULT get_Clipboard(LONG_PTR* Value) = 0;
  virtual HRESULT get_HESettings(LONG_PTR* Value) = 0;
};
COM_INTERFACE(IRequesterClient2, IRequesterClient, "{9DAEB2B1-522D-4D33-95DE-C6F03E6C926A}")
DISPATCH_TABLE_EXTENDS(IRequesterClient2, IRequesterClient,
                       DISP_GET(Clipboard, 7) DISP_GET(HESettings, 8))

struct IRequesterClientExt : IRequesterClient2 {
  virtual HRESULT get_MaxLBAExt(LONGLONG* Value) = 0;
};
COM_INTERFACE(IRequesterClientExt, IRequesterClient2, "{43EA0050-CB7D-4A28-8C1A-5E9471A6176F}")
DISPATCH_TABLE_EXTENDS(IRequesterClientExt, IRequesterClient2, DISP_GET(MaxLBAExt, 9))
