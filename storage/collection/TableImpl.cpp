#include "storage/collection/TableImpl.h"

#include "common/ssStrProcsExt.h"
#include "platform/win32/CodePage.h"
#include "typelibs/ArborLib.h"

namespace {

std::u16string Wide(BSTR text) { return std::u16string(BstrView(text)); }

// Calls visit(index, name, value) for each entry of a table, through its interface.
template <class Visit>
void ForEachEntry(IVBTable* table, Visit&& visit) {
  LONG count = 0;
  OleCheck(table->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    BStr name;
    OleVariant value;
    OleCheck(table->get_Names(i, &name));
    OleCheck(table->get_Values(i, value.Out()));
    visit(i, name, value);
  }
}

}  // namespace

// --- TVBCLItemTable

std::unique_ptr<TVBCLItem> TVBCLItemTable::NewItem() const {
  auto entry = std::make_unique<TVBCLNamedItem>();
  entry->Serial = FNextSerial++;
  return entry;
}

int TVBCLItemTable::Compare(const TVBCLItem* item1, const TVBCLItem* item2) const {
  return CompareText(WideToAnsi(static_cast<const TVBCLNamedItem*>(item1)->Name),
                     WideToAnsi(static_cast<const TVBCLNamedItem*>(item2)->Name));
}

int TVBCLItemTable::IndexOfName(const std::u16string& name) const {
  TVBCLNamedItem probe;
  probe.Name = name;
  return IndexOf(&probe);
}

// --- TVBTable

void TVBTable::Set(const std::u16string& name, const VARIANT& value) {
  int index = FEntries.IndexOfName(name);
  if (index < 0) {
    std::unique_ptr<TVBCLItem> entry = FEntries.NewItem();
    static_cast<TVBCLNamedItem&>(*entry).Name = name;
    index = FEntries.Add(std::move(entry));
  }
  FEntries.Entry(index)->Value = OleVariant(value);
}

HRESULT TVBTable::SetEntry(BSTR AName, VARIANT AValue) {
  return SafeCall([&] { Set(Wide(AName), AValue); });
}

HRESULT TVBTable::Delete(LONG AIndex) {
  return SafeCall([&] { FEntries.Delete(AIndex); });
}

HRESULT TVBTable::Clear() {
  return SafeCall([&] { FEntries.Clear(); });
}

HRESULT TVBTable::DeleteName(BSTR AName) {
  return SafeCall([&] {
    const int index = FEntries.IndexOfName(Wide(AName));
    if (index >= 0) FEntries.Delete(index);
  });
}

HRESULT TVBTable::get_Values(LONG AIndex, VARIANT* Value) {
  return SafeCall([&] { PutVariantCopy(Value, FEntries.Entry(AIndex)->Value); });
}

HRESULT TVBTable::put_Values(LONG AIndex, VARIANT Value) {
  return SafeCall([&] { FEntries.Entry(AIndex)->Value = OleVariant(Value); });
}

HRESULT TVBTable::get_Names(LONG AIndex, BSTR* Value) {
  return SafeCall([&] {
    BSTR& slot = OutSlot(Value);
    slot = AllocBstr(FEntries.Entry(AIndex)->Name);
  });
}

HRESULT TVBTable::put_Names(LONG AIndex, BSTR Value) {
  return SafeCall([&] {
    FEntries.Entry(AIndex)->Name = Wide(Value);
    // A renamed entry moves to its place, so name searches keep working.
    if (FEntries.Sorted()) FEntries.Sort();
  });
}

HRESULT TVBTable::get_Items(BSTR AIndex, VARIANT* Value) {
  return SafeCall([&] {
    const int index = FEntries.IndexOfName(Wide(AIndex));
    PutVariantCopy(Value, index >= 0 ? FEntries.Entry(index)->Value : OleVariant());
  });
}

