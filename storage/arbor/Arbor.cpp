// The Arbor server library: its class, type library and exports.
#include "platform/com/ClassFactory.h"
#include "storage/arbor/Impl.h"

namespace {
const ComClassRegistration<TArborData> gArborDataClass{CLASS_ArborData, kArborDataProgId,
                                                       "Arbor tree document"};
const ComTypeLibRegistration gArborTypeLib{kArborTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
