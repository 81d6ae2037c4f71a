// The database sinks describe themselves from their server's registered type library; a sink
// whose library is not registered cannot be made.
#pragma once

#include <string>

#include "platform/com/TypeLib.h"
#include "platform/win32/Exceptions.h"

inline void RequireRegisteredTypeLib(REFGUID libid, const char* name) {
  RegisteredTypeLib library;
  if (FAILED(LoadRegTypeLibInfo(libid, 1, 0, library)))
    throw Exception(std::string("The type library of ") + name + " is not registered");
}
