/*
 * Lists every type library registered under HKEY_CLASSES_ROOT\TypeLib, one row per version and
 * locale, with a check box for those a project uses. The ticks are read from and written to the
 * project node's "Libs" value, a byte array of GUIDs with version numbers. FLoaded holds the set
 * last read or saved. Changed compares the ticked rows with it to decide whether Save writes and
 * whether closing asks first. Two checkable actions switch between showing all rows and only the
 * ticked ones. Find searches the GUID column, and Load type library tries the selected library
 * through the COM loader.
 */
#include "tools/script/ScriptTLWizard.h"

#include <QHeaderView>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/ssActions.h"
#include "common/ssDlgExt.h"
#include "common/ssWaitTypesW.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/TypeLib.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/Errors.h"
#include "tools/script/ScriptCommand.h"
#include "tools/script/ScriptSearch.h"

namespace {

// Column indexes of the tree. colDescription also carries each row's check box and its locale as
// user data.
enum TColumn { colDescription, colVersion, colGuid, colFile };

// Gives an empty string both when the key can't be opened and when the value is missing. The key
// is closed again so the next open starts clean.
std::string OpenedKeyString(TRegistry& registry, const std::string& key, const std::string& name) {
  if (!registry.OpenKeyReadOnly(key)) return {};
  const std::string value = registry.ValueExists(name) ? registry.ReadString(name) : std::string();
  registry.CloseKey();
  return value;
}

}  // namespace

// Walks TypeLib\<guid>\<version>\<locale>\win32. The description is the version key's default
// value and the file is the win32 key's default value.
std::vector<TTypeLibRow> ReadTypeLibRows() {
  std::vector<TTypeLibRow> rows;
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  auto keysOf = [&](const std::string& key) {
    // A key that was just listed but can't be opened raises the last OS error, which ends the
    // whole read.
    if (!registry.OpenKeyReadOnly(key)) RaiseLastOSError();
    std::vector<std::string> names = registry.GetKeyNames();
    registry.CloseKey();
    return names;
  };
  // A machine without a TypeLib key gives no rows rather than an error.
  if (!registry.KeyExists("\\TypeLib")) return rows;
  for (const std::string& guid : keysOf("\\TypeLib")) {
    const std::string guidKey = "\\TypeLib\\" + guid;
    for (const std::string& version : keysOf(guidKey)) {
      const std::string versionKey = guidKey + "\\" + version;
      const std::string description = OpenedKeyString(registry, versionKey, "");
      for (const std::string& locale : keysOf(versionKey)) {
        // FLAGS and HELPDIR sit beside the locale keys but are not locales, so they make no row.
        if (locale == "FLAGS" || locale == "HELPDIR") continue;
        rows.push_back({description, version, guid,
                        OpenedKeyString(registry, versionKey + "\\" + locale + "\\win32", ""),
                        locale});
      }
    }
  }
  return rows;
}

// For example, "2.10" gives 2 + 10 × 65536 = 655362, "3" gives 3, and "abc" gives 1. Parts that
// are not plain decimal digits, such as "1.a", fall back to 1 and 0.
std::uint32_t VersionValue(const std::string& version) {
  auto number = [](const std::string& part, std::uint32_t fallback) -> std::uint32_t {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return fallback;
    // Each part keeps only its low 16 bits: "70000" gives 70000 & 0xFFFF = 4464.
    return static_cast<std::uint32_t>(std::stoul(part)) & 0xFFFF;
  };
  const std::size_t point = version.find('.');
  const std::uint32_t major = number(version.substr(0, point), 1);
  const std::uint32_t minor = point == std::string::npos ? 0 : number(version.substr(point + 1), 0);
  return major + minor * 65536;
}

