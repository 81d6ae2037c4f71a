// TfrmDefectInflate: edits a copy of a size rule table, for inflating defects or for marking
// close defects, and saves tables by name into their set. Owns only its working copy.
#pragma once

#include <memory>

#include "common/AncCommonW.h"
#include "tools/defects/uSizeBasedTables.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QToolBar;
class QTreeWidget;

// The common-string numbers of the window caption and of the two column headers.
struct TDefectInflateCaptions {
  int Caption;
  int SizeColumn;
  int ValueColumn;
};
inline constexpr TDefectInflateCaptions kInflateCaptions{10451, 10437, 10438};
inline constexpr TDefectInflateCaptions kJoinCaptions{10193, 10194, 10195};

class TfrmDefectInflate : public TAncCommonWForm {
 public:
  TfrmDefectInflate(const TDefectInflateCaptions& captions, TSizeBasedTableSet& set,
                    const TSizeBasedTable& table);
  ~TfrmDefectInflate() override;

  // On OK the edited rows, their ranges fixed, replace those of `table`; Cancel leaves it.
  static bool Execute(const TDefectInflateCaptions& captions, TSizeBasedTableSet& set,
                      TSizeBasedTable& table);

  const TSizeBasedTable& WorkTable() const { return *FTable; }
  bool Changed() const { return FChanged; }

  void Add();
  void Edit();
  void Del();
  void SaveAs();
  void CancelChanges();

 private:
  void ListChosen(int index);
  // The working copy becomes a copy of the saved table chosen in cbLists.
  void LoadChosenTable();
  void FillLines(int selected);
  int SelectedRow() const;
  void SetChanged(bool changed);
  void UpdateActions();
  QString ColumnCaption(int column) const;
  // Runs a command; a failure is shown and leaves the dialog open.
  void Guarded(void (TfrmDefectInflate::*command)());

  TDefectInflateCaptions FCaptions;
  TSizeBasedTableSet& FSet;
  std::unique_ptr<TSizeBasedTable> FTable = std::make_unique<TSizeBasedTable>();
  bool FChanged = false;

  QLabel* FlbLists;
  QComboBox* FcbLists;
  QLabel* FlbDesk;
  QToolBar* FToolBar;
  QTreeWidget* FlvForm;
  QAction* FactAdd;
  QAction* FactEdit;
  QAction* FactDel;
  QAction* FactSaveAs;
  QAction* FactCancelChanges;
  QPushButton* FbtOk;
  QPushButton* FbtCancel;
};
