#include "tools/defects/uDefListImplNew.h"

#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

namespace {

template <class T>
HRESULT Hand(ComPtr<T> object, T** out) {
  *out = object.Detach();
  return S_OK;
}

HRESULT HandItem(TDefectListItem* item, IDefectListItem** out) {
  *out = nullptr;
  return item ? Hand<IDefectListItem>(MakeComObject<TDefectListItemImpl>(*item), out) : S_OK;
}

HRESULT HandAttr(TDefectListAttr* attr, IDefectListAttr** out) {
  *out = nullptr;
  return attr ? Hand<IDefectListAttr>(MakeComObject<TDefectListAttrImpl>(*attr), out) : S_OK;
}

std::u16string WideOf(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

}  // namespace

// --- item ---

TDefectListItem& TDefectListItemImpl::Item() const {
  if (FLife.expired()) throw Exception("Defect list item has been deleted");
  return *FItem;
}

HRESULT TDefectListItemImpl::get_LBA(LONGLONG* Value) { return SafeCall([&] { *Value = Item().LBA; }); }
HRESULT TDefectListItemImpl::put_LBA(LONGLONG Value) {
  return SafeCall([&] {
    TDefectListItem& item = Item();
    item.LBA = item.EndLBA = Value;
  });
}
HRESULT TDefectListItemImpl::get_Cylindr(LONG* Value) { return SafeCall([&] { *Value = Item().Cylinder; }); }
HRESULT TDefectListItemImpl::put_Cylindr(LONG Value) { return SafeCall([&] { Item().Cylinder = Value; }); }
HRESULT TDefectListItemImpl::get_Head(LONG* Value) { return SafeCall([&] { *Value = Item().Head; }); }
HRESULT TDefectListItemImpl::put_Head(LONG Value) {
  return SafeCall([&] { Item().Head = static_cast<std::uint16_t>(Value); });
}
HRESULT TDefectListItemImpl::get_Sector(LONG* Value) { return SafeCall([&] { *Value = Item().Sector; }); }
HRESULT TDefectListItemImpl::put_Sector(LONG Value) { return SafeCall([&] { Item().Sector = Value; }); }
HRESULT TDefectListItemImpl::get_AttrCount(LONG* Value) {
  return SafeCall([&] { *Value = Item().AttrCount(); });
}
HRESULT TDefectListItemImpl::get_Attribs(LONG AIndex, VARIANT* Value) {
  return SafeCall([&] { Item().GetAttr(AIndex).Detach(Value); });
}
HRESULT TDefectListItemImpl::put_Attribs(LONG AIndex, VARIANT Value) {
  return SafeCall([&] { Item().SetAttr(AIndex, OleVariant(Value)); });
}
HRESULT TDefectListItemImpl::SetAttribs(VARIANT AAttribs) {
  return SafeCall([&] {
    TDefectListItem& item = Item();
    const OleVariant values(AAttribs);
    for (LONG i = 0; i <= values.ArrayHighBound(); ++i) item.SetAttr(i, values.ArrayGet(i));
  });
}
HRESULT TDefectListItemImpl::get_EndLBA(LONGLONG* Value) { return SafeCall([&] { *Value = Item().EndLBA; }); }
HRESULT TDefectListItemImpl::put_EndLBA(LONGLONG Value) { return SafeCall([&] { Item().EndLBA = Value; }); }
HRESULT TDefectListItemImpl::get_Kind(LONG* Value) { return SafeCall([&] { *Value = Item().Kind; }); }
HRESULT TDefectListItemImpl::put_Kind(LONG Value) {
  return SafeCall([&] { Item().Kind = static_cast<TDefectItemKind>(Value); });
}
HRESULT TDefectListItemImpl::get_Id(LONG* Value) {
  return SafeCall([&] { *Value = static_cast<LONG>(Item().Id); });
}
HRESULT TDefectListItemImpl::get_LBA_VB(LONG* Value) {
  return SafeCall([&] { *Value = static_cast<LONG>(Item().LBA); });
}
HRESULT TDefectListItemImpl::put_LBA_VB(LONG Value) {
  return SafeCall([&] {
    TDefectListItem& item = Item();
    item.LBA = item.EndLBA = Value;
  });
}
HRESULT TDefectListItemImpl::get_EndLBA_VB(LONG* Value) {
  return SafeCall([&] { *Value = static_cast<LONG>(Item().EndLBA); });
}
HRESULT TDefectListItemImpl::put_EndLBA_VB(LONG Value) { return SafeCall([&] { Item().EndLBA = Value; }); }
HRESULT TDefectListItemImpl::get_Selected(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(Item().Selected); });
}

// --- attribute ---

TDefectListAttr& TDefectListAttrImpl::Attr() const {
  if (FLife.expired()) throw Exception("Defect list attribute has been deleted");
  return *FAttr;
}

