// What the database window tests share: a database with a few modules, the host client with
// its tree storage, and module lists as the database window hands them over.
#pragma once

#include <gtest/gtest.h>

#include <QMenu>
#include <string>
#include <vector>

#include "tests/tools/database/TestDatabase.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/Prefstore.h"

// A collection of variant arrays, one for each item.
inline ComPtr<IDispatch> Collection(const std::vector<std::vector<OleVariant>>& items) {
  ComPtr<IVBCollection> collection = CoVBCollection::Create();
  for (const auto& item : items) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(item.size()));
    OleVariant value = OleVariant::AdoptArray(array);
    for (std::size_t i = 0; i < item.size(); ++i) value.ArrayPut(static_cast<LONG>(i), item[i]);
    OleCheck(collection->Add(value));
  }
  return ComPtr<IDispatch>(collection.Get());
}

// The settings of the host's tree storage at the node the database windows use.
inline ComPtr<IPrefstoreObject> StorageSettings(IArborData* storage) {
  ComPtr<IPrefstoreObject> settings = CoPrefstoreObject::Create();
  OleCheck(settings->SetStorage(storage, 0, BStr(u"Database\\Plugins")));
  return settings;
}

inline QStringList MenuTitles(QMenu& menu) {
  QStringList titles;
  for (QAction* item : menu.actions()) titles << item->text();
  return titles;
}

class DBWindow : public ::testing::Test {
 protected:
  DBWindow() {
    const ComPtr<IDataFolder> drive =
        TTestDatabase::ChildFolder(Store.TopFolder(u"Utility", u"UTL-1").Get(), u"Drive 1");
    Module1 = TTestDatabase::AddModule(
        drive.Get(), u"Firmware A",
        std::string("\x00\x11\x22\x33\x44\x55\x66\x77", 8) + std::string(56, 'a'),
        {{u"Heads", OleVariant(4)}, {u"Family", OleVariant(u"Alpha")}});
    Module2 = TTestDatabase::AddModule(
        drive.Get(), u"Firmware B",
        std::string("\x00\x11\x99\x33\x44\x55\x66\x70", 8) + std::string(56, 'a'),
        {{u"Heads", OleVariant(2)}});
    Short = TTestDatabase::AddModule(drive.Get(), u"Table", "short data");
    Client->Storage = CoArborData::Create();
  }

  TTestDatabase Store;
  ComPtr<TTestHostClient> Client = MakeComObject<TTestHostClient>();
  LONG Module1 = 0, Module2 = 0, Short = 0;
};
