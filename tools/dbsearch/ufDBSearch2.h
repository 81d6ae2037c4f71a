// TfrmDBSearch2: edits the criteria of a resource search on four pages (name and placement,
// date, content, profile conditions), saves and loads them as request files, and lets a search
// of the host fill them in.
#pragma once

#include <QStringList>
#include <memory>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Com.h"
#include "tools/database/uFindData.h"
#include "tools/dbsearch/uSearchPages.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"

class QCheckBox;
class QPushButton;
class TDBSearchGrid;
class TDropDownComboBox;

class TfrmDBSearch2 : public TAncCommonWForm, private TSearchCriteriaPages {
 public:
  // The client may be nil; its IDBClientClient4, when offered, gives the host's searches.
  TfrmDBSearch2(IDatabase* database, IDBClientClient3* client);
  ~TfrmDBSearch2() override;

  // True on OK with the record and the quick-search key read from the dialog.
  static bool Execute(IDatabase* database, IDBClientClient3* client, std::u16string& searchKey,
                      TFindData& data);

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
  // The shared name rows, then the search key and the grouping.
  void BuildNameRows(QWidget* page);
  // The folder to search; the key list and the parameter names go when it changes.
  void SetFolder(LONG folderId);
  void ShowLocation();
  void LoadKeys();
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

  TDropDownComboBox* cbKey;
  QCheckBox* chGroup;
  std::unique_ptr<TDBSearchGrid> FConditions;
  QPushButton* btHDDInfo;
  QPushButton* btSearchAs;
};
