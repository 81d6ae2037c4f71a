// The Prefstore server library: its class, type library and exports.
#include "outside/prefstore/PrefstoreImpl.h"
#include "platform/com/ClassFactory.h"

namespace {
const ComClassRegistration<TPrefstoreObject> gPrefstoreClass{
    CLASS_PrefstoreObject, kPrefstoreProgId, "Prefstore settings object"};
const ComTypeLibRegistration gPrefstoreTypeLib{kPrefstoreTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
