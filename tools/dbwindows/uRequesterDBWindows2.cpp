#include "tools/dbwindows/uRequesterDBWindows2.h"

#include "tools/dbwindows/ufDBModuleEdit2.h"
#include "tools/dbwindows/ufDBWizard2.h"
#include "tools/hexedit/uDBRequestWindows.h"

void RegisterRequesterDBWindows2() {
  TDBRequestWindows& windows = DBRequestWindows();
  windows.MenuWizard2 = [](IDatabase* database, IDBClientClient3* client3, IDBClientClient2* client2,
                           const std::u16string& rootKey) -> std::unique_ptr<TDBModulePicker> {
    return std::make_unique<TDBModulePickerOf<TfrmDBMenuWizard2>>(rootKey, database, client3, client2);
  };
  windows.EditModule2 = &TfrmDBModuleEdit2::EditModule;
}
