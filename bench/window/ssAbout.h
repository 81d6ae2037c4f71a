// TAboutForm: a modal about box that describes a file from its version information (product,
// copyright, version, build).
#pragma once

#include <string>

#include <QDialog>

#include "common/ssAboutW.h"

class QPushButton;

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* owner = nullptr);

  // Shows the version information of the file modally. A file without version information
  // raises before anything is shown.
  void Execute(const std::string& fileName);
  // Fills the box from the file and widens it to a long product text; raises as Execute.
  void Fill(const std::string& fileName);

 protected:
  TAboutRow FProduct, FCopyright, FProductVersion, FBuild;
  QPushButton* FCloseButton;
};