HRESULT TVBTable::put_Items(BSTR AIndex, VARIANT Value) {
  return SafeCall([&] { Set(Wide(AIndex), Value); });
}

HRESULT TVBTable::get_Count(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FEntries.Count(); });
}

HRESULT TVBTable::Exists(BSTR AName, VARIANT_BOOL* Value) {
  return SafeCall([&] { OutSlot(Value) = ToVariantBool(FEntries.IndexOfName(Wide(AName)) >= 0); });
}

HRESULT TVBTable::IndexOf(BSTR AName, LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FEntries.IndexOfName(Wide(AName)); });
}

HRESULT TVBTable::NewAdaptor(ITableAdaptor** Value) {
  return SafeCall([&] {
    ITableAdaptor*& slot = OutSlot(Value);
    slot = MakeComObject<TTableAdaptorImpl>(ComPtr<TVBTable>(this)).Detach();
  });
}

HRESULT TVBTable::get_Sorted(VARIANT_BOOL* Value) {
  return SafeCall([&] { OutSlot(Value) = ToVariantBool(FEntries.Sorted()); });
}

HRESULT TVBTable::put_Sorted(VARIANT_BOOL Value) {
  return SafeCall([&] { FEntries.SetSorted(Value != VARIANT_FALSE); });
}

HRESULT TVBTable::Add(IVBTable* ATable) {
  return SafeCall([&] {
    if (!ATable) return;
    ForEachEntry(ATable,
                 [&](LONG, const BStr& name, const OleVariant& value) { Set(name.Wide(), value); });
  });
}

// --- TTableAdaptorImpl

namespace {
int IndexOfSerial(const TVBCLItemTable& entries, std::uint64_t serial) {
  for (int i = 0; i < entries.Count(); ++i)
    if (entries.Entry(i)->Serial == serial) return i;
  return -1;
}
}  // namespace

HRESULT TTableAdaptorImpl::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                         DISPID* ids) {
  if (!names || !names[0] || !ids || count == 0) return E_INVALIDARG;
  const TVBCLItemTable& entries = FTable->Entries();
  const int index = entries.IndexOfName(std::u16string(names[0]));
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (index < 0) {
    // The interface declares no members of its own, so every other name is unknown.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  const std::uint64_t serial = entries.Entry(index)->Serial;
  DISPID id = kFirstEntryId + index;
  for (const auto& [issued, owner] : FIssued)
    if (owner == serial) id = issued;
  // The position's identifier may still name another living entry; then take a fresh one.
  if (auto taken = FIssued.find(id); taken != FIssued.end() && taken->second != serial &&
                                     IndexOfSerial(entries, taken->second) >= 0) {
    id = std::max<DISPID>(kFirstEntryId + entries.Count(), FIssued.rbegin()->first + 1);
  }
  FIssued[id] = serial;
  ids[0] = id;
  for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT TTableAdaptorImpl::Invoke(DISPID id, REFIID iid, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                  EXCEPINFO*, UINT*) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (id < kFirstEntryId) return DISP_E_MEMBERNOTFOUND;
  const TVBCLItemTable& entries = FTable->Entries();
  const auto issued = FIssued.find(id);
  const int index =
      issued != FIssued.end() ? IndexOfSerial(entries, issued->second) : id - kFirstEntryId;
  if (index < 0 || index >= entries.Count()) return DISP_E_MEMBERNOTFOUND;
  // Every kind of call reads: an assignment through the adaptor changes nothing.
  if (result) PutVariantCopy(result, entries.Entry(index)->Value);
  return S_OK;
}

HRESULT TTableAdaptorImpl::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IID_ITableAdaptor ? S_OK : S_FALSE;
}

// --- TVBProfile

