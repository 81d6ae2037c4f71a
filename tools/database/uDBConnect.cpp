#include "tools/database/uDBConnect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <utility>

#include "common/ssDesktop.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssWaitTypesW.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBSinkTypeLib.h"
#include "typelibs/KsDataServerLib.h"

void WriteDBErrors(const std::vector<std::string>& lines) {
  const QString name =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DBErrors.txt"));
  QFile file(name);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  for (const std::string& line : lines) file.write((line + "\r\n").c_str());
  file.close();
  OpenWithDesktop(QFile::encodeName(name).toStdString());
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
