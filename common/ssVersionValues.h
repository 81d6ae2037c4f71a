// TVersionValues: the version strings of a file that about boxes show, and the names of the
// language numbers a version block carries.
#pragma once

#include <string>

#include "platform/win32/Types.h"

// The strings of the file's first translation. A string the file does not carry is empty, so
// that a box shows nothing, not a failure text, in its place.
struct TVersionValues {
  std::string ProductName;
  std::string FileDescription;
  std::string LegalCopyright;
  std::string ProductVersion;
  std::string FileVersion;

  // Raises the system error when the file carries no version data.
  static TVersionValues Read(const std::string& fileName);
  // The product name, followed by " (" description ")" when there is a description.
  std::string ProductText() const;
};

// The English name of a language number ("English (United States)"); raises for a number the
// table does not know.
std::string LanguageName(WORD language);
