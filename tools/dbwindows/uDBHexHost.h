// What the database windows' hex editor frames share: the settings object rooted at the view
// settings key, the host's view settings and clipboard, the plug-in drop-down button, and a
// module read whole from the database before anything is shown.
#pragma once

#include <initializer_list>

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/win32/Types.h"
#include "typelibs/CollectionLib.h"

class QToolBar;
class QToolButton;
class QWidget;
class TframeHexEditor;
struct IDBClientClient;
struct IDatabase;
struct IPrefstoreObject;

// The key below which the database windows keep their frames' settings.
inline constexpr char16_t kDBViewSettingsKey[] = u"Software\\Marlow Lab\\Kestrel\\Settings\\";

// A settings object rooted at kDBViewSettingsKey.
ComPtr<IPrefstoreObject> NewViewSettings();

// The frame shows data read-only with the host's view settings and clipboard, keeps its
// template layout in the settings object and shows offset, mode and values.
void BindFrameToHost(TframeHexEditor& frame, IDBClientClient& client, IPrefstoreObject& settings);
// Undoes what BindFrameToHost took from the host.
void UnbindFrameFromHost(TframeHexEditor& frame);

// The chosen structure template laid over the frame's new data, or the template view emptied.
void RefreshFrameTemplate(TframeHexEditor& frame);

// The Plugins button: runs the frame's last plug-in again, or drops the plug-in menu down.
QToolButton* NewPluginsButton(QWidget& parent, TframeHexEditor& frame, const char* name);

// The frame's commands of a database window's tool bar, short captions on the buttons; a null
// name puts a separator.
void AddFrameCommands(QToolBar& toolBar, TframeHexEditor& frame,
                      std::initializer_list<const char*> names);

// A module as the windows show it, read whole so that a failure changes nothing shown.
struct TModuleContent {
  LONG Size = 0;
  OleVariant Data;
  ComPtr<IVBTable> Profile;
};
TModuleContent ReadModule(IDatabase& database, LONG id, bool withProfile);
