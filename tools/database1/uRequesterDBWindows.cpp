/*
 * Registers the first generation's two windows in the data requester's table: a module picker
 * built on TfrmDBMenuWizard with no owner, and a module editor whose store step saves the module.
 */
#include "tools/database1/uRequesterDBWindows.h"

#include "platform/com/ErrorInfo.h"
#include "tools/database1/ufDBMenuWizard.h"
#include "tools/database1/ufDBModuleEdit.h"
#include "tools/hexedit/uDBRequestWindows.h"

void RegisterRequesterDBWindows() {
  TDBRequestWindows& windows = DBRequestWindows();
  windows.MenuWizard = [](IDBClientClient* client, KsDataServerLib::IDatabase* database,
                          const std::u16string& rootKey) -> std::unique_ptr<TDBModulePicker> {
    return std::make_unique<TDBModulePickerOf<TfrmDBMenuWizard>>(rootKey, nullptr, client,
                                                                 database);
  };
  windows.EditModule = [](const std::u16string& caption, IDBClientClient* client, bool viewOnly,
                          KsDataServerLib::IDataModule* module) {
    // The store callback runs in the editor's accept after the form has written to the module, so
    // Save is reached only on OK in an editable form.
    return TfrmDBModuleEdit::EditModule(caption, client, viewOnly, module,
                                        [module] { OleCheck(module->Save()); });
  };
}
