/*
 * Helpers that hook a hex editor frame of a database window to the client host and the database.
 * NewViewSettings makes the settings object that BindFrameToHost hands to the frame, and
 * UnbindFrameFromHost later releases it together with the clipboard. RefreshFrameTemplate runs
 * after new data is put in the frame. NewPluginsButton and AddFrameCommands put the frame's own
 * actions on a tool bar. ReadModule gathers a module's size, data and optional profile before the
 * caller shows any of it.
 */
#include "tools/dbwindows/uDBHexHost.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <cstring>
#include <map>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Exceptions.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"
#include "typelibs/Prefstore.h"

ComPtr<IPrefstoreObject> NewViewSettings() {
  ComPtr<IPrefstoreObject> settings = CoPrefstoreObject::Create();
  // OleCheck throws when the root cannot be set, so the caller never gets a settings object with
  // no root.
  OleCheck(settings->SetRoot(BStr(kDBViewSettingsKey)));
  return settings;
}

void BindFrameToHost(TframeHexEditor& frame, IDBClientClient& client, IPrefstoreObject& settings) {
  frame.SetReadOnly(true);
  LONG_PTR address = 0;
  // The host passes both its view settings and its clipboard as raw addresses, and zero means it
  // has none; in that case the frame keeps what it already had.
  OleCheck(client.get_HESettings(&address));
  if (address) {
    THexEditSettings copy;
    // The copy is exactly sizeof(THexEditSettings) bytes, so the host's record must have the same
    // layout as this type.
    std::memcpy(&copy, reinterpret_cast<const void*>(address),
                sizeof copy);  // the host's record at once
    frame.ApplySettings(copy);
  }
  OleCheck(client.get_HEClipboard(&address));
  if (address) frame.AttachClipboard(reinterpret_cast<TClipboardExt*>(address));
  frame.SettingsStore = ComPtr<IPrefstoreObject>(&settings);
  // The template layout is loaded after SettingsStore is set, so the frame reads it from the same
  // object it will later save to.
  frame.LoadTemplateLayout(&settings);
  frame.SetStatusPanels(TframeHexEditor::kPanelOffset | TframeHexEditor::kPanelMode |
                        TframeHexEditor::kPanelValues);
}

void UnbindFrameFromHost(TframeHexEditor& frame) {
  // Detaches only when a clipboard is attached, which happens only when the host offered an
  // address in BindFrameToHost.
  if (frame.Clipboard()) frame.DetachClipboard();
  frame.SettingsStore = nullptr;
}

void RefreshFrameTemplate(TframeHexEditor& frame) {
  if (frame.SelectedType())
    frame.RefreshTemplate();
  else
    frame.ClearTemplate();
}

QToolButton* NewPluginsButton(QWidget& parent, TframeHexEditor& frame, const char* name) {
  auto* button = new QToolButton(&parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QStringLiteral("Plugins"));
  button->setPopupMode(QToolButton::MenuButtonPopup);
  button->setMenu(frame.PluginsPopup());
  // The lambda captures the frame by reference, so the frame must outlive the button. A click on
  // the button's main part runs the last plug-in again, or shows the menu when no plug-in has run
  // yet.
  QObject::connect(button, &QToolButton::clicked, &parent, [&frame, button] {
    if (QAction* last = frame.LastPluginAction)
      frame.RunPlugin(last);
    else
      button->showMenu();
  });
  return button;
}

void AddFrameCommands(QToolBar& toolBar, TframeHexEditor& frame,
                      std::initializer_list<const char*> names) {
  // Only the names listed here get a shorter icon text; any other command keeps its own caption.
  static const std::map<std::string, const char*> kShortNames = {
      {"actCompareWithClpbrd", "Compare"}, {"actIntBits", "Bits"},    {"actGotoOffset", "Offset"},
      {"actCHPrior", "Prior ch."},         {"actCHNext", "Next ch."}, {"actFindAgain", "Again"},
      {"actTemplate", "Template"}};
  for (const char* name : names) {
    if (!name) {
      toolBar.addSeparator();
      continue;
    }
    QAction* action = frame.Action(name);
    // Throwing partway through leaves the commands already added on the tool bar.
    if (!action) throw Exception(std::string("The hex editor frame has no command ") + name);
    if (const auto found = kShortNames.find(name); found != kShortNames.end())
      action->setIconText(QString::fromLatin1(found->second));
    toolBar.addAction(action);
  }
}

TModuleContent ReadModule(IDatabase& database, LONG id, bool withProfile) {
  ComPtr<IDispatch> found;
  OleCheck(database.ModuleById(id, &found));
  if (!found) throw Exception("No module has the id " + std::to_string(id));
  ComPtr<IDataModule> module;
  OleCheck(found->QueryInterface(IidOf<IDataModule>(), module.AsOut()));
  TModuleContent content;
  OleCheck(module->get_Size(&content.Size));
  OleCheck(module->get_Data(content.Data.Out()));
  if (withProfile) {
    ComPtr<IDispatch> profile;
    OleCheck(module->get_Profile(&profile));
    // With withProfile set, a module without a profile is an error rather than an empty Profile.
    if (!profile)
      throw Exception("The database gave no profile of the module " + std::to_string(id));
    OleCheck(profile->QueryInterface(IidOf<IVBTable>(), content.Profile.AsOut()));
  }
  return content;
}
