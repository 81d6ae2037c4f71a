// Structure templates built in memory for the tests.
#pragma once

#include <memory>
#include <vector>

#include "tools/hexedit/uDataAccTree.h"
#include "tools/hexedit/uTypeLib.h"

// Type ids that the tests hand to fields and array elements as their type.
constexpr GUID kByte = MakeGuid("{D850B75D-E992-4936-ACC0-ACDC26D549C9}");
constexpr GUID kWord = MakeGuid("{F7F1C789-48C6-444E-9BDE-C994BB9D1B42}");
constexpr GUID kDWord = MakeGuid("{F376F552-71F1-40E5-8E96-CD7BFB290148}");

// One field: name, type, options and the offset, value and count texts.
struct TFieldDef {
  const char* Name;
  GUID Type;
  // Options default to zero. The offset, value and count texts stay empty and the mask list stays
  // blank unless the caller sets them.
  int Options = 0;
  const char* Offset = "";
  const char* Value = "";
  const char* Count = "";
  std::vector<TMaskInfo> Masks = {};
};

// Creates the struct type through the library, then copies each definition into a new field that
// the type's field list takes by move. The texts are stored unparsed, so Prepare must run before
// the type is used.
inline TTypeDefStruct* AddStruct(TTypeLib& lib, const char* name, GUID id,
                                 std::vector<TFieldDef> fields) {
  auto* type = static_cast<TTypeDefStruct*>(lib.NewType(tkStruct));
  type->Name = name;
  type->SetId(id);
  for (const TFieldDef& definition : fields) {
    auto field = std::make_unique<TStructField>();
    field->Name = definition.Name;
    field->TypeId = definition.Type;
    field->Options = definition.Options;
    field->OffsetText = definition.Offset;
    field->ValueText = definition.Value;
    field->CountText = definition.Count;
    field->Masks = definition.Masks;
    type->Fields.Add(std::move(field));
  }
  return type;
}

// The element type is stored only as an id; Prepare resolves it later.
inline TTypeDefArray* AddArray(TTypeLib& lib, const char* name, GUID id, GUID element, int dim) {
  auto* type = static_cast<TTypeDefArray*>(lib.NewType(tkArray));
  type->Name = name;
  type->SetId(id);
  type->ElementId = element;
  type->Dim = dim;
  return type;
}

inline void AddBuiltInRows(TTypeLib& lib) {
  // Walks every kind from rkByte through rkQWord inclusive, so it relies on those enumerators
  // being consecutive. Each row gets its built-in name and id.
  for (int kind = rkByte; kind <= rkQWord; ++kind) {
    auto* row = static_cast<TTypeDefRow*>(lib.NewType(tkRow));
    row->RowKind = static_cast<TRowKind>(kind);
    row->Name = TTypeDefRow::BuiltInName(row->RowKind);
    row->SetId(TTypeDefRow::BuiltInId(row->RowKind));
  }
}

// Resolves and parses as a load does.
inline void Prepare(TTypeLib& lib) {
  // Uses two separate passes: every type resolves its references before any type parses its
  // expressions. Merging them into one loop would change that order.
  for (int i = 0; i < lib.Count(); ++i) lib.Types(i)->ResolveReferences();
  for (int i = 0; i < lib.Count(); ++i) lib.Types(i)->ParseExpressions();
}
