// TVBDebugForm: the editor and runner of a script program: a tree of its units, the selected
// unit's editor, commands to add, change, remove, load, save and store units, to run the
// program (on a worker thread, so Break can stop a runaway script) and to show the first
// script error at its place. The window does not own the program.
#pragma once

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>

#include <atomic>
#include <map>

#include "common/AncCommon.h"
#include "tools/script/ssVBProgramTypes.h"

// A run's length: seconds with two decimals below a minute, else hours, minutes and seconds.
QString RunDurationText(qint64 milliseconds);
// What the status bar says of a finished run: how it ended, at what time, and how long it took.
QString RunOutcomeText(const QTime& ended, qint64 milliseconds, bool stoppedByBreak, bool failed);

class TVBDebugForm : public TAncCommonForm {
 public:
  explicit TVBDebugForm(TVBProgram& program, QWidget* owner = nullptr);
  ~TVBDebugForm() override;

  // Shows the program's units and runs the window modally.
  virtual int Execute();

  TVBProgram& Program() const { return FProgram; }
  bool Busy() const { return FBusy; }
  TVBUnit* SelectedUnit() const;
  QTreeWidgetItem* NodeOf(const TVBUnit* unit) const;
  void SelectUnit(const TVBUnit* unit);

  // ---- commands ----
  virtual void RefreshView();
  virtual void EditorStatusChanged() {}
  virtual void SaveUnitCmd();
  virtual void SaveAllCmd();
  virtual void LoadUnitText(const std::string& fileName);
  virtual void SaveUnitText(const std::string& fileName);
  virtual void RunCmd() { Run(); }
  virtual void NewUnitCmd();
  virtual void EditUnitCmd();
  virtual void DeleteUnitCmd();
  virtual void ProjectOptionsCmd();
  virtual void ExitCmd() { reject(); }
  virtual void NextUnit() { StepUnit(+1); }
  virtual void PriorUnit() { StepUnit(-1); }
  virtual void CopyCmd();
  virtual void CutCmd();
  virtual void PasteCmd();
  virtual void FindCmd() {}
  virtual void FindAgainCmd() {}
  virtual void ShowError();
  virtual void UpdateCommands();
  virtual void Run();
  virtual bool ErrorRecorded() const { return FProgram.HasError(); }
  virtual void CopyError();
  virtual void SettingsCmd();
  // Stops a running program: its engines are interrupted until the run returns.
  void BreakCmd() { FBreak = true; }

  // How the last run ended: when, after how long, and whether Break stopped it or it failed;
  // empty before the first run.
  QString LastRunText() const { return FLastRun; }
  // The error label's text while it shows, else empty.
  QString ErrorText() const { return FErrorLabel->isVisible() ? FErrorLabel->text() : QString(); }
  QAction* Action(const char* name) const;

 protected:
  // Escape, Exit and the window's close button all end here: the window closes only when no
  // run is going on and the program agrees (its questions about unsaved changes).
  void reject() override;
  // The settings changed in the dialog are kept (TScriptDebugForm stores them).
  virtual void StoreSettings() {}
  QAction* AddAction(QMenu* menu, const char* name, const char* caption, const char* toolCaption,
                     const char* hint, void (TVBDebugForm::*command)());
  void HookEditor(TVBUnit& unit);
  void FillTree();
  void StepUnit(int step);
  void HideError();
  void ShowFailure(const std::string& message);
  TVBUnit* UnitNamed(const std::string& name) const;

  TVBProgram& FProgram;
  bool FBusy = false;
  QString FLastRun;
  std::atomic<bool> FBreak{false};
  QMenuBar* FMenuBar;
  QToolBar *FToolBar, *FProjectBar;
  QMenu *FUnitMenu, *FEditMenu, *FProjectMenu, *FWindowMenu, *FHelpMenu;
  QSplitter* FSplitter;
  QTreeWidget* FTree;
  QWidget* FClientPanel;
  QLabel* FErrorLabel;
  std::map<const QTreeWidgetItem*, TVBUnit*> FNodes;
};
