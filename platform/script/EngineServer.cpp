// The in-process server of the VBScript engine class and of its RegExp class.
#include "platform/com/ClassFactory.h"
#include "platform/script/Engine.h"

namespace {
const ComClassRegistration<vbs::Engine> gEngineClass{CLSID_VBScript, kVBScriptProgId,
                                                     "VB Script Language"};
const ComCreatorRegistration gRegExpClass{CLSID_VBScriptRegExp, kVBScriptRegExpProgId,
                                          "VBScript Regular Expression", vbs::CreateRegExpObject};
}  // namespace

COM_SERVER_EXPORTS()
