/*
 * Implements a COM collection of variants and an enumerator over it. TVBCollection keeps its items
 * in FItems, each item holding an OleVariant made from the variant given. Lookup by value uses
 * VarCmp and stops at the first equal item. Sorting asks a client IDispatch object to compare
 * pairs of values through a method named by SortMethod. The enumerator keeps the collection and a
 * position, and reads through get_Count and get_Items on each step, so it sees changes made while
 * it runs.
 */
#include "storage/collection/CollectionImpl.h"

#include "platform/com/SafeArray.h"

std::string WideToText(BSTR text) { return Utf16ToUtf8(BstrView(text)); }

void PutVariantCopy(VARIANT* out, const VARIANT& value) {
  OleVariant copy(value);
  VariantInit(&OutSlot(out));
  copy.Detach(out);
}

// --- TVBCLItemBase

int TVBCLItemBase::Compare(const TVBCLItem* item1, const TVBCLItem* item2) const {
  // Without both a dispatch object and a method name, every comparison answers -1. Any failure,
  // thrown or returned, also gives -1, so a client error is never passed on.
  if (!SortDispatch || SortMethod.empty()) return -1;
  try {
    // The client's method takes one argument: an array of the two values.
    OleVariant pair = OleVariant::ArrayOf({item1->Value, item2->Value});
    std::u16string name = Utf8ToUtf16(SortMethod);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    // The method's DISPID is looked up by name on every comparison, with locale 0.
    if (FAILED(SortDispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return -1;
    // One positional argument and no named ones: the two-value array built above.
    DISPPARAMS params{&pair, nullptr, 1, 0};
    OleVariant result;
    if (FAILED(SortDispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result.Out(),
                                    nullptr, nullptr)))
      return -1;
    return result.ToInt();
  } catch (...) {
    return -1;
  }
}

// --- TVBCollection

std::unique_ptr<TVBCLItem> TVBCollection::Make(const VARIANT& value) const {
  std::unique_ptr<TVBCLItem> item = FItems.NewItem();
  item->Value = OleVariant(value);
  return item;
}

int TVBCollection::Find(const VARIANT& value) const {
  for (int i = 0; i < FItems.Count(); ++i)
    if (VarCmp(&FItems[i]->Value, &value, 0, 0) == VARCMP_EQ) return i;  // failures: unequal
  return -1;
}

HRESULT TVBCollection::Add(VARIANT AValue) {
  return SafeCall([&] { FItems.Add(Make(AValue)); });
}

HRESULT TVBCollection::Clear() {
  return SafeCall([&] { FItems.Clear(); });
}

HRESULT TVBCollection::Delete(LONG AIndex) {
  return SafeCall([&] { FItems.Delete(AIndex); });
}

HRESULT TVBCollection::Excange(LONG AIndex1, LONG AIndex2) {
  return SafeCall([&] { FItems.Exchange(AIndex1, AIndex2); });
}

HRESULT TVBCollection::IndexOf(VARIANT AValue, LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Find(AValue); });
}

HRESULT TVBCollection::Insert(LONG AIndex, VARIANT AValue) {
  return SafeCall([&] { FItems.Insert(AIndex, Make(AValue)); });
}

HRESULT TVBCollection::Move(LONG ACurIndex, LONG ANewIndex) {
  return SafeCall([&] { FItems.Move(ACurIndex, ANewIndex); });
}

HRESULT TVBCollection::Remove(VARIANT AValue) {
  return SafeCall([&] {
    const int index = Find(AValue);
    // Only the first equal item is removed; a value that is not present is a silent success.
    if (index >= 0) FItems.Delete(index);
  });
}

HRESULT TVBCollection::Sort() {
  return SafeCall([&] {
    // With no comparer set, Sort leaves the order as it is instead of sorting on the -1 fallback.
    if (FItems.SortDispatch && !FItems.SortMethod.empty()) FItems.Sort();
  });
}

HRESULT TVBCollection::get_Count(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FItems.Count(); });
}

HRESULT TVBCollection::get_Items(LONG AIndex, VARIANT* Value) {
  return SafeCall([&] { PutVariantCopy(Value, FItems.GetItem(AIndex)->Value); });
}

HRESULT TVBCollection::get_SortDispatch(IDispatch** Value) {
  return SafeCall([&] { FItems.SortDispatch.CopyTo(&OutSlot(Value)); });
}

HRESULT TVBCollection::put_SortDispatch(IDispatch* Value) {
  // A null pointer is accepted and turns sorting off, since Sort checks for it.
  return SafeCall([&] { FItems.SortDispatch = ComPtr<IDispatch>(Value); });
}

HRESULT TVBCollection::get_SortMethod(BSTR* Value) {
  return SafeCall([&] {
    BSTR& slot = OutSlot(Value);
    slot = AllocBstrUtf8(FItems.SortMethod);
  });
}

HRESULT TVBCollection::put_SortMethod(BSTR Value) {
  return SafeCall([&] { FItems.SortMethod = WideToText(Value); });
}

HRESULT TVBCollection::SetValue(LONG AIndex, VARIANT AValue) {
  return SafeCall([&] { FItems.GetItem(AIndex)->Value = OleVariant(AValue); });
}

HRESULT TVBCollection::get__NewEnum(IUnknown** Value) {
  return SafeCall([&] {
    IUnknown*& slot = OutSlot(Value);
    ComPtr<IVBCollection> self(static_cast<IVBCollection*>(this));
    // The enumerator holds the collection through a ComPtr and starts at position 0.
    slot = MakeComObject<TCollectionEnumImpl>(self, 0u).Detach();
  });
}

// --- TCollectionEnumImpl

HRESULT TCollectionEnumImpl::Next(ULONG count, VARIANT* items, ULONG* fetched) {
  return SafeCall([&]() -> HRESULT {
    // items may be null only when nothing is asked for; fetched is optional.
    if (count > 0) OutSlot(items);
    LONG total = 0;
    OleCheck(FCollection->get_Count(&total));
    ULONG done = 0;
    // With 5 items, position 3 and count 4, two items are filled, fetched is 2, the position ends
    // at 5, and S_FALSE is returned.
    while (done < count && FPosition < static_cast<ULONG>(total)) {
      VariantInit(&items[done]);
      OleCheck(FCollection->get_Items(static_cast<LONG>(FPosition), &items[done]));
      ++done;
      ++FPosition;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  });
}

HRESULT TCollectionEnumImpl::Skip(ULONG count) {
  return SafeCall([&]() -> HRESULT {
    LONG total = 0;
    OleCheck(FCollection->get_Count(&total));
    // The sum is done in 64 bits so a huge count cannot wrap. Skipping past the end returns
    // S_FALSE and leaves the position alone: at position 3 of 5 items, a skip of 3 gives 6 > 5.
    if (static_cast<std::uint64_t>(FPosition) + count > static_cast<std::uint64_t>(total))
      return S_FALSE;
    FPosition += count;
    return S_OK;
  });
}

HRESULT TCollectionEnumImpl::Reset() {
  FPosition = 0;
  return S_OK;
}

HRESULT TCollectionEnumImpl::Clone(IEnumVARIANT** clone) {
  return SafeCall([&] {
    IEnumVARIANT*& slot = OutSlot(clone);
    // The clone shares the collection and starts at this enumerator's position; after that the two
    // move independently.
    slot = MakeComObject<TCollectionEnumImpl>(FCollection, FPosition).Detach();
  });
}
