// What the database client tests share: the database server on an SQLite file in a temporary
// folder, a small folder tree with modules, and a fake database whose calls a test scripts.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/support/Watchdog.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataStorageLib.h"

inline std::string Text(const BStr& text) { return Utf16ToUtf8(text.View()); }

inline std::u16string Wide(const QString& text) { return text.toStdU16String(); }

// One database of the server on its own SQLite file.
class TestDatabase {
 public:
  TestDatabase(IKsDataServerObject2& server, const char16_t* alias, const QString& file) {
    OleCheck(server.OpenDatabase(BStr(alias).Get(), &Db));
    ComPtr<IDispatch> settings;
    OleCheck(Db->get_Settings(&settings));
    OleCheck(As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr(Wide(file)).Get()));
    OleCheck(Db->Open());
  }
  ~TestDatabase() { Db->Close(); }

  ComPtr<IDataFolder> Folder(LONG id) const {
    ComPtr<IDispatch> folder;
    OleCheck(Db->FolderById(id, &folder));
    return As<IDataFolder>(folder.Get());
  }
  ComPtr<IDataFolder> TopFolder(const char16_t* name, const char16_t* key) const {
    return NewTopFolder<IDataFolder>(*Db, name, key);
  }
  static ComPtr<IDataFolder> ChildFolder(IDataFolder& parent, const char16_t* name) {
    return NewChildFolder(parent, name);
  }
  static LONG AddModule(IDataFolder& folder, const char16_t* name, const std::string& data) {
    ComPtr<IDataModule> module = NewModule<IDataModule>(folder, name, 1, data);
    OleCheck(module->Save());
    return ::IdOf(*module.Get());
  }
  static LONG IdOf(IDataFolder& folder) { return ::IdOf(folder); }

  // Folders by full name with their module names, as a client sees them.
  std::string Snapshot() const {
    std::string text;
    std::function<void(LONG)> walk = [&](LONG id) {
      const ComPtr<IDataFolder> folder = Folder(id);
      BStr name;
      OleCheck(folder->get_FullName(&name));
      text += "[" + Text(name) + "]";
      if (id)
        ForEach(folder.Get(), &IDataFolder::get_Modules,
                [&](const OleVariant& item) { text += " " + item.ArrayGet(1).ToString(); });
      ForEach(folder.Get(), &IDataFolder::get_ChildFolders,
              [&](const OleVariant& item) { walk(item.ArrayGet(0).ToInt()); });
    };
    walk(0);
    return text;
  }

  ComPtr<IDatabase> Db;

 private:
  static void ForEach(IDataFolder* folder, HRESULT (IDataFolder::*list)(IDispatch**),
                      const std::function<void(const OleVariant&)>& each) {
    ComPtr<IDispatch> items;
    OleCheck((folder->*list)(&items));
    const ComPtr<IVBCollection> collection = As<IVBCollection>(items.Get());
    LONG count = 0;
    OleCheck(collection->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      OleVariant item;
      OleCheck(collection->get_Items(i, item.Out()));
      each(item);
    }
  }
};

// The server with a default database on an SQLite file in a temporary folder.
class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest()
      : Server(As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get())),
        Main(*Server.Get(), u"Main", PathOf("main.kdb")) {}

  QString PathOf(const char* name) const { return Folder.filePath(QString::fromUtf8(name)); }

  // Utility "Util: A" / family "Fam 1" / drives "HDD 1" (two modules) and "HDD 2" (one).
  void Fill() {
    Utility = Main.TopFolder(u"Util: A", u"UTL-A");
    Family = TestDatabase::ChildFolder(*Utility.Get(), u"Fam 1");
    Drive1 = TestDatabase::ChildFolder(*Family.Get(), u"HDD 1");
    Drive2 = TestDatabase::ChildFolder(*Family.Get(), u"HDD 2");
    TestDatabase::AddModule(*Drive1.Get(), u"Firmware.bin", std::string("\x00\xFF\x10zz", 5));
    TestDatabase::AddModule(*Drive1.Get(), u"Ram Dump", "ram-bytes");
    TestDatabase::AddModule(*Drive2.Get(), u"notes.txt", "Servo notes");
  }

  QTemporaryDir Folder;
  ComPtr<IKsDataServerObject2> Server;
  TestDatabase Main;
  ComPtr<IDataFolder> Utility, Family, Drive1, Drive2;
};

// A value of the node at `path` of a tree-store document handed over as bytes.
inline OleVariant ValueIn(const OleVariant& document, const char16_t* path, const char16_t* name) {
  ComPtr<IArborData> tree = CoArborData::Create();
  OleCheck(tree->LoadFromVariant(document));
  ComPtr<IStorageNode> node;
  OleCheck(tree->NodeBy(BStr(path).Get(), &node));
  if (!node) return OleVariant::Null();
  OleVariant value;
  OleCheck(node->GetValue(BStr(name).Get(), value.Out()));
  return value;
}

// Runs `drive` on the modal dialog of that object name once `ready` holds for it, looking through
// the event loop every 10 ms for at most 60 s. Unlike OnNextModal it passes over other dialogs
// (a batch window that comes first) and leaves the dialog to close by itself.
inline void WhenDialog(const char* name, std::function<bool(QDialog&)> ready,
                       std::function<void(QDialog&)> drive,
                       QDeadlineTimer deadline = QDeadlineTimer(kWatchdogMs)) {
  QTimer::singleShot(
      10, [name, ready = std::move(ready), drive = std::move(drive), deadline]() mutable {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == name && ready(*dialog)) return drive(*dialog);
        if (deadline.hasExpired()) return ADD_FAILURE() << name << " never got ready";
        WhenDialog(name, std::move(ready), std::move(drive), deadline);
      });
}
