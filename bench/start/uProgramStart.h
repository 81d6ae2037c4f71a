// What the suite's programs check at start, before their first window: a display to show it
// on, a registry hive they can use, and their in-process servers registered.
#pragma once

#include <string>
#include <vector>

// "" when windows can be shown: a display is named (DISPLAY or WAYLAND_DISPLAY), or a platform
// is chosen (QT_QPA_PLATFORM, or -platform among the arguments). Else the one line that says
// the program needs a display.
std::string DisplayProblem(const std::string& program, int argc, const char* const* argv);

// The parts of a program found at start: a hive that cannot be used is fatal; servers beside
// the program that could not be registered are named with their library and the cause.
struct TProgramParts {
  std::string Fatal;
  std::vector<std::string> Missing;
};
// Opens the hive and registers the servers in the program's folder that it lacks.
TProgramParts FindProgramParts(const std::string& programFolder);

// Runs FindProgramParts and tells the user what is wrong; false when the program cannot go on.
bool StartProgramParts(const std::string& program, const std::string& programFolder);
