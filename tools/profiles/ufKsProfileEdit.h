// TfrmKsProfileEdit: the profile editor: name, folder (editable only for a new profile), notice
// and the two dates. A new profile whose folder another profile uses can give way to that one.
#pragma once

#include <QString>

#include "common/AncCommonW.h"
#include "tools/profiles/uProfiles.h"

class QLineEdit;
class QPlainTextEdit;

class TfrmKsProfileEdit : public TAncCommonWForm {
 public:
  TfrmKsProfileEdit(const QString& caption, const THDDProfile& profile, bool createMode);

  // After OK: the profile of the utility taken instead of the edited one, or null.
  THDDProfile* Chosen() const { return FChosen; }
  // Gives the edited profile what the window holds.
  void ApplyTo(THDDProfile& profile) const;

 protected:
  void accept() override;

 private:
  // Another profile of the utility that `same` finds, else null.
  THDDProfile* OtherProfile(const std::function<bool(const THDDProfile&)>& same) const;

  const THDDProfile& FProfile;
  bool FCreateMode;
  bool FDirEdited = false;
  THDDProfile* FChosen = nullptr;
  QLineEdit* edName;
  QLineEdit* edDir;
  QPlainTextEdit* mmDescr;
  QLineEdit* edCreated;
  QLineEdit* edAccessed;
};

// Runs the editor on the profile; true on OK. Then either the profile holds the new name,
// folder and notice and `chosen` is null, or `chosen` is the profile of the utility to take
// instead (renamed to the typed name when the user chose so; not yet saved).
bool ExecuteKsProfileEdit(const QString& caption, THDDProfile& profile, bool createMode,
                          THDDProfile*& chosen);
