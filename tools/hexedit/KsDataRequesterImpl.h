// TDataRequesterImpl: the data requester object. Each member shows one of the tools server's
// dialogs modally on the caller's thread and answers whether the user confirmed; in/out
// arguments change only then. The host's client, handed in by Init, gives the drive size, the
// profile's folders, the clipboard, the hex-editor settings and the resource database.
#pragma once

#include <memory>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsDataRequesterIntf.h"

class TDBModulePicker;

class TDataRequesterImpl : public ComObject<TDataRequesterImpl, IKsDataRequester> {
 public:
  TDataRequesterImpl();
  ~TDataRequesterImpl() override;

  HRESULT GetValue(BSTR ACaption, BSTR ADescr, LONGLONG ALowBound, LONGLONG AHightBound,
                   LONGLONG* ALBA, VARIANT_BOOL* Value) override;
  HRESULT GetLBAPattern(BSTR ACaption, LONGLONG* ALBA, LONG* APattern,
                        VARIANT_BOOL* Value) override;
  HRESULT GetLBAInterval(BSTR ACaption, LONGLONG* ABegLBA, LONGLONG* AEndLBA,
                         VARIANT_BOOL* Value) override;
  HRESULT GetLBAIntervalKind(BSTR ACaption, BSTR AKindPrompt, VARIANT AKindData, LONGLONG* ABegLBA,
                             LONGLONG* AEndLBA, LONG* AKind, VARIANT_BOOL* Value) override;
  HRESULT GetLBAKind(BSTR ACaption, BSTR AKindPrompt, VARIANT AKindData, LONGLONG* ALBA,
                     LONG* AKind, VARIANT_BOOL* Value) override;
  HRESULT GetPassword(BSTR ACaption, LONG_PTR AData, LONG ASize, VARIANT_BOOL* AMasterPassword,
                      VARIANT_BOOL* Value) override;
  HRESULT GetLBAIntervalPattern(BSTR ACaption, LONGLONG* ABegLBA, LONGLONG* AEndLBA, LONG* APattern,
                                VARIANT_BOOL* Value) override;
  HRESULT ShowModalMenu(BSTR ACaption, BSTR ADesc, VARIANT AItem, LONG AColumnsCount, LONG* AData,
                        VARIANT_BOOL* Value) override;
  HRESULT QueryDataFolder(BSTR ACaption, BSTR APrompt, LONG ARootFolder, LONG* AFolderId,
                          VARIANT_BOOL* Value) override;
  HRESULT CooseMultyItems(BSTR ACaption, BSTR ADeskr, IVBCollection* AColumns,
                          IVBCollection* AItems, IVBCollection* AIds, IVBCollection* AResults,
                          VARIANT_BOOL* Value) override;
  HRESULT RequestFileName(VARIANT_BOOL AToSave, LONG ADataKind, BSTR ACaption, BSTR AFilter,
                          BSTR AInitialDir, BSTR ADefaultExt, BSTR* AFileName,
                          VARIANT_BOOL* Value) override;
  HRESULT PowerMenu(BSTR ACaption, IVBCollection* AItems, IVBCollection* AResults,
                    VARIANT* ATotalResult, VARIANT_BOOL* Value) override;
  HRESULT RequestDirectoryName(LONG ADataKind, BSTR ACaption, BSTR ADescr, VARIANT* AResult,
                               VARIANT_BOOL AMustExists, VARIANT_BOOL* Value) override;
  HRESULT RequestDataModule(BSTR ACaption, VARIANT* ADataId, VARIANT_BOOL* Value) override;
  HRESULT ConfirmDestruction(BSTR AMessage, VARIANT_BOOL* Value) override;
  HRESULT Init(IRequesterClient* AClient) override;
  HRESULT EditDBDocument(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModuleId,
                         VARIANT_BOOL* Value) override;
  HRESULT QueryDataFolder2(BSTR ACaption, BSTR APrompt, LONG ARootFolder, LONG* AFolderId,
                           VARIANT_BOOL* Value) override;
  HRESULT EditDBDocument2(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModuleId,
                          VARIANT_BOOL* Value) override;
  HRESULT RequestDataModule2(BSTR ACaption, VARIANT* ADataId, VARIANT_BOOL* Value) override;
  HRESULT EditBinaryData(BSTR ACaption, LONG_PTR AData, LONG ASize, VARIANT_BOOL* Value) override;
  HRESULT EditDBDocumentExt(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModulId, VARIANT APlugins,
                            VARIANT_BOOL* Value) override;
  HRESULT EditBinaryDataExt(BSTR ACaption, LONG_PTR AData, LONG ASize, VARIANT APlugins,
                            VARIANT_BOOL* Value) override;

  // The starting folder of a file or folder request of that kind: the profile's folder (its
  // utility folder where that one cannot be had), or `other` for any other kind.
  std::u16string ProfileFolder(LONG kind, const std::u16string& other) const;
  // The filter of a file request: the caller's, else the one the kind and names call for.
  static std::u16string FileFilter(LONG kind, const std::u16string& filter,
                                   const std::u16string& defaultExt,
                                   const std::u16string& fileName);

 private:
  IRequesterClient& Client() const;
  // The edits of binary data; `method` names the member in the message for a client without
  // the hex-editor members.
  HRESULT EditBinary(const char* method, BSTR caption, LONG_PTR data, LONG size,
                     const OleVariant& plugins, VARIANT_BOOL* Value);
  // The storage generation's module edits; `method` names the member in the message of a
  // build without the module editor.
  HRESULT EditModule2(const char* method, BSTR caption, VARIANT_BOOL viewOnly, LONG moduleId,
                      const OleVariant& context, VARIANT_BOOL* Value);

  ComPtr<IRequesterClient> FClient;
  // The module pickers of the two generations, made on first use; they go before the client.
  std::unique_ptr<TDBModulePicker> FMenuWizard;
  std::unique_ptr<TDBModulePicker> FMenuWizard2;
};

// The requester's class for the tools server's class table.
ComClassInfo DataRequesterClass();
