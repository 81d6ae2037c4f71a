// The resource database windows the data requester shows that stand above the hex editor: the
// module pickers and module editors embed the hex editor frame, so the requester cannot name
// them. Their libraries register them here (RegisterRequesterDBWindows and
// RegisterRequesterDBWindows2, called by the tools server's class table, which links every
// part); a window not registered makes the requester's call fail with a message. The folder
// pickers stand on the database floor below the hex editor, and the requester calls them itself.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/com/Variant.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataServerLib.h"
#include "typelibs/KsDataStorageLib.h"

class QWidget;

// A module picker the requester makes on first use and keeps for its life.
class TDBModulePicker {
 public:
  virtual ~TDBModulePicker() = default;
  // The window, for the host to place.
  virtual QWidget& Form() = 0;
  // Starts at the module (or folder) of `id`; True on OK with the chosen module's id.
  virtual bool SelectModule(const std::u16string& caption, qint32& id) = 0;
};

// A picker over a database window of either generation, its tree rooted at the folder of a key.
template <class Window>
class TDBModulePickerOf final : public TDBModulePicker {
 public:
  template <class... Args>
  explicit TDBModulePickerOf(const std::u16string& rootKey, Args&&... args)
      : FWindow(std::forward<Args>(args)...) {
    FWindow.SetRootFolder(rootKey);
  }
  QWidget& Form() override { return FWindow; }
  bool SelectModule(const std::u16string& caption, qint32& id) override {
    FWindow.setWindowTitle(QString::fromStdU16String(caption));
    return FWindow.SelectModule(id);
  }

 private:
  Window FWindow;
};

struct TDBRequestWindows {
  // First generation: the picker over the host's client and the database, rooted at a key.
  std::function<std::unique_ptr<TDBModulePicker>(
      IDBClientClient* client, KsDataServerLib::IDatabase* database, const std::u16string& rootKey)>
      MenuWizard;
  // True when the user confirmed and the module was saved with the edits; a failing save keeps
  // the editor open.
  std::function<bool(const std::u16string& caption, IDBClientClient* client, bool viewOnly,
                     KsDataServerLib::IDataModule* module)>
      EditModule;
  // Storage generation; client3 may be nil.
  std::function<std::unique_ptr<TDBModulePicker>(IDatabase* database, IDBClientClient3* client3,
                                                 IDBClientClient2* client2,
                                                 const std::u16string& rootKey)>
      MenuWizard2;
  // context: Null, or the plug-in categories to offer.
  std::function<bool(const std::u16string& caption, IDBClientClient2* client,
                     const OleVariant& context, bool viewOnly, IDataModule* module)>
      EditModule2;
};

// The windows registered so far (all of the GUI thread).
TDBRequestWindows& DBRequestWindows();
