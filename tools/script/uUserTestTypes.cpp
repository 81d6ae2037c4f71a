/*
 * Keeps user tests in a tree document under a path. Each test is a child of the path's Items node
 * holding Id, ScriptId and Name, and a counter under the path's Ids node gives new ids. TUserTests
 * reads the entries when constructed and owns one TUserTest per readable entry. It adds and
 * deletes entries in both its list and the document.
 */
#include "tools/script/uUserTestTypes.h"

#include <algorithm>

#include "platform/com/ErrorInfo.h"
#include "tools/script/ScriptTypes.h"

// All three values are read into locals first, so a failing read leaves the fields unchanged.
void TUserTest::ReadValues() {
  const std::int32_t scriptId = ReadNodeValue(*FNode, "ScriptId").ToInt();
  const std::int32_t id = ReadNodeValue(*FNode, "Id").ToInt();
  std::string name = ReadNodeValue(*FNode, "Name").ToString();
  ScriptId = scriptId;
  Id = id;
  Name = std::move(name);
}

void TUserTest::StoreValues() const {
  WriteNodeValue(*FNode, "ScriptId", OleVariant(ScriptId));
  WriteNodeValue(*FNode, "Name", OleVariant(Name));
  WriteNodeValue(*FNode, "Id", OleVariant(Id));
}

TUserTests::TUserTests(ComPtr<IArborData> document, std::string path)
    : FDocument(std::move(document)), FPath(std::move(path)) {
  LoadAll();
}

TUserTest& TUserTests::Items(int index) const {
  // Any index outside 0..Count()-1 throws instead of reading past the list.
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return *FItems[static_cast<size_t>(index)];
}

void TUserTests::LoadAll() {
  FItems.clear();
  ComPtr<IStorageNode> items = FindNode(*FDocument, FPath + "\\Items");
  // A missing Items node gives an empty list.
  for (int i = 0, n = items ? ChildCount(*items) : 0; i < n; ++i) {
    auto test = std::make_unique<TUserTest>(ChildNode(*items, i));
    try {
      test->ReadValues();
    } catch (const std::exception&) {
      continue;  // an incomplete entry is not listed and stays in the document
    }
    FItems.push_back(std::move(test));
  }
}

std::int32_t TUserTests::NewId() {
  const std::string ids = FPath + "\\Ids";
  OleVariant value;
  // The counter defaults to 0, so the first id is 1. It is stored back before returning, so ids
  // keep rising even after deletions.
  OleCheck(FDocument->GetValue(BStr::FromUtf8(ids), BStr(u"Id"), OleVariant(0), value.Out()));
  const std::int32_t id = value.ToInt() + 1;
  OleCheck(FDocument->SetValue(BStr::FromUtf8(ids), BStr(u"Id"), OleVariant(id)));
  return id;
}

TUserTest& TUserTests::AddTest() {
  const std::int32_t id = NewId();
  // The node name is "T" plus the id, so id 7 lives at Items\T7. Only Id is written here; the
  // other values come from StoreValues.
  ComPtr<IStorageNode> node = NodeBy(*FDocument, FPath + "\\Items\\T" + std::to_string(id));
  WriteNodeValue(*node, "Id", OleVariant(id));
  auto test = std::make_unique<TUserTest>(node);
  test->Id = id;
  FItems.push_back(std::move(test));
  return *FItems.back();
}

void TUserTests::DeleteTest(TUserTest& test) {
  const auto found = std::find_if(FItems.begin(), FItems.end(),
                                  [&](const auto& item) { return item.get() == &test; });
  // A test that is not in this list is ignored.
  if (found == FItems.end()) return;
  // The test is moved out before the erase so its node stays usable for SelfDelete. The caller's
  // reference is invalid after the call.
  std::unique_ptr<TUserTest> owned = std::move(*found);
  FItems.erase(found);
  OleCheck(owned->Node().SelfDelete());
}

TUserTest* TUserTests::FindById(std::int32_t id) const {
  for (const auto& test : FItems)
    if (test->Id == id) return test.get();
  return nullptr;
}
