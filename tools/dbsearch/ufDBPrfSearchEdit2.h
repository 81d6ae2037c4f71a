// TfrmDBPrfSearchEdit2: edits one profile condition of a search: the parameter's name (the
// names used in the folder offered on first drop-down), the operator, and the value's type and
// text, or a list of values for "IN"; "Exists" and "Not exists" take no value.
#pragma once

#include <QStringList>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Variant.h"
#include "tools/database/uDBGridListW.h"
#include "tools/dbsearch/uSearchPages.h"
#include "typelibs/KsDataStorageLib.h"

class TDropDownComboBox;

class TfrmDBPrfSearchEdit2 : public TAncCommonWForm, private TConditionValuePages {
 public:
  static constexpr int kListHeight = 400;
  static constexpr int kValueHeight = 200;

  TfrmDBPrfSearchEdit2(const QString& caption, LONG folderId, const TDBProfileRecord& condition,
                       const QStringList& nameCache, IDatabase* database);

  // A condition of the search grid: true on OK with its name, operator and value changed; the
  // cache receives the name box's list however the dialog ends.
  static bool Execute(const QString& caption, LONG folderId, TDBProfileRecord& condition,
                      QStringList& nameCache, IDatabase* database);

  const std::u16string& ResultName() const { return FResultName; }
  int ResultOperator() const { return FResultOperator; }
  const OleVariant& ResultValue() const { return FResultValue; }
  QStringList Names() const;

 protected:
  void accept() override;

 private:
  void OperatorChanged();
  void LoadNames();

  LONG FFolderId;
  IDatabase* FDatabase;
  bool FNamesLoaded;
  std::u16string FResultName;
  int FResultOperator = 0;
  OleVariant FResultValue;

  TDropDownComboBox* cbName;
};
