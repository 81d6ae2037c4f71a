// TAboutFormW: the modal about box of the tools server, describing any module file from its
// version information. Also the building blocks both about boxes of the suite share.
#pragma once

#include <string>

#include <QDialog>

#include "common/AncCommonW.h"

class QLabel;
class QPushButton;

// --- Building blocks of an about box ----------------------------------------------------------

// A row of an about box: a bold caption right-aligned to end at x 159 and a value from x 168
// that sizes itself to its text.
struct TAboutRow {
  QLabel* Caption;
  QLabel* Value;
};
TAboutRow AddAboutRow(QWidget& form, const char* captionName, const char* valueName, int y);
// Moves a row to another line.
void MoveAboutRow(const TAboutRow& row, int y);
// A value label's text; the label sizes itself to it.
void SetAboutValue(QLabel& label, const QString& text);
// The lowered 36 by 36 panel at (8, 10) holding the 32 by 32 `Image` with the application's
// icon.
void AddAboutImage(QWidget& form);
// The "Ok" button that accepts the box, its default and cancel button.
QPushButton* AddAboutCloseButton(QDialog& form);
// Gives the form a fixed client size; the close button, anchored to the bottom right corner,
// moves with it.
void SetAboutClientSize(QWidget& form, QWidget& closeButton, int width, int height);
// Places a form centred over the main form when one is shown.
void CentreOverMainForm(QWidget& form);

// --- TAboutFormW ------------------------------------------------------------------------------

class TAboutFormW : public TAncCommonWForm {
 public:
  explicit TAboutFormW(QWidget* owner = nullptr);

  // Shows the version information of the file modally. A file without version information or
  // a language the box does not know raises before anything is shown. The window's caption is
  // always "About".
  static void Execute(const std::u16string& caption, const std::string& fileName);
  // Fills the box from the file and widens it to the longest value; raises as Execute.
  void Fill(const std::u16string& caption, const std::string& fileName);

 private:
  TAboutRow FProduct, FCopyright, FProductVersion, FBuild, FLanguage;
  QPushButton* FCloseButton;
};
