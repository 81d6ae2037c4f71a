// TKsDBClient: the COM object through which a host program opens the first-generation resource
// database: it creates the server on this computer or on the computer the host names, connects
// with a loop that offers the access settings, and hands out the database, the host's utility
// folder and the database window. TDBNotify is the sink that hears the server while it connects.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataServerLib.h"

// Kind 0 shows the text in the wait box, kind 1 keeps it as an error line; the lines are written
// to "DBErrors.txt" beside the program and opened when the sink goes.
class TDBNotify : public ComObject<TDBNotify, IDBClient> {
 public:
  TDBNotify();
  ~TDBNotify() override;
  HRESULT Notify(LONG AKind, VARIANT AData) override;

 private:
  std::vector<std::string> FErrors;
};

// Writes the error lines as "DBErrors.txt" in the program's folder and opens the file.
void WriteDBErrors(const std::vector<std::string>& lines);

class TKsDBClient : public ComObject<TKsDBClient, IKsDBClient> {
 public:
  HRESULT Init(IDispatch* AClient) override;
  HRESULT GetForm(LONG_PTR* Value) override;
  HRESULT Connect(VARIANT_BOOL* Value) override;
  HRESULT get_Database(IDispatch** Value) override;
  HRESULT get_UtilityDataFolder(IDispatch** Value) override;
  HRESULT ShowWizard() override;

 private:
  IDBClientClient& Client() const;
  ComPtr<KsDataServerLib::IDatabase> ServerDatabase() const;
  // The connection loop; raises "Database access cannot be released" when the user gives up.
  void ConnectLoop();
  // One attempt; `context` names the step reached.
  void ConnectStep(std::u16string& context);
  // A server made for another computer than the host names now is dropped.
  void DropServer();

  ComPtr<IDBClientClient> FClient;
  ComPtr<KsDataServerLib::IKsDataServerObject> FServer;
  std::u16string FServerHost;  // the computer the server was made for; empty: this one
  bool FServerCreated = false;
  bool FDatabaseOpen = false;
};
