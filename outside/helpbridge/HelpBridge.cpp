// The HelpBridge server library: its class, type library and exports.
#include "outside/helpbridge/HelpBridgeImpl.h"
#include "platform/com/ClassFactory.h"

namespace {
const ComClassRegistration<THelpBridgeObject> gHelpBridgeClass{
    CLASS_HelpBridgeObject, kHelpBridgeProgId, "HelpBridge help adapter"};
const ComTypeLibRegistration gHelpBridgeTypeLib{kHelpBridgeTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
