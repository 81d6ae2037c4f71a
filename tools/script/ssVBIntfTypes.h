// The Active Scripting interfaces as the VBScript host uses them, and the record a parse
// hands the engine as its exception-information buffer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/script/ActiveScript.h"

struct TScriptErr {
  EXCEPINFO ExceptInfo{};
  std::int32_t Code = 0;
  std::u16string Text;
};
