/*
 * Puts a tree document behind COM: TArborData owns one TArbor and forwards each call to it. Along
 * the way it turns BSTR arguments into UTF-8 and places results in the client's out parameters.
 * Errors thrown inside SafeCall come back as its HRESULT. The node and value objects it hands out
 * refer to parts of that document without owning them; each keeps a weak life token and checks it
 * before each access. The Put helpers take the out slot first and only then build what goes into
 * it.
 */
#include "storage/arbor/Impl.h"

#include "common/ssIStreamAdapter.h"

namespace {

std::string Text(BSTR text) { return Utf16ToUtf8(BstrView(text)); }

void PutBool(VARIANT_BOOL* out, bool value) { OutSlot(out) = ToVariantBool(value); }

// Each Put checks the slot before it makes what goes into it.
void PutText(BSTR* out, std::string_view utf8) {
  BSTR& slot = OutSlot(out);
  slot = AllocBstrUtf8(utf8);
}

// COM out parameters arrive uninitialized, so VariantInit sets the slot to VT_EMPTY without
// freeing whatever it held; the content of value is then handed over through Detach.
void PutVariant(VARIANT* out, OleVariant value) {
  VariantInit(&OutSlot(out));
  value.Detach(out);
}

// A new node object for the node, or null.
void PutNode(IStorageNode** out, TStorageNode* node) {
  IStorageNode*& slot = OutSlot(out);
  // A null node, as Search gives for a missing path, is returned as a null interface and not as an
  // error.
  slot = node ? MakeComObject<TStorageNodeImpl>(*node).Detach() : nullptr;
}

// A new value object for a value of the node, or for none.
void PutValue(IStorageValue** out, TStorageNode& node, TStorageValue* value) {
  IStorageValue*& slot = OutSlot(out);
  // Unlike PutNode, this always makes an object. For a null value, such as ValByName on a missing
  // name, the client gets an object whose calls all fail with "Value has been deleted".
  slot = MakeComObject<TStorageValueImpl>(node, value).Detach();
}

ComPtr<IStream> StreamOf(IUnknown* object) {
  ComPtr<IStream> stream;
  // A null object and one without IStream both end in the same E_NOINTERFACE error.
  if (!object || FAILED(object->QueryInterface(IID_IStream, stream.AsOut())))
    throw EOleSysError("The stream object does not support IStream", E_NOINTERFACE);
  return stream;
}

// The document is made in memory first, then goes to the client's stream; a stream that takes
// less than all of it fails the save.
void SaveDocument(TArbor& document, IUnknown* object, bool ext, VARIANT_BOOL zip) {
  // ext picks the Ext form of the save. Any zip other than VARIANT_FALSE counts as true, so a
  // client passing 1 instead of VARIANT_TRUE (-1) still gets a zipped save.
  TIStreamAdapter adapter(StreamOf(object).Get());
  document.SaveToStream(ext, adapter, zip != VARIANT_FALSE);
}

}  // namespace

// --- TArborData

TArborData::TArborData() : FDocument(std::make_unique<TArbor>()) {}

HRESULT TArborData::SaveToStream(IUnknown* AStream, VARIANT_BOOL AZip) {
  // SaveToStream and SaveToStreamExt differ only in the ext flag they give SaveDocument.
  return SafeCall([&] { SaveDocument(*FDocument, AStream, false, AZip); });
}

HRESULT TArborData::SaveToStreamExt(IUnknown* AStream, VARIANT_BOOL AZip) {
  return SafeCall([&] { SaveDocument(*FDocument, AStream, true, AZip); });
}

HRESULT TArborData::LoadFromStream(IUnknown* AStream) {
  return SafeCall([&] {
    TIStreamAdapter adapter(StreamOf(AStream).Get());
    // The first argument is an error text handed to the document's loader; the adapter lives only
    // for this load.
    FDocument->LoadFromStream("Storage stream loading error", adapter);
  });
}

HRESULT TArborData::SaveToFile(BSTR AFileName, VARIANT_BOOL AZip) {
  return SafeCall([&] { FDocument->SaveToFile(Text(AFileName), AZip != VARIANT_FALSE); });
}

HRESULT TArborData::SaveToFileExt(BSTR AFileName, VARIANT_BOOL AZip) {
  return SafeCall([&] { FDocument->SaveToFileExt(Text(AFileName), AZip != VARIANT_FALSE); });
}

HRESULT TArborData::LoadFromFile(BSTR AFileName) {
  return SafeCall([&] { FDocument->LoadFromFile(Text(AFileName)); });
}

HRESULT TArborData::SaveToVariant(VARIANT_BOOL AZip, VARIANT* Value) {
  // The saved document comes back as an OleVariant and is moved into the client's slot by
  // PutVariant.
  return SafeCall([&] { PutVariant(Value, FDocument->SaveToVariant(AZip != VARIANT_FALSE)); });
}

