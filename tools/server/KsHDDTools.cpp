// The tools server library: its class table and the four server exports.
#include "platform/com/ClassFactory.h"
#include "tools/server/ToolsClasses.h"
#include "typelibs/KsHDDToolsLib.h"
#include "typelibs/VBProjectLib.h"

namespace {
const bool gClassesListed = [] {
  for (const ComClassInfo& info : ToolsServerClasses()) ComModuleAddClass(info);
  return true;
}();
// The units of a script program reach each other through this library's dispatcher.
const ComTypeLibRegistration gVBProjectTypeLib{kVBProjectTypeLib};
// Scripts may use the constants of the server's own library.
const ComTypeLibRegistration gToolsTypeLib{kKsHDDToolsTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
