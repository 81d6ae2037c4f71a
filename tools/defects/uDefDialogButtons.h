// The OK and Cancel buttons that close the defects dialogs.
#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;

struct TDialogButtons {
  QPushButton* Ok;      // "btOk", the default button; accepts
  QPushButton* Cancel;  // "btCancel"; rejects
  QHBoxLayout* Row;     // both, right-aligned, for the dialog's layout to take
};

TDialogButtons AddOkCancel(QDialog& dialog, const QString& cancelText);
