// A masked edit for a date (day/month/year) with a button that drops down the calendar.
#pragma once

#include <QDate>
#include <QKeyCombination>
#include <QLineEdit>
#include <QToolButton>

#include "common/ssStrProcs.h"
#include "platform/win32/Exceptions.h"

// How a two-digit year becomes a full year.
enum TCentryUpdateMode { cumUp = 0, cumDown = 1, cumCustom = 2 };

// The short date format of the edit's text and the calendar: day, month, year.
QString ShortDateFormat();
// The long date format of the calendar's title: day, month name, year.
QString LongDateFormat();
// Day counts (0 = 30 December 1899) to calendar dates and back.
TDateTime DateTimeFromDate(const QDate& date);
QDate DateFromDateTime(TDateTime value);
// A year below 100 moved into 2000+ (cumUp), 1900+ (cumDown), or 2000+ when below upYear and
// 1900+ otherwise (cumCustom); other years as they are.
int CompleteYear(int year, TCentryUpdateMode mode, int upYear);

class TNCustomDateEdit;

// The drop-down button of a date edit.
class TDateButton : public QToolButton {
 public:
  // Raises when the owner is no date edit.
  explicit TDateButton(QWidget* owner);

 private:
  TNCustomDateEdit* FEdit;
};

// The date edit: keeps the century rule, the drop-down key and the outcome of the last check.
class TNCustomDateEdit : public QLineEdit {
 public:
  explicit TNCustomDateEdit(QWidget* parent = nullptr);

  // The date of the text, or 0 when it does not parse.
  TDateTime Date() const;
  // 0 clears the text.
  void SetDate(TDateTime value);
  // Only the mask's blanks.
  bool IsEmpty() const;
  // Empty, or a text that parses as a date.
  bool IsValid() const;
  // The check made on leaving the edit; raises InvalidDateError's failure on a bad date and
  // otherwise completes a two-digit year.
  void ValidateEdit();
  // Raises "Некорректно введена дата".
  virtual void InvalidDateError();

  // Opens the calendar under the edit unless it is read-only.
  void DropDown();

  bool ShowButton() const { return !FButton->isHidden(); }
  void SetShowButton(bool value) { FButton->setVisible(value); }
  TDateButton* Button() const { return FButton; }
  int UpYear() const { return FUpYear; }
  void SetUpYear(int value) { FUpYear = value; }
  TCentryUpdateMode UpdateMode() const { return FUpdateMode; }
  void SetUpdateMode(TCentryUpdateMode value) { FUpdateMode = value; }
  static constexpr QKeyCombination DefaultShortCut{Qt::Key_Down};
  QKeyCombination ShortCut() const { return FShortCut; }
  // An empty key before any assignment stands for the default, Down.
  void SetShortCut(QKeyCombination key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TDateButton* FButton;
  int FUpYear = 30;
  TCentryUpdateMode FUpdateMode = cumCustom;
  QKeyCombination FShortCut = DefaultShortCut;
  bool FShortCutAssigned = false;
  bool FError = false;
};

class TNDateEdit : public TNCustomDateEdit {
 public:
  using TNCustomDateEdit::TNCustomDateEdit;
};
