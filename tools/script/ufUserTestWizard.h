// TfrmUserTestWizard ("Tests"): the user tests of a list with their activation scripts; adds,
// edits and deletes them. TfrmUserTestEdit edits one test's name and script.
#pragma once

#include <QAction>
#include <QLineEdit>
#include <QTreeWidget>

#include <functional>

#include "common/AncCommon.h"
#include "tools/script/uUserTestTypes.h"
#include "typelibs/KsScriptEngineIntf.h"

class TStorageScriptEngine;

// What the windows need of the script engine: its storage (raises "Missing call Init method"
// when the engine has none) and its host client.
struct TUserTestContext {
  std::function<TStorageScriptEngine&()> Storage;
  ComPtr<IScriptEngineClient> Client;
};

class TfrmUserTestEdit : public TAncCommonForm {
 public:
  TfrmUserTestEdit(const std::string& caption, const TUserTestTransfer& transfer,
                   TUserTestContext context, QWidget* owner = nullptr);
  // Modal; the record changes only on OK. A script name that cannot be read is shown as a
  // message and the window does not open.
  static bool Execute(const std::string& caption, TUserTestTransfer& transfer,
                      const TUserTestContext& context);
  void ChooseScript();
  TUserTestTransfer Result() const;

  QLineEdit *edName, *edScript;

 private:
  void ShowScript();
  TUserTestContext FContext;
  std::int32_t FScriptId;
};

class TfrmUserTestWizard : public TAncCommonForm {
 public:
  TfrmUserTestWizard(TUserTests& tests, TUserTestContext context, QWidget* owner = nullptr);
  static void Execute(TUserTests& tests, const TUserTestContext& context);

  QTreeWidget* List() const { return FList; }
  QAction* Action(const char* name) const;
  void AddCmd();
  void EditCmd();
  void DelCmd();

 private:
  void Fill();
  void ShowRow(QTreeWidgetItem* row, const TUserTest& test);
  void UpdateActions();

  TUserTests& FTests;
  TUserTestContext FContext;
  QTreeWidget* FList;
};
