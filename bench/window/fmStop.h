// TfrmStop: a modal dialog with a message and a Cancel button that runs a worker thread while
// it is shown (the drive scan at start-up). Cancel terminates the thread.
#pragma once

#include <string>

#include "common/AncCommon.h"
#include "common/ssThreads.h"

class QLabel;
class QPushButton;

// Where a dialog appears.
enum class TFormPosition { Default, ScreenCenter, MainFormCenter };

class TfrmStop : public TAncCommonForm {
 public:
  TfrmStop(const std::string& caption, const std::string& message, TLifeThread& thread,
           QWidget* owner = nullptr);

  bool WasTerminated() const { return FTerminated; }
  // The failure of the thread's work, empty when it ended well.
  const std::string& ErrorMessage() const { return FErrorMessage; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void RunThread();

  TLifeThread& FThread;
  bool FTerminated = false;
  bool FStarted = false;
  std::string FErrorMessage;
  QPushButton* FCancel;
};

// Shows the dialog while the thread runs; true when the thread was not terminated. A failure
// of the thread is raised again once the dialog has closed.
bool RunThreadWithStopDialog(const std::string& caption, const std::string& message,
                             TFormPosition position, TLifeThread& thread);

// The scan of the drive list runs under this dialog: "Wait" / "Enum devices...", centred on
// the main window.
void InstallDeviceScanDialog();
