// The defects editor of the tools server: IKsDefectsEdit (class KsDefectsEdit), through which a
// host embeds the editor window, and the host's side, IDefectEditClient with the actions it
// offers (IDefectEditorAction).
#pragma once

#include <cstdint>

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "typelibs/DefListIntf.h"
#include "typelibs/KsProfileIntf.h"
#include "typelibs/KsThreadIntf.h"

inline constexpr CLSID CLASS_KsDefectsEdit = MakeGuid("{92932542-B170-11D8-8A84-008048196D8C}");
inline constexpr const char* kKsDefectsEditProgId = "KsHDDTools.KsDefectsEdit";

// What a host action receives besides the list.
enum TDefEditActionKind : std::int32_t {
  DEAK_SINGLE_RECORD = 0,   // the item of the first selected row
  DEAK_SELECTION_ONLY = 1,  // a collection of the checked items
  DEAK_ALL_LIST = 2,        // nothing
};

// One command a host adds to the editor. All members are read-only.
struct IDefectEditorAction : IDispatch {
  virtual HRESULT get_Id(LONG* Value) = 0;
  virtual HRESULT get_Caption(BSTR* Value) = 0;
  virtual HRESULT get_Hint(BSTR* Value) = 0;
  virtual HRESULT get_ImageIndex(LONG* Value) = 0;
  virtual HRESULT get_ShortCut(BSTR* Value) = 0;
  virtual HRESULT get_Kind(LONG* Value) = 0;
  virtual HRESULT get_Asinc(VARIANT_BOOL* Value) = 0;
};
COM_INTERFACE(IDefectEditorAction, IDispatch, "{9293254E-B170-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IDefectEditorAction,
               DISP_GET(Id, 1) DISP_GET(Caption, 2) DISP_GET(Hint, 3) DISP_GET(ImageIndex, 4)
                   DISP_GET(ShortCut, 5) DISP_GET(Kind, 6) DISP_GET(Asinc, 7))

