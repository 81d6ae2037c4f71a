// TfrmDBConfig2: the access settings of the database (its file or PostgreSQL address, the
// backup folder and the automatic backup's schedule), with restore from a backup and the
// database information.
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "typelibs/KsDataStorageLib.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrmDBConfig2 : public TAncCommonWForm {
 public:
  explicit TfrmDBConfig2(IDatabase* database);

  // True on OK, once every value was checked and written to the database's settings object.
  // Without a database there are no settings to show or write. `restored`, when given, tells
  // whether a backup replaced the database meanwhile, also when the dialog was cancelled.
  static bool Execute(IUnknown* owner, IDatabase* database, bool* restored = nullptr);

  // Why the text is no database file or address this dialog keeps; empty when it is one.
  static std::u16string DatabaseFileError(const QString& text);

  QLineEdit* edDatabaseFile;
  QPushButton* btDatabaseFile;
  QLineEdit* edBackupFolder;
  QPushButton* btBackupFolder;
  QCheckBox* cbAutoBackup;
  QLabel* lbBackupTime;
  QLineEdit* edBackupTime;
  QLabel* lbBackupMode;
  QComboBox* cbBackupMode;
  QLabel* lbBackupCount;
  QSpinBox* udBackupCount;
  QLineEdit* edLastBackup;
  QLineEdit* edLastBackupState;
  QPushButton* btOk;
  QPushButton* btCancel;
  QPushButton* btRestore;
  QPushButton* btInfo;

 protected:
  // A bad value keeps the dialog open on its field, and nothing is written.
  void accept() override;

 private:
  void Fill();
  bool Check();
  void Write();
  void UpdateSchedule();
  void btRestoreClick();
  void btInfoClick();

  ComPtr<IDatabase> FDatabase;
  ComPtr<IDatabaseSettings> FSettings;
  bool FRestored = false;
};
