// The data requester of the tools server (class KsDataRequester, interface IKsDataRequester):
// a host asks its user for values with the tools server's own dialogs. Every member but Init is
// modal and answers whether the user confirmed; in/out arguments change only then. The host
// hands in its IRequesterClient (optionally IRequesterClient2 and IRequesterClientExt) with Init.
//
// Raw addresses (the password and data buffers) travel at pointer width and are valid inside
// this process only.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsSectorViewIntf.h"

// The class id and the ProgId name the same requester class; CoKsDataRequester::Create below
// creates it by the class id.
inline constexpr CLSID CLASS_KsDataRequester = MakeGuid("{9C9E81C5-B3D1-11D8-8A84-008048196D8C}");
inline constexpr const char* kKsDataRequesterProgId = "KsHDDTools.KsDataRequester";

struct IKsDataRequester : IDispatch {
  // ALowBound and AHightBound are 64-bit like ALBA, so any LBA can bound the value; ALBA carries
  // the value in and takes the answer back.
  virtual HRESULT GetValue(BSTR ACaption, BSTR ADescr, LONGLONG ALowBound, LONGLONG AHightBound,
                           LONGLONG* ALBA, VARIANT_BOOL* Value) = 0;
  // One call asks for an LBA and a LONG pattern together; both pointers are in/out.
  virtual HRESULT GetLBAPattern(BSTR ACaption, LONGLONG* ALBA, LONG* APattern,
                                VARIANT_BOOL* Value) = 0;
  // ABegLBA and AEndLBA are both in/out, so the caller's current interval goes into the dialog.
  virtual HRESULT GetLBAInterval(BSTR ACaption, LONGLONG* ABegLBA, LONGLONG* AEndLBA,
                                 VARIANT_BOOL* Value) = 0;
  // AKindData is a VARIANT describing the kinds offered under AKindPrompt; the chosen kind comes
  // back in AKind with the interval.
  virtual HRESULT GetLBAIntervalKind(BSTR ACaption, BSTR AKindPrompt, VARIANT AKindData,
                                     LONGLONG* ABegLBA, LONGLONG* AEndLBA, LONG* AKind,
                                     VARIANT_BOOL* Value) = 0;
  // Like GetLBAIntervalKind, with a single LBA in place of an interval.
  virtual HRESULT GetLBAKind(BSTR ACaption, BSTR AKindPrompt, VARIANT AKindData, LONGLONG* ALBA,
                             LONG* AKind, VARIANT_BOOL* Value) = 0;
  // AData: the address of ASize bytes of password.
  virtual HRESULT GetPassword(BSTR ACaption, LONG_PTR AData, LONG ASize,
                              VARIANT_BOOL* AMasterPassword, VARIANT_BOOL* Value) = 0;
  // Joins GetLBAInterval and GetLBAPattern in one dialog: begin, end and pattern come back
  // together.
  virtual HRESULT GetLBAIntervalPattern(BSTR ACaption, LONGLONG* ABegLBA, LONGLONG* AEndLBA,
                                        LONG* APattern, VARIANT_BOOL* Value) = 0;
  // AItem is a VARIANT shown in AColumnsCount columns; the choice comes back as a LONG in AData.
  virtual HRESULT ShowModalMenu(BSTR ACaption, BSTR ADesc, VARIANT AItem, LONG AColumnsCount,
                                LONG* AData, VARIANT_BOOL* Value) = 0;
  // ARootFolder sets the folder the tree starts from; AFolderId is in/out.
  virtual HRESULT QueryDataFolder(BSTR ACaption, BSTR APrompt, LONG ARootFolder, LONG* AFolderId,
                                  VARIANT_BOOL* Value) = 0;
  // The four collections are passed as IVBCollection* rather than as out pointers, so any answer
  // can only come back inside the caller's own AResults collection.
  virtual HRESULT CooseMultyItems(BSTR ACaption, BSTR ADeskr, IVBCollection* AColumns,
                                  IVBCollection* AItems, IVBCollection* AIds,
                                  IVBCollection* AResults, VARIANT_BOOL* Value) = 0;
  // ADataKind: a TProfileItemKind, the profile folder the dialog starts in.
  virtual HRESULT RequestFileName(VARIANT_BOOL AToSave, LONG ADataKind, BSTR ACaption, BSTR AFilter,
                                  BSTR AInitialDir, BSTR ADefaultExt, BSTR* AFileName,
                                  VARIANT_BOOL* Value) = 0;
  // The per-item answers come back in the caller's AResults collection and the overall answer in
  // ATotalResult.
  virtual HRESULT PowerMenu(BSTR ACaption, IVBCollection* AItems, IVBCollection* AResults,
                            VARIANT* ATotalResult, VARIANT_BOOL* Value) = 0;
  // AResult is a VARIANT rather than a BSTR; AMustExists is passed before the answer flag.
  virtual HRESULT RequestDirectoryName(LONG ADataKind, BSTR ACaption, BSTR ADescr, VARIANT* AResult,
                                       VARIANT_BOOL AMustExists, VARIANT_BOOL* Value) = 0;
  // The chosen module comes back in the in/out VARIANT ADataId rather than in a LONG.
  virtual HRESULT RequestDataModule(BSTR ACaption, VARIANT* ADataId, VARIANT_BOOL* Value) = 0;
  // Takes only the message; the answer is Value alone.
  virtual HRESULT ConfirmDestruction(BSTR AMessage, VARIANT_BOOL* Value) = 0;
  virtual HRESULT Init(IRequesterClient* AClient) = 0;
  virtual HRESULT EditDBDocument(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModuleId,
                                 VARIANT_BOOL* Value) = 0;
  // Same parameters as QueryDataFolder, but its own vtable slot and dispatch id 18.
  virtual HRESULT QueryDataFolder2(BSTR ACaption, BSTR APrompt, LONG ARootFolder, LONG* AFolderId,
                                   VARIANT_BOOL* Value) = 0;
  virtual HRESULT EditDBDocument2(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModuleId,
                                  VARIANT_BOOL* Value) = 0;
  virtual HRESULT RequestDataModule2(BSTR ACaption, VARIANT* ADataId, VARIANT_BOOL* Value) = 0;
  // AData: the address of ASize bytes, edited in place on OK.
  virtual HRESULT EditBinaryData(BSTR ACaption, LONG_PTR AData, LONG ASize,
                                 VARIANT_BOOL* Value) = 0;
  // As EditDBDocument, with an extra APlugins VARIANT; the module id is spelled AModulId here.
  virtual HRESULT EditDBDocumentExt(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModulId,
                                    VARIANT APlugins, VARIANT_BOOL* Value) = 0;
  // As EditBinaryData, with an extra APlugins VARIANT passed to the editor.
  virtual HRESULT EditBinaryDataExt(BSTR ACaption, LONG_PTR AData, LONG ASize, VARIANT APlugins,
                                    VARIANT_BOOL* Value) = 0;
};
// The dispatch ids run 1 to 23 in declaration order, Init at 16, so a new member goes last in both
// the struct and the table to keep existing slots and ids.
COM_INTERFACE(IKsDataRequester, IDispatch, "{9C9E81C3-B3D1-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsDataRequester,
               DISP_METHOD(GetValue, 1) DISP_METHOD(GetLBAPattern, 2) DISP_METHOD(GetLBAInterval, 3)
                   DISP_METHOD(GetLBAIntervalKind, 4) DISP_METHOD(GetLBAKind, 5)
                       DISP_METHOD(GetPassword, 6) DISP_METHOD(GetLBAIntervalPattern, 7)
                           DISP_METHOD(ShowModalMenu, 8) DISP_METHOD(QueryDataFolder, 9)
                               DISP_METHOD(CooseMultyItems, 10) DISP_METHOD(RequestFileName, 11)
                                   DISP_METHOD(PowerMenu, 12) DISP_METHOD(RequestDirectoryName, 13)
                                       DISP_METHOD(RequestDataModule,
                                                   14) DISP_METHOD(ConfirmDestruction, 15)
                                           DISP_METHOD(Init, 16) DISP_METHOD(EditDBDocument, 17)
                                               DISP_METHOD(QueryDataFolder2,
                                                           18) DISP_METHOD(EditDBDocument2, 19)
                                                   DISP_METHOD(RequestDataModule2, 20)
                                                       DISP_METHOD(EditBinaryData, 21)
                                                           DISP_METHOD(EditDBDocumentExt, 22)
                                                               DISP_METHOD(EditBinaryDataExt, 23))

struct CoKsDataRequester {
  // Creates CLASS_KsDataRequester through CreateComObjectAs and returns its IKsDataRequester
  // interface.
  static ComPtr<IKsDataRequester> Create() {
    return CreateComObjectAs<IKsDataRequester>(CLASS_KsDataRequester);
  }
};
