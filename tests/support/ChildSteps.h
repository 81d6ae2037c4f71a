// A child process that takes the steps a test hands it one at a time.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Watchdog.h"

// A child process, forked before the test opens what its steps reach, that takes one step each
// time the test asks for it and hands back what the step reported; it is killed when the object
// goes, whatever it holds open then.
class TChildSteps {
 public:
  explicit TChildSteps(std::vector<std::function<std::string()>> steps) {
    int cues[2], answers[2];
    if (::pipe(cues) != 0 || ::pipe(answers) != 0) return;
    FChild = ::fork();
    if (FChild == 0) {
      ::close(cues[1]);
      ::close(answers[0]);
      char cue = 0;
      for (const auto& step : steps) {
        if (::read(cues[0], &cue, 1) != 1) break;
        const std::string report = step();
        const std::uint32_t size = static_cast<std::uint32_t>(report.size());
        if (::write(answers[1], &size, sizeof size) != sizeof size ||
            ::write(answers[1], report.data(), size) != static_cast<ssize_t>(size))
          break;
      }
      while (::read(cues[0], &cue, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(cues[0]);
    ::close(answers[1]);
    FCues = cues[1];
    FAnswers = answers[0];
  }
  ~TChildSteps() {
    ::close(FCues);
    ::close(FAnswers);
    if (FChild <= 0) return;
    ::kill(FChild, SIGKILL);
    ::waitpid(FChild, nullptr, 0);
  }
  TChildSteps(const TChildSteps&) = delete;
  TChildSteps& operator=(const TChildSteps&) = delete;

  // Lets the child take its next step, and gives what that step reported.
  std::string Next() {
    const TWatchdog watchdog("a step of the child process");
    std::uint32_t size = 0;
    if (::write(FCues, "s", 1) != 1 || !ReadAll(&size, sizeof size)) return "(no step)";
    std::string report(size, '\0');
    return ReadAll(report.data(), size) ? report : "(no step)";
  }

 private:
  bool ReadAll(void* buffer, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const ssize_t got = ::read(FAnswers, static_cast<char*>(buffer) + done, size - done);
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }
  pid_t FChild = -1;
  int FCues = -1, FAnswers = -1;
};
