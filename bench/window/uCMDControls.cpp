#include "bench/window/uCMDControls.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>

#include "bench/window/fmSPTIDevMenu.h"
#include "common/ssDlgExt.h"
#include "common/ssStrProcs.h"

QLineEdit* NewLBAEdit(QWidget* owner, const char* name) {
  auto* edit = Named(new QLineEdit(owner), name);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9 ]*([.,][0-9]*)?"), edit));
  return edit;
}

void ShowLBA(QLineEdit* edit, std::int64_t lba) { edit->setText(QString::fromStdString(IntToGroupedStr(lba))); }

std::optional<std::int64_t> LBAOf(const QLineEdit* edit) {
  QString digits = edit->text();
  digits.remove(' ');
  const qsizetype fraction = digits.indexOf(QRegularExpression("[.,]"));
  if (fraction >= 0) digits.truncate(fraction);
  bool ok = false;
  const std::int64_t lba = digits.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return lba;
}

QLineEdit* NewDefectFileEdit(QWidget* owner, const char* name, const std::string& folder) {
  auto* edit = Named(new QLineEdit(owner), name);
  QAction* browse = edit->addAction(owner->style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  QObject::connect(browse, &QAction::triggered, edit, [edit, folder] {
    const QString start = folder.empty() || !edit->text().isEmpty() ? edit->text() : QString::fromStdString(folder);
    QString file = QFileDialog::getSaveFileName(edit, "Defect list", start, "Defect list (*.lba);;Any file (*.*)");
    if (file.isEmpty()) return;
    if (QFileInfo(file).suffix().isEmpty()) file += ".lba";
    edit->setText(file);
  });
  return edit;
}

std::string DefectFileOf(const QLineEdit* edit) { return edit->text().toStdString().substr(0, kMaxDefectFileName); }

bool SelectCopyTarget(const TTestDialogHost& host, const char* otherSectorSize, const TDriveDescription*& target) {
  if (!host.Devices) return false;
  // The menu hands out the scan's own descriptions; the record only points at one.
  TDriveDescription* chosen = const_cast<TDriveDescription*>(target);
  while (SelectDevice("Select device to make copy to", *host.Devices, TFormPosition::Default, host.Help, chosen)) {
    const char* refusal = nullptr;
    if (chosen->Number() == host.Drive->Number() && chosen->Kind() == host.Drive->Kind())
      refusal = "You have selected source device as a destination device!";
    else if (chosen->SectorSize() != host.Drive->SectorSize())
      refusal = otherSectorSize;
    if (!refusal) {
      target = chosen;
      return true;
    }
    MessageDlgEx(refusal, mtWarning, MsgDlgBtn(mbOK), 0);
  }
  return false;
}
