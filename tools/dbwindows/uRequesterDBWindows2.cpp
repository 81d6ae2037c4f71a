/*
 * Fills two hooks of the shared request-window table. MenuWizard2 builds a module picker over the
 * menu wizard form from the root key, the database and both client interfaces. EditModule2 opens
 * the module editor with a store step that saves the module.
 */
#include "tools/dbwindows/uRequesterDBWindows2.h"

#include "platform/com/ErrorInfo.h"
#include "tools/dbwindows/ufDBModuleEdit2.h"
#include "tools/dbwindows/ufDBWizard2.h"
#include "tools/hexedit/uDBRequestWindows.h"

void RegisterRequesterDBWindows2() {
  TDBRequestWindows& windows = DBRequestWindows();
  windows.MenuWizard2 = [](IDatabase* database, IDBClientClient3* client3,
                           IDBClientClient2* client2,
                           const std::u16string& rootKey) -> std::unique_ptr<TDBModulePicker> {
    return std::make_unique<TDBModulePickerOf<TfrmDBMenuWizard2>>(rootKey, database, client3,
                                                                  client2);
  };
  windows.EditModule2 = [](const std::u16string& caption, IDBClientClient2* client,
                           const OleVariant& context, bool viewOnly, IDataModule* module) {
    // The store callback runs inside the editor's OK, after the fields are written into the
    // module. A failed Save goes through OleCheck, so the editor reports it and stays open.
    return TfrmDBModuleEdit2::EditModule(caption, client, context, viewOnly, module,
                                         [module] { OleCheck(module->Save()); });
  };
}
