/*
 * Asks only when the file already exists. The text is translated under Qt's QFileDialog context,
 * so it matches the save dialog's own wording.
 */
#include "tools/database/uDBReplaceQuestion.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "common/ssDlgExtW.h"

bool MayReplacePackage(const QString& file) {
  if (!QFileInfo::exists(file)) return true;
  const QString question =
      QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
  return MessageDlgW(question.arg(file).toStdU16String(), mtWarning,
                     MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) == mrYes;
}
