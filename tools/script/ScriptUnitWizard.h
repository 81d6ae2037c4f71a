// TScriptUnitWizardForm ("Units"): every stored unit with the projects that use it; views a
// unit's text, finds text in all units, deletes units no project uses, and returns a project.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>

#include "common/AncCommon.h"
#include "tools/script/RAHLEditor.h"
#include "tools/script/ScriptTypes.h"

// Every stored project that can be read, loaded with its units.
class TProjectList {
 public:
  explicit TProjectList(TStorageScriptEngine& engine);
  const std::vector<std::unique_ptr<TMyProject>>& Items() const { return FItems; }

 private:
  std::vector<std::unique_ptr<TMyProject>> FItems;
};

class TScriptUnitWizardForm : public TAncCommonForm {
 public:
  enum TMode { umAll, umShared, umLost };
  explicit TScriptUnitWizardForm(TStorageScriptEngine& engine, QWidget* owner = nullptr);
  // Modal; true on "Select" with the project's identifier.
  static bool BrowseUnits(TStorageScriptEngine& engine, std::int32_t& projectId);

  QAction* Action(const char* name) const;
  QTreeWidget* Tree() const { return FTree; }
  QTreeWidget* FindList() const { return FFindList; }
  TRAHLEditor* ViewEdit() const { return FViewEdit; }
  void SetMode(TMode mode);
  void Fill();
  void DeleteUnit();
  void ViewUnit();
  void FindUnits(const std::string& text, bool caseSensitive);
  void GoTo();
  void SelectProject();
  void ExitCmd();
  std::int32_t SelectedProject() const { return FSelected; }
  QString StatusText(int panel) const;

 private:
  void UpdateActions();
  void UpdateStatus();

  TStorageScriptEngine& FEngine;
  QComboBox* FMode;
  QSplitter* FSplitter;
  QTreeWidget* FTree;
  TRAHLEditor* FViewEdit;
  QTreeWidget* FFindList;
  QStatusBar* FStatus;
  std::string FSearchText;
  bool FSearchCase = false;
  std::int32_t FSelected = 0;
  std::vector<std::int32_t> FFoundUnits;  // the unit of each find-list row
};
