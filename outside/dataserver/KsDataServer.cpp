// The KsDataServer server library: its class, type library and exports.
#include "outside/dataserver/DataServerImpl.h"
#include "platform/com/ClassFactory.h"

namespace {
const ComClassRegistration<dataserver::TKsDataServerObject> gServerClass{
    KsDataServerLib::CLASS_KsDataServerObject, KsDataServerLib::kKsDataServerObjectProgId,
    "Resource database server, first generation"};
const ComTypeLibRegistration gDataServerTypeLib{KsDataServerLib::kKsDataServerTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