namespace {

ComPtr<IVBTable> NewTable(bool sorted) {
  ComPtr<IVBTable> table(MakeComObject<TVBTable>().Get());
  OleCheck(table->put_Sorted(ToVariantBool(sorted)));
  return table;
}

ComPtr<IVBTable> TableOf(const OleVariant& value) {
  ComPtr<IVBTable> table;
  if (!value.Dispatch() || FAILED(value.Dispatch()->QueryInterface(IID_IVBTable, table.AsOut())))
    throw Exception("The category holds no table");
  return table;
}

ComPtr<IVBTable> CategoryAt(IVBTable* categories, LONG index) {
  OleVariant value;
  OleCheck(categories->get_Values(index, value.Out()));
  return TableOf(value);
}

ComPtr<IArborData> DocumentOf(IUnknown* storage) {
  ComPtr<IArborData> document;
  if (!storage || FAILED(storage->QueryInterface(IID_IArborData, document.AsOut())))
    throw EOleSysError("The storage object is no tree document", E_NOINTERFACE);
  return document;
}

ComPtr<IStorageNode> NewChild(IStorageNode* parent, const std::string& name) {
  ComPtr<IStorageNode> child;
  OleCheck(parent->NewNode(BStr::FromUtf8(name).Get(), &child));
  return child;
}

// Category i becomes child "Ci" of the node with its name in "N"; its entry j becomes child
// "Vj" of that with the entry's name in "N" and its value in "V".
void WriteCategories(IVBTable* categories, IStorageNode* node) {
  ForEachEntry(categories, [&](LONG i, const BStr& name, const OleVariant& tableValue) {
    ComPtr<IStorageNode> category = NewChild(node, "C" + std::to_string(i));
    OleCheck(category->SetValue(BStr(u"N").Get(), OleVariant(name.View())));
    const ComPtr<IVBTable> table = TableOf(tableValue);
    ForEachEntry(table.Get(), [&](LONG j, const BStr& entryName, const OleVariant& value) {
      ComPtr<IStorageNode> entry = NewChild(category.Get(), "V" + std::to_string(j));
      OleCheck(entry->SetValue(BStr(u"N").Get(), OleVariant(entryName.View())));
      OleCheck(entry->SetValue(BStr(u"V").Get(), value));
    });
  });
}

}  // namespace

TVBProfile::TVBProfile() : FCategories(NewTable(true)) {}

HRESULT TVBProfile::get_Count(LONG* Value) {
  return SafeCall([&] { OleCheck(FCategories->get_Count(Value)); });
}

HRESULT TVBProfile::get_Categorirs(BSTR AName, IVBTable** Value) {
  return SafeCall([&] {
    IVBTable*& result = OutSlot(Value);  // checked before a missing category is made
    LONG index = -1;
    OleCheck(FCategories->IndexOf(AName, &index));
    ComPtr<IVBTable> table;
    if (index >= 0) {
      table = CategoryAt(FCategories.Get(), index);
    } else {
      table = NewTable(false);
      OleCheck(FCategories->SetEntry(AName, OleVariant(static_cast<IDispatch*>(table.Get()))));
    }
    result = table.Detach();
  });
}

HRESULT TVBProfile::Clear() {
  return SafeCall([&] { OleCheck(FCategories->Clear()); });
}

HRESULT TVBProfile::RemoveCategory(BSTR ACategoryName) {
  return SafeCall([&] { OleCheck(FCategories->DeleteName(ACategoryName)); });
}

HRESULT TVBProfile::get_Items(LONG AIndex, IVBTable** Value) {
  return SafeCall([&] {
    IVBTable*& slot = OutSlot(Value);
    slot = CategoryAt(FCategories.Get(), AIndex).Detach();
  });
}

