// A small resource database for the search tests: the database server on an SQLite file in a
// temporary folder, one drive folder with three modules and their profiles.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "platform/com/Com.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/support/StorageDatabase.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataStorageLib.h"

// Copies are deleted because each instance owns its temporary folder and closes its own database
// in the destructor.
class SearchDatabase {
 public:
  SearchDatabase() {
    // FFolder is declared after FTemp, so both are initialized before this body runs and the file
    // lands inside the temporary folder.
    Db = OpenStorageDatabase(FFolder / "resources.kdb");

    ComPtr<IDispatch> folder;
    OleCheck(Db->CreateFolder(BStr(u"Drive WD-100").Get(), BStr(u"DRV-1").Get(), &folder));
    Drive = As<IDataFolder>(folder.Get());
    // Tests put DriveId into TFindData::Folder to limit a search to this drive.
    OleCheck(Drive->get_Id(&DriveId));
    AddModule(u"Firmware.bin", 1, u"FW",
              {{u"Heads", OleVariant(4)}, {u"Model", OleVariant("WD-100")}});
    AddModule(u"Ram Dump", 2, u"RAM",
              {{u"Heads", OleVariant(2)}, {u"Model", OleVariant("ST-200")}});
    // This is the only module with an empty key and a Tested entry. The other two carry Model, and
    // only the first has four heads.
    AddModule(u"notes.txt", 6, u"", {{u"Heads", OleVariant(8)}, {u"Tested", OleVariant(true)}});
  }
  ~SearchDatabase() {
    Drive = nullptr;
    // Members are destroyed after this body, so the database is closed while FTemp's folder still
    // exists.
    if (Db) Db->Close();
    Db = nullptr;
  }
  SearchDatabase(const SearchDatabase&) = delete;
  SearchDatabase& operator=(const SearchDatabase&) = delete;

  std::u16string PathOf(const char* name) const { return Utf8ToUtf16((FFolder / name).string()); }

  // The names of the modules a criteria collection finds, in the server's order.
  std::string Found(IVBCollection* criteria, const char16_t* key = u"") const {
    ComPtr<IDispatch> result;
    // The criteria collection is passed as a dispatch variant next to a Null argument. ItemNames
    // joins the found names, as in "Firmware.bin,Ram Dump".
    OleCheck(Db->Search(OleVariant(static_cast<IDispatch*>(criteria)), OleVariant::Null(),
                        BStr(key).Get(), &result));
    return ItemNames(result.Get());
  }

  ComPtr<IDatabase> Db;
  ComPtr<IDataFolder> Drive;
  LONG DriveId = 0;

 private:
  void AddModule(const char16_t* name, LONG kind, const char16_t* key,
                 std::initializer_list<std::pair<const char16_t*, OleVariant>> profile) {
    ComPtr<IDispatch> created;
    OleCheck(Drive->NewModule(&created));
    ComPtr<IDataModule> module = As<IDataModule>(created.Get());
    OleCheck(module->put_Name(BStr(name).Get()));
    OleCheck(module->put_Kind(kind));
    OleCheck(module->put_Key(BStr(key).Get()));
    // Each module's data is "data of " plus its name, for example "data of notes.txt", so every
    // module holds different bytes.
    const std::string data = "data of " + Utf16ToUtf8(name);
    OleCheck(module->put_Data(OleVariant::FromBytes(data.data(), data.size())));
    ComPtr<IDispatch> table;
    OleCheck(module->get_Profile(&table));
    for (const auto& [entry, value] : profile)
      OleCheck(As<IVBTable>(table.Get())->SetEntry(BStr(entry).Get(), value));
    // Profile entries are set on the module's table before Save, so they are stored together with
    // the module.
    OleCheck(module->Save());
  }

  TempFolder FTemp;
  const std::filesystem::path FFolder{FTemp.Path()};
};
