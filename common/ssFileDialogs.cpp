#include "common/ssFileDialogs.h"

#include <QFileDialog>

#include "common/ssFileFilters.h"

bool ExecuteFileDialog(TFileDialogRequest& request, QWidget* parent) {
  QFileDialog dialog(parent, request.Title, request.InitialDir);
  dialog.setObjectName(request.Name);
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  SetDialogFilters(dialog, request.Filter, request.FilterIndex, request.DefaultExt);
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  request.FileName = dialog.selectedFiles().first();
  request.FilterIndex = ChosenFilterIndex(dialog);
  return true;
}
