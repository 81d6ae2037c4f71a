// The hex editor's plug-in host: THEPluginManager reads the plug-ins registered under the
// plug-in key, one category (a subkey) or several at a time, and files them in a tree of
// THEPluginNode categories by their menu paths; the user's choice of categories is kept in a
// section of a settings object. THEPluginUnit makes its plug-in object on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/win32/Types.h"
#include "typelibs/HexEditorPluginIntf.h"

class THEPluginManager;
struct IPrefstoreObject;

// The hardware platform of the host program that loaded this module, by the program's file name
// (without folder, case ignored), for loading plug-ins in the host's variant; "" for a program
// that has none.
std::string GetPlatformName();

// One registered plug-in.
class THEPluginUnit {
 public:
  std::u16string Caption;
  GUID ClassId{};
  std::int32_t Index = 0;
  std::string Category;     // the registry key it was found under
  std::string CategoryExt;  // its own menu path, or empty
  std::int32_t Options = -1;
  THEPluginManager* Owner = nullptr;

  // CategoryExt, or the category when that is empty, split at "\".
  std::vector<std::string> MenuPath() const;
  // The plug-in object, made and initialised on first use; raises when the class cannot be made
  // or does not implement the interface.
  IHexEditorPlugin* GetPlugin();

 private:
  ComPtr<IHexEditorPlugin> FPlugin;
};

// One category of the tree; owns its child categories, not its plug-ins.
class THEPluginNode {
 public:
  THEPluginNode(THEPluginNode* parent, std::string name)
      : FParent(parent), FName(std::move(name)) {}

  const std::string& Name() const noexcept { return FName; }
  THEPluginNode* Parent() const noexcept { return FParent; }
  bool Checked() const noexcept { return FChecked; }
  const std::vector<std::unique_ptr<THEPluginNode>>& Children() const noexcept { return FChildren; }
  const std::vector<THEPluginUnit*>& Plugins() const noexcept { return FPlugins; }
  // -1 for the root.
  int Depth() const;
  // The names from the top level down, joined by " ** ".
  std::string GetPath() const;
  // The node or one of its descendants is checked.
  bool HasChecked() const;
  // Sets the node and every descendant.
  void SetChecked(bool value);
  // The paths of the checked nodes, not descending below a checked node.
  void GetCheckedPaths(std::vector<std::string>& paths) const;
  // Checks every node (with its descendants) whose path is listed.
  void ApplyCheckedPaths(const std::vector<std::string>& paths);
  // Files the unit here or in the child its menu path names next (made when missing).
  void AddUnit(THEPluginUnit* unit);
  void SortChildren();
  void Clear();

 private:
  THEPluginNode* FParent;
  std::string FName;
  bool FChecked = false;
  std::vector<std::unique_ptr<THEPluginNode>> FChildren;
  std::vector<THEPluginUnit*> FPlugins;
};

class THEPluginManager {
 public:
  THEPluginManager();
  ~THEPluginManager();
  THEPluginManager(const THEPluginManager&) = delete;
  THEPluginManager& operator=(const THEPluginManager&) = delete;

  // The subkeys of the plug-in key; none when it cannot be opened.
  static std::vector<std::string> GetCategoryNames();
  // Every category, with an Integer 0 as context.
  void LoadPlugins(const std::string& platform);
  void LoadCategories(const std::vector<std::string>& names, const std::string& platform,
                      const OleVariant& context);
  void LoadCategory(const std::string& name, const std::string& platform,
                    const OleVariant& context);
  void AddPlugin(std::unique_ptr<THEPluginUnit> unit);
  void Clear();

  void LoadSelection(const std::u16string& section, IPrefstoreObject& settings);
  void SaveSelection(const std::u16string& section, IPrefstoreObject& settings) const;

  const std::vector<std::unique_ptr<THEPluginUnit>>& Units() const noexcept { return FUnits; }
  THEPluginNode& Root() noexcept { return FRoot; }
  const OleVariant& Context() const noexcept { return FContext; }
  BYTE MenuMode = 0;  // 0 hierarchical, 1 two-level

 private:
  // The units of one category key, unsorted.
  void ReadCategory(const std::string& name, const std::string& platform);
  void SortUnits();

  std::vector<std::unique_ptr<THEPluginUnit>> FUnits;
  OleVariant FContext;
  THEPluginNode FRoot{nullptr, {}};
};
