#include "common/ssDesktop.h"

#include <QCoreApplication>
#include <mutex>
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
  // The opener may take its time (a browser it starts may keep it): the main thread goes on.
  std::thread([end = std::move(end), failed = std::move(failed)]() mutable {
    if (std::string reason = DesktopOpenerFailure(end()); !reason.empty())
      ReportOpenFailure(std::move(failed), std::move(reason));
  }).detach();
  return true;
}
