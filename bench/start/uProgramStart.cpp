/*
 * Start-up checks run before a program's first window: whether a display or Qt platform is
 * available, and whether the registry hive can be used and the servers beside the program
 * registered. StartProgramParts turns the findings into an error box that stops the start or a
 * warning that lists each failed server.
 */
#include "bench/start/uProgramStart.h"

#include <cstdlib>
#include <cstring>

#include "common/ssDlgExt.h"
#include "platform/com/ServerRegistration.h"
#include "platform/registry/Registry.h"

namespace {

// An empty value counts as unset, so a DISPLAY that is set to nothing does not name a display.
bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

}  // namespace

std::string DisplayProblem(const std::string& program, int argc, const char* const* argv) {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) return "";
  // Starts at 1 to skip the program's own name, and accepts both "-platform name" and
  // "-platform=name".
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
      return "";
  return program +
         " needs a graphical display (X11 or Wayland), but DISPLAY and WAYLAND_DISPLAY are unset; "
         "start it in a desktop session, or without one under xvfb-run.";
}

TProgramParts FindProgramParts(const std::string& programFolder) {
  TProgramParts parts;
  parts.Fatal = RegistryHiveProblem();
  // A hive problem returns here, so no server registration is tried.
  if (!parts.Fatal.empty()) return parts;
  for (const ServerRegistrationFailure& failure : RegisterServersBeside(programFolder))
    parts.Missing.push_back(failure.library + ": " + failure.cause);
  return parts;
}

bool StartProgramParts(const std::string& program, const std::string& programFolder) {
  const TProgramParts parts = FindProgramParts(programFolder);
  if (!parts.Fatal.empty()) {
    MessageDlgEx(program + " cannot start: " + parts.Fatal, mtError, MsgDlgBtn(mbOK), mbOK);
    return false;
  }
  // Failed registrations only warn; the program still goes on and true is returned.
  if (!parts.Missing.empty()) {
    std::string text = "These servers in " + programFolder + " could not be registered:";
    for (const std::string& line : parts.Missing) text += "\n" + line;
    MessageDlgEx(text, mtWarning, MsgDlgBtn(mbOK), mbOK);
  }
  return true;
}
