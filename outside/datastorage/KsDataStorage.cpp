// The KsDataStorage server library: its class, type library and exports.
#include "outside/datastorage/DataStorageImpl.h"
#include "platform/com/ClassFactory.h"

namespace {
const ComClassRegistration<TKsDataServerObject> gServerClass{
    CLASS_KsDataServerObject, kKsDataServerObjectProgId, "Resource database server"};
const ComTypeLibRegistration gDataStorageTypeLib{kKsDataStorageTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
