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
  if (!FClient) throw Exception("Missing call \"Init\"");
  return *FClient;
}

ComPtr<KsDataServerLib::IDatabase> TKsDBClient::ServerDatabase() const {
  ComPtr<KsDataServerLib::IDatabase> database;
  OleCheck(FServer->get_Database(&database));
  return database;
}

void TKsDBClient::DropServer() {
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
  if (FServerCreated && host != FServerHost) DropServer();

  std::optional<TWaitScopeW> wait;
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
    database = ServerDatabase();
    context = lngConnectingToTheDatabase();
    {
      const ComPtr<IDBClient> sink = MakeComObject<TDBNotify>();
      OleCheck(database->AddClient(sink.Get()));
      try {
        OleCheck(database->Open());
      } catch (...) {
        database->EndOpen();
        throw;
      }
      OleCheck(database->EndOpen());
    }
    FDatabaseOpen = true;
  } else {
    database = ServerDatabase();
  }
  context = lngRootFolderChecking();
  FindUtilityFolder(*database, client, context);
}

void TKsDBClient::ConnectLoop() {
  RunConnectLoop([this](std::u16string& context) { ConnectStep(context); },
                 [this](std::function<void()>& beforeRetry) {
                   ComPtr<KsDataServerLib::IDatabase> database =
                       FServer ? ServerDatabase() : nullptr;
                   ComPtr<KsDataServerLib::IDatabaseSettings> settings =
                       database ? DatabaseSettingsOf(*database) : nullptr;
                   if (!TfrmDBConfig::Execute(Client(), database.Get(), settings.Get()))
                     return false;
                   if (settings) beforeRetry = [settings] { OleCheck(settings->Apply()); };
                   return true;
                 });
  HandClientData(*ServerDatabase(), Client());
}

HRESULT TKsDBClient::Init(IDispatch* AClient) {
  return SafeCall([&] {
    ComPtr<IDBClientClient> client;
    if (!AClient || FAILED(AClient->QueryInterface(IidOf<IDBClientClient>(), client.AsOut())) ||
        !client)
      throw Exception("The host client does not offer IDBClientClient");
    FClient = client;
  });
}

HRESULT TKsDBClient::Connect(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] {
    ConnectLoop();
    return VARIANT_TRUE;
  });
}

HRESULT TKsDBClient::get_Database(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    ConnectLoop();
    OutSlot(Value) = ComPtr<IDispatch>(ServerDatabase()).Detach();
  });
}

HRESULT TKsDBClient::get_UtilityDataFolder(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    ConnectLoop();
    OutSlot(Value) = UtilityDataFolder(*ServerDatabase(), Client()).Detach();
  });
}

HRESULT TKsDBClient::GetForm(LONG_PTR* Value) {
  return SafeGet(Value, [&] {
    ConnectLoop();
    auto window = std::make_unique<TfrmDBWizard>(nullptr, &Client(), ServerDatabase().Get());
    window->SetRootFolder(ClientText(Client(), &IDBClientClient::get_UtlFolderId));
    return reinterpret_cast<LONG_PTR>(window.release());  // the host embeds and frees it
  });
}

HRESULT TKsDBClient::ShowWizard() {
  return SafeCall([&] {
    ConnectLoop();
    if (FWindow) {
      FWindow->raise();
      FWindow->activateWindow();
      return;
    }
    std::unique_ptr<TfrmDBWizard> window(
        TfrmDBWizard::CreateMDI(&Client(), ServerDatabase().Get()));
    window->SetRootFolder(u"");
    window->show();
    FWindow = window.release();
  });
}

std::vector<ComClassInfo> DBClientClasses() {
  return {{CLASS_KsDBClient, kKsDBClientProgId, "Resource database client, first generation",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsDBClient>()->Identity()); }}};
}
