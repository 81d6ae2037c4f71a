// The OK and Cancel buttons that close the small dialogs.
#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;

struct TDialogButtons {
  QPushButton* Ok;      // "btOk", the default button; accepts
  QPushButton* Cancel;  // "btCancel"; rejects
  QHBoxLayout* Row;     // both, right-aligned, for the dialog's layout to take (AddOkCancel)
};

// The two buttons alone, for a dialog that places them itself (Row is null).
TDialogButtons MakeOkCancel(QDialog& dialog, const QString& cancelText,
                            const QString& okText = QStringLiteral("OK"));
// okText: the OK button's caption where a dialog has its own.
TDialogButtons AddOkCancel(QDialog& dialog, const QString& cancelText,
                           const QString& okText = QStringLiteral("OK"));
