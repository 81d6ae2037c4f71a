// The automation objects of the tree store: the document object ArborData and the node and
// value objects it hands out.
#pragma once

#include <memory>

#include "platform/com/ComObject.h"
#include "storage/arbor/ArborTypes.h"
#include "typelibs/ArborLib.h"

// One tree document for COM clients; owns the document.
class TArborData : public ComObject<TArborData, IArborData, IArborLoadLimits> {
 public:
  TArborData();

  HRESULT SaveToStream(IUnknown* AStream, VARIANT_BOOL AZip) override;
  HRESULT LoadFromStream(IUnknown* AStream) override;
  HRESULT SaveToFile(BSTR AFileName, VARIANT_BOOL AZip) override;
  HRESULT LoadFromFile(BSTR AFileName) override;
  HRESULT SaveToVariant(VARIANT_BOOL AZip, VARIANT* Value) override;
  HRESULT LoadFromVariant(VARIANT AData) override;
  HRESULT Search(BSTR APath, IStorageNode** Value) override;
  HRESULT NodeBy(BSTR APath, IStorageNode** Value) override;
  HRESULT ExistsNode(BSTR APath, VARIANT_BOOL* Value) override;
  HRESULT get_TotalCount(LONG* Value) override;
  HRESULT SetValue(BSTR APath, BSTR AName, VARIANT AValue) override;
  HRESULT GetValue(BSTR APath, BSTR AName, VARIANT ADef, VARIANT* Value) override;
  HRESULT BeginUpdate() override;
  HRESULT EndUpdate() override;
  HRESULT get_Changed(VARIANT_BOOL* Value) override;
  HRESULT get_TotalItems(LONG AIndex, IStorageNode** Value) override;
  HRESULT get_Root(IStorageNode** Value) override;
  HRESULT LoadBinary(BSTR AFileName, VARIANT* Value) override;
  HRESULT View(LONG_PTR AHandle, BSTR ACaption) override;
  HRESULT Edit(LONG_PTR AHandle, BSTR ACaption, IStorageDataReceiver* AReceiver) override;
  HRESULT FlushChanged() override;
  HRESULT get_Zipped(VARIANT_BOOL* Value) override;
  HRESULT NewEditor(LONG_PTR Handle, IStorageDataReceiver* AReceiver, LONG_PTR MainForm,
                    IUnknown** Value) override;
  HRESULT get_DisableNodeChecking(VARIANT_BOOL* Value) override;
  HRESULT put_DisableNodeChecking(VARIANT_BOOL Value) override;
  HRESULT SaveToStreamExt(IUnknown* AStream, VARIANT_BOOL AZip) override;
  HRESULT SaveToFileExt(BSTR AFileName, VARIANT_BOOL AZip) override;
  HRESULT SaveToVariantExt(VARIANT_BOOL AZip, VARIANT* Value) override;
  HRESULT get_IgnoreUnsavedData(VARIANT_BOOL* Value) override;
  HRESULT put_IgnoreUnsavedData(VARIANT_BOOL Value) override;
  HRESULT get_IgnoreTable(VARIANT_BOOL* Value) override;
  HRESULT put_IgnoreTable(VARIANT_BOOL Value) override;
  HRESULT SetLoadLimits(ULONGLONG ABytes, ULONGLONG AItems) override;

 private:
  std::unique_ptr<TArbor> FDocument;
};

// One node of some document. It refers to the node without owning it and fails with a clear
// error once the node is freed (deleted, replaced by a load, or gone with its document).
class TStorageNodeImpl : public ComObject<TStorageNodeImpl, IStorageNode> {
 public:
  explicit TStorageNodeImpl(TStorageNode& node) : FNode(&node), FLife(node.LifeToken()) {}

  HRESULT get_Count(LONG* Value) override;
  HRESULT get_ChildNodes(LONG AIndex, IStorageNode** Value) override;
  HRESULT get_ValueCount(LONG* Value) override;
  HRESULT get_Values(LONG AIndex, IStorageValue** Value) override;
  HRESULT ChildByNane(BSTR AName, IStorageNode** Value) override;
  HRESULT ValByName(BSTR AName, IStorageValue** Value) override;
  HRESULT GetPath(BSTR* Value) override;
  HRESULT get_TotalIndex(LONG* Value) override;
  HRESULT NewNode(BSTR AName, IStorageNode** Value) override;
  HRESULT get_NodeName(BSTR* Value) override;
  HRESULT Delete(LONG AIndex) override;
  HRESULT SelfDelete() override;
  HRESULT get_Level(LONG* Value) override;
  HRESULT GetValue(BSTR AName, VARIANT* Value) override;
  HRESULT SetValue(BSTR AName, VARIANT AValue) override;
  HRESULT ExistsValue(BSTR AName, VARIANT_BOOL* Value) override;
  HRESULT GetValueDef(BSTR AName, VARIANT ADefaultValue, VARIANT* Value) override;

 private:
  TStorageNode& Node() const;

  TStorageNode* FNode;
  std::weak_ptr<void> FLife;
};

// One value of some node, or none (a deleted value, or the answer for a missing name).
class TStorageValueImpl : public ComObject<TStorageValueImpl, IStorageValue> {
 public:
  TStorageValueImpl(TStorageNode& node, TStorageValue* value)
      : FNode(&node), FValue(value), FLife(value ? value->LifeToken() : std::weak_ptr<void>()) {}

  HRESULT get_ValName(BSTR* Value) override;
  HRESULT get_Value(VARIANT* Value) override;
  HRESULT put_Value(VARIANT Value) override;
  HRESULT Delete() override;

 private:
  TStorageValue& Value() const;

  TStorageNode* FNode;  // the value's node, alive while the value is
  TStorageValue* FValue;
  std::weak_ptr<void> FLife;
};
