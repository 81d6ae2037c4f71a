// TfrmPasswordEnterExt: the password dialog for hosts with a hex-editor clipboard and settings:
// a hex editor frame in place of the plain grid, with the host's clipboard, settings (eight
// bytes a row) and plug-ins. Like the plain dialog it leaves no copy of the password behind.
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "tools/hexedit/ufPasswordEnter.h"

class TframeHexEditor;
struct IRequesterClient2;

class TfrmPasswordEnterExt : public TAncCommonWForm {
 public:
  explicit TfrmPasswordEnterExt(IRequesterClient2* client);
  ~TfrmPasswordEnterExt() override;

  // True and the password and its type on OK. The client is held only while the dialog shows.
  static bool Execute(IRequesterClient2* client, const std::u16string& caption,
                      TPasswordData& data);

  TframeHexEditor* Frame() const noexcept { return frHexEdit; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ComPtr<IRequesterClient2> FClient;
  bool FPrepared = false;
  bool FClipboardAttached = false;
  TframeHexEditor* frHexEdit;
  TPasswordTypeGroup rgMaster;
  QPushButton* btOk;
  QPushButton* btCancel;
};
