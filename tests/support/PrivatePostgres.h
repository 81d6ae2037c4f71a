// A PostgreSQL server of the test's own: the suite's private-postgres script makes a fresh
// cluster in a temporary folder, listening only on a socket there, and the process's
// PostgreSQL environment (PGHOST, PGPORT, PGUSER, PGDATABASE) points at it from then on.
//
// Where it cannot start, a test skips; under CI (DRIVEBENCH_REQUIRE_GUEST set to 1) it fails.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/PrivateService.h"

class TPrivatePostgres {
 public:
  TPrivatePostgres() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drivebench-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    FFolder = pattern;
    const std::string output =
        RunServiceCommand("'" + std::string(PRIVATE_POSTGRES) + "' start '" + FFolder + "' 2>&1");
    const std::size_t at = output.find("export ");
    if (at == std::string::npos) {
      FProblem = "the private PostgreSQL server did not start: " + output;
      return;
    }
    std::istringstream exports(output.substr(at + 7));
    std::string assignment;
    while (exports >> assignment)
      if (const std::size_t equals = assignment.find('='); equals != std::string::npos)
        setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1);
    FStarted = true;
  }
  ~TPrivatePostgres() {
    if (FStarted)
      RunServiceCommand("'" + std::string(PRIVATE_POSTGRES) + "' stop '" + FFolder + "' 2>&1");
    std::error_code ignored;
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder, ignored);
  }
  TPrivatePostgres(const TPrivatePostgres&) = delete;
  TPrivatePostgres& operator=(const TPrivatePostgres&) = delete;

  // Stops the server and starts it again on the same folder and socket, as a restart of a
  // lab's server would; `between` runs while it is down.
  void Restart(const std::function<void()>& between = {}) {
    RunServiceCommand("'" + std::string(PRIVATE_POSTGRES) + "' stop '" + FFolder + "' 2>&1");
    if (between) between();
    RunServiceCommand("'" + std::string(PRIVATE_POSTGRES) + "' start '" + FFolder + "' 2>&1");
  }

  bool Started() const { return FStarted; }
  const std::string& Problem() const { return FProblem; }

 private:
  std::string FFolder;
  std::string FProblem = "the private PostgreSQL server did not start";
  bool FStarted = false;
};

#define REQUIRE_PRIVATE_POSTGRES(server) REQUIRE_PRIVATE_SERVICE(server)
