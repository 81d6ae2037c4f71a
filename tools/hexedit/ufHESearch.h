// TfrmHESearch: the search dialog of the hex editor frame. Its pages ask for a byte string
// (as hex bytes or as text), for a sample block of data (in an embedded hex editor frame) or for
// a grep expression, typed or chosen from the stored expressions and the history kept in the grep
// store.
#pragma once

#include "common/AncCommonW.h"
#include "tools/hexedit/uHESearch.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TByteEdit;
class TframeHexEditor;

class TfrmHESearch : public TAncCommonWForm {
 public:
  explicit TfrmHESearch(TframeHexEditor& frame);
  ~TfrmHESearch() override;

  // Runs the dialog on the frame's search record; true on OK, with the record changed.
  static bool Execute(TframeHexEditor& frame);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Open();
  void Close(bool accepted);
  void UpdateEnabling();
  void ResizeBytes(int delta);
  void RadioSwitched();
  void PageSwitched(int page);
  std::vector<BYTE> StringPageBytes() const;
  void ShowStringPageBytes(const std::vector<BYTE>& bytes);
  void FillGrepList();
  void SortGrepList(int column);
  TGrepRefItem* SelectedItem() const;
  void AddGrep();
  void EditGrep();
  void DeleteGrep();
  void SelectGrep();

  TframeHexEditor& FFrame;
  TGrepRef FRefs;
  bool FStoreChanged = false;
  int FSortColumn = -1;
  bool FSortDescending = false;
  int FPage = 0;

  QTabWidget* pcPages;
  QWidget* tsString;
  QWidget* tsPattern;
  QWidget* tsGrep;
  QRadioButton* rbByteHex;
  TByteEdit* edData;
  QToolButton* sbDown;
  QToolButton* sbUp;
  QRadioButton* rbText;
  QLineEdit* edText;
  TframeHexEditor* fmForm;
  QComboBox* cbGrep;
  QTreeWidget* lvGrep;
  QMenu* pmGrep;
  QGroupBox* rgSearchDirection;
  QRadioButton* rbForward;
  QRadioButton* rbBackward;
};
