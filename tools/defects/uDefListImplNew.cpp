#include "tools/defects/uDefListImplNew.h"

#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

namespace {

// A new wrapper for the item, or null; the slot is checked before the wrapper is made.
void PutItem(IDefectListItem** out, TDefectListItem* item) {
  IDefectListItem*& slot = OutSlot(out);
  slot = item ? MakeComObject<TDefectListItemImpl>(*item).Detach() : nullptr;
}

void PutAttr(IDefectListAttr** out, TDefectListAttr* attr) {
  IDefectListAttr*& slot = OutSlot(out);
  slot = attr ? MakeComObject<TDefectListAttrImpl>(*attr).Detach() : nullptr;
}

std::u16string WideOf(BSTR text) {
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

}  // namespace

// --- item ---

TDefectListItem& TDefectListItemImpl::Item() const {
  if (FLife.expired()) throw Exception("Defect list item has been deleted");
  return *FItem;
}

HRESULT TDefectListItemImpl::get_LBA(LONGLONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Item().LBA; });
}
HRESULT TDefectListItemImpl::put_LBA(LONGLONG Value) {
  return SafeCall([&] {
    TDefectListItem& item = Item();
    item.LBA = item.EndLBA = Value;
  });
}
HRESULT TDefectListItemImpl::get_Cylindr(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Item().Cylinder; });
}
HRESULT TDefectListItemImpl::put_Cylindr(LONG Value) {
  return SafeCall([&] { Item().Cylinder = Value; });
}
HRESULT TDefectListItemImpl::get_Head(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Item().Head; });
}
HRESULT TDefectListItemImpl::put_Head(LONG Value) {
  return SafeCall([&] { Item().Head = static_cast<std::uint16_t>(Value); });
}
HRESULT TDefectListItemImpl::get_Sector(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Item().Sector; });
}
HRESULT TDefectListItemImpl::put_Sector(LONG Value) {
  return SafeCall([&] { Item().Sector = Value; });
}
HRESULT TDefectListItemImpl::get_AttrCount(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Item().AttrCount(); });
}
HRESULT TDefectListItemImpl::get_Attribs(LONG AIndex, VARIANT* Value) {
  return SafeCall([&] { Item().GetAttr(AIndex).Detach(&OutSlot(Value)); });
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
HRESULT TDefectListItemImpl::get_EndLBA(LONGLONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Item().EndLBA; });
}
HRESULT TDefectListItemImpl::put_EndLBA(LONGLONG Value) {
  return SafeCall([&] { Item().EndLBA = Value; });
}
HRESULT TDefectListItemImpl::get_Kind(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Item().Kind; });
}
HRESULT TDefectListItemImpl::put_Kind(LONG Value) {
  return SafeCall([&] { Item().Kind = static_cast<TDefectItemKind>(Value); });
}
HRESULT TDefectListItemImpl::get_Id(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = static_cast<LONG>(Item().Id); });
}
HRESULT TDefectListItemImpl::get_LBA_VB(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = static_cast<LONG>(Item().LBA); });
}
HRESULT TDefectListItemImpl::put_LBA_VB(LONG Value) {
  return SafeCall([&] {
    TDefectListItem& item = Item();
    item.LBA = item.EndLBA = Value;
  });
}
HRESULT TDefectListItemImpl::get_EndLBA_VB(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = static_cast<LONG>(Item().EndLBA); });
}
HRESULT TDefectListItemImpl::put_EndLBA_VB(LONG Value) {
  return SafeCall([&] { Item().EndLBA = Value; });
}
HRESULT TDefectListItemImpl::get_Selected(VARIANT_BOOL* Value) {
  return SafeCall([&] { OutSlot(Value) = ToVariantBool(Item().Selected); });
}

// --- attribute ---

TDefectListAttr& TDefectListAttrImpl::Attr() const {
  if (FLife.expired()) throw Exception("Defect list attribute has been deleted");
  return *FAttr;
}

