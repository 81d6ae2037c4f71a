/*
 * Implements LanguageInit's only method and its entry in the server's class table.
 */
#include "tools/foundation/uInitLang.h"

#include "common/uCommonLang.h"

HRESULT TLanguageInit::SetLanguageDLL(LONG_PTR AHandle) {
  // The handle goes straight into uCommonLang.
  return SafeCall([&] { SetCommonLangHandle(reinterpret_cast<HMODULE>(AHandle)); });
}

std::vector<ComClassInfo> FoundationClasses() {
  return {{CLASS_LanguageInit, kLanguageInitProgId, "LanguageInit Object",
           [] { return ComPtr<IUnknown>(MakeComObject<TLanguageInit>()->Identity()); }}};
}
