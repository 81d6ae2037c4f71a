// TLanguageInit: the tools server's LanguageInit object. It holds no state: the handle it is
// given becomes the module-wide handle of the common texts (uCommonLang).
#pragma once

#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "typelibs/InitLangIntf.h"

class TLanguageInit : public ComObject<TLanguageInit, ILanguageInit> {
 public:
  // The handle is taken as it is; 0 makes the next lookup load the library by itself. The
  // host keeps owning the library.
  HRESULT SetLanguageDLL(LONG_PTR AHandle) override;
};

// The foundation's creatable classes, for the server's class table.
std::vector<ComClassInfo> FoundationClasses();
