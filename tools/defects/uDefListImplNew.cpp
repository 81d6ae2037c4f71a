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

HRESULT TDefectListItemImpl::get_LBA(LONGLONG* Value) { return *Value = FItem.LBA, S_OK; }
HRESULT TDefectListItemImpl::put_LBA(LONGLONG Value) {
  FItem.LBA = FItem.EndLBA = Value;
  return S_OK;
}
HRESULT TDefectListItemImpl::get_Cylindr(LONG* Value) { return *Value = FItem.Cylinder, S_OK; }
HRESULT TDefectListItemImpl::put_Cylindr(LONG Value) { return FItem.Cylinder = Value, S_OK; }
HRESULT TDefectListItemImpl::get_Head(LONG* Value) { return *Value = FItem.Head, S_OK; }
HRESULT TDefectListItemImpl::put_Head(LONG Value) { return FItem.Head = static_cast<std::uint16_t>(Value), S_OK; }
HRESULT TDefectListItemImpl::get_Sector(LONG* Value) { return *Value = FItem.Sector, S_OK; }
HRESULT TDefectListItemImpl::put_Sector(LONG Value) { return FItem.Sector = Value, S_OK; }
HRESULT TDefectListItemImpl::get_AttrCount(LONG* Value) { return *Value = FItem.AttrCount(), S_OK; }
HRESULT TDefectListItemImpl::get_Attribs(LONG AIndex, VARIANT* Value) {
  return SafeCall([&] { FItem.GetAttr(AIndex).Detach(Value); });
}
HRESULT TDefectListItemImpl::put_Attribs(LONG AIndex, VARIANT Value) {
  return SafeCall([&] { FItem.SetAttr(AIndex, OleVariant(Value)); });
}
HRESULT TDefectListItemImpl::SetAttribs(VARIANT AAttribs) {
  return SafeCall([&] {
    const OleVariant values(AAttribs);
    for (LONG i = 0; i <= values.ArrayHighBound(); ++i) FItem.SetAttr(i, values.ArrayGet(i));
  });
}
HRESULT TDefectListItemImpl::get_EndLBA(LONGLONG* Value) { return *Value = FItem.EndLBA, S_OK; }
HRESULT TDefectListItemImpl::put_EndLBA(LONGLONG Value) { return FItem.EndLBA = Value, S_OK; }
HRESULT TDefectListItemImpl::get_Kind(LONG* Value) { return *Value = FItem.Kind, S_OK; }
HRESULT TDefectListItemImpl::put_Kind(LONG Value) {
  return FItem.Kind = static_cast<TDefectItemKind>(Value), S_OK;
}
HRESULT TDefectListItemImpl::get_Id(LONG* Value) { return *Value = static_cast<LONG>(FItem.Id), S_OK; }
HRESULT TDefectListItemImpl::get_LBA_VB(LONG* Value) { return *Value = static_cast<LONG>(FItem.LBA), S_OK; }
HRESULT TDefectListItemImpl::put_LBA_VB(LONG Value) {
  FItem.LBA = FItem.EndLBA = Value;
  return S_OK;
}
HRESULT TDefectListItemImpl::get_EndLBA_VB(LONG* Value) { return *Value = static_cast<LONG>(FItem.EndLBA), S_OK; }
HRESULT TDefectListItemImpl::put_EndLBA_VB(LONG Value) { return FItem.EndLBA = Value, S_OK; }
HRESULT TDefectListItemImpl::get_Selected(VARIANT_BOOL* Value) { return *Value = ToVariantBool(FItem.Selected), S_OK; }

// --- attribute ---

HRESULT TDefectListAttrImpl::get_Name(BSTR* Value) {
  return SafeCall([&] { *Value = SysAllocStringLen(FAttr.Name.data(), static_cast<UINT>(FAttr.Name.size())); });
}
HRESULT TDefectListAttrImpl::put_Name(BSTR Value) { return SafeCall([&] { FAttr.Name = WideOf(Value); }); }
HRESULT TDefectListAttrImpl::get_AttrType(LONG* Value) { return *Value = FAttr.AttrType, S_OK; }
HRESULT TDefectListAttrImpl::put_AttrType(LONG Value) { return FAttr.AttrType = Value, S_OK; }
HRESULT TDefectListAttrImpl::get_Index(LONG* Value) { return *Value = FAttr.Index(), S_OK; }
HRESULT TDefectListAttrImpl::get_Options(LONG* Value) { return *Value = FAttr.Options, S_OK; }
HRESULT TDefectListAttrImpl::put_Options(LONG Value) { return FAttr.Options = Value, S_OK; }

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
