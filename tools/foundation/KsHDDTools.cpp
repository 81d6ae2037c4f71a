// The tools server library: its class table and the four server exports.
#include "tools/foundation/ToolsClasses.h"

namespace {
const bool gClassesListed = [] {
  for (const ComClassInfo& info : ToolsServerClasses()) ComModuleAddClass(info);
  return true;
}();
}  // namespace

COM_SERVER_EXPORTS()
