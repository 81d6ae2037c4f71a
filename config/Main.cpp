#include "config/Main.h"

#include <filesystem>

#include "bench/window/ufSettings.h"
#include "common/ssDlgExt.h"
#include "platform/com/Bstr.h"
#include "platform/win32/Modules.h"

namespace {

std::u16string HelpFilePath() {
  const std::filesystem::path program(ModuleFileName(nullptr));
  return Utf8ToUtf16((program.parent_path() / kHelpFileName).string());
}

}  // namespace

TfrmMain::TfrmMain() { setObjectName(QStringLiteral("frmMain")); }

bool TfrmMain::Configure() {
  FSettings = CoPrefstoreObject::Create();
  OleCheck(FSettings->SetRoot(BStr(kSettingsRoot).Get()));
  FHelp = CoHelpBridgeObject::Create();
  OleCheck(FHelp->Init(reinterpret_cast<LONG_PTR>(Handle()), BStr(HelpFilePath()).Get()));
  LoadMainSettings(FSettings.Get(), FMainSettings);

  // A topic the help cannot show is reported; the dialog stays open.
  const THelpAdapter help = [helpObject = FHelp](const std::string& topic) {
    try {
      OleCheck(helpObject->ShowTopic(BStr::FromUtf8(topic).Get()));
    } catch (const std::exception& failure) {
      MessageDlgEx(failure.what(), mtError, MsgDlgBtn(mbOK), 0);
    }
  };
  if (!ShowSettingsDialog(kAccessATAPage, help, FMainSettings)) return false;
  SaveMainSettings(FSettings.Get(), FMainSettings);
  return true;
}
