#include "common/ssDesktop.h"

#include <QGuiApplication>
#include <QPointer>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "common/ssDlgExt.h"
#include "common/ssThreads.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Shell.h"

namespace {

// The application that failures found on the opener's thread are posted to, while it lives.
std::mutex openerApplicationLock;
QCoreApplication* openerApplication = nullptr;

void ForgetOpenerApplication() {
  std::lock_guard guard(openerApplicationLock);
  openerApplication = nullptr;
}

void RememberOpenerApplication() {
  std::lock_guard guard(openerApplicationLock);
  if (openerApplication == QCoreApplication::instance()) return;
  openerApplication = QCoreApplication::instance();
  if (openerApplication) qAddPostRoutine(ForgetOpenerApplication);
}

// Runs `call` on the main thread: now when this is it, else once the main thread's events are
// handled; dropped once the application has gone.
void OnOpenerMainThread(std::function<void()> call) {
  if (TThread::IsMainThread()) return call();
  std::lock_guard guard(openerApplicationLock);
  if (openerApplication)
    QMetaObject::invokeMethod(openerApplication, std::move(call), Qt::QueuedConnection);
}

void ReportOpenFailure(TOpenFailed failed, std::string reason) {
  OnOpenerMainThread([failed = std::move(failed), reason = std::move(reason)] { failed(reason); });
}

// The busy cursor while openers are at work, kept on the main thread. A desktop's opener may
// take seconds to find no program; one that finds it may wait for the program to end, so the
// cursor also goes once another program's window takes the user from this application.
class TOpenersAtWork : public QObject {
 public:
  // The ticket of an opener that has started; the cursor shows while any ticket is open.
  static int Start() {
    const int ticket = ++lastTicket;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return ticket;
    if (!instance) instance = new TOpenersAtWork(*application);
    if (instance->FOpen.empty()) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    instance->FOpen.insert(ticket);
    return ticket;
  }
  // The opener of the ticket has answered.
  static void End(int ticket) {
    if (instance && instance->FOpen.erase(ticket) != 0 && instance->FOpen.empty())
      QGuiApplication::restoreOverrideCursor();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ApplicationDeactivate && !FOpen.empty()) {
      FOpen.clear();
      QGuiApplication::restoreOverrideCursor();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  explicit TOpenersAtWork(QGuiApplication& application) : QObject(&application) {
    application.installEventFilter(this);
  }
  // The application's, which goes with it.
  static inline QPointer<TOpenersAtWork> instance;
  static inline int lastTicket = 0;
  std::set<int> FOpen;
};

}  // namespace

std::string OpenFailureText(const std::string& target, const std::string& reason) {
  return "Cannot open \"" + target + "\": " + reason + ".";
}

bool OpenWithDesktop(const std::string& target, TOpenFailed failed, const std::string& folder) {
  if (!failed)
    failed = [target](const std::string& reason) {
      MessageDlgEx(OpenFailureText(target, reason), mtError, MsgDlgBtn(mbOK), 0);
    };
  RememberOpenerApplication();
  const std::string opened = DesktopOpenerTarget(target, folder);
  if (opened.empty()) {
    ReportOpenFailure(std::move(failed), kDesktopTargetMissing);
    return false;
  }
  ProgramEnd end = StartDesktopOpener(opened);
  if (!end) {
    ReportOpenFailure(std::move(failed), DesktopOpenerStartFailure(GetLastError()));
    return false;
  }
  // The opener may take its time (a browser it starts may keep it): the main thread goes on,
  // showing that it is at work until it answers.
  const std::shared_ptr<int> ticket = std::make_shared<int>();
  OnOpenerMainThread([ticket] { *ticket = TOpenersAtWork::Start(); });
  std::thread([end = std::move(end), failed = std::move(failed), ticket]() mutable {
    std::string reason = DesktopOpenerFailure(end());
    OnOpenerMainThread([ticket, failed = std::move(failed), reason = std::move(reason)] {
      TOpenersAtWork::End(*ticket);
      if (!reason.empty()) failed(reason);
    });
  }).detach();
  return true;
}
