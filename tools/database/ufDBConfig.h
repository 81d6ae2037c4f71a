// TfrmDBConfig: the access settings of the first-generation database: where its server runs
// (this computer or a named one, kept by the host), the database folder, and the restoring of a
// backup and the rebuilding of the indexes. TDBClientImpl is the progress sink of those two.
#pragma once

#include <string>

#include "common/AncCommon.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataServerLib.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ufDBConfig {

// Every text the server sends shows in the wait box, centred on the main form.
class TDBClientImpl : public ComObject<TDBClientImpl, IDBClient> {
 public:
  TDBClientImpl();
  HRESULT Notify(LONG AKind, VARIANT AData) override;
};

}  // namespace ufDBConfig

// The settings object of a first-generation database.
ComPtr<KsDataServerLib::IDatabaseSettings> DatabaseSettingsOf(KsDataServerLib::IDatabase& database);

class TfrmDBConfig : public TAncCommonForm {
 public:
  // The database and its settings may be null (no server yet): then the folder, Restore and
  // Reindex are not offered.
  TfrmDBConfig(IDBClientClient& client, KsDataServerLib::IDatabase* database,
               KsDataServerLib::IDatabaseSettings* settings);

  // True when OK was pressed; the host's DBServerHost and the settings' DatabaseFolder are
  // then written. `restored`, when given, tells whether a backup replaced the database
  // meanwhile, also when the dialog was cancelled.
  static bool Execute(IDBClientClient& client, KsDataServerLib::IDatabase* database,
                      KsDataServerLib::IDatabaseSettings* settings, bool* restored = nullptr);

  QComboBox* cbLocation;
  QLineEdit* edHost;
  QLineEdit* edPath;
  QToolButton* btBrowse;
  QPushButton* btRestore;
  QPushButton* btReindexing;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  // Checks every value, then writes them; a bad one keeps the dialog open with its field focused.
  void accept() override;

 private:
  bool IsRemote() const;
  void UpdateHost();
  void Browse();
  void Restore();
  void Reindex();
  // The database folder the settings name, as the restore question shows it.
  std::u16string DatabaseName() const;
  // The command on the database with a fresh progress sink; EndOpen follows whatever happens.
  template <class Command>
  void WithSink(Command&& command);

  IDBClientClient& FClient;
  ComPtr<KsDataServerLib::IDatabase> FDatabase;
  ComPtr<KsDataServerLib::IDatabaseSettings> FSettings;
  bool FRestored = false;
};
