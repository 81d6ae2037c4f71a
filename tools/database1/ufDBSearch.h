// TfrmDBSearch: edits the criteria of a first-generation search on four pages: name and
// placement, date, content, profile conditions.
#pragma once

#include <memory>
#include <string>

#include "common/AncCommon.h"
#include "tools/database/uFindData.h"
#include "tools/database1/uDBGridListA.h"
#include "tools/dbsearch/uSearchPages.h"
#include "typelibs/KsDataServerLib.h"

class TfrmDBSearch : public TAncCommonForm, private TSearchCriteriaPages {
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

  using TSearchCriteriaPages::actAdd;
  using TSearchCriteriaPages::actDel;
  using TSearchCriteriaPages::actEdit;
  using TSearchCriteriaPages::btBrowse;
  using TSearchCriteriaPages::btLoadContent;
  using TSearchCriteriaPages::cbDateAction;
  using TSearchCriteriaPages::cbKind;
  using TSearchCriteriaPages::cbNameMode;
  using TSearchCriteriaPages::chCase;
  using TSearchCriteriaPages::chContent;
  using TSearchCriteriaPages::chNested;
  using TSearchCriteriaPages::dtBeg;
  using TSearchCriteriaPages::dtEnd;
  using TSearchCriteriaPages::edLocation;
  using TSearchCriteriaPages::edName;
  using TSearchCriteriaPages::heContent;
  using TSearchCriteriaPages::pcMain;
  using TSearchCriteriaPages::rbAllModules;
  using TSearchCriteriaPages::rbBetween;
  using TSearchCriteriaPages::rbDays;
  using TSearchCriteriaPages::rbFindModules;
  using TSearchCriteriaPages::rbMonths;
  using TSearchCriteriaPages::seDays;
  using TSearchCriteriaPages::seMonths;
  using TSearchCriteriaPages::sgProfile;

 private:
  void ShowLocation();

  ComPtr<KsDataServerLib::IDatabase> FDatabase;
  LONG FFolder = 0;
  LONG FRootFolder = 0;
  std::unique_ptr<uDBGridListA::TDBSearchGrid> FConditions;
};
