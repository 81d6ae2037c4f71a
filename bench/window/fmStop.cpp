/*
 * Shows a modal wait dialog while a TLifeThread runs. The first show posts a private message,
 * whose handler calls the thread's Run from the window procedure. Cancel only asks the thread to
 * terminate. When Run returns or throws, the dialog keeps the error text and the terminated state
 * and closes. RunThreadWithStopDialog places and runs the dialog, turns a kept error into an
 * Exception and returns false after a terminated run.
 */
#include "bench/window/fmStop.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "bench/engine/DiskAccess.h"
#include "platform/win32/Timing.h"

namespace {
// Private message id above WM_USER; only WindowProc here handles it.
constexpr UINT WM_RUN_THREAD = WM_USER + 100;
}

TfrmStop::TfrmStop(const std::string& caption, const std::string& message, TLifeThread& thread,
                   QWidget* owner)
    : TAncCommonForm(owner), FThread(thread) {
  setObjectName("frmStop");
  setWindowTitle(QString::fromStdString(caption));
  setModal(true);
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName("imIcon");
  if (!QApplication::windowIcon().isNull())
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  auto* text = new QLabel(QString::fromStdString(message), this);
  text->setObjectName("lbMessage");
  FCancel = new QPushButton("Cancel", this);
  FCancel->setObjectName("btCancel");
  layout->addWidget(icon, 0, 0, 2, 1);
  layout->addWidget(text, 0, 1);
  layout->addWidget(FCancel, 1, 1, Qt::AlignRight);
  // A long message widens the dialog rather than being cut.
  const int messageWidth = QFontMetrics(text->font()).horizontalAdvance(text->text());
  // A 400-pixel message gives a minimum width of 480 unless the layout asks for more.
  setMinimumWidth(std::max(minimumSizeHint().width(), messageWidth + 80));
  connect(FCancel, &QPushButton::clicked, [this] {
    // The button is disabled so Terminate is asked once; the dialog stays until Run returns.
    FCancel->setEnabled(false);
    FThread.Terminate();
  });
}

void TfrmStop::showEvent(QShowEvent* event) {
  TAncCommonForm::showEvent(event);
  // FStarted keeps a second show from running the thread again.
  if (!FStarted) {
    FStarted = true;
    // Posting rather than calling lets exec's loop start and the dialog paint before Run blocks.
    PostMessage(Handle(), WM_RUN_THREAD, 0, 0);
  }
}

LRESULT TfrmStop::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_RUN_THREAD) {
    RunThread();
    return 0;
  }
  return TAncCommonForm::WindowProc(message, wParam, lParam);
}

void TfrmStop::RunThread() {
  try {
    FThread.Run();
  } catch (const std::exception& e) {
    FErrorMessage = e.what();
    if (FErrorMessage.empty()) FErrorMessage = "Error";
  }
  FTerminated = FThread.Terminated();
  Sleep(200);  // lets the user read the message of a short run
  accept();
}

bool RunThreadWithStopDialog(const std::string& caption, const std::string& message,
                             TFormPosition position, TLifeThread& thread) {
  TfrmStop dialog(caption, message, thread, QApplication::activeWindow());
  dialog.adjustSize();
  QWidget* main = QApplication::activeWindow();
  // Centres on the active window when there is one, otherwise falls back to the primary screen.
  if (position == TFormPosition::MainFormCenter && main) {
    dialog.move(main->geometry().center() - dialog.rect().center());
  } else if (position != TFormPosition::Default && QApplication::primaryScreen()) {
    dialog.move(QApplication::primaryScreen()->availableGeometry().center() -
                dialog.rect().center());
  }
  dialog.exec();
  // An error outranks termination: it is thrown even if Cancel was pressed.
  if (!dialog.ErrorMessage().empty()) throw Exception(dialog.ErrorMessage());
  return !dialog.WasTerminated();
}

void InstallDeviceScanDialog() {
  // The scan's result is dropped; only an error reaches the caller, as an exception.
  TCustomDriveDescriptionList::SetScanDialog([](TDevScanThread& thread) {
    RunThreadWithStopDialog("Wait", "Enum devices...", TFormPosition::MainFormCenter, thread);
  });
}
