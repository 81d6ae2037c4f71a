// TKsDBClient: the COM object through which a host program opens the first-generation resource
// database: it creates the server on this computer or on the computer the host names, connects
// with a loop that offers the access settings, and hands out the database, the host's utility
// folder and the database window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "tools/database/uDBClientCalls.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataServerLib.h"

class TfrmDBWizard;

class TKsDBClient : public TDBClientCalls<TKsDBClient, TfrmDBWizard, IKsDBClient> {
 public:
  HRESULT Init(IDispatch* AClient) override;

 private:
  friend TDBClientCalls;

  IDBClientClient& Client() const;
  ComPtr<KsDataServerLib::IDatabase> GetDatabase() const;
  // The connection loop, then the client data handed to the database.
  void ConnectLoop();
  // One attempt; `context` names the step reached.
  void ConnectStep(std::u16string& context);
  // A server made for another computer than the host names now is dropped.
  void DropServer();
  std::unique_ptr<TfrmDBWizard> NewWindow(bool mdi);

  ComPtr<IDBClientClient> FClient;
  ComPtr<KsDataServerLib::IKsDataServerObject> FServer;
  std::u16string FServerHost;  // the computer the server was made for; empty: this one
  bool FServerCreated = false;
  bool FDatabaseOpen = false;
};

// The first-generation client's class, for the tools server's class table.
std::vector<ComClassInfo> DBClientClasses();
