// The OK and Cancel buttons that close the small dialogs.
#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

struct TDialogButtons {
  QPushButton* Ok;      // "btOk", the default button; accepts
  QPushButton* Cancel;  // "btCancel"; rejects
  QHBoxLayout* Row;     // the buttons, right-aligned, for the dialog's layout to take (AddOkCancel)
  QPushButton* Help = nullptr;  // "btHelp" after Cancel, where asked for; the dialog connects it
};

// What sets a row apart from the usual "OK" (the default button) and Cancel.
struct TDialogButtonsOptions {
  QString OkText = QStringLiteral("OK");
  bool Help = false;        // a "Help" button after Cancel
  bool OkIsDefault = true;  // false: the dialog leaves Enter to its own rule
};

// MakeOkCancel: the buttons alone, for a dialog that places them itself (Row is null).
// AddOkCancel: the buttons and the row that holds them.
TDialogButtons MakeOkCancel(QDialog& dialog, const QString& cancelText,
                            const TDialogButtonsOptions& options);
TDialogButtons AddOkCancel(QDialog& dialog, const QString& cancelText,
                           const TDialogButtonsOptions& options);

// okText: the OK button's caption where a dialog has its own.
inline TDialogButtons MakeOkCancel(QDialog& dialog, const QString& cancelText,
                                   const QString& okText = QStringLiteral("OK")) {
  return MakeOkCancel(dialog, cancelText, TDialogButtonsOptions{.OkText = okText});
}
inline TDialogButtons AddOkCancel(QDialog& dialog, const QString& cancelText,
                                  const QString& okText = QStringLiteral("OK")) {
  return AddOkCancel(dialog, cancelText, TDialogButtonsOptions{.OkText = okText});
}

// The label beside a dialog's field that says, in red, why its value is refused: as wide as a
// short sentence, wrapped, hidden until there is a reason.
QLabel* NewRefusalLabel(QWidget& parent, const char* name);
