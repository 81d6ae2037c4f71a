// TKsDBClient2: the COM object through which a host program uses the storage-generation resource
// database: it connects to the server on the host's behalf (repairing the connection with the
// user through the access settings), imports package files and shows package information. Next
// to it the sinks through which the server calls back: TDBNotifyImpl while connecting,
// TDBClientImpl that ignores what it hears, and TDBClient2Impl that answers the server's requests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "tools/database/uDBClientCalls.h"
#include "tools/database/uDBConnect.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"

namespace uKsDBClient2Impl {

// Kind 0 shows the text in the wait box, kind 1 keeps it for "DBErrors.txt".
class TDBNotifyImpl : public TDBNotify {
 public:
  TDBNotifyImpl();
};

class TDBClientImpl : public ComObject<TDBClientImpl, IDBClient> {
 public:
  TDBClientImpl();
  HRESULT Notify(LONG AKind, VARIANT AData) override;
};

// The long-lived sink: answers the backup confirmation (kind 2) and the server's questions
// (kind 4, Yes the default), shows its reports (kind 5), and keeps a tag.
class TDBClient2Impl : public ComObject<TDBClient2Impl, IDBClient2> {
 public:
  TDBClient2Impl();
  HRESULT Notify(LONG AKind, VARIANT AData) override;
  HRESULT Request(LONG AKind, VARIANT* AData, LONG* Value) override;
  HRESULT get_Tag(LONG* Value) override;
  HRESULT put_Tag(LONG Value) override;

 private:
  LONG FTag = 0;
};

}  // namespace uKsDBClient2Impl

class TfrmDBWizard2;

class TKsDBClient2 : public TDBClientCalls<TKsDBClient2, TfrmDBWizard2, IKsDBClient2> {
 public:
  ~TKsDBClient2() override;

  HRESULT Init(IDispatch* AClient) override;
  HRESULT QueryDatabase(BSTR AAlias, IDispatch** Value) override;
  HRESULT CheckUpdates(BSTR AUpdateFolder) override;
  HRESULT ImportFilesToDB(IDispatch* AFilesCollection) override;
  HRESULT get_Server(IDispatch** Value) override;
  HRESULT GetInfoView(BSTR AFile, VARIANT AInfo, LONG_PTR* Value) override;
  HRESULT GetResourceInfo(IDispatch* AServer, BSTR AFileName, VARIANT* Value) override;

  // The database, not yet connected: opened for the host's alias on first use, with the
  // long-lived sink registered.
  virtual ComPtr<IDatabase> GetDatabase();

 private:
  friend TDBClientCalls;

  IDBClientClient2& Client() const;
  IKsDataServerObject2& Server() const;
  void ConnectLoop();
  void ConnectStep(std::u16string& context);
  std::unique_ptr<TfrmDBWizard2> NewWindow(bool mdi);
  // Imports the files in order until one is stopped; the result shown names the three totals
  // when any import gave them. `imported` hears each file imported.
  template <class Imported>
  OleVariant ImportFiles(IDatabase& database, const std::vector<std::u16string>& files,
                         Imported&& imported);

  ComPtr<IDBClientClient2> FClient;
  ComPtr<IDBClientClient3> FClient3;
  ComPtr<IKsDataServerObject2> FServer;
  ComPtr<IDatabase> FDatabase;
  ComPtr<IDBClient2> FSink;
  bool FServerCreated = false;
  bool FDatabaseConnected = false;
};

// The storage-generation client's class, for the tools server's class table.
std::vector<ComClassInfo> DBClient2Classes();
