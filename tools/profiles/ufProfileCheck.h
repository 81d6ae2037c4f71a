// TfrmProfileCheck: the choose/create window of a utility's drive profiles, which a profile item
// opens when it first needs a profile; it also creates, edits, copies, moves, deletes, finds and
// imports profiles. Its management variant TfrmProfileShow (ufProfileShow) chooses none.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "tools/profiles/uProfiles.h"
#include "typelibs/KsProfileIntf.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The profile name a client's drive suggests: vendor, model, firmware and serial, each trimmed
// and with the characters a file name cannot hold replaced by '-', the empty ones left out,
// joined by '-'.
std::u16string DefaultProfileName(IKsProfileClient* client);

class TfrmProfileCheck : public TAncCommonWForm {
 public:
  // The utility's profiles must be loaded. client may be null; target receives the chosen profile.
  TfrmProfileCheck(IKsProfileClient* client, TUTLProfile& utility, THDDProfile& target);
  ~TfrmProfileCheck() override;

  // Fills the list (offering the import when it is empty but the utility folder is not) and
  // shows the window modally; true when a profile was chosen and saved into the target.
  bool Execute();

  // The commands, as the actions run them.
  bool CreateProfile();
  void EditProfile();
  void DeleteProfile();
  void CopyProfile();
  void MoveProfile();
  void ExploreProfile();
  void FindProfile(bool again);
  void ImportProfiles();
  void ToggleDescriptions();
  void SortBy(int column);

  // The profile of the selected item, or null.
  THDDProfile* Selected() const;

 protected:
  void accept() override;
  // The texts and components the management variant changes.
  QLabel* lbName;
  QLineEdit* edName;
  QPushButton* btOk;
  QPushButton* btCancel;

 private:
  void FillList();
  QTreeWidgetItem* AddItem(THDDProfile* profile);
  void ShowItem(QTreeWidgetItem* item);
  QTreeWidgetItem* ItemOf(const THDDProfile* profile) const;
  void SelectItem(QTreeWidgetItem* item);
  void ApplyNameRule(const QString& text);
  void SelectionChanged();
  void UpdateActions();
  void UpdateMemo();
  void ShowMemo(bool show);
  // Asks for the folder to copy or move the selected profile's data to; "" when cancelled.
  std::string DestinationFolder(const std::u16string& caption, const std::u16string& prompt) const;
  // Runs a command; a failure is shown in an error message and changes nothing more.
  void Guarded(const std::function<void()>& command);
  bool Compare(const THDDProfile* a, const THDDProfile* b) const;
  // Puts the items in the order of the sort column and marks its header.
  void ApplySort();

  ComPtr<IKsProfileClient> FClient;
  TUTLProfile& FUtility;
  THDDProfile& FTarget;
  TProfileSearchParams FSearchParams;
  bool FSearched = false;
  int FSortColumn = -1;
  bool FSortAscending = true;
  bool FUpdating = false;  // keeps the name field and the list from updating each other
  int FMemoHeight = 0;
  QMetaObject::Connection FFocusWatch;  // the copy command needs the focus on the list

  QToolBar* tbForm;
  QTreeWidget* lvProfiles;
  QPlainTextEdit* lbDir;
  QPushButton* btDesk;
  QMenu* pmProfile;
  QAction* actNew;
  QAction* actEdit;
  QAction* actCopy;
  QAction* actMove;
  QAction* actDel;
  QAction* actSearch;
  QAction* actSearchAgain;
  QAction* actShowDesc;
  QAction* actShowRoot;
  QAction* actExplore;
  QAction* actImport;
};

// Runs the choose/create window; true when the user chose or created a profile, which has then
// been copied into target, marked used now and saved.
bool ExecuteProfileCheck(IKsProfileClient* client, TUTLProfile& utility, THDDProfile& target);