HRESULT TVBProfile::SaveToStorage(IUnknown* AStorage, BSTR ANodeToSave) {
  return SafeCall([&] {
    ComPtr<IArborData> document = DocumentOf(AStorage);
    // Written once into a scratch document first: a value the tree store refuses then
    // fails the save before the old content of the node is touched.
    {
      ComPtr<IArborData> scratch = CoArborData::Create();
      ComPtr<IStorageNode> scratchRoot;
      OleCheck(scratch->get_Root(&scratchRoot));
      WriteCategories(FCategories.Get(), scratchRoot.Get());
    }
    ComPtr<IStorageNode> node;
    OleCheck(document->NodeBy(ANodeToSave, &node));
    OleCheck(node->SelfDelete());
    OleCheck(document->NodeBy(ANodeToSave, &node));
    WriteCategories(FCategories.Get(), node.Get());
  });
}

HRESULT TVBProfile::LoadFromStorage(IUnknown* AStorage, BSTR ANodeToLoad) {
  return SafeCall([&] {
    ComPtr<IArborData> document = DocumentOf(AStorage);
    ComPtr<IStorageNode> node;
    OleCheck(document->NodeBy(ANodeToLoad, &node));
    VARIANT_BOOL sorted = VARIANT_TRUE;
    OleCheck(FCategories->get_Sorted(&sorted));
    // Read into new categories; they replace the old ones only when all was read.
    ComPtr<IVBTable> categories = NewTable(sorted != VARIANT_FALSE);
    LONG count = 0;
    OleCheck(node->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IStorageNode> category;
      OleCheck(node->get_ChildNodes(i, &category));
      OleVariant name;
      OleCheck(category->GetValue(BStr(u"N").Get(), name.Out()));
      ComPtr<IVBTable> table = NewTable(false);
      OleCheck(categories->SetEntry(BStr(name.ToWide()).Get(),
                                    OleVariant(static_cast<IDispatch*>(table.Get()))));
      LONG entries = 0;
      OleCheck(category->get_Count(&entries));
      for (LONG j = 0; j < entries; ++j) {
        ComPtr<IStorageNode> entry;
        OleCheck(category->get_ChildNodes(j, &entry));
        OleVariant entryName, value;
        OleCheck(entry->GetValue(BStr(u"N").Get(), entryName.Out()));
        OleCheck(entry->GetValue(BStr(u"V").Get(), value.Out()));
        OleCheck(table->SetEntry(BStr(entryName.ToWide()).Get(), value));
      }
    }
    FCategories = categories;
  });
}

HRESULT TVBProfile::get_Names(LONG AIndex, BSTR* Value) {
  return SafeCall([&] { OleCheck(FCategories->get_Names(AIndex, Value)); });
}

HRESULT TVBProfile::put_Names(LONG AIndex, BSTR Value) {
  return SafeCall([&] { OleCheck(FCategories->put_Names(AIndex, Value)); });
}

HRESULT TVBProfile::AssignTo(IVBProfile* AProfile) {
  return SafeCall([&] {
    if (!AProfile) throw EOleSysError("No profile to assign to", E_POINTER);
    if (AProfile == static_cast<IVBProfile*>(this)) return;  // clearing would lose the source
    OleCheck(AProfile->Clear());
    LONG count = 0;
    OleCheck(FCategories->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      BStr name;
      OleCheck(FCategories->get_Names(i, &name));
      ComPtr<IVBTable> target;
      OleCheck(AProfile->get_Categorirs(name.Get(), &target));
      OleCheck(target->Add(CategoryAt(FCategories.Get(), i).Get()));
    }
  });
}

HRESULT TVBProfile::Clone(IVBProfile** Value) {
  return SafeCall([&] {
    IVBProfile*& slot = OutSlot(Value);
    ComPtr<IVBProfile> clone(MakeComObject<TVBProfile>().Get());
    OleCheck(AssignTo(clone.Get()));
    slot = clone.Detach();
  });
}

HRESULT TVBProfile::get_Sorted(VARIANT_BOOL* Value) {
  return SafeCall([&] { OleCheck(FCategories->get_Sorted(Value)); });
}

HRESULT TVBProfile::put_Sorted(VARIANT_BOOL Value) {
  return SafeCall([&] { OleCheck(FCategories->put_Sorted(Value)); });
}
