// A print scheduler of the test's own: the suite's private-cups script starts CUPS in a
// temporary folder, listening on a socket there, and queues made here hand every job's bytes,
// unfiltered, to a file of that folder. The process's print calls (libcups, Qt printing) go
// to it from then on.
//
// Where it cannot start (not root, no script), a test skips; under CI (DRIVEBENCH_REQUIRE_GUEST
// set to 1) it fails instead.
#pragma once

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/PrivateService.h"

class TPrivateCups {
 public:
  TPrivateCups() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "drivebench-cups-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    FFolder = pattern;
    const std::string output =
        RunServiceCommand("'" + std::string(PRIVATE_CUPS) + "' start '" + FFolder + "' 2>&1");
    const std::string prefix = "export CUPS_SERVER=";
    const std::size_t at = output.find(prefix);
    if (at == std::string::npos) {
      FProblem = "the private print scheduler did not start: " + output;
      return;
    }
    std::string socket = output.substr(at + prefix.size());
    socket.erase(socket.find_last_not_of("\r\n ") + 1);
    setenv("CUPS_SERVER", socket.c_str(), 1);
    cupsSetServer(socket.c_str());
    FStarted = true;
  }
  ~TPrivateCups() {
    if (FStarted)
      RunServiceCommand("'" + std::string(PRIVATE_CUPS) + "' stop '" + FFolder + "' 2>&1");
    std::error_code ignored;
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder, ignored);
  }
  TPrivateCups(const TPrivateCups&) = delete;
  TPrivateCups& operator=(const TPrivateCups&) = delete;

  // Empty when the scheduler runs, else why it does not.
  const std::string& Problem() const { return FProblem; }
  bool Started() const { return FStarted; }

  // A queue whose jobs land in CapturePath(name); true when it was made.
  bool AddQueue(const std::string& name) {
    return RunServiceCommand("lpadmin -p '" + name + "' -v 'capture:" + CapturePath(name) +
                             "' -E 2>&1; echo rc=$?")
               .find("rc=0") != std::string::npos;
  }
  std::string CapturePath(const std::string& name) const {
    return FFolder + "/out/" + name + ".bin";
  }

  // The bytes the queue's jobs delivered, once no job of the queue is pending any more (a
  // watchdog against a job that never ends: a busy machine's filters take their time).
  std::string Captured(const std::string& name) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
      cups_job_t* jobs = nullptr;
      const int pending =
          cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
      cupsFreeJobs(pending, jobs);
      if (pending == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream file(CapturePath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

 private:
  std::string FFolder;
  std::string FProblem = "the private print scheduler did not start";
  bool FStarted = false;
};

#define REQUIRE_PRIVATE_CUPS(cups) REQUIRE_PRIVATE_SERVICE(cups)
