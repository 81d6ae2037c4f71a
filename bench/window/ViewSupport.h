// What the drive views share: their image lists (also the images of their HTML pages), the
// save dialog that tests can answer in place of a user, and opening a saved file.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/HtmlRepClasses.h"

// A list of small pictures, each drawn from a colour and a letter.
class TViewImageList : public IHtmlImageSource {
 public:
  struct Picture {
    unsigned rgb;
    char letter;
  };
  explicit TViewImageList(const std::vector<Picture>& pictures);
  QIcon Icon(int index) const;
  int Count() const { return static_cast<int>(FPixmaps.size()); }
  std::optional<std::string> Bitmap(int index) const override;

 private:
  std::vector<QPixmap> FPixmaps;
};

// A save dialog. The filter is "Name (*.ext)|*.ext|..."; on true, FileName is the chosen file
// and FilterIndex the chosen filter, which decides the format of a save that has several.
struct TSaveDialogRequest {
  std::string Title;
  std::string Filter;
  std::string DefaultExt;
  std::string InitialDir;
  std::string FileName;
  int FilterIndex = 1;  // 1-based; 0: none chosen
};
using TSaveDialogHandler = std::function<bool(TSaveDialogRequest& request)>;
bool ExecuteSaveDialog(TSaveDialogRequest& request);
// Tests answer the dialog; an empty handler restores the real one. Returns the one replaced.
TSaveDialogHandler SetSaveDialogHandler(TSaveDialogHandler handler);

// Shows the failure of a command in an error box; tests take the message instead.
class QWidget;
void ShowViewError(QWidget* parent, const std::string& message);
using TViewErrorHandler = std::function<void(const std::string& message)>;
TViewErrorHandler SetViewErrorHandler(TViewErrorHandler handler);
// Runs a command of a view; a failure goes to ShowViewError.
void RunViewCommand(QWidget* parent, const std::function<void()>& command);

// 8-bit text with CR LF line ends, written whole or not at all.
void SaveTextLines(const std::string& fileName, const std::vector<std::string>& lines);
// Hands a saved file to the program the desktop has registered for it; when it cannot be
// opened, ShowViewError says why.
void OpenSavedFile(const std::string& fileName);
// The folder, created when missing.
std::string ForceFolder(const std::string& folder);
