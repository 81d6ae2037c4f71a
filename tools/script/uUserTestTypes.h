// User tests: named entries a host shows among its own tests, each bound to a script project.
// TUserTests is the list kept under a node path T of a tree document (T\Ids, T\Items\T<id>);
// TUserTest is one entry with its node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "typelibs/ArborLib.h"

class TUserTest {
 public:
  explicit TUserTest(ComPtr<IStorageNode> node) : FNode(std::move(node)) {}
  std::int32_t Id = 0;
  std::int32_t ScriptId = 0;  // 0 or less: no script
  std::string Name;
  // Reads all three values; raises when one is missing.
  void ReadValues();
  void StoreValues() const;
  IStorageNode& Node() const { return *FNode; }

 private:
  ComPtr<IStorageNode> FNode;
};

// What the list window and the edit window pass between them.
struct TUserTestTransfer {
  std::string Name;
  std::int32_t ScriptId = 0;
};

class TUserTests {
 public:
  // Reads the list (LoadAll).
  TUserTests(ComPtr<IArborData> document, std::string path);

  int Count() const { return static_cast<int>(FItems.size()); }
  TUserTest& Items(int index) const;  // raises for an index outside the list
  void LoadAll();
  std::int32_t NewId();
  TUserTest& AddTest();
  void DeleteTest(TUserTest& test);
  TUserTest* FindById(std::int32_t id) const;
  IArborData& Document() const { return *FDocument; }

 private:
  ComPtr<IArborData> FDocument;
  std::string FPath;
  std::vector<std::unique_ptr<TUserTest>> FItems;
};
