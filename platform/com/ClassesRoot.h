// Reads and writes of the keys below HKEY_CLASSES_ROOT that the COM layer keeps: classes,
// ProgIDs, interfaces and type libraries. Key paths are relative to HKEY_CLASSES_ROOT.
#pragma once

#include <optional>
#include <string>

// The key's default value; nullopt when the key or the value is missing.
std::optional<std::string> ReadClassesRootDefault(const std::string& key);
// Creates the key when missing and sets its default value (and, when given, one named
// value); raises ERegistryException when the hive refuses.
void WriteClassesRootDefault(const std::string& key, const std::string& value,
                             const std::string& name = {}, const std::string& namedValue = {});
// Removes the key with everything below it; true when it existed. Raises ERegistryException
// when the hive refuses.
bool DeleteClassesRootKey(const std::string& key);
