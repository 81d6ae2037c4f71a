/*
 * Supplies the first-generation database's parts of the generic folder picker: the root node, the
 * children of a folder and a folder's details. SelectFolder runs the picker modally.
 */
#include "tools/database/ufDBFolderMenu.h"

TfrmDBFolderMenu::TfrmDBFolderMenu(KsDataServerLib::IDatabase* database, qint32 rootId)
    : TDBFolderPickerOf(database, rootId) {}

bool TfrmDBFolderMenu::SelectFolder(KsDataServerLib::IDatabase* database,
                                    const std::u16string& caption, LONG& folderId, LONG rootId,
                                    const std::u16string& prompt) {
  TfrmDBFolderMenu form(database, rootId);
  qint32 chosen = folderId;
  // On cancel, folderId keeps the caller's value.
  if (!form.Run(chosen, prompt, caption)) return false;
  folderId = chosen;
  return true;
}

void TfrmDBFolderMenu::FillRoot(QTreeWidgetItem& root) {
  // With a root id, the root is that folder. Otherwise it is captioned with the database folder
  // from the settings and carries id 0.
  if (RootId()) return FillRootFolder(root, fiFolder);
  ComPtr<IDispatch> settings;
  OleCheck(FDatabase->get_Settings(&settings));
  BStr folder;
  OleCheck(DatabaseObjectAs<KsDataServerLib::IDatabaseSettings>(settings.Get(), "settings")
               ->get_DatabaseFolder(&folder));
  SetNode(root, std::u16string(folder.View()), 0, fiDatabase);
}

std::vector<TfrmDBFolderPicker::TChild> TfrmDBFolderMenu::ChildFolders(qint32 folderId) {
  // Each child gets the plain folder image, whatever its row holds.
  return ChildFoldersBy(folderId, [](const OleVariant&) { return fiFolder; });
}

TfrmDBFolderPicker::TInfo TfrmDBFolderMenu::FolderInfo(qint32 folderId) {
  return FolderInfoOf(*FolderOf(folderId), {});  // this generation keeps no modification time
}
