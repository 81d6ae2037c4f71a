// Settings sections kept in an INI file (TMemIniFile) or below a registry key (TRegistryIniFile)
// through one interface. Texts are UTF-8 in memory; an INI file keeps them in the ANSI code
// page. A value that is missing or cannot be read as asked reads as the caller's default.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TCustomIniFile {
 public:
  virtual ~TCustomIniFile() = default;

  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) = 0;
  virtual void WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) = 0;
  virtual int ReadInteger(const std::string& section, const std::string& ident, int defaultValue);
  virtual void WriteInteger(const std::string& section, const std::string& ident, int value);
  bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue) {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
  }
  void WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteInteger(section, ident, value ? 1 : 0);
  }
  // Makes the writes lasting where they are gathered first.
  virtual void UpdateFile() {}
};

// An INI file read whole when made and written whole by UpdateFile, through a temporary file
// and a rename, so a failure leaves the old file as it was. Sections and names compare
// without regard to ASCII case.
class TMemIniFile : public TCustomIniFile {
 public:
  // A file that does not exist reads as empty; one that cannot be read raises.
  explicit TMemIniFile(std::string fileName);

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  void UpdateFile() override;
  const std::string& FileName() const noexcept { return FFileName; }

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  TSection* FindSection(const std::string& name);

  std::string FFileName;
  std::vector<TSection> FSections;
};

// Sections as subkeys of a key below HKEY_CURRENT_USER; integers as REG_DWORD values. Writes
// are made at once; a key that cannot be created raises.
class TRegistryIniFile : public TCustomIniFile {
 public:
  explicit TRegistryIniFile(std::string key) : FKey(std::move(key)) {}

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  int ReadInteger(const std::string& section, const std::string& ident, int defaultValue) override;
  void WriteInteger(const std::string& section, const std::string& ident, int value) override;

 private:
  std::string SectionKey(const std::string& section) const;

  std::string FKey;
};
