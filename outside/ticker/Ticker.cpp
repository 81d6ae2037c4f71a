// The Ticker server library: its class, type library and exports.
#include "outside/ticker/TickerImpl.h"
#include "platform/com/ClassFactory.h"

namespace {
const ComClassRegistration<TTickerProgress> gProgressClass{CLASS_TProgress, kTProgressProgId,
                                                           "Single-progress window"};
const ComTypeLibRegistration gTickerTypeLib{kTickerTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
