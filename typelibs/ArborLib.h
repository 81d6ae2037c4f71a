// The tree store server Arbor: interfaces IArborData, IStorageNode, IStorageValue and
// IStorageDataReceiver, class ArborData and its creator, and the server's type library.
// All interfaces are dual; every method reports failures as an error result with a message.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/TypeLib.h"

inline constexpr GUID LIBID_Arbor = MakeGuid("{10A6FB61-29F4-4465-8280-B7057F661A85}");
inline constexpr CLSID CLASS_ArborData = MakeGuid("{F6EC461D-0B6A-421B-9673-0EF3150D6A50}");
inline constexpr const char* kArborDataProgId = "Arbor.ArborData";
// A saved document keeps arrays other than byte arrays of at most this many elements.
inline constexpr int kArborArrayLimit = 65535;

// What one load of a document may build: the bytes of its node records once unpacked, and its
// items (a node counts as four, a value and an element of an array other than a byte array as
// one). An item takes up to about 40 bytes of memory however few it takes in the file, and a
// text three bytes for each of its record's, so both are bounded. A document beyond either
// bound is refused before the rest of it is built, a packed one before anything is unpacked.
// A loader that knows what kind of document it reads sets the bounds of that kind
// (IArborLoadLimits); other loads keep these.
struct TArborLoadLimits {
  ULONGLONG Bytes;
  ULONGLONG Items;
};
// A document of no known kind (a script's, a host's script store): well above the largest the
// suite writes (a script store of 100,000 folders and 20,000 projects takes about 10 MB and
// 700,000 items), and small enough that a hostile one costs at most some 250 MB.
inline constexpr TArborLoadLimits kArborDefaultLoadLimits{ULONGLONG{64} << 20, ULONGLONG{2} << 20};

struct IStorageValue : IDispatch {
  virtual HRESULT get_ValName(BSTR* Value) = 0;
  virtual HRESULT get_Value(VARIANT* Value) = 0;
  virtual HRESULT put_Value(VARIANT Value) = 0;
  virtual HRESULT Delete() = 0;
};
COM_INTERFACE(IStorageValue, IDispatch, "{6E5E7E3A-817C-4CD9-B31B-2F16BF50335E}")
DISPATCH_TABLE(IStorageValue,
               DISP_GET(ValName, 1) DISP_GET(Value, 2) DISP_PUT(Value, 2) DISP_METHOD(Delete, 3))

struct IStorageNode : IDispatch {
  virtual HRESULT get_Count(LONG* Value) = 0;
  virtual HRESULT get_ChildNodes(LONG AIndex, IStorageNode** Value) = 0;
  virtual HRESULT get_ValueCount(LONG* Value) = 0;
  virtual HRESULT get_Values(LONG AIndex, IStorageValue** Value) = 0;
  virtual HRESULT ChildByNane(BSTR AName, IStorageNode** Value) = 0;
  virtual HRESULT ValByName(BSTR AName, IStorageValue** Value) = 0;
  virtual HRESULT GetPath(BSTR* Value) = 0;
  virtual HRESULT get_TotalIndex(LONG* Value) = 0;
  virtual HRESULT NewNode(BSTR AName, IStorageNode** Value) = 0;
  virtual HRESULT get_NodeName(BSTR* Value) = 0;
  virtual HRESULT Delete(LONG AIndex) = 0;
  virtual HRESULT SelfDelete() = 0;
  virtual HRESULT get_Level(LONG* Value) = 0;
  virtual HRESULT GetValue(BSTR AName, VARIANT* Value) = 0;
  virtual HRESULT SetValue(BSTR AName, VARIANT AValue) = 0;
  virtual HRESULT ExistsValue(BSTR AName, VARIANT_BOOL* Value) = 0;
  virtual HRESULT GetValueDef(BSTR AName, VARIANT ADefaultValue, VARIANT* Value) = 0;
};
COM_INTERFACE(IStorageNode, IDispatch, "{BA43A300-CFC1-438C-84B9-CCE696AE3F66}")
DISPATCH_TABLE(IStorageNode,
               DISP_GET(Count, 1) DISP_GET(ChildNodes, 2) DISP_GET(ValueCount, 3)
                   DISP_GET(Values, 4) DISP_METHOD(ChildByNane, 5) DISP_METHOD(ValByName, 6)
                       DISP_METHOD(GetPath, 7) DISP_GET(TotalIndex, 8) DISP_METHOD(NewNode, 9)
                           DISP_GET(NodeName, 10) DISP_METHOD(Delete, 11)
                               DISP_METHOD(SelfDelete, 12) DISP_GET(Level, 13)
                                   DISP_METHOD(GetValue, 14) DISP_METHOD(SetValue, 15)
                                       DISP_METHOD(ExistsValue, 16) DISP_METHOD(GetValueDef, 17))

// Lets an editor hand a client's document back and forth as a byte array; declared for
// client programs, nothing in the suite implements it.
struct IStorageDataReceiver : IDispatch {
  virtual HRESULT Save(VARIANT AData) = 0;
  virtual HRESULT Load(VARIANT* Value) = 0;
};
COM_INTERFACE(IStorageDataReceiver, IDispatch, "{833D0A7B-FBE1-4391-AD0E-0700E4E54D6F}")
DISPATCH_TABLE(IStorageDataReceiver, DISP_METHOD(Save, 1) DISP_METHOD(Load, 2))

