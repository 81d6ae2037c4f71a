/*
 * Implements the first-generation client. Init stores the host's IDBClientClient, which every
 * later step reaches through Client. ConnectLoop repeats ConnectStep through RunConnectLoop,
 * offering the database config dialog between failed attempts, and then hands the client data to
 * the database. FServer, FServerHost, FServerCreated and FDatabaseOpen persist across attempts and
 * calls, so a retry resumes at the step that failed. NewWindow builds the database window, as an
 * MDI child or standalone, on the same database.
 */
#include "tools/database1/uKsDBClientImpl.h"

#include <memory>
#include <optional>

#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/win32/Exceptions.h"
#include "tools/database/uDBConnect.h"
#include "tools/database/ufDBConfig.h"
#include "tools/database1/ufDBWizard.h"

IDBClientClient& TKsDBClient::Client() const {
  // Every method that needs the host goes through here, so a call before Init raises this text.
  if (!FClient) throw Exception("Missing call \"Init\"");
  return *FClient;
}

ComPtr<KsDataServerLib::IDatabase> TKsDBClient::GetDatabase() const {
  ComPtr<KsDataServerLib::IDatabase> database;
  OleCheck(FServer->get_Database(&database));
  return database;
}

void TKsDBClient::DropServer() {
  // The database is closed only when this object opened it; Close's result is not checked.
  if (FServer && FDatabaseOpen) GetDatabase()->Close();
  FServer = nullptr;
  FServerCreated = false;
  FDatabaseOpen = false;
}

void TKsDBClient::ConnectStep(std::u16string& context) {
  context.clear();
  IDBClientClient& client = Client();
  // A host changed since the server was made takes effect: the server is made again.
  const std::u16string host = ClientText(client, &IDBClientClient::get_DBServerHost);
  // E.g. a server made for an empty host (this computer) is dropped once the host names another
  // computer.
  if (FServerCreated && host != FServerHost) DropServer();

  std::optional<TWaitScopeW> wait;
  // The wait indicator shows only when a server must be made or the database opened, not for the
  // root folder check alone.
  if (!FServerCreated || !FDatabaseOpen) wait.emplace(lngConnectingToDatabase());
  if (!FServerCreated) {
    context = lngConnectToDatabaseServer();
    if (!FServer) FServer = KsDataServerLib::CoKsDataServerObject::CreateOn(host);
    FServerHost = host;
    FServerCreated = true;
  }
  ComPtr<KsDataServerLib::IDatabase> database;
  if (!FDatabaseOpen) {
    context = lngRetrievalOfDatabaseInterface();
    database = GetDatabase();
    context = lngConnectingToTheDatabase();
    {
      // The notification sink is registered before Open, and EndOpen follows Open whether it
      // succeeds or fails.
      const ComPtr<IDBClient> sink = MakeComObject<TDBNotify>();
      OleCheck(database->AddClient(sink.Get()));
      try {
        OleCheck(database->Open());
      } catch (...) {
        // On failure EndOpen's own result is ignored so that the Open failure is what propagates.
        database->EndOpen();
        throw;
      }
      OleCheck(database->EndOpen());
    }
    // Set only after EndOpen succeeded, so a failure anywhere above makes the next attempt open
    // again.
    FDatabaseOpen = true;
  } else {
    database = GetDatabase();
  }
  // The context now names the root folder check, the step a failure inside FindUtilityFolder is
  // reported against.
  context = lngRootFolderChecking();
  FindUtilityFolder(*database, client, context);
}

void TKsDBClient::ConnectLoop() {
  RunConnectLoop([this](std::u16string& context) { ConnectStep(context); },
                 [this](std::function<void()>& beforeRetry) {
                   // Before a retry the config dialog gets the database and its settings when a
                   // server exists, otherwise nil; a false return stops the loop, and a true one
                   // applies the settings before the next attempt.
                   ComPtr<KsDataServerLib::IDatabase> database = FServer ? GetDatabase() : nullptr;
                   ComPtr<KsDataServerLib::IDatabaseSettings> settings =
                       database ? DatabaseSettingsOf(*database) : nullptr;
                   if (!TfrmDBConfig::Execute(Client(), database.Get(), settings.Get()))
                     return false;
                   if (settings) beforeRetry = [settings] { OleCheck(settings->Apply()); };
                   return true;
                 });
  HandClientData(*GetDatabase(), Client());
}

HRESULT TKsDBClient::Init(IDispatch* AClient) {
  return SafeCall([&] {
    // A nil host, a failed QueryInterface or a null interface all raise, and FClient then keeps
    // what it held.
    ComPtr<IDBClientClient> client;
    if (!AClient || FAILED(AClient->QueryInterface(IidOf<IDBClientClient>(), client.AsOut())) ||
        !client)
      throw Exception("The host client does not offer IDBClientClient");
    FClient = client;
  });
}

std::unique_ptr<TfrmDBWizard> TKsDBClient::NewWindow(bool mdi) {
  if (mdi)
    return std::unique_ptr<TfrmDBWizard>(TfrmDBWizard::CreateMDI(&Client(), GetDatabase().Get()));
  return std::make_unique<TfrmDBWizard>(nullptr, &Client(), GetDatabase().Get());
}

// One entry: the class id, its ProgID, a description and a factory that makes a new TKsDBClient
// each time.
std::vector<ComClassInfo> DBClientClasses() {
  return {{CLASS_KsDBClient, kKsDBClientProgId, "Resource database client, first generation",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsDBClient>()->Identity()); }}};
}
