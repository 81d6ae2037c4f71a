// The storage server's default database on an SQLite file, open: where the window and requester
// tests of the second generation start.
#pragma once

#include <filesystem>

#include "platform/com/Bstr.h"
#include "platform/com/Com.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tests/support/ResourceDbItems.h"
#include "typelibs/KsDataStorageLib.h"

inline ComPtr<IDatabase> OpenStorageDatabase(const std::filesystem::path& file) {
  const ComPtr<IKsDataServerObject2> server =
      As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get());
  ComPtr<IDatabase> db;
  OleCheck(server->get_DefaultDatabase(&db));
  ComPtr<IDispatch> settings;
  OleCheck(db->get_Settings(&settings));
  OleCheck(As<IDatabaseSettings>(settings.Get())
               ->put_DatabaseFile(BStr(Utf8ToUtf16(file.string())).Get()));
  OleCheck(db->Open());
  OleCheck(db->EndOpen());
  return db;
}
