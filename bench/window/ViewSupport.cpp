#include "bench/window/ViewSupport.h"

#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <filesystem>

#include "common/ssDesktop.h"
#include "common/ssFileDialogs.h"
#include "common/ssStrProcs.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"

namespace fs = std::filesystem;

TViewImageList::TViewImageList(const std::vector<Picture>& pictures) {
  for (const Picture& picture : pictures) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgb(picture.rgb));
    painter.setPen(Qt::black);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    if (picture.letter != ' ') {
      QFont font = painter.font();
      font.setPixelSize(11);
      font.setBold(true);
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QChar(picture.letter)));
    }
    painter.end();
    FPixmaps.push_back(pixmap);
  }
}

QIcon TViewImageList::Icon(int index) const {
  if (index < 0 || index >= Count()) return {};
  return QIcon(FPixmaps[index]);
}

std::optional<std::string> TViewImageList::Bitmap(int index) const {
  if (index < 0 || index >= Count()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!FPixmaps[index].toImage().convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP"))
    return std::nullopt;
  return bytes.toStdString();
}

namespace {

TSaveDialogHandler& SaveHandler() {
  static TSaveDialogHandler handler;
  return handler;
}

}  // namespace

bool ExecuteSaveDialog(TSaveDialogRequest& request) {
  if (SaveHandler()) return SaveHandler()(request);
  TFileDialogRequest dialog;
  dialog.Title = QString::fromStdString(request.Title);
  dialog.Filter = QString::fromStdString(request.Filter);
  dialog.FilterIndex = request.FilterIndex;
  dialog.DefaultExt = QString::fromStdString(request.DefaultExt);
  dialog.InitialDir = QString::fromStdString(request.InitialDir);
  dialog.FileName = QString::fromStdString(request.FileName);
  dialog.Save = true;
  if (!ExecuteFileDialog(dialog, nullptr)) return false;
  request.FileName = dialog.FileName.toStdString();
  request.FilterIndex = dialog.FilterIndex;
  return true;
}

TSaveDialogHandler SetSaveDialogHandler(TSaveDialogHandler handler) {
  return std::exchange(SaveHandler(), std::move(handler));
}

namespace {
TViewErrorHandler& ErrorHandler() {
  static TViewErrorHandler handler;
  return handler;
}
}  // namespace

void ShowViewError(QWidget* parent, const std::string& message) {
  if (ErrorHandler()) return ErrorHandler()(message);
  QMessageBox::critical(parent, QString(), QString::fromStdString(message));
}

TViewErrorHandler SetViewErrorHandler(TViewErrorHandler handler) {
  return std::exchange(ErrorHandler(), std::move(handler));
}

void RunViewCommand(QWidget* parent, const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    ShowViewError(parent, e.what());
  }
}

void SaveTextLines(const std::string& fileName, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFileAtomically(fileName, Utf8ToAnsi(text));
}

void OpenSavedFile(const std::string& fileName) {
  OpenWithDesktop(fileName, [fileName](const std::string& reason) {
    ShowViewError(nullptr, OpenFailureText(fileName, reason));
  });
}

std::string ForceFolder(const std::string& folder) {
  if (!folder.empty()) fs::create_directories(folder);
  return folder;
}
