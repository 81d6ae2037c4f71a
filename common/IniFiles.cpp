#include "common/IniFiles.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "common/ssStrProcsExt.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"

namespace {

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                int defaultValue) {
  const std::string text = Trimmed(ReadString(section, ident, {}));
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value
                                                                                   : defaultValue;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

// ---- TMemIniFile ----------------------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  std::ifstream file(FFileName, std::ios::binary);
  if (!file) {
    if (errno == ENOENT) return;
    const DWORD code = Win32ErrorFromErrno(errno);
    throw EOSError(code, "Cannot open file \"" + FFileName + "\": " + SysErrorMessage(code));
  }
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (trimmed.front() == '[' && trimmed.back() == ']') {
      FSections.push_back(
          {AnsiToUtf8(Trimmed(std::string_view(trimmed).substr(1, trimmed.size() - 2))), {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || FSections.empty()) continue;
    FSections.back().Values.emplace_back(
        AnsiToUtf8(Trimmed(std::string_view(line).substr(0, equals))),
        AnsiToUtf8(line.substr(equals + 1)));
  }
}

TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& name) {
  for (TSection& section : FSections)
    if (SameText(section.Name, name)) return &section;
  return nullptr;
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue) {
  if (const TSection* found = FindSection(section))
    for (const auto& [name, value] : found->Values)
      if (SameText(name, ident)) return value;
  return defaultValue;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  TSection* found = FindSection(section);
  if (!found) found = &FSections.emplace_back(TSection{section, {}});
  for (auto& [name, stored] : found->Values)
    if (SameText(name, ident)) {
      stored = value;
      return;
    }
  found->Values.emplace_back(ident, value);
}

void TMemIniFile::UpdateFile() {
  std::string text;
  for (const TSection& section : FSections) {
    text += "[" + Utf8ToAnsi(section.Name) + "]\r\n";
    for (const auto& [name, value] : section.Values)
      text += Utf8ToAnsi(name) + "=" + Utf8ToAnsi(value) + "\r\n";
    text += "\r\n";
  }
  WriteFileAtomically(FFileName, text);
}

// ---- TRegistryIniFile -----------------------------------------------------------------------

std::string TRegistryIniFile::SectionKey(const std::string& section) const {
  std::string key = FKey;
  if (!key.empty() && key.back() != '\\') key += '\\';
  return "\\" + key + section;
}

std::string TRegistryIniFile::ReadString(const std::string& section, const std::string& ident,
                                         const std::string& defaultValue) {
  TRegistry registry(KEY_READ);
  if (!registry.OpenKeyReadOnly(SectionKey(section)) || !registry.ValueExists(ident))
    return defaultValue;
  if (registry.GetDataType(ident) == rdInteger) return std::to_string(registry.ReadInteger(ident));
  if (registry.GetDataType(ident) != rdString) return defaultValue;
  return registry.ReadString(ident);
}

void TRegistryIniFile::WriteString(const std::string& section, const std::string& ident,
                                   const std::string& value) {
  TRegistry registry;
  if (!registry.OpenKey(SectionKey(section), true))
    throw ERegistryException("Failed to create key " + SectionKey(section));
  registry.WriteString(ident, value);
}

int TRegistryIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                  int defaultValue) {
  {
    TRegistry registry(KEY_READ);
    if (registry.OpenKeyReadOnly(SectionKey(section)) && registry.GetDataType(ident) == rdInteger)
      return registry.ReadInteger(ident);
  }
  return TCustomIniFile::ReadInteger(section, ident, defaultValue);
}

void TRegistryIniFile::WriteInteger(const std::string& section, const std::string& ident,
                                    int value) {
  TRegistry registry;
  if (!registry.OpenKey(SectionKey(section), true))
    throw ERegistryException("Failed to create key " + SectionKey(section));
  registry.WriteInteger(ident, value);
}
