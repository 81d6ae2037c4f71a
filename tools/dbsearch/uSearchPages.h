// The pages both generations' search dialogs share: name and placement, date, content and the
// profile conditions' grid, with filling, reading and enabling their controls; and the value
// pages of the profile condition editors.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "platform/com/Variant.h"
#include "tools/database/uFindData.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;
class QWidget;
class THexEditor;

// The nine operator texts with their indices as the items' data, in index order.
void FillOperators(QComboBox& box);

// Runs a command of a dialog, showing what it raises; the dialog stays open.
void RunShowingErrors(const std::function<void()>& command);

// The criteria's controls; each dialog builds the pages into its own tab widget.
struct TSearchCriteriaPages {
  // Rows 0 to 5: kind, name, method, case, folder, nested; the caller adds its own rows, the
  // row stretch and the module kinds after "[All]".
  QGridLayout* BuildNamePage(QWidget* page);
  void BuildDatePage(QWidget* page);
  void BuildContentPage(QWidget* page);
  // The grid of conditions with Add, Edit and Delete; returns the row of buttons above it.
  QHBoxLayout* BuildProfilePage(QWidget* dialog, QWidget* page, std::function<void()> add,
                                std::function<void()> edit, std::function<void()> remove);

  // The location box: the folder's full name, "<root>" or the unknown folder's number.
  void ShowLocation(LONG folder, const std::optional<std::u16string>& fullName);
  // Everything but the folder, the conditions and the grouping.
  void FillCriteria(const TFindData& data);
  void ReadCriteria(TFindData& data) const;
  void UpdateCriteria(int conditionCount);

  QTabWidget* pcMain = nullptr;
  QComboBox* cbKind = nullptr;
  QLineEdit* edName = nullptr;
  QComboBox* cbNameMode = nullptr;
  QCheckBox* chCase = nullptr;
  QLineEdit* edLocation = nullptr;
  QPushButton* btBrowse = nullptr;
  QCheckBox* chNested = nullptr;
  QRadioButton* rbAllModules = nullptr;
  QRadioButton* rbFindModules = nullptr;
  QComboBox* cbDateAction = nullptr;
  QRadioButton* rbBetween = nullptr;
  QDateEdit* dtBeg = nullptr;
  QDateEdit* dtEnd = nullptr;
  QRadioButton* rbMonths = nullptr;
  QSpinBox* seMonths = nullptr;
  QRadioButton* rbDays = nullptr;
  QSpinBox* seDays = nullptr;
  QCheckBox* chContent = nullptr;
  THexEditor* heContent = nullptr;
  QPushButton* btLoadContent = nullptr;
  QTableWidget* sgProfile = nullptr;
  QAction* actAdd = nullptr;
  QAction* actEdit = nullptr;
  QAction* actDel = nullptr;
};

// The condition editors' type and operator boxes and the value notebook: one value, a list of
// values for "IN", and (when asked for) an empty page for operators that take no value.
struct TConditionValuePages {
  enum TValuePage : int { vpDefault, vpArray, vpEmpty };

  void Build(QWidget* dialog, bool withEmptyPage);
  // The name, type and operator rows over the notebook; the caller adds the buttons.
  QVBoxLayout* LayOut(QWidget* dialog, QWidget* nameBox);
  // Sized to the page's height, never below what the fields need; centred on the screen.
  void FitHeight(QDialog& dialog, int height) const;
  void UpdateListButtons();
  // The list's lines in the chosen type; false after showing the first line that is none.
  bool ReadList(OleVariant& values);
  // The single value in the chosen type; false after showing why it is none.
  bool ReadValue(OleVariant& value);

  QComboBox* cbType = nullptr;
  QComboBox* cbOperator = nullptr;
  QStackedWidget* nbValue = nullptr;
  QLineEdit* edValue = nullptr;
  QListWidget* lbValues = nullptr;
  QLineEdit* edCurrent = nullptr;
  QPushButton* btAdd = nullptr;
  QPushButton* btReplace = nullptr;
  QPushButton* btDelete = nullptr;
};
