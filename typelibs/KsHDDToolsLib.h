// The tools server's own type library: its interfaces and the constants its clients use, so
// that scripts may name them.
#pragma once

#include "platform/com/TypeLib.h"
#include "typelibs/DefEditIntf.h"
#include "typelibs/DefListIntf.h"
#include "typelibs/InitLangIntf.h"
#include "typelibs/KsBinaryDataIntf.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsProfilesIntf.h"
#include "typelibs/KsReportIntf.h"
#include "typelibs/KsSectorViewIntf.h"
#include "typelibs/KsThreadIntf.h"
#include "typelibs/PerfChartIntf.h"

// The identifier of the whole library. It is fixed at compile time because MakeGuid is used in a
// constexpr initialiser. It becomes the first field of kKsHDDToolsTypeLib below, so every
// interface and constant listed there is reached under this one identifier.
inline constexpr GUID LIBID_KsHDDTools = MakeGuid("{8CE35FD5-590F-47FD-8265-2CB6A5349202}");

// Gives the identifier, the display name and the numbers 1 and 0. Then one table pairs each
// interface name with the IID from its header, and another pairs each constant name with its enum
// value. The names are plain strings, not checked against the C++ identifiers, so a misspelt name
// still compiles. Style bits are listed one by one, so scripts combine them with OR: RFS_BOLD |
// RFS_STRIKE_OUT gives 1 | 8 = 9. Each value comes from an included header; the PIK_ names come
// from KsProfileIntf.h through KsProfilesIntf.h.
inline const TypeLibInfo kKsHDDToolsTypeLib{LIBID_KsHDDTools,
                                            "KsHDDTools Library",
                                            1,
                                            0,
                                            {{"IKsDefectList", IID_IKsDefectList},
                                             {"IKsDefectsEdit", IID_IKsDefectsEdit},
                                             {"IKsDefectsEditExt", IID_IKsDefectsEditExt},
                                             {"IKsReport", IID_IKsReport},
                                             {"IKsProfiles", IID_IKsProfiles},
                                             {"IKsSectorView", IID_IKsSectorView},
                                             {"IKsBinaryDataEditor", IID_IKsBinaryDataEditor},
                                             {"IKsPerformanceChart", IID_IKsPerformanceChart},
                                             {"IKsThread", IID_IKsThread},
                                             {"ILanguageInit", IID_ILanguageInit},
                                             {"IKsDBClient", IID_IKsDBClient},
                                             {"IKsDBClient2", IID_IKsDBClient2},
                                             {"IDBClientClient", IID_IDBClientClient},
                                             {"IDBClientClient2", IID_IDBClientClient2},
                                             {"IDBClientClient3", IID_IDBClientClient3},
                                             {"IDBClientClient4", IID_IDBClientClient4},
                                             {"IDBAction", IID_IDBAction},
                                             {"IResourceSearch", IID_IResourceSearch}},
                                            {{"DLK_LBA", DLK_LBA},
                                             {"DLK_CHS", DLK_CHS},
                                             {"DLK_BYTE_FROM_INDEX", DLK_BYTE_FROM_INDEX},
                                             {"DIK_LBA", DIK_LBA},
                                             {"DIK_TRACK", DIK_TRACK},
                                             {"DIK_PCHS", DIK_PCHS},
                                             {"DIK_BYTE_FROM_INDEX", DIK_BYTE_FROM_INDEX},
                                             {"DIK_CYL", DIK_CYL},
                                             {"doUnsigned", doUnsigned},
                                             {"doArrayAsInt64", doArrayAsInt64},
                                             {"DEAK_SINGLE_RECORD", DEAK_SINGLE_RECORD},
                                             {"DEAK_SELECTION_ONLY", DEAK_SELECTION_ONLY},
                                             {"DEAK_ALL_LIST", DEAK_ALL_LIST},
                                             {"RFS_BOLD", RFS_BOLD},
                                             {"RFS_ITALIC", RFS_ITALIC},
                                             {"RFS_UNDERLINE", RFS_UNDERLINE},
                                             {"RFS_STRIKE_OUT", RFS_STRIKE_OUT},
                                             {"DAT_FOLDER", DAT_FOLDER},
                                             {"RFC_NORMAL", RFC_NORMAL},
                                             {"RFC_ERROR", RFC_ERROR},
                                             {"RFC_WARNING", RFC_WARNING},
                                             {"PIK_NONE", PIK_NONE},
                                             {"PIK_DEFECTS", PIK_DEFECTS},
                                             {"PIK_REPORT", PIK_REPORT},
                                             {"PIK_DATA", PIK_DATA},
                                             {"PFK_LBA_PER_SECOND", PFK_LBA_PER_SECOND},
                                             {"PFK_MGB_PER_SECOND", PFK_MGB_PER_SECOND}}};
