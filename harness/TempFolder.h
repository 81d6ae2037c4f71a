// Scratch state for one test: a temporary folder removed with everything in it afterwards, and
// an environment variable that gets its earlier value (or its absence) back afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drivebench-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    FPath = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

// Tests point the registry hive, the runtime folder or the device map elsewhere for a while;
// the process-wide sandbox values must come back, or later tests reach the user's own state.
class ScopedVariable {
 public:
  explicit ScopedVariable(const char* name) : FName(name) {
    if (const char* value = getenv(name)) FEarlier = value;
  }
  ScopedVariable(const char* name, const std::string& value) : ScopedVariable(name) { Set(value); }
  ~ScopedVariable() {
    if (FEarlier)
      setenv(FName, FEarlier->c_str(), 1);
    else
      unsetenv(FName);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  void Set(const std::string& value) const { setenv(FName, value.c_str(), 1); }

 private:
  const char* FName;
  std::optional<std::string> FEarlier;
};
