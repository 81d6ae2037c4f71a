/*
 * Opens the database the settings name after a change. When that fails, the settings are pointed
 * back at the shown database, it is reopened, and one message is raised that names both outcomes.
 * Keep runs on every path, after the settings name the database that is actually open or was meant
 * to stay.
 */
#include "tools/database/uDBSwitch.h"

#include <exception>

#include "common/ExceptionW.h"
#include "tools/database/uDBFailures.h"

namespace {

// The failure of the step, if any, as the database windows word it.
std::u16string OpeningFailure(const std::function<void()>& step) {
  // An empty result means success; a std::exception whose text comes out empty becomes "unknown
  // failure", so failure is never mistaken for success. Other exceptions pass through unchanged.
  try {
    step();
  } catch (const std::exception& error) {
    const std::u16string text = DBFailureText(error);
    return text.empty() ? u"unknown failure" : text;
  }
  return {};
}

}  // namespace

bool SwitchDatabase(const std::u16string& shown, const std::u16string& wanted,
                    const TDBSwitchSteps& steps) {
  // Same database: it is still reopened, but a failure raises as it came, after Keep.
  if (wanted == shown) {
    steps.Keep();
    steps.Reopen();
    return false;
  }
  const std::u16string failure = OpeningFailure(steps.Reopen);
  if (failure.empty()) {
    steps.Keep();
    return true;
  }
  // Keep runs only after pointing back, so later starts get the shown database even if reopening
  // it failed too.
  steps.PointAt(shown);
  const std::u16string again = OpeningFailure(steps.Reopen);
  steps.Keep();
  throw ExceptionW(u"The database \"" + wanted + u"\" cannot be opened: " + failure +
                   u"\nThe access settings keep the database \"" + shown + u"\"" +
                   (again.empty() ? u", which is open again."
                                  : u", which cannot be opened again either: " + again));
}
