#include "bench/window/uCMDControls.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "bench/window/fmSPTIDevMenu.h"
#include "common/ssDlgExt.h"
#include "common/ssFileDialogs.h"
#include "common/ssStrProcs.h"
#include "common/ssSysExt.h"
#include "platform/win32/FileIo.h"

QLineEdit* NewLBAEdit(QWidget* owner, const char* name) {
  auto* edit = Named(new QLineEdit(owner), name);
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9 ]*([.,][0-9]*)?"), edit));
  return edit;
}

void ShowLBA(QLineEdit* edit, std::int64_t lba) {
  edit->setText(QString::fromStdString(IntToGroupedStr(lba)));
}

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
  QAction* browse = edit->addAction(owner->style()->standardIcon(QStyle::SP_DirOpenIcon),
                                    QLineEdit::TrailingPosition);
  QObject::connect(browse, &QAction::triggered, edit, [edit, folder] {
    TFileDialogRequest request;
    request.Title = QStringLiteral("Defect list");
    request.Filter = QStringLiteral("Defect list (*.lba)|*.lba|Any file (*.*)|*.*");
    request.DefaultExt = QStringLiteral("lba");
    request.InitialDir =
        folder.empty() || !edit->text().isEmpty() ? edit->text() : QString::fromStdString(folder);
    request.Save = true;
    if (ExecuteFileDialog(request, edit)) edit->setText(request.FileName);
  });
  return edit;
}

std::string DefectFileOf(const QLineEdit* edit) {
  return edit->text().toStdString().substr(0, kMaxDefectFileName);
}

std::string DefaultDefectFileName(const std::string& folder, const std::string& model,
                                  const std::string& serial, const std::string& date) {
  std::string name;
  for (const std::string& part : {Trim(model), Trim(serial), date}) {
    if (part.empty()) continue;
    if (!name.empty()) name += '_';
    name += part;
  }
  for (char& c : name)
    if (static_cast<unsigned char>(c) <= ' ' ||
        std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
      c = '_';
  return (IncludeBackslash(folder) + name + ".LBA").substr(0, kMaxDefectFileName);
}

std::string DefectFileProblem(const std::string& file) {
  if (file.empty()) return "no file is named for it";
  std::error_code error;
  const std::filesystem::path path(file);
  if (std::filesystem::is_directory(path, error)) return "it is a folder";
  if (std::filesystem::exists(path, error)) {
    const TGateFile handle = GateOpen(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    return handle.Valid() ? std::string() : std::strerror(handle.Error());
  }
  // A trial file of that name, gone again at once.
  if (const TGateFile trial = GateOpen(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      !trial.Valid())
    return std::strerror(trial.Error());
  unlink(file.c_str());
  return {};
}

bool SelectCopyTarget(const TTestDialogHost& host, const char* otherSectorSize,
                      const TDriveDescription*& target) {
  if (!host.Devices) return false;
  // The menu hands out the scan's own descriptions; the record only points at one.
  TDriveDescription* chosen = const_cast<TDriveDescription*>(target);
  while (SelectDevice("Select device to make copy to", *host.Devices, TFormPosition::Default,
                      host.Help, chosen)) {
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
