// TfrmBinaryDataEdit: a host's buffer in a hex editor frame, with file load and save through
// the data requester, the host's clipboard and settings, and plug-ins. The buffer's size is
// fixed; a loaded file replaces the data whatever its size, and OK copies back at most the
// buffer's size.
#pragma once

#include <map>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/win32/Types.h"

class QAction;
class QPushButton;
class QToolBar;
class QToolButton;
class TframeHexEditor;
struct IKsDataRequester;
struct IRequesterClient2;

class TfrmBinaryDataEdit : public TAncCommonWForm {
 public:
  TfrmBinaryDataEdit(IKsDataRequester* requester, IRequesterClient2* client);
  ~TfrmBinaryDataEdit() override;

  // True on OK, with the edited bytes copied back over the caller's (at most size, at most the
  // edited data's length). Plug-ins: an array of category names, or anything else for none.
  static bool Execute(IKsDataRequester* requester, IRequesterClient2* client,
                      const std::u16string& caption, BYTE* data, LONG size,
                      const OleVariant& plugins);

  TframeHexEditor* Frame() const noexcept { return fmHexEditor; }
  QAction* Action(const char* name) const;
  QToolButton* PluginsButton() const noexcept { return tbPlugins; }

  // The file commands: the requester asks for the name, the grid saves or loads.
  void ToFile();
  void FromFile();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetPlugins(const OleVariant& plugins);
  void RefreshState();
  void PluginsClicked();
  // The name the requester's file dialog gives, or nothing when the user cancelled.
  std::u16string AskFileName(bool toSave, const std::u16string& caption);

  ComPtr<IKsDataRequester> FRequester;
  ComPtr<IRequesterClient2> FClient;
  bool FReadOnly = false;
  bool FRefreshing = false;
  bool FPrepared = false;
  bool FClipboardAttached = false;
  TframeHexEditor* fmHexEditor;
  QToolBar* tbForm;
  QToolButton* tbPlugins;
  QAction* tbPluginsItem;
  QAction* actToFile;
  QAction* actFromFile;
  QPushButton* btOk;
  QPushButton* btCancel;
};
