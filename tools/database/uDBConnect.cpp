#include "tools/database/uDBConnect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <utility>

#include "common/ssDesktop.h"
#include "common/ssDlgExt.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssWaitTypesW.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/AtomicFile.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBSinkTypeLib.h"
#include "typelibs/KsDataServerLib.h"

namespace {

// The error lines shown in a message when they cannot go to the file: the first few, and how
// many more there were.
std::string ErrorLinesForMessage(const std::vector<std::string>& lines) {
  constexpr std::size_t kShown = 10;
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) text += "\n" + lines[i];
  if (lines.size() > kShown) text += "\n... and " + std::to_string(lines.size() - kShown) + " more";
  return text;
}

}  // namespace

void WriteDBErrors(const std::vector<std::string>& lines) {
  const std::string name =
      QFile::encodeName(
          QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DBErrors.txt")))
          .toStdString();
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  try {
    WriteFileAtomically(name, text);
  } catch (const EOSError& error) {
    // The errors are not lost with the file: the user reads them here instead.
    MessageDlgEx(
        error.Message() + "\n\nThe database server reported:" + ErrorLinesForMessage(lines),
        mtError, MsgDlgBtn(mbOK), 0);
    return;
  }
  OpenWithDesktop(name);
}

TDBNotify::TDBNotify() : TDBNotify(KsDataServerLib::LIBID_KsDataServer, "KsDataServer") {}

TDBNotify::TDBNotify(REFGUID libid, const char* server) { RequireRegisteredTypeLib(libid, server); }

TDBNotify::~TDBNotify() {
  if (!FErrors.empty()) WriteDBErrors(FErrors);
}

HRESULT TDBNotify::Notify(LONG AKind, VARIANT AData) {
  return SafeCall([&] {
    const OleVariant data(AData);
    if (AKind == 0) {
      TWaitFormW::SetCenterOnMainForm(true);
      TWaitFormW::ShowWait(data.ToWide());
    } else if (AKind == 1) {
      FErrors.push_back(Utf16ToUtf8(data.ToWide()));
    }
    QCoreApplication::processEvents();
  });
}

namespace {

// The result the host gets: the server's own, unless it is the bare "Catastrophic failure" that
// stands for any failure without a code of its own.
HRESULT HostResult(const std::exception& error) {
  const auto* ole = dynamic_cast<const EOleSysError*>(&error);
  return ole && FAILED(ole->ErrorCode()) && ole->ErrorCode() != E_UNEXPECTED ? ole->ErrorCode()
                                                                             : E_FAIL;
}

}  // namespace

void RunConnectLoop(const TConnectStep& step, const TConfigure& configure) {
  TWaitFormW::SetCenterOnMainForm(true);
  std::function<void()> beforeRetry;
  for (;;) {
    std::u16string context;
    try {
      if (beforeRetry) std::exchange(beforeRetry, nullptr)();
      step(context);
      return;
    } catch (const std::exception& error) {
      const std::u16string reason = DBFailureText(error);
      const int answer =
          MessageDlgW(FormatW(lngDatabaseInitializationErrorContext(), {context, reason}), mtError,
                      MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbYes);
      // The host learns why, as the user did.
      if (answer == mrNo || (answer == mrYes && !configure(beforeRetry)))
        throw EOleSysError(Utf16ToUtf8(lngDatabaseAccessCannotBeReleased() + u"\n" + reason),
                           HostResult(error));
    }
  }
}

std::u16string ClientText(IDBClientClient& client, HRESULT (IDBClientClient::*getter)(BSTR*)) {
  BStr text;
  OleCheck((client.*getter)(&text));
  return std::u16string(text.View());
}
