// What tests of readers given hostile files share: special files that block or never end, and
// a watchdog that fails the test program instead of letting a blocked reader hang it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FailureOf.h"
#include "tests/support/Watchdog.h"

// The failure an action raises (FailureOf), on the calling thread under a watchdog.
inline std::string FailureWithin(const std::string& what, const std::function<void()>& action) {
  const TWatchdog watchdog(what);
  return FailureOf(action);
}

// A FIFO without a writer (an open for reading blocks for ever) and a device that never ends.
inline std::vector<std::string> SpecialFiles(const std::filesystem::path& folder) {
  const std::string fifo = (folder / "no-writer.fifo").string();
  std::filesystem::remove(fifo);
  if (mkfifo(fifo.c_str(), 0600) != 0) std::perror("mkfifo");
  return {fifo, "/dev/zero"};
}
