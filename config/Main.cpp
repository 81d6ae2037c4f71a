#include "config/Main.h"

#include <filesystem>

#include "bench/options/uHelpAdapter.h"
#include "bench/options/ufSettings.h"
#include "platform/com/Bstr.h"

TfrmConfigMain::TfrmConfigMain() { setObjectName(QStringLiteral("frmMain")); }

bool TfrmConfigMain::Configure() {
  FSettings = CoPrefstoreObject::Create();
  OleCheck(FSettings->SetRoot(BStr(kSettingsRoot).Get()));
  FHelp = CoHelpBridgeObject::Create();
  const std::filesystem::path helpFile = ProgramHelpFile();
  OleCheck(
      FHelp->Init(reinterpret_cast<LONG_PTR>(Handle()), BStr::FromUtf8(helpFile.string()).Get()));
  LoadMainSettings(FSettings.Get(), FMainSettings);

  // The dialog's Help opens the options' page; a topic the help cannot show is reported and the
  // dialog stays open.
  if (!ShowSettingsDialog(kAccessATAPage, MakeHelpAdapter(FHelp, helpFile), FMainSettings))
    return false;
  SaveMainSettings(FSettings.Get(), FMainSettings);
  return true;
}
