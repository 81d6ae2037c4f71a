// TfrmDBSearch: edits the criteria of a first-generation search on four pages: name and
// placement, date, content, profile conditions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/AncCommon.h"
#include "tools/database/uFindData.h"
#include "tools/database1/uDBGridListA.h"
#include "typelibs/KsDataServerLib.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class THexEditor;

class TfrmDBSearch : public TAncCommonForm {
 public:
  explicit TfrmDBSearch(KsDataServerLib::IDatabase* database);
  ~TfrmDBSearch() override;

  // True on OK with the record read back from the dialog; Browse stays inside the root folder
  // (0: the whole database). Only what the dialog shows is
  // written: GroupResults, and the date fields of the kinds not chosen, keep their values.
  static bool Execute(KsDataServerLib::IDatabase* database, TFindData& data, LONG rootFolder = 0);

  void FillControls(const TFindData& data);
  // Writes the controls into the record.
  void ReadControls(TFindData& data) const;

  void AddCondition();
  void EditCondition();
  void DeleteCondition();
  void Browse();
  void UpdateControls();

  uDBGridListA::TDBSearchGrid& Conditions() const { return *FConditions; }

  QTabWidget* pcMain;
  QComboBox* cbKind;
  QLineEdit* edName;
  QComboBox* cbNameMode;
  QCheckBox* chCase;
  QLineEdit* edLocation;
  QPushButton* btBrowse;
  QCheckBox* chNested;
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
  QAction* actAdd;
  QAction* actEdit;
  QAction* actDel;

 private:
  void BuildNamePage(QWidget* page);
  void BuildDatePage(QWidget* page);
  void BuildContentPage(QWidget* page);
  void BuildProfilePage(QWidget* page);
  void ShowLocation();
  void Guarded(const std::function<void()>& command);

  ComPtr<KsDataServerLib::IDatabase> FDatabase;
  LONG FFolder = 0;
  LONG FRootFolder = 0;
  std::unique_ptr<uDBGridListA::TDBSearchGrid> FConditions;
};
