#include "tools/database/DatabaseClasses.h"

#include "tools/database/uKsDBClient2Impl.h"
#include "tools/database/uKsDBClientImpl.h"

std::vector<ComClassInfo> DatabaseClasses() {
  return {
      {CLASS_KsDBClient, kKsDBClientProgId, "Resource database client, first generation",
       [] { return ComPtr<IUnknown>(MakeComObject<TKsDBClient>()->Identity()); }},
      {CLASS_KsDBClient2, kKsDBClient2ProgId, "Resource database client",
       [] { return ComPtr<IUnknown>(MakeComObject<TKsDBClient2>()->Identity()); }},
  };
}