struct IArborData : IDispatch {
  virtual HRESULT SaveToStream(IUnknown* AStream, VARIANT_BOOL AZip) = 0;
  virtual HRESULT LoadFromStream(IUnknown* AStream) = 0;
  virtual HRESULT SaveToFile(BSTR AFileName, VARIANT_BOOL AZip) = 0;
  virtual HRESULT LoadFromFile(BSTR AFileName) = 0;
  virtual HRESULT SaveToVariant(VARIANT_BOOL AZip, VARIANT* Value) = 0;
  virtual HRESULT LoadFromVariant(VARIANT AData) = 0;
  virtual HRESULT Search(BSTR APath, IStorageNode** Value) = 0;
  virtual HRESULT NodeBy(BSTR APath, IStorageNode** Value) = 0;
  virtual HRESULT ExistsNode(BSTR APath, VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_TotalCount(LONG* Value) = 0;
  virtual HRESULT SetValue(BSTR APath, BSTR AName, VARIANT AValue) = 0;
  virtual HRESULT GetValue(BSTR APath, BSTR AName, VARIANT ADef, VARIANT* Value) = 0;
  virtual HRESULT BeginUpdate() = 0;
  virtual HRESULT EndUpdate() = 0;
  virtual HRESULT get_Changed(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_TotalItems(LONG AIndex, IStorageNode** Value) = 0;
  virtual HRESULT get_Root(IStorageNode** Value) = 0;
  virtual HRESULT LoadBinary(BSTR AFileName, VARIANT* Value) = 0;
  virtual HRESULT View(LONG_PTR AHandle, BSTR ACaption) = 0;
  virtual HRESULT Edit(LONG_PTR AHandle, BSTR ACaption, IStorageDataReceiver* AReceiver) = 0;
  virtual HRESULT FlushChanged() = 0;
  virtual HRESULT get_Zipped(VARIANT_BOOL* Value) = 0;
  virtual HRESULT NewEditor(LONG_PTR Handle, IStorageDataReceiver* AReceiver, LONG_PTR MainForm,
                            IUnknown** Value) = 0;
  virtual HRESULT get_DisableNodeChecking(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_DisableNodeChecking(VARIANT_BOOL Value) = 0;
  virtual HRESULT SaveToStreamExt(IUnknown* AStream, VARIANT_BOOL AZip) = 0;
  virtual HRESULT SaveToFileExt(BSTR AFileName, VARIANT_BOOL AZip) = 0;
  virtual HRESULT SaveToVariantExt(VARIANT_BOOL AZip, VARIANT* Value) = 0;
  virtual HRESULT get_IgnoreUnsavedData(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_IgnoreUnsavedData(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_IgnoreTable(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_IgnoreTable(VARIANT_BOOL Value) = 0;
};
COM_INTERFACE(IArborData, IDispatch, "{6462AA66-7FCB-4FA4-99F2-C76E75771E3C}")
DISPATCH_TABLE(
    IArborData,
    DISP_METHOD(SaveToStream, 1) DISP_METHOD(LoadFromStream, 2) DISP_METHOD(SaveToFile, 3)
        DISP_METHOD(LoadFromFile, 4) DISP_METHOD(SaveToVariant, 5) DISP_METHOD(LoadFromVariant, 6)
            DISP_METHOD(Search, 7) DISP_METHOD(NodeBy, 8) DISP_METHOD(ExistsNode, 9)
                DISP_GET(TotalCount, 10) DISP_METHOD(SetValue, 11) DISP_METHOD(GetValue, 12)
                    DISP_METHOD(BeginUpdate, 13) DISP_METHOD(EndUpdate, 14) DISP_GET(Changed, 15)
                        DISP_GET(TotalItems, 16) DISP_GET(Root, 17) DISP_METHOD(LoadBinary, 18)
                            DISP_METHOD(View, 19) DISP_METHOD(Edit, 20)
                                DISP_METHOD(FlushChanged, 21) DISP_GET(Zipped, 22)
                                    DISP_METHOD(NewEditor, 23) DISP_GET(DisableNodeChecking, 24)
                                        DISP_PUT(DisableNodeChecking, 24)
                                            DISP_METHOD(SaveToStreamExt, 25)
                                                DISP_METHOD(SaveToFileExt, 26)
                                                    DISP_METHOD(SaveToVariantExt, 27)
                                                        DISP_GET(IgnoreUnsavedData, 28)
                                                            DISP_PUT(IgnoreUnsavedData, 28)
                                                                DISP_GET(IgnoreTable, 29)
                                                                    DISP_PUT(IgnoreTable, 29))

// Sets the bounds of the loads that follow. Not a dispatch interface: a script cannot widen them.
struct IArborLoadLimits : IUnknown {
  virtual HRESULT SetLoadLimits(ULONGLONG ABytes, ULONGLONG AItems) = 0;
};
COM_INTERFACE(IArborLoadLimits, IUnknown, "{1BE0DA31-3DBC-43FB-98D2-6BC70AA93932}")

struct CoArborData {
  static ComPtr<IArborData> Create() {
    return CreateComObjectAs<IArborData>(CLASS_ArborData, "libArbor.so");
  }
  // A document whose loads keep within the bounds of one kind of document.
  static ComPtr<IArborData> Create(const TArborLoadLimits& limits) {
    ComPtr<IArborData> document = Create();
    ComPtr<IArborLoadLimits> bounds;
    OleCheck(document->QueryInterface(IidOf<IArborLoadLimits>(), bounds.AsOut()));
    OleCheck(bounds->SetLoadLimits(limits.Bytes, limits.Items));
    return document;
  }
};

inline const TypeLibInfo kArborTypeLib{LIBID_Arbor,
                                       "Arbor Library",
                                       1,
                                       0,
                                       {{"IArborData", IID_IArborData},
                                        {"IStorageNode", IID_IStorageNode},
                                        {"IStorageValue", IID_IStorageValue},
                                        {"IStorageDataReceiver", IID_IStorageDataReceiver}},
                                       {}};