HRESULT TDefectListAttrImpl::get_Name(BSTR* Value) {
  return SafeCall([&] {
    const std::u16string& name = Attr().Name;
    BSTR& slot = OutSlot(Value);
    slot = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  });
}
HRESULT TDefectListAttrImpl::put_Name(BSTR Value) {
  return SafeCall([&] { Attr().Name = WideOf(Value); });
}
HRESULT TDefectListAttrImpl::get_AttrType(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Attr().AttrType; });
}
HRESULT TDefectListAttrImpl::put_AttrType(LONG Value) {
  return SafeCall([&] { Attr().AttrType = Value; });
}
HRESULT TDefectListAttrImpl::get_Index(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Attr().Index(); });
}
HRESULT TDefectListAttrImpl::get_Options(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Attr().Options; });
}
HRESULT TDefectListAttrImpl::put_Options(LONG Value) {
  return SafeCall([&] { Attr().Options = Value; });
}

// --- list ---

HRESULT TDefectListImpl::get_Count(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FList->Count(); });
}
HRESULT TDefectListImpl::get_Defects(LONG Index, IDefectListItem** Value) {
  return SafeCall([&] { PutItem(Value, FList->Items(Index)); });
}
HRESULT TDefectListImpl::Add(LONG AKind, IDefectListItem** Value) {
  return SafeCall([&] {
    OutSlot(Value);  // checked before the item is added
    PutItem(Value, FList->AddNew(static_cast<TDefectItemKind>(AKind)));
  });
}
HRESULT TDefectListImpl::SaveToFile(BSTR AFileName) {
  return SafeCall([&] { FList->SaveToFile(WideToUtf8(WideOf(AFileName))); });
}
HRESULT TDefectListImpl::LoadFromFile(BSTR AFileName) {
  return SafeCall([&] { FList->LoadFromFile(WideToUtf8(WideOf(AFileName))); });
}
HRESULT TDefectListImpl::Delete(LONG AIndex) {
  return SafeCall([&] { FList->Delete(AIndex); });
}
HRESULT TDefectListImpl::get_Attribs(LONG AIndex, IDefectListAttr** Value) {
  return SafeCall([&] { PutAttr(Value, FList->Attribs().GetItem(AIndex)); });
}
HRESULT TDefectListImpl::AddAttr(BSTR AName, LONG AKind, IDefectListAttr** Value) {
  return SafeCall([&] {
    OutSlot(Value);  // checked before the attribute is added
    PutAttr(Value, FList->Attribs().Add(WideOf(AName), AKind));
  });
}
HRESULT TDefectListImpl::AttrByName(BSTR AName, IDefectListAttr** Value) {
  return SafeCall([&] { PutAttr(Value, FList->Attribs().ByName(WideOf(AName))); });
}
HRESULT TDefectListImpl::get_AttrCount(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FList->Attribs().Count(); });
}
HRESULT TDefectListImpl::ByLBA(LONGLONG ALBA, IDefectListItem** Value) {
  return SafeCall([&] {
    const int index = FList->IndexOfLBA(ALBA);
    PutItem(Value, index < 0 ? nullptr : FList->Items(index));
  });
}
HRESULT TDefectListImpl::get_Profile(IDispatch** Value) {
  return SafeCall([&] {
    IDispatch*& slot = OutSlot(Value);
    slot = FList->Profile();
    slot->AddRef();
  });
}
HRESULT TDefectListImpl::get_Kind(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FList->Kind; });
}
HRESULT TDefectListImpl::put_Kind(LONG Value) {
  return FList->Kind = static_cast<TDefectListKind>(Value), S_OK;
}
HRESULT TDefectListImpl::Clear() {
  return SafeCall([&] { FList->Clear(); });
}
HRESULT TDefectListImpl::Sort() {
  return SafeCall([&] { FList->Sort(); });
}
HRESULT TDefectListImpl::Compact() {
  return SafeCall([&] { FList->Compact(); });
}
HRESULT TDefectListImpl::IndexOfLBA(LONGLONG ALBA, LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FList->IndexOfLBA(ALBA); });
}
HRESULT TDefectListImpl::get_Internal(LONGLONG* Value) {
  return SafeCall([&] {
    OutSlot(Value) = static_cast<LONGLONG>(reinterpret_cast<std::intptr_t>(FList.get()));
  });
}
HRESULT TDefectListImpl::get_Version(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FList->Version; });
}

std::vector<ComClassInfo> DefectsClasses() {
  return {{CLASS_KsDefectList, kKsDefectListProgId, "Defect list",
           [] { return ComPtr<IUnknown>(MakeComObject<TDefectListImpl>()->Identity()); }}};
}
