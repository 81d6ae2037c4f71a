// The defect list interfaces of the tools server: IKsDefectList for a whole list (class
// KsDefectList), IDefectListItem for one defect and IDefectListAttr for one attribute.
#pragma once

#include <cstdint>

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"

enum TDefectListKind : std::int32_t { DLK_LBA = 0, DLK_CHS = 1, DLK_BYTE_FROM_INDEX = 2 };

enum TDefectItemKind : std::int32_t {
  DIK_LBA = 0,              // a range of LBAs
  DIK_TRACK = 1,            // a whole track: cylinder and head
  DIK_PCHS = 2,             // one sector by cylinder, head and sector
  DIK_BYTE_FROM_INDEX = 3,  // cylinder, head and a byte offset from the index mark
  DIK_CYL = 4,              // a whole cylinder
};

// Bits of an attribute's options.
enum TDefectOptions : std::int32_t {
  doUnsigned = 1,      // integer values are shown unsigned
  doArrayAsInt64 = 2,  // the value is [low, high] 32-bit halves of a signed 64-bit number
};

inline constexpr CLSID CLASS_KsDefectList = MakeGuid("{92932552-B170-11D8-8A84-008048196D8C}");
inline constexpr const char* kKsDefectListProgId = "KsHDDTools.KsDefectList";

// The entry of a list's profile whose text notes the sectors the list holds that a test never
// searched (a failed block's search the test left undone: interrupted, stopped on the error or
// ended by a failure); the test engine writes it, the defects editor shows it. Its file keeps it
// as it keeps every profile entry. Its text begins "Sectors <first> - <last> (<count>) not
// searched: ", the numbers in groups of three digits: the list keeps the note while an item
// holds any of those sectors.
inline constexpr char16_t kDefectListUnsearchedEntry[] = u"Unsearched";

struct IDefectListAttr : IDispatch {
  virtual HRESULT get_Name(BSTR* Value) = 0;
  virtual HRESULT put_Name(BSTR Value) = 0;
  virtual HRESULT get_AttrType(LONG* Value) = 0;
  virtual HRESULT put_AttrType(LONG Value) = 0;
  virtual HRESULT get_Index(LONG* Value) = 0;
  virtual HRESULT get_Options(LONG* Value) = 0;
  virtual HRESULT put_Options(LONG Value) = 0;
};
COM_INTERFACE(IDefectListAttr, IDispatch, "{9293254C-B170-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IDefectListAttr,
               DISP_GET(Name, 2) DISP_PUT(Name, 2) DISP_GET(AttrType, 3) DISP_PUT(AttrType, 3)
                   DISP_GET(Index, 4) DISP_GET(Options, 1) DISP_PUT(Options, 1))

struct IDefectListItem : IDispatch {
  virtual HRESULT get_LBA(LONGLONG* Value) = 0;
  // Sets both ends: a range is written as LBA first, then EndLBA.
  virtual HRESULT put_LBA(LONGLONG Value) = 0;
  virtual HRESULT get_Cylindr(LONG* Value) = 0;
  virtual HRESULT put_Cylindr(LONG Value) = 0;
  virtual HRESULT get_Head(LONG* Value) = 0;
  virtual HRESULT put_Head(LONG Value) = 0;
  virtual HRESULT get_Sector(LONG* Value) = 0;
  virtual HRESULT put_Sector(LONG Value) = 0;
  virtual HRESULT get_AttrCount(LONG* Value) = 0;
  virtual HRESULT get_Attribs(LONG AIndex, VARIANT* Value) = 0;
  virtual HRESULT put_Attribs(LONG AIndex, VARIANT Value) = 0;
  virtual HRESULT SetAttribs(VARIANT AAttribs) = 0;
  virtual HRESULT get_EndLBA(LONGLONG* Value) = 0;
  virtual HRESULT put_EndLBA(LONGLONG Value) = 0;
  virtual HRESULT get_Kind(LONG* Value) = 0;
  virtual HRESULT put_Kind(LONG Value) = 0;
  virtual HRESULT get_Id(LONG* Value) = 0;
  virtual HRESULT get_LBA_VB(LONG* Value) = 0;
  virtual HRESULT put_LBA_VB(LONG Value) = 0;
  virtual HRESULT get_EndLBA_VB(LONG* Value) = 0;
  virtual HRESULT put_EndLBA_VB(LONG Value) = 0;
  virtual HRESULT get_Selected(VARIANT_BOOL* Value) = 0;
};
COM_INTERFACE(IDefectListItem, IDispatch, "{92932548-B170-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IDefectListItem,
               DISP_GET(LBA, 2) DISP_PUT(LBA, 2) DISP_GET(Cylindr, 3) DISP_PUT(Cylindr, 3)
                   DISP_GET(Head, 5) DISP_PUT(Head, 5) DISP_GET(Sector, 6) DISP_PUT(Sector, 6)
                       DISP_GET(AttrCount, 4) DISP_GET(Attribs, 7) DISP_PUT(Attribs, 7)
                           DISP_METHOD_NORESULT(SetAttribs, 8) DISP_GET(EndLBA, 10)
                               DISP_PUT(EndLBA, 10) DISP_GET(Kind, 12) DISP_PUT(Kind, 12)
                                   DISP_GET(Id, 1) DISP_GET(LBA_VB, 9) DISP_PUT(LBA_VB, 9)
                                       DISP_GET(EndLBA_VB, 11) DISP_PUT(EndLBA_VB, 11)
                                           DISP_GET(Selected, 13))

