#include "tools/server/ToolsClasses.h"

#include "tools/chart/uPerfChartImpl.h"
#include "tools/database1/uKsDBClientImpl.h"
#include "tools/database1/uRequesterDBWindows.h"
#include "tools/dbwindows/uKsDBClient2Impl.h"
#include "tools/dbwindows/uRequesterDBWindows2.h"
#include "tools/defects/DefectsEditImpl.h"
#include "tools/defects/ReportImpl.h"
#include "tools/defects/uDefListImplNew.h"
#include "tools/defects/uUtilityManagerImpl.h"
#include "tools/foundation/uInitLang.h"
#include "tools/hexedit/KsBinaryDataImpl.h"
#include "tools/profiles/uKsProfilesImpl.h"
#include "tools/script/uKsScriptEngineImpl.h"

std::vector<ComClassInfo> ToolsServerClasses() {
  // The data requester (hex editor) shows database windows that stand above it: they are handed
  // to it here, where every part is linked.
  RegisterRequesterDBWindows();
  RegisterRequesterDBWindows2();
  // One line per subsystem: the subsystem libraries are static, so only what this table
  // names is linked into the server.
  using Entries = std::vector<ComClassInfo> (*)();
  static constexpr Entries kSubsystems[] = {
      DefectsClasses,  DefectsEditClasses, ReportClasses,    UtilityManagerClasses,
      ProfilesClasses, FoundationClasses,  PerfChartClasses, HexEditClasses,
      ScriptClasses,   DBClientClasses,    DBClient2Classes,
  };
  std::vector<ComClassInfo> classes;
  for (Entries entries : kSubsystems)
    for (ComClassInfo& info : entries()) classes.push_back(std::move(info));
  return classes;
}
