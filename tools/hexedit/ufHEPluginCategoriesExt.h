// TfrmHEPluginCategoriesExt: the user's choice of the plug-in categories that the menus offer,
// and of how the menus are formed; with the pictures that tell plug-ins apart by their options.
#pragma once

#include <QIcon>
#include <cstdint>

#include "common/AncCommonW.h"
#include "platform/win32/Types.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class THEPluginManager;
class THEPluginNode;
class THEPluginUnit;

// A plug-in's picture: none for unknown options (-1), else whole data, from the selection, or
// the selection only.
QIcon PluginIcon(std::int32_t options);
QIcon PluginCategoryIcon();

class TfrmHEPluginCategoriesExt : public TAncCommonWForm {
 public:
  explicit TfrmHEPluginCategoriesExt(THEPluginManager& manager);

  // True on OK: the categories checked in the dialog are checked in the manager's tree (a
  // mixed box counts as unchecked) and mode holds the chosen menu mode.
  static bool Execute(THEPluginManager& manager, BYTE& mode);

 private:
  void FillTree(QTreeWidgetItem* parent, THEPluginNode& node);
  void NodeSelected();
  THEPluginUnit* SelectedPlugin() const;
  void About();
  void CopyClassId();
  void ApplyChecks(QTreeWidgetItem* item);

  THEPluginManager& FManager;
  QComboBox* cbMenuMode;
  QTreeWidget* tvCategories;
  QTreeWidget* lvPlugins;
};
