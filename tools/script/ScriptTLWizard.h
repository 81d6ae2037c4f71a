// TScriptTLWizardForm: the type libraries registered on the machine, with check boxes for those
// whose constants a project's scripts may use (the project's `Libs`), the default set, a
// search by GUID and a test load of a library.
#pragma once

#include <QAction>
#include <QTreeWidget>

#include "common/AncCommon.h"
#include "tools/script/ScriptTypes.h"

// One registered library version and locale.
struct TTypeLibRow {
  std::string Description, Version, Guid, File, Locale;
  bool operator==(const TTypeLibRow&) const = default;
};
// Every row under HKEY_CLASSES_ROOT\TypeLib, in registry order.
std::vector<TTypeLibRow> ReadTypeLibRows();
// major + minor × 65536 from a version text "major.minor" (major 1 and minor 0 when a part is
// missing or not a number).
std::uint32_t VersionValue(const std::string& version);

class TScriptTLWizardForm : public TAncCommonForm {
 public:
  TScriptTLWizardForm(TStorageScriptEngine& engine, const std::string& caption, TMyProject& project,
                      QWidget* owner = nullptr);
  static void EditTypeLibraries(TStorageScriptEngine& engine, const std::string& caption,
                                TMyProject& project);

  QTreeWidget* List() const { return FList; }
  QAction* Action(const char* name) const;
  // The ticked rows as a chosen set.
  TVBStrings Ticked() const;
  bool Changed() const;
  void Restore();
  void Save();
  void UseAsDefault();
  void LoadDefaults();
  void AllItems();
  void SelectedItemsOnly();
  void Find();
  void FindAgain();
  // Selects the first row from `from` whose GUID contains the search text; false when none.
  bool FindFrom(int from);
  void LoadTypeLibrary();
  std::string SearchText;
  bool SearchCase = false;

 protected:
  // Escape, Close and the window's close button all end here: unsaved choices are asked about
  // first, and Cancel keeps the window open.
  void reject() override;

 private:
  void Fill(const TVBStrings& chosen);
  void RemoveUnticked();
  void WriteLibs(const std::string& path, const TVBStrings& libs);

  TStorageScriptEngine& FEngine;
  TMyProject& FProject;
  TVBStrings FLoaded;
  QTreeWidget* FList;
};
