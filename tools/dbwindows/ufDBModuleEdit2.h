// TfrmDBModuleEdit2: edits one module of the resource database: its name, kind and search key,
// its data (bytes in the hex editor frame, or text for text modules) and its profile. The editor
// writes into the module object only on OK, and the caller's store runs before it closes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QToolButton;
class TDBFieldRefusal;
class TDBProfileGrid;
class TframeHexEditor;
struct IDBClientClient2;
struct IDataModule;
struct IPrefstoreObject;

class TfrmDBModuleEdit2 : public TAncCommonWForm {
 public:
  TfrmDBModuleEdit2(const QString& caption, IDBClientClient2* client, bool viewOnly);
  ~TfrmDBModuleEdit2() override;

  // Stores the module once the editor wrote into it; a failure raises.
  using TStore = std::function<void()>;

  // True when the user confirmed and the module was updated and stored by `store`. A name or
  // key the database cannot keep, and a failure writing or storing the module, are shown and
  // the editor stays open with what was typed. context: Null, or an array of the plug-in
  // category names to offer.
  static bool EditModule(const std::u16string& caption, IDBClientClient2* client,
                         const OleVariant& context, bool viewOnly, IDataModule* module,
                         const TStore& store = {});

  // Fills the form from the module; plug-ins by the context or by the stored selection.
  void LoadModule(IDataModule* module, const OleVariant& context);
  // Writes name, key, kind, data and profile into the module.
  void StoreModule(IDataModule* module);

  // The name under which the plug-in selection of the module's top-level folder is stored: the
  // second part of the folder's full name, empty when there is none.
  const std::u16string& PluginSection() const noexcept { return FPluginSection; }
  TDBProfileGrid& Profile() const noexcept { return *FProfile; }
  bool TextPageShown() const;
  QAction* Action(const char* name) const;

  void AddParameter();
  void EditParameter();
  void DeleteParameter();

  QLineEdit* edName;
  TDBFieldRefusal* lbNameRefused;
  QComboBox* cbKind;
  QLineEdit* edKey;
  QTabWidget* pcMain;
  QStackedWidget* pcData;
  QToolBar* tbHex;
  QToolButton* tbPlugins;
  TframeHexEditor* fmHexEditor;
  QPlainTextEdit* meText;
  QTableWidget* sgProfile;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  void accept() override;

 private:
  QWidget* CreateDataPage();
  QWidget* CreateProfilePage();
  void KindChanged();
  void ShowDataPage(bool text);
  void UpdateProfileCommands();
  void SetPlugins(const OleVariant& context);
  void StorePluginSelection();
  // The settings object over the host's tree storage where the plug-in selections are kept.
  ComPtr<IPrefstoreObject> PluginSettings() const;
  void PluginsClicked();

  ComPtr<IDBClientClient2> FClient;
  IDataModule* FModule = nullptr;  // while EditModule runs
  TStore FStore;
  bool FViewOnly;
  bool FClipboardAttached = false;
  std::u16string FPluginSection;
  std::unique_ptr<TDBProfileGrid> FProfile;
  QAction* actAdd;
  QAction* actEdit;
  QAction* actDel;
};