HRESULT TArborData::SaveToVariantExt(VARIANT_BOOL AZip, VARIANT* Value) {
  return SafeCall([&] { PutVariant(Value, FDocument->SaveToVariantExt(AZip != VARIANT_FALSE)); });
}

HRESULT TArborData::LoadFromVariant(VARIANT AData) {
  return SafeCall([&] { FDocument->LoadFromVariant(AData); });
}

HRESULT TArborData::Search(BSTR APath, IStorageNode** Value) {
  return SafeCall([&] { PutNode(Value, FDocument->Search(Text(APath))); });
}

HRESULT TArborData::NodeBy(BSTR APath, IStorageNode** Value) {
  return SafeCall([&] {
    OutSlot(Value);  // checked before missing nodes are made
    PutNode(Value, FDocument->NodeBy(Text(APath)));
  });
}

HRESULT TArborData::ExistsNode(BSTR APath, VARIANT_BOOL* Value) {
  return SafeCall([&] { PutBool(Value, FDocument->ExistsNode(Text(APath))); });
}

HRESULT TArborData::get_TotalCount(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FDocument->TotalCount(); });
}

HRESULT TArborData::SetValue(BSTR APath, BSTR AName, VARIANT AValue) {
  return SafeCall([&] { FDocument->SetValue(Text(APath), Text(AName), AValue); });
}

HRESULT TArborData::GetValue(BSTR APath, BSTR AName, VARIANT ADef, VARIANT* Value) {
  return SafeCall([&] {
    OutSlot(Value);  // checked before missing nodes are made
    PutVariant(Value, FDocument->GetValue(Text(APath), Text(AName), ADef));
  });
}

HRESULT TArborData::BeginUpdate() {
  // BeginUpdate and EndUpdate go straight to the document; this object keeps no count of its own,
  // so pairing them is left to the client.
  return SafeCall([&] { FDocument->BeginUpdate(); });
}

HRESULT TArborData::EndUpdate() {
  return SafeCall([&] { FDocument->EndUpdate(); });
}

HRESULT TArborData::get_Changed(VARIANT_BOOL* Value) {
  return SafeCall([&] { PutBool(Value, FDocument->Changed()); });
}

HRESULT TArborData::get_TotalItems(LONG AIndex, IStorageNode** Value) {
  return SafeCall([&] { PutNode(Value, FDocument->TotalItems(AIndex)); });
}

HRESULT TArborData::get_Root(IStorageNode** Value) {
  // The document itself is the root node, so the root object wraps the TArbor and stays usable as
  // long as the document's life token does.
  return SafeCall([&] { PutNode(Value, FDocument.get()); });
}

HRESULT TArborData::LoadBinary(BSTR AFileName, VARIANT* Value) {
  return SafeCall([&] {
    OutSlot(Value);  // checked before the file is read
    // The whole file is read into memory before the variant is made from its bytes; the document
    // is not touched.
    const std::vector<std::uint8_t> bytes = LoadBinaryFile(Text(AFileName));
    PutVariant(Value, OleVariant::FromBytes(bytes.data(), bytes.size()));
  });
}

HRESULT TArborData::View(LONG_PTR, BSTR) { return S_OK; }

HRESULT TArborData::Edit(LONG_PTR, BSTR, IStorageDataReceiver*) { return S_OK; }

HRESULT TArborData::FlushChanged() {
  return SafeCall([&] { FDocument->FlushChanged(); });
}

HRESULT TArborData::get_Zipped(VARIANT_BOOL* Value) {
  return SafeCall([&] { PutBool(Value, FDocument->Packed()); });
}

HRESULT TArborData::NewEditor(LONG_PTR, IStorageDataReceiver*, LONG_PTR, IUnknown** Value) {
  return SafeCall([&] { OutSlot(Value) = nullptr; });
}

HRESULT TArborData::get_DisableNodeChecking(VARIANT_BOOL* Value) {
  return SafeCall([&] { PutBool(Value, FDocument->DisableNodeChecking); });
}

HRESULT TArborData::put_DisableNodeChecking(VARIANT_BOOL Value) {
  FDocument->DisableNodeChecking = Value != VARIANT_FALSE;
  return S_OK;
}

HRESULT TArborData::get_IgnoreUnsavedData(VARIANT_BOOL* Value) {
  return SafeCall([&] { PutBool(Value, false); });
}

HRESULT TArborData::put_IgnoreUnsavedData(VARIANT_BOOL) { return S_OK; }

HRESULT TArborData::get_IgnoreTable(VARIANT_BOOL* Value) {
  return SafeCall([&] { PutBool(Value, FDocument->IgnoreTable); });
}

HRESULT TArborData::put_IgnoreTable(VARIANT_BOOL Value) {
  FDocument->IgnoreTable = Value != VARIANT_FALSE;
  return S_OK;
}

