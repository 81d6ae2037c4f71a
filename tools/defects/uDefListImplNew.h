// The automation objects of defect lists: TDefectListImpl owns one TDefectList; the item and
// attribute objects it hands out refer to a model object without owning it or keeping the
// list alive, and fail with a clear error once that object is freed.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "tools/defects/uDefListTypesNew.h"
#include "typelibs/DefListIntf.h"

// Wraps one TDefectListItem of a list for automation; the item stays in its list's storage, so the
// wrapper's reference count has no effect on when the item is freed.
class TDefectListItemImpl : public ComObject<TDefectListItemImpl, IDefectListItem> {
 public:
  // Asking for the token here makes the item create it if no automation object asked before; the
  // pointer and the token are taken from the same item at the same moment, so they always name one
  // item.
  explicit TDefectListItemImpl(TDefectListItem& item) : FItem(&item), FLife(item.LifeToken()) {}

  HRESULT get_LBA(LONGLONG* Value) override;
  HRESULT put_LBA(LONGLONG Value) override;
  HRESULT get_Cylindr(LONG* Value) override;
  HRESULT put_Cylindr(LONG Value) override;
  HRESULT get_Head(LONG* Value) override;
  HRESULT put_Head(LONG Value) override;
  HRESULT get_Sector(LONG* Value) override;
  HRESULT put_Sector(LONG Value) override;
  HRESULT get_AttrCount(LONG* Value) override;
  HRESULT get_Attribs(LONG AIndex, VARIANT* Value) override;
  HRESULT put_Attribs(LONG AIndex, VARIANT Value) override;
  HRESULT SetAttribs(VARIANT AAttribs) override;
  HRESULT get_EndLBA(LONGLONG* Value) override;
  HRESULT put_EndLBA(LONGLONG Value) override;
  HRESULT get_Kind(LONG* Value) override;
  HRESULT put_Kind(LONG Value) override;
  HRESULT get_Id(LONG* Value) override;
  HRESULT get_LBA_VB(LONG* Value) override;
  HRESULT put_LBA_VB(LONG Value) override;
  HRESULT get_EndLBA_VB(LONG* Value) override;
  HRESULT put_EndLBA_VB(LONG Value) override;
  HRESULT get_Selected(VARIANT_BOOL* Value) override;

 private:
  TDefectListItem& Item() const;

  // Raw pointer into the list's storage that can outlive the item; it means something only while
  // FLife has not expired.
  TDefectListItem* FItem;
  // Weak reference to the item's life token; it expires when the item is freed, for example when
  // Compact drops a merged item or a load replaces all items, and it never keeps the item alive.
  std::weak_ptr<void> FLife;
};

// Wraps one attribute definition of a list for automation, with the same raw pointer and token
// pair as the item wrapper.
class TDefectListAttrImpl : public ComObject<TDefectListAttrImpl, IDefectListAttr> {
 public:
  // The attribute's token is made on this first request; a load rebuilds all attributes as new
  // objects, so every attribute wrapper taken before it expires.
  explicit TDefectListAttrImpl(TDefectListAttr& attr) : FAttr(&attr), FLife(attr.LifeToken()) {}

  HRESULT get_Name(BSTR* Value) override;
  HRESULT put_Name(BSTR Value) override;
  HRESULT get_AttrType(LONG* Value) override;
  HRESULT put_AttrType(LONG Value) override;
  HRESULT get_Index(LONG* Value) override;
  HRESULT get_Options(LONG* Value) override;
  HRESULT put_Options(LONG Value) override;

 private:
  TDefectListAttr& Attr() const;

  // Raw pointer to the attribute; it means something only while FLife has not expired.
  TDefectListAttr* FAttr;
  std::weak_ptr<void> FLife;
};

// The creatable list object; it alone owns its model list, and the wrappers it hands out depend on
// that list staying alive.
class TDefectListImpl : public ComObject<TDefectListImpl, IKsDefectList> {
 public:
  HRESULT get_Count(LONG* Value) override;
  HRESULT get_Defects(LONG Index, IDefectListItem** Value) override;
  HRESULT Add(LONG AKind, IDefectListItem** Value) override;
  HRESULT SaveToFile(BSTR AFileName) override;
  HRESULT LoadFromFile(BSTR AFileName) override;
  HRESULT Delete(LONG AIndex) override;
  HRESULT get_Attribs(LONG AIndex, IDefectListAttr** Value) override;
  HRESULT AddAttr(BSTR AName, LONG AKind, IDefectListAttr** Value) override;
  HRESULT AttrByName(BSTR AName, IDefectListAttr** Value) override;
  HRESULT get_AttrCount(LONG* Value) override;
  HRESULT ByLBA(LONGLONG ALBA, IDefectListItem** Value) override;
  HRESULT get_Profile(IDispatch** Value) override;
  HRESULT get_Kind(LONG* Value) override;
  HRESULT put_Kind(LONG Value) override;
  HRESULT Clear() override;
  HRESULT Sort() override;
  HRESULT Compact() override;
  HRESULT IndexOfLBA(LONGLONG ALBA, LONG* Value) override;
  HRESULT get_Internal(LONGLONG* Value) override;
  HRESULT get_Version(LONG* Value) override;

  // Gives the model list to code outside automation; the reference stays valid only while this
  // object lives.
  TDefectList& List() { return *FList; }

 private:
  // Built together with the object, and the TDefectList constructor creates its profile table
  // through the collection server, so that server must be reachable whenever a TDefectListImpl is
  // made.
  std::unique_ptr<TDefectList> FList = std::make_unique<TDefectList>();
};

// The creatable classes of this subsystem, for the tools server's class table.
std::vector<ComClassInfo> DefectsClasses();
