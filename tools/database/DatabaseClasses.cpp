/*
 * Lists the single creatable class, whose factory makes a TKsDBClient and returns its identity
 * interface.
 */
#include "tools/database/DatabaseClasses.h"

#include "tools/database/uKsDBClientImpl.h"

std::vector<ComClassInfo> DatabaseClasses() {
  return {
      {CLASS_KsDBClient, kKsDBClientProgId, "Resource database client, first generation",
       [] { return ComPtr<IUnknown>(MakeComObject<TKsDBClient>()->Identity()); }},
  };
}