// Implemented by the host that embeds the editor.
struct IDefectEditClient : IDispatch {
  virtual HRESULT get_UtilityDefectEdit(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_TrackDefectsSupport(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_Profile(IKsProfileItem** Value) = 0;
  // True when the host accepted the record; AIsNew: the item was just appended.
  virtual HRESULT EditDefect(BSTR ACaption, IKsDefectList* AList, IDefectListItem* AItem,
                             VARIANT_BOOL AIsNew, VARIANT_BOOL* Value) = 0;
  // A collection (IVBCollection) of IDefectEditorAction objects, or nothing.
  virtual HRESULT DefineEditorActions(IKsDefectList* ADefectList, IDispatch** Value) = 0;
  // AThread is given when the action runs in the editor's worker thread. True: the list changed.
  virtual HRESULT PerformEditorAction(LONG AActionId, IKsDefectList* AList, IDispatch* AData,
                                      IKsThread* AThread, VARIANT_BOOL* Value) = 0;
  // An initialised, empty text report object (ITextReport of the report server).
  virtual HRESULT CreateFolio(IDispatch** Value) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT get_CHSSupported(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_ByteFromIndexSupported(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_LBAToCHSSupport(VARIANT_BOOL* Value) = 0;
  // The physical position of one LBA; all 64 bits of the LBA are passed.
  virtual HRESULT LBAToCHS(LONGLONG ALBA, LONG* ACyl, LONG* AHead, LONG* ASec) = 0;
  virtual HRESULT TerminateEditorAction() = 0;
  // A new, empty list of the chosen kind, for the host to add attributes and profile entries.
  virtual HRESULT DefineDefectList(IKsDefectList* ADefectList) = 0;
};
COM_INTERFACE(IDefectEditClient, IDispatch, "{034C89E0-B174-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IDefectEditClient,
               DISP_GET(UtilityDefectEdit, 1) DISP_GET(TrackDefectsSupport, 2) DISP_GET(Profile, 3)
                   DISP_METHOD(EditDefect, 4) DISP_METHOD(DefineEditorActions, 5)
                       DISP_METHOD(PerformEditorAction, 6) DISP_METHOD(CreateFolio, 7)
                           DISP_METHOD_NORESULT(Close, 8) DISP_GET(CHSSupported, 9)
                               DISP_GET(ByteFromIndexSupported, 10) DISP_GET(LBAToCHSSupport, 12)
                                   DISP_METHOD_NORESULT(LBAToCHS, 13)
                                       DISP_METHOD_NORESULT(TerminateEditorAction, 11)
                                           DISP_METHOD_NORESULT(DefineDefectList, 14))

// Implemented by a host that knows the drive the lists are about: the editor then refuses
// records past its end.
struct IDefectEditClientExt : IDefectEditClient {
  // The drive's size in LBAs (its last LBA + 1); 0 when there is no drive.
  virtual HRESULT get_MaxLBAExt(LONGLONG* Value) = 0;
};
COM_INTERFACE(IDefectEditClientExt, IDefectEditClient, "{F044A137-D826-49AD-9660-913B34726243}")
DISPATCH_TABLE_EXTENDS(IDefectEditClientExt, IDefectEditClient, DISP_GET(MaxLBAExt, 15))

// What the editor wrote to a file: the list, its CHS form, or its text or HTML export.
enum TDefectFileForm : LONG { dffList = 0, dffCHSList = 1, dffText = 2, dffHtml = 3 };

// Implemented by a host that keeps a log: the editor tells it of each file it writes.
struct IDefectEditClientLog : IDefectEditClientExt {
  // The list was written to AFileName in the form AForm (TDefectFileForm).
  virtual HRESULT ListSaved(BSTR AFileName, LONG AForm) = 0;
};
COM_INTERFACE(IDefectEditClientLog, IDefectEditClientExt, "{BD1CF78E-E485-410F-B072-8DA1AA257514}")
DISPATCH_TABLE_EXTENDS(IDefectEditClientLog, IDefectEditClientExt,
                       DISP_METHOD_NORESULT(ListSaved, 16))

struct IKsDefectsEdit : IDispatch {
  // The editor window, made on the first call with AClient, as an in-process reference.
  virtual HRESULT GetForm(IDefectEditClient* AClient, LONG_PTR* Value) = 0;
  virtual HRESULT OpenFile(BSTR AFileName) = 0;
  // False when the user cancelled saving the changed list. A list the user chose not to save
  // is not asked about again until it changes.
  virtual HRESULT CheckChanges(VARIANT_BOOL* Value) = 0;
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT Run() = 0;
  virtual HRESULT Stop() = 0;
  // Shows the list in a modal editor window of its own.
  virtual HRESULT DisplayDefects(IKsDefectList* ADefects, IDefectEditClient* AClient,
                                 BSTR ACaption) = 0;
  virtual HRESULT get_ReadOnly(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_ReadOnly(VARIANT_BOOL Value) = 0;
};
COM_INTERFACE(IKsDefectsEdit, IDispatch, "{92932540-B170-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsDefectsEdit,
               DISP_METHOD(GetForm, 1) DISP_METHOD_NORESULT(OpenFile, 2)
                   DISP_METHOD(CheckChanges, 3) DISP_METHOD_NORESULT(Lock, 4)
                       DISP_METHOD_NORESULT(Unlock, 5) DISP_METHOD_NORESULT(Run, 6)
                           DISP_METHOD_NORESULT(Stop, 7) DISP_METHOD_NORESULT(DisplayDefects, 8)
                               DISP_GET(ReadOnly, 9) DISP_PUT(ReadOnly, 9))

struct IKsDefectsEditExt : IKsDefectsEdit {
  // Shows a copy of a list that was never saved (a test's list, say) as a changed list whose
  // first save asks for a file, proposing AFileName; asks first about a changed list shown, and
  // while locked waits for the lock's end as OpenFile does. Nothing without a window.
  virtual HRESULT OpenList(IKsDefectList* ADefects, BSTR AFileName) = 0;
};
COM_INTERFACE(IKsDefectsEditExt, IKsDefectsEdit, "{34BB3B9C-2EAE-4648-AEA4-81B821985605}")
DISPATCH_TABLE_EXTENDS(IKsDefectsEditExt, IKsDefectsEdit, DISP_METHOD_NORESULT(OpenList, 10))

struct CoKsDefectsEdit {
  static ComPtr<IKsDefectsEdit> Create() {
    return CreateComObjectAs<IKsDefectsEdit>(CLASS_KsDefectsEdit, "libKsHDDTools.so");
  }
};