HRESULT TDefectListAttrImpl::get_Name(BSTR* Value) {
  return SafeCall([&] {
    const std::u16string& name = Attr().Name;
    *Value = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  });
}
HRESULT TDefectListAttrImpl::put_Name(BSTR Value) { return SafeCall([&] { Attr().Name = WideOf(Value); }); }
HRESULT TDefectListAttrImpl::get_AttrType(LONG* Value) { return SafeCall([&] { *Value = Attr().AttrType; }); }
HRESULT TDefectListAttrImpl::put_AttrType(LONG Value) { return SafeCall([&] { Attr().AttrType = Value; }); }
HRESULT TDefectListAttrImpl::get_Index(LONG* Value) { return SafeCall([&] { *Value = Attr().Index(); }); }
HRESULT TDefectListAttrImpl::get_Options(LONG* Value) { return SafeCall([&] { *Value = Attr().Options; }); }
HRESULT TDefectListAttrImpl::put_Options(LONG Value) { return SafeCall([&] { Attr().Options = Value; }); }

// --- list ---

HRESULT TDefectListImpl::get_Count(LONG* Value) { return *Value = FList->Count(), S_OK; }
HRESULT TDefectListImpl::get_Defects(LONG Index, IDefectListItem** Value) {
  return SafeCall([&] { return HandItem(FList->Items(Index), Value); });
}
HRESULT TDefectListImpl::Add(LONG AKind, IDefectListItem** Value) {
  return SafeCall([&] { return HandItem(FList->AddNew(static_cast<TDefectItemKind>(AKind)), Value); });
}
HRESULT TDefectListImpl::SaveToFile(BSTR AFileName) {
  return SafeCall([&] { FList->SaveToFile(WideToUtf8(WideOf(AFileName))); });
}
HRESULT TDefectListImpl::LoadFromFile(BSTR AFileName) {
  return SafeCall([&] { FList->LoadFromFile(WideToUtf8(WideOf(AFileName))); });
}
HRESULT TDefectListImpl::Delete(LONG AIndex) { return SafeCall([&] { FList->Delete(AIndex); }); }
HRESULT TDefectListImpl::get_Attribs(LONG AIndex, IDefectListAttr** Value) {
  return SafeCall([&] { return HandAttr(FList->Attribs().GetItem(AIndex), Value); });
}
HRESULT TDefectListImpl::AddAttr(BSTR AName, LONG AKind, IDefectListAttr** Value) {
  return SafeCall([&] { return HandAttr(FList->Attribs().Add(WideOf(AName), AKind), Value); });
}
HRESULT TDefectListImpl::AttrByName(BSTR AName, IDefectListAttr** Value) {
  return SafeCall([&] { return HandAttr(FList->Attribs().ByName(WideOf(AName)), Value); });
}
HRESULT TDefectListImpl::get_AttrCount(LONG* Value) { return *Value = FList->Attribs().Count(), S_OK; }
HRESULT TDefectListImpl::ByLBA(LONGLONG ALBA, IDefectListItem** Value) {
  return SafeCall([&] {
    const int index = FList->IndexOfLBA(ALBA);
    return HandItem(index < 0 ? nullptr : FList->Items(index), Value);
  });
}
HRESULT TDefectListImpl::get_Profile(IDispatch** Value) {
  *Value = FList->Profile();
  (*Value)->AddRef();
  return S_OK;
}
HRESULT TDefectListImpl::get_Kind(LONG* Value) { return *Value = FList->Kind, S_OK; }
HRESULT TDefectListImpl::put_Kind(LONG Value) { return FList->Kind = static_cast<TDefectListKind>(Value), S_OK; }
HRESULT TDefectListImpl::Clear() { return SafeCall([&] { FList->Clear(); }); }
HRESULT TDefectListImpl::Sort() { return SafeCall([&] { FList->Sort(); }); }
HRESULT TDefectListImpl::Compact() { return SafeCall([&] { FList->Compact(); }); }
HRESULT TDefectListImpl::IndexOfLBA(LONGLONG ALBA, LONG* Value) { return *Value = FList->IndexOfLBA(ALBA), S_OK; }
HRESULT TDefectListImpl::get_Internal(LONGLONG* Value) {
  return *Value = static_cast<LONGLONG>(reinterpret_cast<std::intptr_t>(FList.get())), S_OK;
}
HRESULT TDefectListImpl::get_Version(LONG* Value) { return *Value = FList->Version, S_OK; }

std::vector<ComClassInfo> DefectsClasses() {
  return {{CLASS_KsDefectList, kKsDefectListProgId, "Defect list",
           [] { return ComPtr<IUnknown>(MakeComObject<TDefectListImpl>()->Identity()); }}};
}
