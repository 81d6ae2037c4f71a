// The Tally server library: its class, type library and exports.
#include "platform/com/ClassFactory.h"
#include "servers/tally/MultiProgressImpl.h"

namespace {
const ComClassRegistration<TMultiProgress> gMultiProgressClass{
    CLASS_MultiProgress, kMultiProgressProgId, "Multi-progress window"};
const ComTypeLibRegistration gTallyTypeLib{kTallyTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
