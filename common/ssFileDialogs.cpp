#include "common/ssFileDialogs.h"

#include <QFileDialog>

#include "common/ssFileFilters.h"

bool ExecuteFileDialog(TFileDialogRequest& request, QWidget* parent) {
  QFileDialog dialog(parent, request.Title, request.InitialDir);
  dialog.setObjectName(request.Name);
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A save asks about the file it will write: Qt's own dialog adds the extension to a name typed
  // without one before it asks about replacing a file; a desktop's dialog would ask about the
  // name as typed.
  if (request.Save) dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  SetDialogFilters(dialog, request.Filter, request.FilterIndex, request.DefaultExt);
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  request.FileName = dialog.selectedFiles().first();
  request.FilterIndex = ChosenFilterIndex(dialog);
  return true;
}
