/*
 * Database-side commands behind the database wizard window: the folder tree and module lists,
 * folder and module editing, the host's user actions and folder actions, stored settings, export
 * lists, folder comparisons and switching the database file. Everything reaches the database
 * through Database(), which falls back to the server's default database when none was given. The
 * host is reached through IDBClientClient2, plus IDBClientClient4 when the host offers it. Results
 * come back as plain row structs and variant arrays, and failed COM calls become exceptions
 * through OleCheck.
 */
#include "tools/dbwindows/uDBWizardCommands2.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "common/ExceptionW.h"
#include "common/ssCrcVariant.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/ScopeExit.h"
#include "tools/database/uDBObjects.h"
#include "tools/database/uDBSwitch.h"

namespace {

constexpr char16_t kTreeWidthPath[] = u"root\\ToolsSettings\\DBWiZard";
constexpr char16_t kTreeWidthName[] = u"TreeSize";

// Copies the BSTR's characters into an owned string, so the result does not depend on the BStr
// that holds them.
std::u16string TextOf(BSTR text) { return std::u16string(BstrView(text)); }

int FolderImageOf(const OleVariant& kind) {
  // An empty kind is treated as kind 0 before it is mapped to an image.
  return WizardFolderImage(kind.IsEmpty() ? 0 : kind.ToInt());
}

std::vector<std::u16string> TextLines(BSTR text) {
  std::vector<std::u16string> lines;
  // Empty lines are dropped before trimming, and trimmed also removes a trailing carriage return.
  // For example, "a\r\nb\n\n" gives {"a", "b"}.
  for (const QString& line : Q(TextOf(text)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    lines.push_back(line.trimmed().toStdU16String());
  return lines;
}

ComPtr<IVBCollection> IdCollection(const std::vector<OleVariant>& ids) {
  ComPtr<IVBCollection> collection = CoVBCollection::Create();
  // The ids are added in the given order, and the first one the collection refuses throws.
  for (const OleVariant& id : ids) OleCheck(collection->Add(id));
  return collection;
}

}  // namespace

void TDBUserScript::Run(qint32 moduleId) const {
  OleVariant result;
  // The module id is the script's only argument, and the result is discarded.
  OleCheck(
      Engine->ExecuteScriptExt(ScriptId, OleVariant(static_cast<LONG>(moduleId)), result.Out()));
}

std::u16string DriveFolderPattern(int mode, const std::u16string& text) {
  // Mode 0 matches any name; for the text "abc", mode 1 gives "abc%", mode 2 gives "%abc", and any
  // other mode gives "%abc%".
  switch (mode) {
    case 0: return u"%";
    case 1: return text + u"%";
    case 2: return u"%" + text;
    default: return u"%" + text + u"%";
  }
}

std::vector<TDBFolderRow> DriveFolderRows(const std::vector<OleVariant>& folders) {
  std::vector<TDBFolderRow> rows;
  for (const OleVariant& element : folders) {
    const OleVariant date = ArrayElement(element, 3);
    // Column 3 is formatted as a date only when it holds a VT_DATE. An empty value gives empty
    // text, and any other value is shown as its own text.
    rows.push_back({ArrayElement(element, 0).ToInt(), ArrayElement(element, 1).ToWide(),
                    FolderImageOf(ArrayElement(element, 2)),
                    date.Type() == VT_DATE ? DateTimeText(date)
                    : date.IsEmpty()       ? u""
                                           : date.ToWide()});
  }
  return rows;
}

std::vector<TDBModuleRow> FoundModuleRows(IDispatch* results) {
  std::vector<TDBModuleRow> rows;
  for (const OleVariant& element : CollectionItems(results)) {
    qint32 id = 0;
    // Each element is read on its own. A failure adds a row whose name is the error message and
    // whose id is the one read so far (0 if even the id failed), so one bad result does not stop
    // the list.
    try {
      id = ArrayElement(element, 0).ToInt();
      // Search results carry the module kind in column 8, whereas folder listings carry it in
      // column 6.
      rows.push_back({id, ArrayElement(element, 1).ToWide(), ArrayElement(element, 3).ToInt64(),
                      DateTimeText(ArrayElement(element, 4)),
                      DateTimeText(ArrayElement(element, 5)),
                      WizardModuleImage(ArrayElement(element, 8).ToInt())});
    } catch (const std::exception& e) {
      rows.push_back({.Id = id, .Name = ExceptMessageW(e)});
    }
  }
  return rows;
}

TDBWizardCommands2::TDBWizardCommands2(IDatabase* database, IDBClientClient3* client3,
                                       IDBClientClient2* client2)
    : FDatabase(database), FClient2(client2), FClient3(client3) {
  // IDBClientClient4 is queried from the IDBClientClient2 pointer; when the host does not offer
  // it, FClient4 is null and the folder actions give nothing.
  FClient4 = FClient2.As<IDBClientClient4>();
}

IDatabase& TDBWizardCommands2::Database() {
  // A database given to the constructor is used as it is. Otherwise the server object is created
  // once and kept in FServer, and its default database is cached in FDatabase for later calls.
  if (!FDatabase) {
    if (!FServer) {
      ComPtr<IUnknown> server = CreateComObject(CLASS_KsDataServerObject);
      FServer = server.As<IKsDataServerObject2>();
      if (!FServer) throw Exception("The database server does not offer IKsDataServerObject2");
    }
    OleCheck(FServer->get_DefaultDatabase(&FDatabase));
    if (!FDatabase) throw Exception("The database server has no default database");
  }
  return *FDatabase;
}

ComPtr<IDataFolder> TDBWizardCommands2::Folder(qint32 id) { return DBFolderById(Database(), id); }

// ---------------------------------------------------------------------------------------------
// The tree and the module list

TDBFolderRow TDBWizardCommands2::OpenRoot(const std::u16string& key, int& step) {
  // step is an out-parameter that records the stage reached before each call that can throw, so a
  // caller catching the failure can tell where OpenRoot stopped.
  FRootKey = key;
  step = 10270;
  IDatabase& database = Database();
  step = 10271;
  // An empty key makes the whole database the root, with id 0, shown under the database file's
  // name.
  if (key.empty()) {
    FRootFolderId = 0;
    return {0, DatabaseFile(), imgDatabase};
  }
  ComPtr<IDispatch> found;
  OleCheck(database.FindFolder(BStr(key), &found));
  // When no folder has the key, a folder is created with the host's utility folder name and the
  // host's utility folder id as its key.
  if (!found) {
    step = 10272;
    BStr name, utilityKey;
    OleCheck(FClient2->get_UtlFolderName(&name));
    OleCheck(FClient2->get_UtlFolderId(&utilityKey));
    OleCheck(database.CreateFolder(name, utilityKey, &found));
  }
  ComPtr<IDataFolder> folder = AsFolder(found.Get());
  FRootFolderId = FolderId(*folder);
  return {FRootFolderId, FolderName(*folder), imgUtilityFolder};
}

std::vector<TDBFolderRow> TDBWizardCommands2::ChildFolderRows(qint32 folderId) {
  std::vector<TDBFolderRow> rows;
  // Child listings carry the folder kind in column 4.
  for (const OleVariant& element : FolderChildren(*Folder(folderId)))
    rows.push_back({ArrayElement(element, 0).ToInt(), ArrayElement(element, 1).ToWide(),
                    FolderImageOf(ArrayElement(element, 4))});
  return rows;
}

std::vector<TDBModuleRow> TDBWizardCommands2::ModuleRows(qint32 folderId) {
  std::vector<TDBModuleRow> rows;
  for (const OleVariant& element : FolderModules(*Folder(folderId)))
    rows.push_back({ArrayElement(element, 0).ToInt(), ArrayElement(element, 1).ToWide(),
                    ArrayElement(element, 3).ToInt64(), DateTimeText(ArrayElement(element, 4)),
                    DateTimeText(ArrayElement(element, 5)),
                    WizardModuleImage(ArrayElement(element, 6).ToInt())});
  return rows;
}

TDBModuleRow TDBWizardCommands2::ModuleRow(IDataModule& module) {
  LONG size = 0, kind = 0;
  DATE created = 0, modified = 0;
  OleCheck(module.get_Size(&size));
  OleCheck(module.get_Kind(&kind));
  OleCheck(module.get_Created(&created));
  OleCheck(module.get_Modified(&modified));
  return {ModuleId(module),
          ModuleName(module),
          size,
          DateTimeText(OleVariant::Date(created)),
          DateTimeText(OleVariant::Date(modified)),
          WizardModuleImage(kind)};
}

std::vector<qint32> TDBWizardCommands2::TreePath(qint32 folderId) {
  // The root itself has an empty path.
  if (folderId == FRootFolderId) return {};
  std::vector<qint32> ids = FolderPath(*Folder(folderId));
  // Ids up to and including the root are dropped, so the path starts below the root. For example,
  // FolderPath {1, 5, 9} with root 5 and folderId 12 gives {9, 12}. When the root is not among the
  // ids, all of them are erased and only folderId remains; a root id of 0 keeps the whole path.
  if (FRootFolderId != 0) {
    const auto root = std::find(ids.begin(), ids.end(), FRootFolderId);
    ids.erase(ids.begin(), root == ids.end() ? root : root + 1);
  }
  ids.push_back(folderId);
  return ids;
}

qint32 TDBWizardCommands2::FolderOfModule(qint32 moduleId) {
  return FolderId(*ModuleFolder(*DBModuleById(Database(), moduleId)));
}

// ---------------------------------------------------------------------------------------------
// Folders and modules

TDBFolderCard TDBWizardCommands2::FolderCard(qint32 folderId) {
  ComPtr<IDataFolder> folder = Folder(folderId);
  BStr key;
  DATE modified = 0;
  OleCheck(folder->get_FolderKey(&key));
  OleCheck(folder->get_LastModified(&modified));
  return {TextOf(key), FolderName(*folder), FolderFullName(*folder),
          DateTimeText(OleVariant::Date(modified))};
}

std::optional<qint32> TDBWizardCommands2::ParentFolderId(qint32 folderId) {
  ComPtr<IDataFolder> parent = FolderParent(*Folder(folderId));
  if (!parent) return std::nullopt;
  return FolderId(*parent);
}

qint32 TDBWizardCommands2::NewFolder(qint32 parentId, const std::u16string& name) {
  ComPtr<IDispatch> created;
  // The new folder is created under parentId, named, and saved before its id is read and returned.
  OleCheck(Folder(parentId)->NewFolder(&created));
  ComPtr<IDataFolder> folder = AsFolder(created.Get());
  OleCheck(folder->put_Name(BStr(name)));
  OleCheck(folder->Save());
  return FolderId(*folder);
}

void TDBWizardCommands2::RenameFolder(qint32 folderId, const std::u16string& name) {
  ComPtr<IDataFolder> folder = Folder(folderId);
  OleCheck(folder->put_Name(BStr(name)));
  OleCheck(folder->Save());
}

void TDBWizardCommands2::DeleteFolder(qint32 folderId) { OleCheck(Folder(folderId)->Delete()); }

void TDBWizardCommands2::DeleteFolderTree(qint32 folderId) {
  // Modules go first, then each child subtree in turn, then the folder itself, so the folder is
  // empty by the time it is deleted.
  ComPtr<IDataFolder> folder = Folder(folderId);
  DeleteFolderModules(folderId);
  for (const OleVariant& element : FolderChildren(*folder))
    DeleteFolderTree(ArrayElement(element, 0).ToInt());
  OleCheck(folder->Delete());
}

void TDBWizardCommands2::MoveFolder(qint32 folderId, qint32 targetId) {
  ComPtr<IDataFolder> folder = Folder(folderId);
  ComPtr<IDataFolder> target = Folder(targetId);
  // As with NewFolder and RenameFolder, the change is followed by Save.
  OleCheck(folder->MoveTo(target.Get()));
  OleCheck(folder->Save());
}

ComPtr<IDataModule> TDBWizardCommands2::NewModule(qint32 folderId) {
  ComPtr<IDispatch> created;
  // No Save is called here; the caller fills in the returned module.
  OleCheck(Folder(folderId)->NewModule(&created));
  return AsModule(created.Get());
}

ComPtr<IDataModule> TDBWizardCommands2::ModuleToEdit(qint32 moduleId) {
  ComPtr<IDataModule> module = DBModuleById(Database(), moduleId);
  OleVariant data;
  OleCheck(module->get_Data(data.Out()));
  // Only array data is checked: a CRC over the data with seed 0 must equal the stored CRC, and
  // otherwise opening for editing throws. Non-array data skips the check.
  if (data.IsArray()) {
    LONG crc = 0;
    OleCheck(module->get_Crc(&crc));
    if (CrcVariant(0, data) != static_cast<std::uint32_t>(crc)) throw Exception("CRC");
  }
  return module;
}

TDBModuleCard TDBWizardCommands2::ModuleCard(qint32 moduleId) {
  ComPtr<IDataModule> module = DBModuleInfo(Database(), moduleId);
  return {ModuleName(*module), FolderId(*ModuleFolder(*module))};
}

void TDBWizardCommands2::DeleteModule(qint32 moduleId) {
  OleCheck(Database().DeleteModule(moduleId));
}

void TDBWizardCommands2::DeleteFolderModules(qint32 folderId) {
  for (const OleVariant& element : FolderModules(*Folder(folderId)))
    DeleteModule(ArrayElement(element, 0).ToInt());
}

void TDBWizardCommands2::SaveFolderReport(qint32 folderId, int depth, const QString& file) {
  const std::u16string text =
      FolderReportText({folderId, FolderName(*Folder(folderId))}, depth, [this](qint32 id) {
        std::vector<TReportFolder> children;
        for (const OleVariant& element : FolderChildren(*Folder(id)))
          children.push_back({ArrayElement(element, 0).ToInt(), ArrayElement(element, 1).ToWide()});
        return children;
      });
  // The report is written as UTF-8 in one atomic write, so an existing file is either replaced
  // whole or left as it was.
  WriteFileAtomically(file.toStdString(), Q(text).toUtf8().toStdString());
}

// ---------------------------------------------------------------------------------------------
// The host's commands and storage

ComPtr<IUserTests> TDBWizardCommands2::HostUserTests(bool required) {
  ComPtr<IDispatch> tests;
  // With required set, a failing get_UserActions throws. Otherwise the failure gives null, and so
  // does a host object that does not offer IUserTests.
  const HRESULT got = FClient2->get_UserActions(&tests);
  if (required) OleCheck(got);
  return FAILED(got) ? nullptr : tests.As<IUserTests>();
}

std::vector<TDBHostCommand> TDBWizardCommands2::UserActions() {
  if (!FClient2) return {};
  ComPtr<IUserTests> tests = HostUserTests(false);
  if (!tests) return {};
  LONG count = 0;
  OleCheck(tests->get_Count(&count));
  std::vector<TDBHostCommand> actions;
  // Items are read by index from 0 to count - 1, and each becomes an id and name pair.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUserTest> test;
    OleCheck(tests->get_Items(i, &test));
    BStr name;
    LONG id = 0;
    OleCheck(test->get_Name(&name));
    OleCheck(test->get_Id(&id));
    actions.push_back({id, TextOf(name)});
  }
  return actions;
}

std::optional<TDBUserScript> TDBWizardCommands2::UserActionScript(qint32 actionId) {
  if (!FClient2) return std::nullopt;
  ComPtr<IUserTest> test;
  if (ComPtr<IUserTests> tests = HostUserTests(true)) OleCheck(tests->ById(actionId, &test));
  // A host without IUserTests leaves test null, so it is reported the same way as an unknown
  // action id.
  if (!test)
    throw Exception(
        Utf16ToUtf8(FormatW(u"User Action %d does not exist", {std::int64_t{actionId}})));
  TDBUserScript script;
  OleCheck(test->get_ScriptId(&script.ScriptId));
  ComPtr<IDispatch> engine;
  OleCheck(FClient2->get_ScriptEngine(&engine));
  script.Engine = engine.As<IKsScriptEngine>();
  if (!script.Engine) throw Exception("The host has no script engine");
  return script;
}

void TDBWizardCommands2::EditUserActions() {
  if (!FClient2) return;
  if (ComPtr<IUserTests> tests = HostUserTests(true)) OleCheck(tests->Edit());
}

std::vector<TDBHostCommand> TDBWizardCommands2::FolderActions() {
  ComPtr<IDispatch> actions;
  // A missing IDBClientClient4 or a failing GetActions gives an empty list rather than an error.
  // Elements that are not IDBAction are skipped.
  if (!FClient4 || FAILED(FClient4->GetActions(DAT_FOLDER, &actions))) return {};
  std::vector<TDBHostCommand> commands;
  for (const OleVariant& element : CollectionItems(actions.Get())) {
    auto action = ComPtr<IDispatch>(element.Dispatch()).As<IDBAction>();
    if (!action) continue;
    BStr name;
    LONG id = 0;
    OleCheck(action->get_ActionName(&name));
    OleCheck(action->get_Id(&id));
    commands.push_back({id, TextOf(name)});
  }
  return commands;
}

void TDBWizardCommands2::PerformFolderAction(qint32 actionId, qint32 folderId) {
  if (!FClient4) return;
  ComPtr<IDispatch> actions;
  // The action list is fetched again and the first action whose id matches is performed with the
  // folder as its argument. When no action matches, nothing happens.
  OleCheck(FClient4->GetActions(DAT_FOLDER, &actions));
  for (const OleVariant& element : CollectionItems(actions.Get())) {
    auto action = ComPtr<IDispatch>(element.Dispatch()).As<IDBAction>();
    LONG id = 0;
    if (!action || FAILED(action->get_Id(&id)) || id != actionId) continue;
    ComPtr<IDataFolder> folder = Folder(folderId);
    OleCheck(action->Perform(OleVariant(static_cast<IDispatch*>(folder.Get()))));
    return;
  }
}

void TDBWizardCommands2::AskHostToClose() {
  if (FClient2) OleCheck(FClient2->Close());
}

ComPtr<IArborData> TDBWizardCommands2::HostStorage() {
  ComPtr<IDispatch> storage;
  if (!FClient2 || FAILED(FClient2->get_Storage(&storage))) return nullptr;
  return storage.As<IArborData>();
}

std::optional<int> TDBWizardCommands2::StoredTreeWidth() {
  ComPtr<IArborData> arbor = HostStorage();
  if (!arbor) return std::nullopt;
  OleVariant width;
  // A failed read or a Null or Empty value gives nullopt, so the caller keeps its own default
  // width.
  if (FAILED(arbor->GetValue(BStr(kTreeWidthPath), BStr(kTreeWidthName), OleVariant::Null(),
                             width.Out())) ||
      width.IsNull() || width.IsEmpty())
    return std::nullopt;
  return width.ToInt();
}

void TDBWizardCommands2::StoreTreeWidth(int width) {
  // Without host storage the width is not kept, and the result of SetValue is not checked.
  if (ComPtr<IArborData> arbor = HostStorage())
    arbor->SetValue(BStr(kTreeWidthPath), BStr(kTreeWidthName),
                    OleVariant(static_cast<LONG>(width)));
}

// ---------------------------------------------------------------------------------------------
// Searches and the export list

std::vector<TDBFolderRow> TDBWizardCommands2::SearchDriveFolders(qint32 folderId, DATE from,
                                                                 DATE to,
                                                                 const std::u16string& pattern) {
  OleVariant found;
  // Returns the rows that DriveFolderRows builds from the result array.
  OleCheck(Database().SearchFolders(folderId, 3, from, to, BStr(pattern), found.Out()));
  return DriveFolderRows(ArrayItems(found));
}

std::vector<TExportEntry> TDBWizardCommands2::ExportEntries(const std::vector<qint32>& listed) {
  std::vector<TExportEntry> entries;
  for (const qint32 id : listed)
    entries.push_back({id, id == 0 ? std::vector<qint32>{} : FolderPath(*Folder(id))});
  return entries;
}

TDBExportAdding TDBWizardCommands2::AddingToExportList(const std::vector<qint32>& listed,
                                                       qint32 folderId) {
  ComPtr<IDataFolder> folder = Folder(folderId);
  // A folder without a parent is the database root: it enters the list with an empty path and is
  // reported as id 0, matching ExportEntries.
  const bool databaseRoot = !FolderParent(*folder);
  return {AddToExportList(ExportEntries(listed),
                          {folderId, databaseRoot ? std::vector<qint32>{} : FolderPath(*folder)},
                          databaseRoot),
          databaseRoot ? 0 : folderId, FolderFullName(*folder)};
}

std::vector<int> TDBWizardCommands2::ExportEntriesWithin(const std::vector<qint32>& listed,
                                                         qint32 folderId) {
  return ::ExportEntriesWithin(ExportEntries(listed), folderId);
}

TDBPackage TDBWizardCommands2::ExportListPackage(const std::vector<qint32>& listed) {
  std::vector<OleVariant> ids;
  std::vector<std::u16string> names;
  for (const qint32 id : listed) {
    ids.push_back(OleVariant(static_cast<LONG>(id)));
    // Each listed id is looked up again for its name, and ExportFileName builds the file name from
    // those names.
    names.push_back(FolderName(*Folder(id)));
  }
  return {IdCollection(ids), ExportFileName(names)};
}

std::vector<TDBPackage> TDBWizardCommands2::ChildPackages(qint32 folderId,
                                                          const QString& targetFolder) {
  const QDir target(targetFolder);
  std::vector<TDBPackage> packages;
  for (const OleVariant& child : FolderChildren(*Folder(folderId))) {
    // The name is made safe, so every package lands in the target folder.
    const QString file =
        target.filePath(Q(SafeFileName(ArrayElement(child, 1).ToWide()) + u".ksr"));
    // Each child becomes its own package holding that single id.
    packages.push_back({IdCollection({ArrayElement(child, 0)}), file.toStdU16String()});
  }
  return packages;
}

// ---------------------------------------------------------------------------------------------
// Comparisons and result lists

std::vector<TCmpModule> TDBWizardCommands2::CmpModules(qint32 folderId) {
  std::vector<TCmpModule> modules;
  for (const OleVariant& element : FolderModules(*Folder(folderId)))
    modules.push_back({ArrayElement(element, 0).ToInt(), ArrayElement(element, 1).ToWide(),
                       ArrayElement(element, 3).ToInt64()});
  return modules;
}

std::vector<TModulePair> TDBWizardCommands2::FolderPairsByName(qint32 firstId, qint32 secondId) {
  const std::vector<TCmpModule> first = CmpModules(firstId);
  const std::vector<TCmpModule> second = CmpModules(secondId);
  // Pairs are made by equal module names; the predicate gets an index into each list.
  return PairModules(first, second, [&](int i, int j) {
    return first[static_cast<std::size_t>(i)].Name == second[static_cast<std::size_t>(j)].Name;
  });
}

std::vector<std::u16string> TDBWizardCommands2::SharedProfileNames(qint32 firstId,
                                                                   qint32 secondId) {
  BStr first, second;
  OleCheck(Database().FolderProfileNames(OleVariant(static_cast<LONG>(firstId)), &first));
  OleCheck(Database().FolderProfileNames(OleVariant(static_cast<LONG>(secondId)), &second));
  std::vector<std::u16string> names = TextLines(first);
  const std::vector<std::u16string> others = TextLines(second);
  // Only names from the first folder that the second folder also has are kept, in the first
  // folder's order. For example, "a\nb\nc" and "c\nb" give {"b", "c"}.
  std::erase_if(names, [&](const std::u16string& name) {
    return std::find(others.begin(), others.end(), name) == others.end();
  });
  return names;
}

std::vector<TModulePair> TDBWizardCommands2::FolderPairsByProfile(
    qint32 firstId, qint32 secondId, const std::vector<std::u16string>& names,
    TDBLoadProgress* progress) {
  std::vector<TCmpModule> modules[2];
  std::vector<std::vector<OleVariant>> keys[2];
  const qint32 folderIds[2] = {firstId, secondId};
  for (int side = 0; side < 2; ++side) {
    modules[side] = CmpModules(folderIds[side]);
    // Progress is started once per side with that side's module count and stepped once per module.
    if (progress) progress->Start(side, static_cast<int>(modules[side].size()));
    for (const TCmpModule& module : modules[side]) {
      ComPtr<IDispatch> profile;
      OleCheck(DBModuleInfo(Database(), module.Id)->get_Profile(&profile));
      auto table = profile.As<IVBTable>();
      std::vector<OleVariant> key;
      for (const std::u16string& name : names) {
        OleVariant value;
        // A module without a profile table, or a profile lacking one of the names, contributes an
        // empty value at that name's position, so every key has one entry per name in the same
        // order.
        if (table) table->get_Items(BStr(name), value.Out());
        key.push_back(value);
      }
      keys[side].push_back(std::move(key));
      if (progress) progress->Step(side);
    }
  }
  return PairModules(modules[0], modules[1], [&](int i, int j) {
    return EqualKeys(keys[0][static_cast<std::size_t>(i)], keys[1][static_cast<std::size_t>(j)]);
  });
}

std::vector<OleVariant> TDBWizardCommands2::FolderListEntries(qint32 folderId) {
  ComPtr<IDataFolder> folder = Folder(folderId);
  const std::u16string path = FolderPathText(FolderFullName(*folder));
  std::vector<OleVariant> entries;
  for (const OleVariant& element : FolderModules(*folder))
    entries.push_back(
        OleVariant::ArrayOf({OleVariant(path + u"\\" + ArrayElement(element, 1).ToWide()),
                             OleVariant(ArrayElement(element, 0).ToInt())}));
  return entries;
}

std::vector<OleVariant> TDBWizardCommands2::FoundListEntries(const std::vector<qint32>& moduleIds,
                                                             bool withSize) {
  std::vector<OleVariant> entries;
  for (const qint32 id : moduleIds) {
    OleVariant entry;
    OleCheck(Database().ModuleEntry(id, entry.Out()));
    ComPtr<IDataModule> module = AsModule(entry.Dispatch());
    const std::u16string text =
        FolderPathText(FolderFullName(*ModuleFolder(*module))) + u"/" + ModuleName(*module);
    LONG size = 0;
    OleCheck(module->get_Size(&size));
    // Each entry is the path joined to the name with "/", then the id, and the size when withSize
    // is set.
    entries.push_back(withSize
                          ? OleVariant::ArrayOf(
                                {OleVariant(text), OleVariant(ModuleId(*module)), OleVariant(size)})
                          : OleVariant::ArrayOf({OleVariant(text), OleVariant(ModuleId(*module))}));
  }
  return entries;
}

// ---------------------------------------------------------------------------------------------
// The database's settings

bool TDBWizardCommands2::ReopenDatabase(const std::u16string& shownFile) {
  ComPtr<IDispatch> object;
  OleCheck(Database().get_Settings(&object));
  const ComPtr<IDatabaseSettings> settings = object.As<IDatabaseSettings>();
  if (!settings) throw Exception("The database has no settings object");
  // SwitchDatabase drives the switch through these callbacks. Reopen closes the database and opens
  // it again, PointAt writes the file name into the settings, and Keep applies the settings. The
  // callbacks capture settings by reference, which works because they run within this call.
  return SwitchDatabase(shownFile, DatabaseFile(),
                        {.Reopen =
                             [this] {
                               OleCheck(Database().Close());
                               // After the failure is taken: ending the opening may clear the
                               // thread's error text.
                               const TScopeExit endOpen([this] { Database().EndOpen(); });
                               OleCheck(Database().Open());
                             },
                         .PointAt =
                             [&](const std::u16string& file) {
                               OleCheck(settings->put_DatabaseFile(BStr(file).Get()));
                             },
                         .Keep = [&] { OleCheck(settings->Apply()); }});
}

// getter chooses which text property to read. When the settings object is not an
// IDatabaseSettings, the text stays empty.
std::u16string TDBWizardCommands2::SettingsText(HRESULT (IDatabaseSettings::*getter)(BSTR*)) {
  ComPtr<IDispatch> settings;
  OleCheck(Database().get_Settings(&settings));
  BStr text;
  if (auto databaseSettings = settings.As<IDatabaseSettings>())
    OleCheck((databaseSettings.Get()->*getter)(&text));
  return TextOf(text);
}

std::u16string TDBWizardCommands2::DatabaseFile() {
  return SettingsText(&IDatabaseSettings::get_DatabaseFile);
}

std::u16string TDBWizardCommands2::HostAlias() {
  BStr alias;
  // Unlike most host calls here, this uses FClient2 without checking it for null.
  OleCheck(FClient2->get_AliasName(&alias));
  return TextOf(alias);
}

QString TDBWizardCommands2::BackupStartFolder() {
  const QString folder = Q(SettingsText(&IDatabaseSettings::get_BackupFolder));
  // The backup folder is created if it is missing, and the result of mkpath is not checked.
  if (!folder.isEmpty()) QDir().mkpath(folder);
  return folder;
}

QString TDBWizardCommands2::RestoreStartFolder() {
  QString folder = Q(SettingsText(&IDatabaseSettings::get_BackupFolder));
  // Climbs to the nearest existing parent. For example, if "D:/bk/a/b" is missing but "D:/bk"
  // exists, the result is "D:/bk". A path whose parent is itself and that still does not exist
  // gives empty text.
  while (!folder.isEmpty() && !QDir(folder).exists()) {
    const QString parent = QFileInfo(folder).path();
    folder = parent == folder ? QString() : parent;
  }
  return folder;
}
