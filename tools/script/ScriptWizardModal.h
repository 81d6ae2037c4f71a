// TScriptWizardModalForm: the script manager as a modal window with a status bar and "Exit";
// TfrmScriptWizardModal keeps the host's client; TfrmScriptWizardSelect ("Script selection")
// picks a project, or names a new one, for a host or the user-test window.
#pragma once

#include <QLineEdit>
#include <QStatusBar>

#include "tools/script/ScriptWizard.h"
#include "typelibs/KsScriptEngineIntf.h"

class TScriptWizardModalForm : public TScriptWizardForm {
 public:
  explicit TScriptWizardModalForm(TStorageScriptEngine& engine, QWidget* owner = nullptr);
  void UpdateActions() override;
  QString StatusText(int panel) const;

 protected:
  QStatusBar* FStatus = nullptr;
};

class TfrmScriptWizardModal : public TScriptWizardModalForm {
 public:
  TfrmScriptWizardModal(TStorageScriptEngine& engine, ComPtr<IScriptEngineClient> client,
                        QWidget* owner = nullptr);

 protected:
  ComPtr<IScriptEngineClient> FClient;
};

enum class TSelectMode { Choose, ChooseOrCreate };

class TfrmScriptWizardSelect : public TfrmScriptWizardModal {
 public:
  TfrmScriptWizardSelect(TStorageScriptEngine& engine, ComPtr<IScriptEngineClient> client,
                         const std::string& caption, TSelectMode mode, std::int32_t initialId,
                         QWidget* owner = nullptr);
  void UpdateActions() override;
  // The identifier OK gives: the selected project, or in choose-or-create mode the project
  // named by the edit, made and stored when there is none.
  std::int32_t Chosen();
  QLineEdit* edName = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  // In choose-or-create mode an empty project name is refused; the window stays open.
  void accept() override;

 private:
  TSelectMode FMode;
  std::int32_t FInitialId;
  bool FLocated = false;
};

// The selection window, modal; true on OK with the identifier set.
bool SelectProject(const std::string& caption, ComPtr<IScriptEngineClient> client, TSelectMode mode,
                   std::int32_t& id, TStorageScriptEngine& engine);
