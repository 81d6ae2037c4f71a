// TScriptDebugForm: the editor window the system opens on a stored project: adds a status bar,
// window settings and editor settings kept in the engine's document, help, and its own text
// search to TVBDebugForm.
#pragma once

#include <QStatusBar>

#include <array>

#include "tools/script/ScriptTypes.h"
#include "tools/script/ssVBDebuger.h"

class TScriptDebugForm : public TVBDebugForm {
 public:
  explicit TScriptDebugForm(TMyProject& project, QWidget* owner = nullptr);

  // Makes the window, runs it modally on the project and frees it.
  static void Execute(TMyProject& project);
  int Execute() override;

  void EditorStatusChanged() override;
  void FindCmd() override;
  void FindAgainCmd() override;
  // Searches the selected editor from the caret for the text; a warning when it is not there.
  void FindNext(const std::string& text, bool caseSensitive);
  QString StatusText(int panel) const { return FPanels[static_cast<size_t>(panel)]->text(); }

 protected:
  void StoreSettings() override;

 private:
  TMyProject& FProject;
  ComPtr<IPrefstoreObject> FSettings;
  QStatusBar* FStatusBar = nullptr;
  std::array<QLabel*, 7> FPanels{};
  std::string FSearchText;
  bool FSearchCase = false;
};
