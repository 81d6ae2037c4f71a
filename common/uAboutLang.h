// The texts of the tools server's about box, kept in the server's own string table.
#pragma once

#include <string>

enum TAboutLangId : int {
  lngAboutProduct = 49100,
  lngAboutCopyright = 49101,
  lngAboutProductVersion = 49102,
  lngAboutBuild = 49103,
  lngAboutCaption = 49104,
  lngAboutLanguage = 49105,
};

// Never raises: a failed lookup gives the failure's message as the text.
std::u16string LoadAboutStringW(int id);
