// TfrmRQDataView: rows of a host's table with check boxes; the host learns which rows the user
// ticked, by their identifiers or by their indexes.
#pragma once

#include <string>
#include <vector>

#include "common/AncCommonW.h"

class QAction;
class QLabel;
class QPushButton;
class QTreeWidget;
struct IVBCollection;

// A column of the list: its title and width.
struct TViewColumn {
  std::u16string Title;
  int Width = 0;
};
using TViewColumns = std::vector<TViewColumn>;

class TfrmRQDataView : public TAncCommonWForm {
 public:
  static constexpr int kClientWidth = 420;
  static constexpr int kClientHeight = 350;

  TfrmRQDataView();

  // True on OK, with the results replaced by the identifiers (without identifiers, the indexes)
  // of the ticked rows in row order. Each column is an array of title and width; each item an
  // array (caption, then one value per further column) or a lone caption. Raises, before
  // anything is shown, for a column that is no such array.
  static bool Execute(const std::u16string& caption, const std::u16string& description,
                      IVBCollection* columns, IVBCollection* items, IVBCollection* ids,
                      IVBCollection* results);

  // The dialog's width for columns of these widths.
  static int WidthFor(const TViewColumns& columns);
  QAction* Action(const char* name) const;

 private:
  void SetColumns(const TViewColumns& columns);
  void SetAllTicks(bool (*tick)(bool ticked));

  QLabel* lbDesk;
  QTreeWidget* lvForm;
  QAction* actSelAll;
  QAction* actInvert;
  QAction* actUnselAll;
  QPushButton* btOk;
  QPushButton* btCancel;
};