struct IKsDefectList : IDispatch {
  virtual HRESULT get_Count(LONG* Value) = 0;
  virtual HRESULT get_Defects(LONG Index, IDefectListItem** Value) = 0;
  virtual HRESULT Add(LONG AKind, IDefectListItem** Value) = 0;
  virtual HRESULT SaveToFile(BSTR AFileName) = 0;
  virtual HRESULT LoadFromFile(BSTR AFileName) = 0;
  virtual HRESULT Delete(LONG AIndex) = 0;
  virtual HRESULT get_Attribs(LONG AIndex, IDefectListAttr** Value) = 0;
  virtual HRESULT AddAttr(BSTR AName, LONG AKind, IDefectListAttr** Value) = 0;
  virtual HRESULT AttrByName(BSTR AName, IDefectListAttr** Value) = 0;
  virtual HRESULT get_AttrCount(LONG* Value) = 0;
  virtual HRESULT ByLBA(LONGLONG ALBA, IDefectListItem** Value) = 0;
  virtual HRESULT get_Profile(IDispatch** Value) = 0;
  virtual HRESULT get_Kind(LONG* Value) = 0;
  virtual HRESULT put_Kind(LONG Value) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT Sort() = 0;
  virtual HRESULT Compact() = 0;
  virtual HRESULT IndexOfLBA(LONGLONG ALBA, LONG* Value) = 0;
  // The model object itself; only modules inside the tools server use it.
  virtual HRESULT get_Internal(LONGLONG* Value) = 0;
  virtual HRESULT get_Version(LONG* Value) = 0;
};
COM_INTERFACE(IKsDefectList, IDispatch, "{92932550-B170-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsDefectList,
               DISP_GET(Count, 1) DISP_GET(Defects, 2) DISP_METHOD(Add, 3)
                   DISP_METHOD_NORESULT(SaveToFile, 4) DISP_METHOD_NORESULT(LoadFromFile, 5)
                       DISP_METHOD_NORESULT(Delete, 6) DISP_GET(Attribs, 7) DISP_METHOD(AddAttr, 8)
                           DISP_METHOD(AttrByName, 9) DISP_GET(AttrCount, 10) DISP_METHOD(ByLBA, 11)
                               DISP_GET(Profile, 12) DISP_GET(Kind, 13) DISP_PUT(Kind, 13)
                                   DISP_METHOD_NORESULT(Clear, 14) DISP_METHOD_NORESULT(Sort, 15)
                                       DISP_METHOD_NORESULT(Compact, 16) DISP_METHOD(IndexOfLBA, 17)
                                           DISP_GET(Internal, 18) DISP_GET(Version, 19))

struct CoKsDefectList {
  static ComPtr<IKsDefectList> Create() {
    return CreateComObjectAs<IKsDefectList>(CLASS_KsDefectList, "libKsHDDTools.so");
  }
};
