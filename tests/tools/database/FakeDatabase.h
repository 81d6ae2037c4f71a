// A database whose long calls run what a test scripts, from whatever thread calls them, and that
// keeps the sinks registered with it; everything else is not implemented.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/Com.h"
#include "typelibs/KsDataStorageLib.h"

// Opened once by one thread, waited for by another.
class Latch {
 public:
  // Sets the flag under the lock and wakes every waiter. The flag is never reset, so opening twice
  // changes nothing.
  void Open() {
    const std::lock_guard lock(FLock);
    FOpen = true;
    FChanged.notify_all();
  }
  // The predicate returns at once if Open came first, and it also absorbs spurious wakeups.
  void Wait() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FOpen; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false;
};

// Only ExportFolders, Backup, Restore, ImportFile, Search and GetInfo run Work. AddClient and
// RemoveClient keep the sink list; every other member returns E_NOTIMPL.
class FakeDatabase : public ComObject<FakeDatabase, IDatabase> {
 public:
  // Runs for ImportFile, ExportFolders, Backup, Restore, Search and GetInfo; its result is theirs.
  std::function<HRESULT()> Work = [] { return S_OK; };
  OleVariant Info;          // what GetInfo answers
  ComPtr<IDispatch> Found;  // what Search answers
  // Sinks in the order they were added. A sink added twice is kept twice and is asked twice.
  std::vector<ComPtr<IDispatch>> Clients;

  // Request of every sink; true when one asks to stop.
  bool Ask(LONG kind, const OleVariant& data) {
    bool stop = false;
    // Looping over a copy lets a sink add or remove clients from inside Request without disturbing
    // the loop. Every sink is still asked after one has answered 1.
    for (const ComPtr<IDispatch>& client : std::vector(Clients)) {
      ComPtr<IDBClient2> sink;
      OleCheck(client->QueryInterface(IidOf<IDBClient2>(), sink.AsOut()));
      // Each sink gets its own copy of data, so a change one sink makes to the value does not
      // reach the next.
      OleVariant value(data);
      LONG answer = 0;
      OleCheck(sink->Request(kind, &value, &answer));
      stop = stop || answer == 1;
    }
    return stop;
  }

  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT get_RootFolder(IDispatch**) override { return E_NOTIMPL; }
  HRESULT FolderById(LONG, IDispatch**) override { return E_NOTIMPL; }
  HRESULT ModuleById(LONG, IDispatch**) override { return E_NOTIMPL; }
  HRESULT ExportFolders(VARIANT, BSTR) override { return Work(); }
  HRESULT get_Settings(IDispatch**) override { return E_NOTIMPL; }
  HRESULT Open() override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  // Value is set to null before Work runs, so it is defined whatever Work returns.
  HRESULT Backup(BSTR, IDispatch** Value) override { return *Value = nullptr, Work(); }
  HRESULT Restore(BSTR) override { return Work(); }
  HRESULT AddClient(IDispatch* ASink) override {
    Clients.emplace_back(ASink);
    return S_OK;
  }
  HRESULT EndOpen() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT ImportFile(BSTR) override { return Work(); }
  HRESULT FindFolder(BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT CreateFolder(BSTR, BSTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT DeleteModule(LONG) override { return E_NOTIMPL; }
  HRESULT SetClientData(VARIANT) override { return E_NOTIMPL; }
  HRESULT get_Reserved25(VARIANT*) override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT Reserved27() override { return E_NOTIMPL; }
  HRESULT ModuleInfoById(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Reindex() override { return E_NOTIMPL; }
  // Found is handed out whatever Work returned, so a test can script a failing search that still
  // yields a result object.
  HRESULT Search(VARIANT, VARIANT, BSTR, IDispatch** Value) override {
    const HRESULT result = Work();
    Found.CopyTo(Value);
    return result;
  }
  HRESULT RemoveClient(IDispatch* ASink) override {
    // Removes every entry holding this pointer. A sink that was never added is ignored, and the
    // call still returns S_OK.
    std::erase_if(Clients, [&](const ComPtr<IDispatch>& client) { return client.Get() == ASink; });
    return S_OK;
  }
  HRESULT SearchFolders(LONG, LONG, DATE, DATE, BSTR, VARIANT*) override { return E_NOTIMPL; }
  // Info is copied after Work, whatever its result. VariantCopy clears what Value held, so the
  // caller must pass an initialized variant.
  HRESULT GetInfo(VARIANT* Value) override {
    const HRESULT result = Work();
    VariantCopy(Value, &Info);
    return result;
  }
  HRESULT Reserved34() override { return E_NOTIMPL; }
  HRESULT Reserved35() override { return E_NOTIMPL; }
  HRESULT Reserved36() override { return E_NOTIMPL; }
  HRESULT ModuleEntry(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT FolderKeys(VARIANT, BSTR*) override { return E_NOTIMPL; }
  HRESULT FolderProfileNames(VARIANT, BSTR*) override { return E_NOTIMPL; }
  HRESULT Reserved40() override { return E_NOTIMPL; }
  HRESULT BeginBatch() override { return E_NOTIMPL; }
  HRESULT EndBatch() override { return E_NOTIMPL; }
};
