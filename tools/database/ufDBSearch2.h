// TfrmDBSearch2: edits the criteria of a resource search on four pages (name and placement,
// date, content, profile conditions), saves and loads them as request files, and lets a search
// of the host fill them in.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Com.h"
#include "tools/database/uFindData.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class THexEditor;
class TDBSearchGrid;
class TDropDownComboBox;

class TfrmDBSearch2 : public TAncCommonWForm {
 public:
  // The client may be nil; its IDBClientClient4, when offered, gives the host's searches.
  TfrmDBSearch2(IDatabase* database, IDBClientClient3* client);
  ~TfrmDBSearch2() override;

  // True on OK with the record and the quick-search key read from the dialog.
  static bool Execute(IDatabase* database, IDBClientClient3* client, std::u16string& searchKey, TFindData& data);

  void FillControls(const TFindData& data, const std::u16string& searchKey);
  // The record as the controls give it (cleared first), and the key box's text.
  TFindData ReadControls() const;
  std::u16string SearchKey() const;

  void AddCondition();
  void EditCondition();
  void DeleteCondition();
  void AddHDDInfo();
  void SaveParams();
  void LoadParams();
  void SearchAs(int index);
  void Browse();
  void UpdateControls();

  TDBSearchGrid& Conditions() const { return *FConditions; }

 protected:
  // Reads the controls; what cannot be read is shown and keeps the dialog open.
  void accept() override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildNamePage(QWidget* page);
  void BuildDatePage(QWidget* page);
  void BuildContentPage(QWidget* page);
  void BuildProfilePage(QWidget* page);
  // The folder to search; the key list and the parameter names go when it changes.
  void SetFolder(LONG folderId);
  void ShowLocation();
  void LoadKeys();
  // Runs a command, showing what it raises; the dialog stays open.
  void Guarded(const std::function<void()>& command);
  // A file chosen in a file dialog of request files; empty when cancelled.
  QString ChooseRequestFile(bool save, const QString& title);
  IDataFolder* Folder(LONG folderId, ComPtr<IDataFolder>& holder) const;

  IDatabase* FDatabase;
  ComPtr<IDBClientClient3> FClient;
  ComPtr<IVBCollection> FSearches;
  LONG FFolder = 0;
  bool FKeysLoaded = false;
  QStringList FNameCache;
  bool FRowHeightScaled = false;
  TFindData FResult;

  QTabWidget* pcMain;
  QComboBox* cbKind;
  QLineEdit* edName;
  QComboBox* cbNameMode;
  QCheckBox* chCase;
  QLineEdit* edLocation;
  QPushButton* btBrowse;
  QCheckBox* chNested;
  TDropDownComboBox* cbKey;
  QCheckBox* chGroup;
  QRadioButton* rbAllModules;
  QRadioButton* rbFindModules;
  QComboBox* cbDateAction;
  QRadioButton* rbBetween;
  QDateEdit* dtBeg;
  QDateEdit* dtEnd;
  QRadioButton* rbMonths;
  QSpinBox* seMonths;
  QRadioButton* rbDays;
  QSpinBox* seDays;
  QCheckBox* chContent;
  THexEditor* heContent;
  QPushButton* btLoadContent;
  QTableWidget* sgProfile;
  std::unique_ptr<TDBSearchGrid> FConditions;
  QAction* actAdd;
  QAction* actEdit;
  QAction* actDel;
  QPushButton* btHDDInfo;
  QPushButton* btSearchAs;
};
