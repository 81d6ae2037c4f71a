// TfrmDBMenuWizard: the first-generation database window as a modal module picker: the same
// browsing and commands, OK and Cancel at the bottom, no status bar and no Close command.
#pragma once

#include "tools/database1/ufDBWizard.h"

class QPushButton;

class TfrmDBMenuWizard : public TfrmDBWizard {
 public:
  TfrmDBMenuWizard(QWidget* owner, IDBClientClient* client, KsDataServerLib::IDatabase* database);

  // Opens at the module (or, when there is none of that id, at the folder of that id) and
  // returns the chosen module's id on OK. The picker is hidden, not freed, when it closes.
  bool SelectModule(qint32& moduleId);
  void UpdateActions() override;

  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;
};
