// The in-process server of the VBScript engine class.
#include "platform/com/ClassFactory.h"
#include "platform/script/Engine.h"

namespace {
const ComClassRegistration<vbs::Engine> gEngineClass{CLSID_VBScript, kVBScriptProgId,
                                                     "VB Script Language"};
}  // namespace

COM_SERVER_EXPORTS()
