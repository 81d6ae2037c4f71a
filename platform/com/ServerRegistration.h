// The suite's in-process servers beside a program: registered at start where the hive lacks
// them, and named with their library and the cause when one of their classes cannot be created.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Unknown.h"

// A server library that could not be registered, and why.
struct ServerRegistrationFailure {
  std::string library;  // file name, "libKsHDDTools.so"
  std::string cause;
};

// Registers, through their DllRegisterServer, the server libraries in folder (lib*.so that
// export it, the tests' own servers aside) that the hive lacks: the hive has a server when a
// class of it names an existing library of the same file name. Remembers the folder and the
// failures for DescribeCreateFailure, and returns the failures.
std::vector<ServerRegistrationFailure> RegisterServersBeside(const std::string& folder);

// Why the library at path does not load: it is missing, a folder, or what the loader says.
std::string LibraryLoadFailure(const std::string& path);

// The message of a class of the server library (file name; empty when not known) that could
// not be created with hr: the library and the cause, from the hive, the loader and what the
// start-up registration met.
std::string DescribeCreateFailure(REFCLSID clsid, HRESULT hr, std::string_view library);
