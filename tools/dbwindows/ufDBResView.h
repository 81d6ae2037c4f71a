// TfrmDBResView: the module viewer: the modules of a list, one at a time, read-only in a hex
// editor frame with the module's profile beside it. The plug-in categories the user picks are
// kept in the host's tree storage ("Database\Plugins", section "Viewer").
#pragma once

#include <functional>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "platform/win32/Types.h"

class QAction;
class QComboBox;
class QToolBar;
class QToolButton;
class TframeHexEditor;
class TframeProfile;
struct IDBClientClient;
struct IDatabase;
struct IDispatch;
struct IPrefstoreObject;

class TfrmDBResView : public TAncCommonWForm {
 public:
  TfrmDBResView();
  ~TfrmDBResView() override;

  // Prepares the window for a list of modules (an IVBCollection of [name, id] arrays) and
  // selects the first; called again for each new list.
  void Setup(IDBClientClient* client, IDatabase* database, IDispatch* modules);
  // Shows the module selected in the list; a module that cannot be read leaves the view as it was.
  void ShowCurrent();
  // The categories dialog; the choice is kept in the host's tree storage.
  void SelectPlugins();

  // Exit: closes the window unless the embedding window takes the command over.
  std::function<void()> OnExit;

  TframeHexEditor* Frame() const noexcept { return fmHexEditor; }
  TframeProfile* ProfileFrame() const noexcept { return fmProfile; }
  QComboBox* cbDocs;
  QToolBar* tbForm;
  QToolButton* tbPlugins;
  QAction* actExit;
  QAction* actSelectPlugins;

 private:
  void Release();
  // Runs a command; a failure is shown and the window keeps what it showed.
  void Guarded(const std::function<void()>& command);

  ComPtr<IDBClientClient> FClient;
  ComPtr<IDatabase> FDatabase;
  ComPtr<IPrefstoreObject> FSettings;
  // Settings kept in the host's tree storage, or none when the host has none.
  ComPtr<IPrefstoreObject> FPluginSettings;
  bool FFilling = false;
  TframeHexEditor* fmHexEditor;
  TframeProfile* fmProfile;
};