// Builds the list and one action per command. Each action is shown on the toolbar and in the
// list's context menu and runs through RunCommand. Action() finds an action by the name given
// here.
TScriptTLWizardForm::TScriptTLWizardForm(TStorageScriptEngine& engine, const std::string& caption,
                                         TMyProject& project, QWidget* owner)
    : TAncCommonForm(owner), FEngine(engine), FProject(project) {
  setObjectName(QStringLiteral("ScriptTLWizardForm"));
  setWindowTitle(QString::fromStdString(caption));
  FList = new QTreeWidget(this);
  FList->setObjectName(QStringLiteral("lvLibraries"));
  FList->setRootIsDecorated(false);
  FList->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Version"),
                          QStringLiteral("GUID"), QStringLiteral("Library file")});
  FList->header()->resizeSection(colDescription, 240);
  FList->header()->resizeSection(colVersion, 60);
  FList->header()->resizeSection(colGuid, 290);
  FList->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* tools = new QToolBar(this);
  tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  AddActions(
      *this,
      {.AddTo = {tools, FList},
       .Runner = [](const std::function<void()>& run) { RunCommand(run); }},
      {
          {"Save", QStringLiteral("Save"), QKeySequence(), kNoActionIcon, [this] { Save(); }},
          {"Use as default", QStringLiteral("Use as default"), QKeySequence(), kNoActionIcon,
           [this] { UseAsDefault(); }},
          {"Restore", QStringLiteral("Restore"), QKeySequence(), kNoActionIcon,
           [this] { Restore(); }},
          {"Load defaults", QStringLiteral("Load defaults"), QKeySequence(), kNoActionIcon,
           [this] { LoadDefaults(); }},
          {"Find", QStringLiteral("Find"), QKeySequence(), kNoActionIcon, [this] { Find(); }},
          {"Find again", QStringLiteral("Find again"), QKeySequence(), kNoActionIcon,
           [this] { FindAgain(); }},
          {"Load type library", QStringLiteral("Load type library"), QKeySequence(), kNoActionIcon,
           [this] { LoadTypeLibrary(); }},
          {"All items", QStringLiteral("All items"), QKeySequence(), kNoActionIcon,
           [this] { AllItems(); }},
          {"Selected items only", QStringLiteral("Selected items only"), QKeySequence(),
           kNoActionIcon, [this] { SelectedItemsOnly(); }},
          {"Close", QStringLiteral("Close"), QKeySequence(), kNoActionIcon, [this] { reject(); }},
      });
  // The two view actions are checkable and act as a pair; Restore, AllItems and RemoveUnticked set
  // them together.
  for (const char* name : {"All items", "Selected items only"}) Action(name)->setCheckable(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tools);
  layout->addWidget(FList);
  resize(900, 420);
  // The first view comes from the stored "Libs" of the project, as Restore does later.
  Restore();
}

// Modal. Changes are written only by the form's own Save, UseAsDefault and LoadDefaults, or on
// closing after Yes.
void TScriptTLWizardForm::EditTypeLibraries(TStorageScriptEngine& engine,
                                            const std::string& caption, TMyProject& project) {
  TScriptTLWizardForm form(engine, caption, project, MainForm());
  form.exec();
}

QAction* TScriptTLWizardForm::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

// The registry is read again on each fill, under a wait scope. A row is ticked when its GUID
// equals any chosen GUID, ignoring case and version, so every version of a chosen library shows as
// ticked.
void TScriptTLWizardForm::Fill(const TVBStrings& chosen) {
  std::vector<TTypeLibRow> rows;
  {
    TWaitScopeW wait(u"Loading ...");
    rows = ReadTypeLibRows();
  }
  FList->clear();
  for (const TTypeLibRow& row : rows) {
    auto* item = new QTreeWidgetItem(
        FList, {QString::fromStdString(row.Description), QString::fromStdString(row.Version),
                QString::fromStdString(row.Guid), QString::fromStdString(row.File)});
    bool ticked = false;
    for (int i = 0; i < chosen.Count(); ++i)
      ticked = ticked || QString::fromStdString(chosen[i]).compare(QString::fromStdString(row.Guid),
                                                                   Qt::CaseInsensitive) == 0;
    item->setCheckState(colDescription, ticked ? Qt::Checked : Qt::Unchecked);
    item->setData(colDescription, Qt::UserRole, QString::fromStdString(row.Locale));
  }
  // Loading needs a row to act on, so the action is off when the registry listed none.
  Action("Load type library")->setEnabled(FList->topLevelItemCount() > 0);
}

// Goes from the last row down so that removing a row does not shift the ones still to be checked.
// The view then counts as "selected items only".
void TScriptTLWizardForm::RemoveUnticked() {
  for (int i = FList->topLevelItemCount() - 1; i >= 0; --i)
    if (FList->topLevelItem(i)->checkState(colDescription) != Qt::Checked)
      delete FList->takeTopLevelItem(i);
  Action("All items")->setChecked(false);
  Action("Selected items only")->setChecked(true);
}

// The project's "Libs" must be there, and damaged bytes throw in DecodeLibs before the list
// changes. With nothing chosen all rows show; otherwise only the ticked ones do. FLoaded becomes
// the baseline for Changed.
void TScriptTLWizardForm::Restore() {
  const TVBStrings chosen = DecodeLibs(
      ReadNodeValue(*RequireNode(FEngine.Document(), FEngine.ProjectPath(FProject.Id)), "Libs"));
  Fill(chosen);
  if (chosen.Empty()) {
    Action("All items")->setChecked(true);
    Action("Selected items only")->setChecked(false);
  } else {
    RemoveUnticked();
  }
  FLoaded = chosen;
}

// Rows are taken in list order, each with its GUID and its version turned into a number by
// VersionValue.
TVBStrings TScriptTLWizardForm::Ticked() const {
  TVBStrings ticked;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = FList->topLevelItem(i);
    if (item->checkState(colDescription) == Qt::Checked)
      ticked.Add(item->text(colGuid).toStdString(),
                 VersionValue(item->text(colVersion).toStdString()));
  }
  return ticked;
}

// Compares the count, then the GUID texts position by position, so the same GUIDs in another order
// also count as a change.
bool TScriptTLWizardForm::Changed() const {
  const TVBStrings ticked = Ticked();
  if (ticked.Count() != FLoaded.Count()) return true;
  for (int i = 0; i < ticked.Count(); ++i)
    if (ticked[i] != FLoaded[i]) return true;
  return false;
}

