/*
 * Connects to a KsDataServer database for a host client that Init supplies, and hands out that
 * database and the host's utility folder. Each public entry runs ConnectLoop, which repeats
 * ConnectStep until it succeeds. After each failure it offers the configuration dialog and applies
 * the confirmed settings before the next attempt. FServer, FServerHost, FServerCreated and
 * FDatabaseOpen carry over between calls and decide which steps run again. TDBNotify shows the
 * server's progress texts in the wait form and collects its error texts; when it is destroyed it
 * writes them to a file and opens it.
 */
#include "tools/database/uKsDBClientImpl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <optional>
#include <utility>

#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Shell.h"
#include "tools/database/uDBSinkTypeLib.h"
#include "tools/database/ufDBConfig.h"

using namespace KsDataServerLib;

namespace {

std::u16string Wide(const BStr& text) { return std::u16string(text.View()); }

// Reads one text property of the host through a member-function pointer; a failing HRESULT raises.
std::u16string ClientText(IDBClientClient& client, HRESULT (IDBClientClient::*getter)(BSTR*)) {
  BStr text;
  OleCheck((client.*getter)(&text));
  return Wide(text);
}

ComPtr<IDatabaseSettings> SettingsOf(IDatabase& database) {
  ComPtr<IDispatch> settings;
  OleCheck(database.get_Settings(&settings));
  ComPtr<IDatabaseSettings> result;
  // The settings arrive as IDispatch; a failed query for IDatabaseSettings raises.
  OleCheck(settings->QueryInterface(IidOf<IDatabaseSettings>(), result.AsOut()));
  return result;
}

// Detach hands the reference to the caller's slot without releasing it.
void HandDispatch(ComPtr<IDispatch> object, IDispatch** out) { OutSlot(out) = object.Detach(); }

}  // namespace

// --- TDBNotify -------------------------------------------------------------------------------

void WriteDBErrors(const std::vector<std::string>& lines) {
  // The file sits beside the executable and is truncated on each write, so it holds only the
  // errors of the latest notifier that had any.
  const QString name = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DBErrors.txt"));
  QFile file(name);
  // When the file cannot be opened, the errors are dropped silently.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  for (const std::string& line : lines) file.write((line + "\r\n").c_str());
  file.close();
  ShellExecuteA(nullptr, "open", QFile::encodeName(name).constData(), nullptr, nullptr, SW_SHOWNORMAL);
}

TDBNotify::TDBNotify() { RequireRegisteredTypeLib(LIBID_KsDataServer, "KsDataServer"); }

TDBNotify::~TDBNotify() {
  // Errors are reported only when the notifier is destroyed, and only if some were collected.
  if (!FErrors.empty()) WriteDBErrors(FErrors);
}

HRESULT TDBNotify::Notify(LONG AKind, VARIANT AData) {
  return SafeCall([&] {
    const OleVariant data(AData);
    // Kind 0 is progress text for the wait form and kind 1 is an error line kept as UTF-8. Other
    // kinds are ignored, but events are still processed.
    if (AKind == 0) {
      TWaitFormW::SetCenterOnMainForm(true);
      TWaitFormW::ShowWait(data.ToWide());
    } else if (AKind == 1) {
      FErrors.push_back(Utf16ToUtf8(data.ToWide()));
    }
    // Lets the interface repaint while the server works through a long open.
    QCoreApplication::processEvents();
  });
}

// --- TKsDBClient -----------------------------------------------------------------------------

IDBClientClient& TKsDBClient::Client() const {
  // Every use of the host needs Init to have run first.
  if (!FClient) throw Exception("Missing call \"Init\"");
  return *FClient;
}

ComPtr<IDatabase> TKsDBClient::ServerDatabase() const {
  ComPtr<IDatabase> database;
  OleCheck(FServer->get_Database(&database));
  return database;
}

void TKsDBClient::DropServer() {
  // The database is closed only if this client opened it.
  if (FServer && FDatabaseOpen) ServerDatabase()->Close();
  FServer = nullptr;
  FServerCreated = false;
  FDatabaseOpen = false;
}

