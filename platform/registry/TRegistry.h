// TRegistry: one registry key at a time below a root, with typed reads and writes that raise
// ERegistryException. Owns the open key and closes it when done.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/win32/Exceptions.h"

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// How TRegistry sees a value's type; REG_MULTI_SZ, REG_QWORD and others are rdUnknown.
enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry {
 public:
  explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Changing the root closes the open key.
  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY root);
  // The rights with which OpenKey and CreateKey open keys.
  REGSAM Access() const { return FAccess; }
  void SetAccess(REGSAM access) { FAccess = access; }
  // The open key (nullptr when none) and its path below the root.
  HKEY CurrentKey() const { return FCurrentKey; }
  const std::string& CurrentPath() const { return FCurrentPath; }

  // A key path descends from the open key; one starting with "\" from the root.
  bool OpenKey(const std::string& key, bool canCreate);
  // Opens with KEY_READ and makes that the access from now on.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  // Creates the key without opening it; raises when it cannot.
  bool CreateKey(const std::string& key);
  // Removes the key with every subkey and value below it.
  bool DeleteKey(const std::string& key);
  bool KeyExists(const std::string& key);
  std::vector<std::string> GetKeyNames() const;

  bool ValueExists(const std::string& name) const;
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames() const;
  // The size of the data as it is read (strings: UTF-8 bytes with the zero), -1 when missing.
  int GetDataSize(const std::string& name) const;
  TRegDataType GetDataType(const std::string& name) const;

  // A missing value reads as ""; a value that is not a string raises.
  std::string ReadString(const std::string& name) const;
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  int ReadInteger(const std::string& name) const;
  void WriteInteger(const std::string& name, int value);
  bool ReadBool(const std::string& name) const;
  void WriteBool(const std::string& name, bool value);
  // Stored as 8 bytes of binary data.
  double ReadFloat(const std::string& name) const;
  void WriteFloat(const std::string& name, double value);
  // Reads at most bufferSize bytes; returns the data size (0 when the value is missing) and
  // raises when the value is not binary or does not fit.
  int ReadBinaryData(const std::string& name, void* buffer, int bufferSize) const;
  void WriteBinaryData(const std::string& name, const void* buffer, int size);

 private:
  struct ValueInfo {
    DWORD type;
    DWORD size;
  };
  bool QueryInfo(const std::string& name, ValueInfo& info) const;
  // Reads at most size bytes into buffer and returns how many; raises when the value is
  // missing, larger, or (GetData) of another type.
  DWORD ReadRaw(const std::string& name, void* buffer, DWORD size) const;
  DWORD GetData(const std::string& name, void* buffer, DWORD size, TRegDataType expected) const;
  void PutData(const std::string& name, const void* data, DWORD size, DWORD type);
  HKEY BaseKey(bool relative) const;
  LSTATUS OpenAt(const std::string& key, REGSAM access, bool canCreate, HKEY& opened,
                 std::string& path) const;
  void ChangeKey(HKEY key, std::string path);

  HKEY FRootKey = HKEY_CURRENT_USER;
  REGSAM FAccess;
  HKEY FCurrentKey = nullptr;
  std::string FCurrentPath;
};