void TScriptTLWizardForm::WriteLibs(const std::string& path, const TVBStrings& libs) {
  WriteNodeValue(*NodeBy(FEngine.Document(), path), "Libs", EncodeLibs(libs));
}

// Nothing is written while the ticks equal the last loaded or saved set. Otherwise the project
// node and the project's LibItems both get the ticked set.
void TScriptTLWizardForm::Save() {
  if (!Changed()) return;
  const TVBStrings ticked = Ticked();
  WriteLibs(FEngine.ProjectPath(FProject.Id), ticked);
  FProject.LibItems = ticked;
  FLoaded = ticked;
}

// Writes the ticked set to the defaults path after confirmation. FLoaded takes the same set, so
// Changed reports false afterwards.
void TScriptTLWizardForm::UseAsDefault() {
  if (MessageDlgEx("Do You want to use selected set as default?", mtConfirmation,
                   MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbYes) != mrYes)
    return;
  const TVBStrings ticked = Ticked();
  WriteLibs(FEngine.DefaultsPath(), ticked);
  FLoaded = ticked;
}

// The default bytes are decoded before anything is written, so a damaged default set changes
// nothing. The raw bytes are copied to the project node, and Restore then shows them.
void TScriptTLWizardForm::LoadDefaults() {
  const OleVariant defaults =
      ReadNodeValue(*RequireNode(FEngine.Document(), FEngine.DefaultsPath()), "Libs");
  const TVBStrings libs = DecodeLibs(defaults);  // refused whole when damaged
  WriteNodeValue(*NodeBy(FEngine.Document(), FEngine.ProjectPath(FProject.Id)), "Libs", defaults);
  FProject.LibItems = libs;
  Restore();
}

// Refills from the registry with the current ticks, so ticks made in either view are kept.
void TScriptTLWizardForm::AllItems() {
  const TVBStrings ticked = Ticked();
  Fill(ticked);
  Action("All items")->setChecked(true);
  Action("Selected items only")->setChecked(false);
}

// Triggering a checked checkable action unchecks it, so in the selected-only view the check is
// simply put back. From the all-rows view the unticked rows are removed.
void TScriptTLWizardForm::SelectedItemsOnly() {
  if (!Action("All items")->isChecked()) {
    Action("Selected items only")->setChecked(true);
    return;
  }
  RemoveUnticked();
}

// Each new search starts at the first row, and the text and case option are kept in members for
// FindAgain.
void TScriptTLWizardForm::Find() {
  if (TScriptSearchForm::Execute("Type library search", SearchText, SearchCase)) FindFrom(0);
}

// Starts after the current row, or at row 0 when none is current.
void TScriptTLWizardForm::FindAgain() {
  QTreeWidgetItem* current = FList->currentItem();
  FindFrom(current ? FList->indexOfTopLevelItem(current) + 1 : 0);
}

// Only the GUID column is searched. The first row from `from` on that contains the text becomes
// current, is scrolled into view and takes the focus.
bool TScriptTLWizardForm::FindFrom(int from) {
  const QString what = SearchCase ? QString::fromStdString(SearchText)
                                  : QString::fromStdString(SearchText).toUpper();
  for (int i = std::max(from, 0); i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    if (!item->text(colGuid).contains(what)) continue;
    FList->setCurrentItem(item);
    FList->scrollToItem(item);
    FList->setFocus();
    return true;
  }
  MessageDlgEx("Value not found", mtWarning, MsgDlgBtn(mbOK), mbOK);
  return false;
}

// A GUID text that can't be parsed fails as CO_E_CLASSSTRING. The version value is split back into
// major (low 16 bits) and minor (high 16 bits): "1.2" gives 131073, so major 1 and minor 2. A
// failure throws with the system's message for the HRESULT.
void TScriptTLWizardForm::LoadTypeLibrary() {
  QTreeWidgetItem* item = FList->currentItem();
  if (!item) return;
  const std::optional<GUID> libid = StringToGuid(item->text(colGuid).toStdString());
  const std::uint32_t version = VersionValue(item->text(colVersion).toStdString());
  RegisteredTypeLib library;
  const HRESULT hr = libid ? LoadRegTypeLibInfo(*libid, static_cast<WORD>(version & 0xFFFF),
                                                static_cast<WORD>(version >> 16), library)
                           : CO_E_CLASSSTRING;
  if (FAILED(hr)) throw Exception(SysErrorMessage(static_cast<DWORD>(hr)));
  MessageDlgEx("Library has been loaded", mtInformation, MsgDlgBtn(mbOK), mbOK);
}

// Yes saves and closes, No closes without saving, and Cancel or any other answer leaves the window
// open.
void TScriptTLWizardForm::reject() {
  if (Changed()) {
    switch (MessageDlgEx("Do You want to save changes?", mtConfirmation,
                         MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo) | MsgDlgBtn(mbCancel), mbYes)) {
      case mrYes: Save(); break;
      case mrNo: break;
      default: return;
    }
  }
  TAncCommonForm::reject();
}