void TKsDBClient::ConnectStep(std::u16string& context) {
  context.clear();
  IDBClientClient& client = Client();
  // A host changed since the server was made takes effect: the server is made again.
  const std::u16string host = ClientText(client, &IDBClientClient::get_DBServerHost);
  // For example, a host changed from "" to "srv" drops the local server so that a remote one is
  // made; an empty host means a local server.
  if (FServerCreated && host != FServerHost) DropServer();

  // The wait form appears only when a server or an open is still due, and it closes when this step
  // returns.
  std::optional<TWaitScopeW> wait;
  if (!FServerCreated || !FDatabaseOpen) wait.emplace(lngConnectingToDatabase());
  if (!FServerCreated) {
    context = lngConnectToDatabaseServer();
    if (!FServer) FServer = host.empty() ? CoKsDataServerObject::Create() : CoKsDataServerObject::CreateRemote(host);
    FServerHost = host;
    FServerCreated = true;
  }
  ComPtr<IDatabase> database;
  if (!FDatabaseOpen) {
    context = lngRetrievalOfDatabaseInterface();
    database = ServerDatabase();
    // context is set before each step, so the error message names the step that failed.
    context = lngConnectingToTheDatabase();
    {
      const ComPtr<IDBClient> sink = MakeComObject<TDBNotify>();
      OleCheck(database->AddClient(sink.Get()));
      // EndOpen runs even when Open fails; the Open error is what propagates, and EndOpen's result
      // is ignored on that path.
      try {
        OleCheck(database->Open());
      } catch (...) {
        database->EndOpen();
        throw;
      }
      OleCheck(database->EndOpen());
    }
    // This is set only after the whole open succeeds, so a failure repeats the open on the next
    // attempt.
    FDatabaseOpen = true;
  } else {
    database = ServerDatabase();
  }
  context = lngRootFolderChecking();
  const std::u16string key = ClientText(client, &IDBClientClient::get_UtlFolderId);
  // With an empty key no utility folder is checked or created.
  if (!key.empty()) {
    ComPtr<IDispatch> folder;
    OleCheck(database->FindFolder(BStr(key).Get(), &folder));
    if (!folder) {
      context = lngRootFolderCreation_10363();
      OleCheck(database->CreateFolder(BStr(ClientText(client, &IDBClientClient::get_UtlFolderName)).Get(),
                                      BStr(key).Get(), &folder));
    }
  }
}

void TKsDBClient::ConnectLoop() {
  TWaitFormW::SetCenterOnMainForm(true);
  ComPtr<IDatabaseSettings> toApply;  // settings the user confirmed, kept before the next attempt
  for (;;) {
    std::u16string context;
    try {
      // toApply is cleared before Apply runs, so an Apply that fails is not retried by itself; the
      // user is asked again instead.
      if (toApply) OleCheck(std::exchange(toApply, nullptr)->Apply());
      ConnectStep(context);
      break;
    } catch (const std::exception& error) {
      const int answer =
          MessageDlgW(FormatW(lngDatabaseInitializationErrorContext(), {context, Utf8ToUtf16(error.what())}), mtError,
                      MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbYes);
      if (answer == mrNo) throw Exception(Utf16ToUtf8(lngDatabaseAccessCannotBeReleased()));
      // Any answer other than Yes or No, such as a closed dialog, retries without configuring.
      if (answer != mrYes) continue;
      // Without a server the dialog gets no database and no settings.
      ComPtr<IDatabase> database = FServer ? ServerDatabase() : nullptr;
      ComPtr<IDatabaseSettings> settings = database ? SettingsOf(*database) : nullptr;
      if (!TfrmDBConfig::Execute(Client(), database.Get(), settings.Get()))
        throw Exception(Utf16ToUtf8(lngDatabaseAccessCannotBeReleased()));
      toApply = settings;
    }
  }
  const ComPtr<IDatabase> database = ServerDatabase();
  OleVariant ignored, userData;
  // The value is not used; only a failing call raises.
  OleCheck(database->get_Reserved25(ignored.Out()));
  OleCheck(Client().get_UserData(userData.Out()));
  OleCheck(database->SetClientData(userData));
}

HRESULT TKsDBClient::Init(IDispatch* AClient) {
  return SafeCall([&] {
    ComPtr<IDBClientClient> client;
    // A null client, a failed query and a null result all raise the same error.
    if (!AClient || FAILED(AClient->QueryInterface(IidOf<IDBClientClient>(), client.AsOut())) || !client)
      throw Exception("The host client does not offer IDBClientClient");
    FClient = client;
  });
}

HRESULT TKsDBClient::Connect(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] {
    // Value becomes VARIANT_TRUE only after ConnectLoop returns; a failure leaves through SafeGet.
    ConnectLoop();
    return VARIANT_TRUE;
  });
}

HRESULT TKsDBClient::get_Database(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    ConnectLoop();
    HandDispatch(ComPtr<IDispatch>(ServerDatabase()), Value);
  });
}

HRESULT TKsDBClient::get_UtilityDataFolder(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    ConnectLoop();
    const std::u16string key = ClientText(Client(), &IDBClientClient::get_UtlFolderId);
    // Without a key there is no utility folder to find, and none is made.
    if (key.empty()) throw Exception("The host names no utility folder: its UtlFolderId is empty");
    const ComPtr<IDatabase> database = ServerDatabase();
    ComPtr<IDispatch> folder;
    OleCheck(database->FindFolder(BStr(key).Get(), &folder));
    // The folder may have been removed since ConnectStep checked it, so it is created again here.
    if (!folder)
      OleCheck(database->CreateFolder(BStr(ClientText(Client(), &IDBClientClient::get_UtlFolderName)).Get(),
                                      BStr(key).Get(), &folder));
    HandDispatch(folder, Value);
  });
}

HRESULT TKsDBClient::GetForm(LONG_PTR* Value) {
  return SafeCall([&] {
    OutSlot(Value);
    ConnectLoop();
    // The connection is made first, so connection errors take precedence over this one.
    throw Exception("The first-generation database window is not built into this tools server");
  });
}

HRESULT TKsDBClient::ShowWizard() {
  return SafeCall([&] {
    ConnectLoop();
    throw Exception("The first-generation database window is not built into this tools server");
  });
}
