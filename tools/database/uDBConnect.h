// What the database client objects of both generations share: the sink that hears the server
// while it connects, the error file of the lines it gathers, the connection loop with its offer
// of the access settings, and the host's utility folder and client data on a database of either
// generation (the two IDatabase interfaces share these members).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/DBClientSinkIntf.h"
#include "typelibs/KsDBClientIntf.h"

// Kind 0 shows the text in the wait box, kind 1 keeps it as an error line; the lines are written
// to "DBErrors.txt" beside the program and opened when the sink goes.
class TDBNotify : public ComObject<TDBNotify, IDBClient> {
 public:
  // The sink of the first-generation server; another server's sink names its type library.
  TDBNotify();
  TDBNotify(REFGUID libid, const char* server);
  ~TDBNotify() override;
  HRESULT Notify(LONG AKind, VARIANT AData) override;

 private:
  std::vector<std::string> FErrors;
};

// Writes the error lines as "DBErrors.txt" in the program's folder and opens the file.
void WriteDBErrors(const std::vector<std::string>& lines);

// The connection loop of both client objects. `step` runs until it succeeds, keeping in its
// argument the name of the step reached; a failure is shown with that name and the user may
// open the access settings. `configure` runs them and returns false when they were cancelled;
// what it leaves in `beforeRetry` runs before the next attempt, its failure counted as the
// attempt's. Raises "Database access cannot be released" with the last failure's reason on the
// next line, and the server's error code, when the user gives up.
using TConnectStep = std::function<void(std::u16string& context)>;
using TConfigure = std::function<bool(std::function<void()>& beforeRetry)>;
void RunConnectLoop(const TConnectStep& step, const TConfigure& configure);

std::u16string ClientText(IDBClientClient& client, HRESULT (IDBClientClient::*getter)(BSTR*));

// The host's top-level folder, made with its name when missing; nil when the host names none.
template <class Database>
ComPtr<IDispatch> FindUtilityFolder(Database& database, IDBClientClient& client,
                                    std::u16string& context) {
  const std::u16string key = ClientText(client, &IDBClientClient::get_UtlFolderId);
  ComPtr<IDispatch> folder;
  if (key.empty()) return folder;
  OleCheck(database.FindFolder(BStr(key).Get(), &folder));
  if (!folder) {
    context = lngRootFolderCreation_10363();
    OleCheck(
        database.CreateFolder(BStr(ClientText(client, &IDBClientClient::get_UtlFolderName)).Get(),
                              BStr(key).Get(), &folder));
  }
  return folder;
}

// UtilityDataFolder of both client objects. Without a key there is no folder to find, and none
// is made.
template <class Database>
ComPtr<IDispatch> UtilityDataFolder(Database& database, IDBClientClient& client) {
  std::u16string context;
  ComPtr<IDispatch> folder = FindUtilityFolder(database, client, context);
  if (!folder) throw Exception("The host names no utility folder: its UtlFolderId is empty");
  return folder;
}

// After every connection: the database's slot 25 is read (its value is not used), then the
// host's client data is handed over.
template <class Database>
void HandClientData(Database& database, IDBClientClient& client) {
  OleVariant ignored, userData;
  OleCheck(database.get_Reserved25(ignored.Out()));
  OleCheck(client.get_UserData(userData.Out()));
  OleCheck(database.SetClientData(userData));
}
