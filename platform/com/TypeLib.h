// Type-library information: a library's GUID, name, version, interfaces and constants,
// registered under HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor> (version in hex), with
// its file in the "0\win32" subkey and its constants as values of "0\Constants". Each
// interface also gets HKEY_CLASSES_ROOT\Interface\{iid} naming it and its library.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Unknown.h"

struct TypeLibInterface {
  std::string name;
  IID iid;
};

struct TypeLibConstant {
  std::string name;
  LONG value;
};

struct TypeLibInfo {
  GUID libid;
  std::string name;  // the description shown for the library
  WORD major;
  WORD minor;
  std::vector<TypeLibInterface> interfaces;
  std::vector<TypeLibConstant> constants;
};

// Registers the library as held by the file at `path` (an absolute path).
HRESULT RegisterTypeLibInfo(const TypeLibInfo& info, const std::string& path);
HRESULT UnregisterTypeLibInfo(const TypeLibInfo& info);

// A registered library as read back from the registry (interfaces not included).
struct RegisteredTypeLib {
  std::string name;
  std::string path;
  std::vector<TypeLibConstant> constants;
};
// TYPE_E_LIBNOTREGISTERED when the registry has no such library and version.
HRESULT LoadRegTypeLibInfo(REFGUID libid, WORD major, WORD minor, RegisteredTypeLib& out);
