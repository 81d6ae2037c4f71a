// TfrmHEPasteCustomData: lists the formats on the system clipboard with their sizes and lets the
// user choose the one to paste.
#pragma once

#include <QString>

#include "common/AncCommonW.h"

class QPushButton;
class QTreeWidget;

class TfrmHEPasteCustomData : public TAncCommonWForm {
 public:
  TfrmHEPasteCustomData();

  // True on OK with the chosen format's name.
  static bool Execute(QString& format);

 private:
  QTreeWidget* lvFormats;
  QPushButton* FOk;
};
