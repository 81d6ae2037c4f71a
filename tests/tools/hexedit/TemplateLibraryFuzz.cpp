// Feeds arbitrary bytes to the structure templates twice: as a library document, whose types
// are then laid over the same bytes, and as the text of a computed field of a fixed structure,
// evaluated over them. Each must load or refuse and decode or fail with a message, never
// crash, exhaust the stack or take steps beyond the size of its input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/registry/Registry.h"
#include "storage/arbor/Impl.h"
#include "tools/hexedit/uDataAccTree.h"
#include "tools/hexedit/uTypeLib.h"

namespace {

// Lays the type over the bytes and asks every node what the viewer shows.
void LayOver(TTypeDef* type, const std::uint8_t* data, std::size_t size) {
  TDataAccTree tree(type, static_cast<std::int64_t>(size), data);
  try {
    tree.Build();
  } catch (const Exception&) {
  }
  std::vector<const TDataAccNode*> pending{&tree};
  while (!pending.empty()) {
    const TDataAccNode* node = pending.back();
    pending.pop_back();
    try {
      GetNodeSize(*node);
      GetNodeTypeText(*node);
      GetNodeValueText(*node);
    } catch (const Exception&) {
    }
    for (const auto& child : *node) pending.push_back(child.get());
  }
}

void AddField(TTypeDefStruct& type, const char* name, const GUID& typeId, std::string value = {},
              std::string count = {}) {
  auto field = std::make_unique<TStructField>();
  field->Name = name;
  field->TypeId = typeId;
  field->ValueText = std::move(value);
  field->CountText = std::move(count);
  type.Fields.Add(std::move(field));
}

void FuzzLibrary(const std::uint8_t* data, std::size_t size) {
  ComPtr<IArborData> document = MakeComObject<TArborData>();
  if (FAILED(document->LoadFromVariant(OleVariant::FromBytes(data, size)))) return;
  // A library of a newer version asks the user before it loads.
  document->SetValue(BStr(u"custom"), BStr(u"version"), OleVariant(LONG{1}));
  TTypeLib library;
  try {
    library.LoadFromStorage(document.Get());
  } catch (const Exception&) {
    if (library.Count() != 0) std::abort();
    return;
  }
  for (int i = 0; i < library.Count(); ++i) {
    TTypeDef* type = library.Types(i);
    try {
      type->GetSize();
      type->GetDescription();
      type->GetTypeText(nullptr);
    } catch (const Exception&) {
    }
    LayOver(type, data, size);
  }
}

// Probe: A BYTE, Arr array[3] of WORD, S array[2] of Inner{Size DWORD}, Next a Probe by
// reference, X a DWORD computed by the input's text.
void FuzzExpression(const std::uint8_t* data, std::size_t size) {
  constexpr GUID kInner = MakeGuid("{55555555-0000-0000-0000-000000000001}");
  constexpr GUID kWords = MakeGuid("{55555555-0000-0000-0000-000000000002}");
  constexpr GUID kInners = MakeGuid("{55555555-0000-0000-0000-000000000003}");
  constexpr GUID kProbe = MakeGuid("{55555555-0000-0000-0000-000000000004}");
  TTypeLib library;
  for (int kind = rkByte; kind <= rkQWord; ++kind) {
    auto* row = static_cast<TTypeDefRow*>(library.NewType(tkRow));
    row->RowKind = static_cast<TRowKind>(kind);
    row->Name = TTypeDefRow::BuiltInName(row->RowKind);
    row->SetId(TTypeDefRow::BuiltInId(row->RowKind));
  }
  const auto array = [&](const GUID& id, const GUID& element, int dim) {
    auto* type = static_cast<TTypeDefArray*>(library.NewType(tkArray));
    type->SetId(id);
    type->ElementId = element;
    type->Dim = dim;
  };
  array(kWords, TTypeDefRow::BuiltInId(rkWord), 3);
  array(kInners, kInner, 2);
  auto* inner = static_cast<TTypeDefStruct*>(library.NewType(tkStruct));
  inner->Name = "Inner";
  inner->SetId(kInner);
  AddField(*inner, "Size", TTypeDefRow::BuiltInId(rkDWord));
  auto* probe = static_cast<TTypeDefStruct*>(library.NewType(tkStruct));
  probe->Name = "Probe";
  probe->SetId(kProbe);
  AddField(*probe, "A", TTypeDefRow::BuiltInId(rkByte));
  AddField(*probe, "Arr", kWords);
  AddField(*probe, "S", kInners);
  AddField(*probe, "Next", kProbe, {}, "A % 2");
  AddField(*probe, "X", TTypeDefRow::BuiltInId(rkDWord),
           std::string(reinterpret_cast<const char*>(data), size));
  for (int i = 0; i < library.Count(); ++i) library.Types(i)->ResolveReferences();
  for (int i = 0; i < library.Count(); ++i) library.Types(i)->ParseExpressions();
  LayOver(probe, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Includes are looked up in a hive of the run's own, which registers none.
  static char folder[] = "/tmp/template-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv(kRegistryHiveVariable, (std::string(folder) + "/registry.db").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzLibrary(data, size);
  FuzzExpression(data, size);
  return 0;
}