HRESULT TArborData::SetLoadLimits(ULONGLONG ABytes, ULONGLONG AItems) {
  // Both limits are stored on the document as given; nothing here checks or clamps them.
  FDocument->LoadLimits = {ABytes, AItems};
  return S_OK;
}

// --- TStorageNodeImpl

TStorageNode& TStorageNodeImpl::Node() const {
  // FNode is dereferenced only after the weak token is found alive; nothing here keeps the node
  // itself alive.
  if (FLife.expired()) throw Exception("Storage node has been deleted");
  return *FNode;
}

HRESULT TStorageNodeImpl::get_Count(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Node().Count(); });
}

HRESULT TStorageNodeImpl::get_ChildNodes(LONG AIndex, IStorageNode** Value) {
  return SafeCall([&] { PutNode(Value, Node().GetChild(AIndex)); });
}

HRESULT TStorageNodeImpl::get_ValueCount(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Node().Values().Count(); });
}

HRESULT TStorageNodeImpl::get_Values(LONG AIndex, IStorageValue** Value) {
  // Node() runs twice here, rechecking the token each time; whatever GetItem gives, null included,
  // goes on to PutValue.
  return SafeCall([&] { PutValue(Value, Node(), Node().Values().GetItem(AIndex)); });
}

HRESULT TStorageNodeImpl::ChildByNane(BSTR AName, IStorageNode** Value) {
  return SafeCall([&] { PutNode(Value, Node().ChildByName(Text(AName))); });
}

HRESULT TStorageNodeImpl::ValByName(BSTR AName, IStorageValue** Value) {
  // A missing name still yields a value object, which then fails on use; ExistsValue tests for the
  // name without that.
  return SafeCall([&] { PutValue(Value, Node(), Node().Values().Find(Text(AName))); });
}

HRESULT TStorageNodeImpl::GetPath(BSTR* Value) {
  return SafeCall([&] { PutText(Value, Node().GetPath()); });
}

HRESULT TStorageNodeImpl::get_TotalIndex(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Node().TotalIndex(); });
}

HRESULT TStorageNodeImpl::NewNode(BSTR AName, IStorageNode** Value) {
  return SafeCall([&] {
    OutSlot(Value);  // checked before the node is made
    PutNode(Value, Node().NewNode(Text(AName)));
  });
}

HRESULT TStorageNodeImpl::get_NodeName(BSTR* Value) {
  return SafeCall([&] { PutText(Value, Node().Name()); });
}

HRESULT TStorageNodeImpl::Delete(LONG AIndex) {
  return SafeCall([&] { Node().Delete(AIndex); });
}

HRESULT TStorageNodeImpl::SelfDelete() {
  return SafeCall([&] { Node().SelfDelete(); });
}

HRESULT TStorageNodeImpl::get_Level(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = Node().Level(); });
}

HRESULT TStorageNodeImpl::GetValue(BSTR AName, VARIANT* Value) {
  return SafeCall([&] { PutVariant(Value, Node().GetValue(Text(AName))); });
}

HRESULT TStorageNodeImpl::SetValue(BSTR AName, VARIANT AValue) {
  return SafeCall([&] { Node().SetValue(Text(AName), AValue); });
}

HRESULT TStorageNodeImpl::ExistsValue(BSTR AName, VARIANT_BOOL* Value) {
  return SafeCall([&] { PutBool(Value, Node().ExistsValue(Text(AName))); });
}

HRESULT TStorageNodeImpl::GetValueDef(BSTR AName, VARIANT ADefaultValue, VARIANT* Value) {
  return SafeCall([&] { PutVariant(Value, Node().GetValueDef(Text(AName), ADefaultValue)); });
}

// --- TStorageValueImpl

TStorageValue& TStorageValueImpl::Value() const {
  // There are two ways to be empty: FValue is null (made for a missing name, or cleared by
  // Delete), or the token has expired (the value was freed elsewhere).
  if (!FValue || FLife.expired()) throw Exception("Value has been deleted");
  return *FValue;
}

HRESULT TStorageValueImpl::get_ValName(BSTR* Value) {
  return SafeCall([&] { PutText(Value, this->Value().Name()); });
}

HRESULT TStorageValueImpl::get_Value(VARIANT* Value) {
  return SafeCall([&] { PutVariant(Value, this->Value().Value()); });
}

HRESULT TStorageValueImpl::put_Value(VARIANT Value) {
  // Value() is evaluated before the call, so a deleted value throws before the node is asked to
  // change anything; the write goes through the owning node, not the value.
  return SafeCall([&] { FNode->SetValueOf(this->Value(), Value); });
}

HRESULT TStorageValueImpl::Delete() {
  return SafeCall([&] {
    TStorageValue& value = Value();
    // FValue is cleared before DeleteValue runs, so this object reports the value as deleted from
    // here on, even if DeleteValue throws. The reference taken above is what gets deleted.
    FValue = nullptr;
    FNode->DeleteValue(value);
  });
}
