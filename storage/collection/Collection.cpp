// The Collection server library: its classes, type library and exports.
#include "platform/com/ClassFactory.h"
#include "storage/collection/TableImpl.h"

namespace {
// Each registration ties a class to its CLSID, ProgID and description; these three classes and the
// type library below are registered as static objects of the library.
const ComClassRegistration<TVBCollection> gCollectionClass{CLASS_VBCollection, kVBCollectionProgId,
                                                           "Collection of values"};
const ComClassRegistration<TVBTable> gTableClass{CLASS_VBTable, kVBTableProgId,
                                                 "Table of named values"};
const ComClassRegistration<TVBProfile> gProfileClass{CLASS_VBProfile, kVBProfileProgId,
                                                     "Profile of named tables"};
const ComTypeLibRegistration gCollectionTypeLib{kCollectionTypeLib};
}  // namespace

// The macro supplies the library's exports.
COM_SERVER_EXPORTS()
