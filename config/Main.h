// TfrmConfigMain: the configuration program's main form, never shown. It owns the settings
// object, the help object and the test bench's options record (the objects are released with
// it), and runs the test bench's options dialog over them.
#pragma once

#include "bench/options/uMainSettings.h"
#include "common/AncCommon.h"
#include "platform/com/ComApi.h"
#include "typelibs/HelpBridge.h"
#include "typelibs/Prefstore.h"

inline constexpr char kConfigTitle[] = "DriveBench configuration utility";
inline constexpr char16_t kSettingsRoot[] = u"Software\\Marlow Lab\\KestrelSys";
// The options dialog opens on "Access to ATA".
inline constexpr int kAccessATAPage = 3;

class TfrmConfigMain : public TAncCommonForm {
 public:
  TfrmConfigMain();

  // Binds both outside objects, loads the options, shows the options dialog and stores the
  // options when it is confirmed; true when they were stored. A failure of either object or
  // of the settings server raises before the dialog is shown.
  bool Configure();

 private:
  ComPtr<IPrefstoreObject> FSettings;
  ComPtr<IHelpBridgeObject> FHelp;
  TMainSettings FMainSettings;
};
