// How the test bench's windows ask for a help topic ("Settings.htm"); an empty adapter means
// the window has no help.
#pragma once

#include <functional>
#include <string>

using THelpAdapter = std::function<void(const std::string& topic)>;
