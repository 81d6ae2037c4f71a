// TframeLog: the log pane of the main window: a toolbar, the log view and its popup menu. The
// owner adds message and error lines; the user saves the log as text or as an HTML page, has
// added lines written to a file as they come, clears, copies (also as a bare LBA), searches,
// stops the view from following new lines and places the toolbar. Owns the automatic-save
// file; asks its owner for the rest through TLogTask.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "bench/window/LogClasses.h"
#include "bench/window/TxtViewExt.h"
#include "bench/window/dmImg.h"

class QAction;
class QActionGroup;
class QBoxLayout;
class QMenu;
class QToolBar;

// What the log pane needs of its owner.
class TLogTask {
 public:
  virtual ~TLogTask() = default;
  // The folder the save dialogs open in.
  virtual std::string GetLogFolder() = 0;
  // The settings object, or nullptr.
  virtual IPrefstoreObject* GetSettings() = 0;
  // Told after the log was saved as text.
  virtual void LogSaved(const std::string& /*fileName*/) {}
  // Told after the log was saved as an HTML page.
  virtual void LogSavedAsHtml(const std::string& /*fileName*/) {}
};

class TframeLog : public QWidget {
 public:
  // Toolbar positions as stored in "Settings", "LogTools".
  enum TToolbarPosition : int { tpTop = 1, tpBottom = 2, tpLeft = 3, tpRight = 4 };

  explicit TframeLog(QWidget* parent = nullptr);
  ~TframeLog() override;

  // Sets the captions and colours and applies the stored toolbar position. The task is not
  // owned and must outlive the frame.
  void AttachTask(TLogTask* task);
  // The toolbar's pictures, normal and highlighted.
  void SetImages(const TdmfImg& images);

  void AddMessage(std::string_view text) { AddText(text, lkMessage); }
  void AddError(std::string_view text) { AddText(text, lkError); }
  // Adds each line of the text with the kind and writes it to the automatic-save file when
  // one is open. A failed write closes that file, clears the check mark and is raised; the
  // lines stay in the log.
  void AddText(std::string_view text, TLogLineKind kind);

  TColor MessageColor() const { return FColors[lkMessage]; }
  void SetMessageColor(TColor color);
  TColor ErrorColor() const { return FColors[lkError]; }
  void SetErrorColor(TColor color);

  TLogView& View() const { return *FView; }
  // The lines of the log with their kinds.
  std::vector<TLogLine> Lines() const;

  // The commands as the actions run them; failures are raised.
  void SaveLog();
  void SaveLogAsHtml();
  void ClearLog();
  // Turns automatic saving on (asking for the file) or off.
  void SetAutoSave(bool on);
  bool AutoSaving() const { return FAutoSave != nullptr; }
  void CopyAsLba();
  void Search();
  void FindNext();
  void SetToolbarPosition(TToolbarPosition position);
  TToolbarPosition ToolbarPosition() const { return FToolbarPosition; }

 private:
  QAction* MakeAction(const char* name);
  void BuildMenu();
  void SetCaptions();
  void PlaceToolbar(TToolbarPosition position);
  std::string LogFolder() const;
  IPrefstoreObject* Settings() const;
  void ViewFont(int lineIndex, QColor& color) const;

  TLogTask* FTask = nullptr;
  TColor FColors[2] = {0, 0x0000FF};
  std::unique_ptr<TLogAutoSaveFile> FAutoSave;
  std::string FSearchText;
  bool FSearchCaseSensitive = false;
  int FSearchLine = 0;
  int FSearchColumn = 1;
  TToolbarPosition FToolbarPosition = tpTop;

  QBoxLayout* FLayout;
  QToolBar* FToolBar;
  TLogView* FView;
  QMenu* FPopup;
  QMenu* FToolbarMenu;
  QActionGroup* FToolbarGroup;
  QAction* FSave;
  QAction* FClear;
  QAction* FAutoSaveAction;
  QAction* FStopAutoscroll;
  QAction* FCopy;
  QAction* FCopyLba;
  QAction* FFind;
  QAction* FFindNext;
  QAction* FToHtml;
  QAction* FToolTop;
  QAction* FToolBottom;
  QAction* FToolLeft;
  QAction* FToolRight;
};
