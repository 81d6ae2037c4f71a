// The creatable classes of the resource database client, for the tools server's class table.
#pragma once

#include <vector>

#include "platform/com/ClassFactory.h"

std::vector<ComClassInfo> DatabaseClasses();
