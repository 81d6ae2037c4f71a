// The OK and Cancel row of the report server's dialogs.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;

// "btOk" (the default, accepts) and "btCancel" with text 1000 (rejects).
QDialogButtonBox* AddOkCancel(QDialog& dialog, const QString& okText);
