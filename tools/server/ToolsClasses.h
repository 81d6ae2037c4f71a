// The creatable classes of the tools server, gathered from every subsystem's library.
#pragma once

#include <vector>

#include "platform/com/ClassFactory.h"

// Every class entry of the server, in table order.
std::vector<ComClassInfo> ToolsServerClasses();
