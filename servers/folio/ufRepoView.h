// TRepoViewForm: the modal preview of a report: one stored page at a time in a text view,
// moving between pages (also by reading on with the arrow and page keys), and printing,
// saving and the settings dialog from its tool bar and pop-up menu.
#pragma once

#include <QMetaObject>

#include "common/AncCommon.h"

class QAction;
class QLabel;
class QMenu;
class TRepoViewer;
class TTxtView;

class TRepoViewForm : public TAncCommonForm {
 public:
  explicit TRepoViewForm(TRepoViewer& report);
  ~TRepoViewForm() override;

  // Closes the report and shows the preview until the user closes it.
  static void Execute(TRepoViewer& report);

  void ShowPage(int page, bool atBottom = false);
  // Enables the commands and fills the view and the status bar for the current page.
  void RefreshView();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QAction* AddCommand(const char* name, int captionId, int hintId, int icon);
  void ApplyViewLook();
  // Runs a command that opens dialogs: busy while it runs, its failure shown in an error box.
  template <class Command>
  void RunBusy(Command&& command);
  void Navigate(QAction* command, int page, bool atBottom = false);
  void PrintCommand();
  void SaveCommand();
  void SetupCommand();
  void GotoCommand();

  TRepoViewer& FReport;
  bool FBusy = false;
  TTxtView* FView;
  QMenu* FPopup;
  QLabel* FPagePanel;
  QLabel* FHintPanel;
  QAction *FClose, *FPrint, *FSetup, *FSave, *FFirst, *FPrior, *FGoto, *FNext, *FLast;
  QMetaObject::Connection FFocusHook;
};
