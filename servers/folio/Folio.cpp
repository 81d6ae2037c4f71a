// The Folio server library: its class, type library and exports.
#include "platform/com/ClassFactory.h"
#include "servers/folio/TextReportImpl.h"

namespace {
const ComClassRegistration<TTextReport> gTextReportClass{CLASS_TextReport, kTextReportProgId,
                                                         "Text report"};
const ComTypeLibRegistration gFolioTypeLib{kFolioTypeLib};
}  // namespace

COM_SERVER_EXPORTS()
