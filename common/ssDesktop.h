// Opening files, folders and addresses with the desktop's programs, and telling the user when
// that fails: the opener's end is awaited off the main thread, and a failure it reports comes
// back to the main thread.
#pragma once

#include <functional>
#include <string>

// Called with why an open failed, as it completes "Cannot open "<target>": ...".
using TOpenFailed = std::function<void(const std::string& reason)>;

// Hands a file, folder or address to the desktop's opener (xdg-open); a relative name is taken
// from `folder`, else from the current folder. When it cannot be opened (the target is missing,
// the opener is not installed or cannot start, or it ends with a failure, which a thread of its
// own awaits) `failed` runs on the main thread, at once or later; without one the user is told
// OpenFailureText in an error message. `failed` may be destroyed on that other thread. Returns
// whether the opener started.
bool OpenWithDesktop(const std::string& target, TOpenFailed failed = {},
                     const std::string& folder = {});
// "Cannot open "<target>": <reason>."
std::string OpenFailureText(const std::string& target, const std::string& reason);
