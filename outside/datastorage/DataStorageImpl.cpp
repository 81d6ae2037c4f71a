/*
 * Exposes the resource database through COM: one alias's settings, the database object and the
 * folder and module objects it hands out, and the server object that gives out databases.
 * TDatabaseSettings reads its alias's registry key once when built; its setters change memory only
 * until Apply, while NoteBackup and StopAutoBackup write their own values at once. TDatabase owns
 * a TStorageDb from Open until Close and takes FLock around each storage call. It talks back to
 * connected clients through numbered requests: progress and stop (0), backup decisions (2), import
 * counts (3), and a question (4) and notes (5) during open. Automatic backups run from a QTimer
 * that Open starts on the application's thread.
 */
#include "outside/datastorage/DataStorageImpl.h"
#include "outside/datastorage/StorageItems.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "outside/datastorage/StorageDbIndexes.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/ArborLib.h"

namespace {

// Makes the node as a child of the document's root; each COM call goes through OleCheck.
ComPtr<IStorageNode> NewNode(const ComPtr<IArborData>& document, const char16_t* name) {
  ComPtr<IStorageNode> root, node;
  OleCheck(document->get_Root(&root));
  OleCheck(root->NewNode(BStr(name).Get(), &node));
  return node;
}

// A 64-bit count as 8 bytes, low byte first.
OleVariant Int64Bytes(std::int64_t value) {
  // Converting to unsigned before shifting keeps negative values defined; 258 (0x102) gives 02 01
  // 00 00 00 00 00 00.
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
  return OleVariant::FromBytes(bytes, sizeof bytes);
}

std::int64_t FolderIdOf(const VARIANT& value) { return OleVariant(value).ToInt(); }

// The day of a time given as days since 30 December 1899.
QDate DayOf(double when) {
  // floor drops the time of day, so 45000.75 and 45000.1 both give the day 45000 days after the
  // base.
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(when)));
}

// Whether the automatic backup is due at `now`: its planned moment is the time of day
// `backupTime` every day (mode 0), every seven days (1) or every month (2), and the last backup
// was made before the latest planned moment, one period after the one before.
bool BackupDue(double now, double lastBackup, double backupTime, LONG mode) {
  // Worked case: backupTime 0.75 (18:00) and now 100.5 (noon of day 100) give planned 100.75,
  // which is later than now, so planned becomes 99.75, the previous evening.
  const double timeOfDay = backupTime - std::floor(backupTime);
  double planned = std::floor(now) + timeOfDay;
  if (planned > now) planned -= 1;
  switch (mode) {
    // Weekly: due only when the last backup is older than the planned moment six days before,
    // 93.75 in the case above.
    case 1: return lastBackup < planned - 6;
    case 2: {
      // Monthly: the planned moment's day moved back one month, then its time of day plus one day
      // is the threshold.
      const QDate day = DayOf(planned);
      return lastBackup <
             static_cast<double>(QDate(1899, 12, 30).daysTo(day.addMonths(-1))) + timeOfDay + 1;
    }
    default: return lastBackup < planned;
  }
}

// How often the schedule is looked at; a test sets a shorter clock (0: on every pass of the
// event loop).
int BackupCheckInterval() {
  bool valid = false;
  const int milliseconds = qEnvironmentVariableIntValue("KSDATASTORAGE_BACKUP_CHECK_MS", &valid);
  // A missing, unparsable or negative value falls back to one minute.
  return valid && milliseconds >= 0 ? milliseconds : 60000;
}

QString DefaultDatabaseFile() {
  // The default file lives under the user's writable generic data folder.
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath(QStringLiteral("KsDataStorage/Resources.kdb"));
}

}  // namespace

// --- TDatabaseSettings -----------------------------------------------------------------------

TDatabaseSettings::TDatabaseSettings(std::u16string alias) : FAlias(std::move(alias)) {
  // Read-only access; when the key cannot be opened or a value is absent, each helper gives an
  // empty string or zero, so a new alias starts from defaults.
  TRegistry registry(KEY_READ);
  const bool kept = registry.OpenKeyReadOnly(Key());
  const auto text = [&](const char* name) {
    return kept && registry.ValueExists(name) ? QString::fromStdString(registry.ReadString(name))
                                              : QString();
  };
  const auto number = [&](const char* name) {
    return kept && registry.ValueExists(name) ? registry.ReadInteger(name) : 0;
  };
  const auto real = [&](const char* name) {
    return kept && registry.ValueExists(name) ? registry.ReadFloat(name) : 0.0;
  };
  FDatabaseFile = text("DatabaseFile");
  // An empty or missing path falls back to the default file, so FDatabaseFile is never empty after
  // construction.
  if (FDatabaseFile.isEmpty()) FDatabaseFile = DefaultDatabaseFile();
  FBackupFolder = text("BackupFolder");
  FAutoBackup = number("AutoBackup") != 0;
  FBackupMode = number("BackupMode");
  FBackupCount = number("BackupCount");
  FBackupTime = real("BackupTime");
  FLastBackup = real("LastBackup");
  FLastBackupState = text("LastBackupState");
}

std::string TDatabaseSettings::Key() const {
  // An empty alias and "Default" map to the same key.
  return "\\Software\\Marlow Lab\\KsDataStorage\\" +
         Utf16ToUtf8(FAlias.empty() ? u"Default" : FAlias);
}

HRESULT TDatabaseSettings::get_DatabaseFile(BSTR* Value) {
  return StoreGet(Value, [&] { return ToBstr(FDatabaseFile); });
}
HRESULT TDatabaseSettings::put_DatabaseFile(BSTR Value) {
  return StoreCall([&] {
    // The check runs before the assignment, so a rejected path leaves the old value.
    CheckDatabaseAddress(FromBstr(Value));
    FDatabaseFile = FromBstr(Value);
  });
}
HRESULT TDatabaseSettings::get_BackupFolder(BSTR* Value) {
  return StoreGet(Value, [&] { return ToBstr(FBackupFolder); });
}
HRESULT TDatabaseSettings::put_BackupFolder(BSTR Value) {
  return StoreCall([&] { FBackupFolder = FromBstr(Value); });
}
HRESULT TDatabaseSettings::get_AutoBackup(VARIANT_BOOL* Value) {
  return StoreGet(Value, [&] { return ToVariantBool(FAutoBackup); });
}
HRESULT TDatabaseSettings::put_AutoBackup(VARIANT_BOOL Value) {
  return StoreCall([&] { FAutoBackup = Value != VARIANT_FALSE; });
}
HRESULT TDatabaseSettings::get_BackupMode(LONG* Value) {
  return StoreGet(Value, [&] { return FBackupMode; });
}
HRESULT TDatabaseSettings::put_BackupMode(LONG Value) {
  return StoreCall([&] { FBackupMode = Value; });
}
HRESULT TDatabaseSettings::get_BackupCount(LONG* Value) {
  return StoreGet(Value, [&] { return FBackupCount; });
}
HRESULT TDatabaseSettings::put_BackupCount(LONG Value) {
  return StoreCall([&] { FBackupCount = Value; });
}
HRESULT TDatabaseSettings::get_BackupTime(DATE* Value) {
  return StoreGet(Value, [&] { return FBackupTime; });
}
HRESULT TDatabaseSettings::put_BackupTime(DATE Value) {
  return StoreCall([&] { FBackupTime = Value; });
}
HRESULT TDatabaseSettings::get_LastBackup(DATE* Value) {
  return StoreGet(Value, [&] { return FLastBackup; });
}
HRESULT TDatabaseSettings::get_LastBackupState(BSTR* Value) {
  return StoreGet(Value, [&] { return ToBstr(FLastBackupState); });
}

HRESULT TDatabaseSettings::Apply() {
  // Writes every setting but LastBackup and LastBackupState, which only NoteBackup writes; setters
  // before this change memory alone.
  return StoreCall([&] {
    TRegistry registry;
    // Opens with creation allowed; a key that still cannot be opened throws, and nothing is
    // written.
    if (!registry.OpenKey(Key(), true)) throw Exception("Cannot keep the database settings");
    registry.WriteString("DatabaseFile", FDatabaseFile.toStdString());
    registry.WriteString("BackupFolder", FBackupFolder.toStdString());
    registry.WriteInteger("AutoBackup", FAutoBackup ? 1 : 0);
    registry.WriteInteger("BackupMode", FBackupMode);
    registry.WriteInteger("BackupCount", FBackupCount);
    registry.WriteFloat("BackupTime", FBackupTime);
  });
}

void TDatabaseSettings::StopAutoBackup() {
  FAutoBackup = false;
  TRegistry registry;
  // Writes AutoBackup alone, so other unapplied edits stay unsaved; if the key cannot be opened,
  // only the in-memory flag changes.
  if (registry.OpenKey(Key(), true)) registry.WriteInteger("AutoBackup", 0);
}

void TDatabaseSettings::NoteBackup(double when, const QString& state) {
  // Memory is updated first, so the outcome is readable through the getters even when the registry
  // key cannot be opened.
  FLastBackup = when;
  FLastBackupState = state;
  TRegistry registry;
  if (!registry.OpenKey(Key(), true)) return;
  registry.WriteFloat("LastBackup", FLastBackup);
  registry.WriteString("LastBackupState", FLastBackupState.toStdString());
}

// --- TDatabase -------------------------------------------------------------------------------

TDatabase::TDatabase(std::u16string alias)
    : FAlias(std::move(alias)), FSettings(MakeComObject<TDatabaseSettings>(FAlias)) {}

bool TDatabase::RequestClients(LONG kind, const OleVariant& data) {
  bool stop = false;
  // Works on a copy, so a change to FClients during a callback does not disturb the loop.
  const std::vector<ComPtr<IDispatch>> clients = FClients;
  for (const ComPtr<IDispatch>& client : clients) {
    ComPtr<IDBClient2> sink;
    // Clients without IDBClient2 get only kind 0 requests, passed as Notify(0); other kinds skip
    // them.
    if (FAILED(client->QueryInterface(IidOf<IDBClient2>(), sink.AsOut())) || !sink) {
      ComPtr<IDBClient> plain;
      if (kind == 0 && SUCCEEDED(client->QueryInterface(IidOf<IDBClient>(), plain.AsOut())) &&
          plain)
        plain->Notify(0, data);
      continue;
    }
    OleVariant value(data);
    LONG answer = 0;
    // Every capable client is asked, even after one asked to stop; a failed Request counts as no.
    if (SUCCEEDED(sink->Request(kind, &value, &answer)) && answer == 1) stop = true;
  }
  return stop;
}

std::optional<OleVariant> TDatabase::AskClients(LONG kind, const OleVariant& data) {
  // Plain IDBClient clients are never asked here.
  for (const ComPtr<IDispatch>& client : std::vector<ComPtr<IDispatch>>(FClients)) {
    ComPtr<IDBClient2> sink;
    if (FAILED(client->QueryInterface(IidOf<IDBClient2>(), sink.AsOut())) || !sink) continue;
    OleVariant answer(data);
    LONG handled = 0;
    // The answer is the data after the client changed it in place; only a client that gives `kind`
    // back counts, and the first one ends the search.
    if (SUCCEEDED(sink->Request(kind, &answer, &handled)) && handled == kind) return answer;
  }
  return std::nullopt;
}

namespace {

// Folders for the user: a few by path, quoted, and how many more, joined by commas and a last
// "and".
QString FolderNames(const TLoopedFolders& folders) {
  QStringList names;
  // Example: Paths "A" and "B" with Count 5 give "\"A\", \"B\" and 3 more"; one path with Count 1
  // gives just "\"A\"".
  for (const QString& path : folders.Paths) names << QStringLiteral("\"%1\"").arg(path);
  if (const std::size_t more = folders.Count - static_cast<std::size_t>(folders.Paths.size()))
    names << QStringLiteral("%1 more").arg(more);
  const QString last = names.takeLast();
  return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

}  // namespace

void TDatabase::OfferLoopRepair() {
  // A repair that fails keeps no one from the rest of the database: the open goes on.
  try {
    // Nothing is asked when no folder is cut off.
    const TLoopedFolders looped = FStorage->LoopedFolders();
    if (looped.Count == 0) return;
    const std::optional<OleVariant> answer = AskClients(
        4, ToVariant(QStringLiteral("The folders of the database form a loop, hang below a "
                                    "missing folder or have damaged ids: %1 cannot be reached, "
                                    "nor anything below them, until they are moved. They can be "
                                    "moved under a new top folder \"Recovered folders\"; nothing "
                                    "is deleted.\nDo you want to move them now?")
                         .arg(FolderNames(looped))));
    // No client that answers kind 4, or a false answer, leaves the folders where they are.
    if (!answer || !answer->ToBool()) return;
    const TLoopedFolders moved = FStorage->RecoverLoopedFolders();
    // A count of zero means the folders were gone from the loop by the time of the move.
    AskClients(5, ToVariant(moved.Count == 0
                                ? QStringLiteral("The folders were already recovered: another "
                                                 "session moved them meanwhile.")
                                : QStringLiteral("%1 moved under the new top folder \"Recovered "
                                                 "folders\", with everything below them.")
                                      .arg(FolderNames(moved))));
  } catch (const std::exception& error) {
    // The error is told to the clients and not rethrown, so Open goes on to the backup schedule.
    AskClients(5, ToVariant(QStringLiteral("The folders that form a loop were not moved: %1")
                                .arg(QString::fromStdString(error.what()))));
  }
}

HRESULT TDatabase::ModuleEntry(LONG AId, VARIANT* Value) { return ModuleInfoById(AId, Value); }

HRESULT TDatabase::ExportFolders(VARIANT AFolderIds, BSTR AFile) {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    std::vector<std::int64_t> ids;
    // All ids are converted before the notice, so a bad item throws before anything is told or
    // exported.
    for (const OleVariant& item : ListItems(AFolderIds)) ids.push_back(item.ToInt());
    NotifyClients(0, QStringLiteral("Export into %1").arg(FromBstr(AFile)));
    Storage().ExportFolders(ids, FromBstr(AFile));
  });
}

HRESULT TDatabase::get_Settings(IDispatch** Value) {
  return StoreCall([&] { Hand(ComPtr<IDispatch>(FSettings), Value); });
}

HRESULT TDatabase::Open() {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    // A second Open while the storage is open does nothing.
    if (FStorage) return;
    try {
      FStorage = std::make_unique<TStorageDb>(FSettings->DatabaseFile());
    } catch (const std::exception& error) {
      // Clients hear of a failed open as kind 1; FStorage stays empty, so a later Open can try
      // again.
      NotifyClients(1, QString::fromStdString(error.what()));
      throw;
    }
    // What a killed backup left in the backup folder goes now: the temporaries of backups, no
    // other file.
    if (!FSettings->BackupFolder().isEmpty())
      TStorageDb::RemoveStaleTemporaries(FSettings->BackupFolder(), [](const QString& target) {
        // Only temporaries whose target ends in ".gbk", the extension of backups, are removed.
        return target.endsWith(QLatin1String(".gbk"));
      });
    if (!FStorage->OpenNote().isEmpty()) {
      AskClients(5, ToVariant(FStorage->OpenNote()));
      // The note is shown once, then marked as told in the storage.
      FStorage->OpenNoteTold();
    }
    OfferLoopRepair();
    // Runs last, so a question about looped folders comes before any backup question.
    StartBackupSchedule();
  });
}

HRESULT TDatabase::Close() {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    // The timer goes before the storage; CheckBackupSchedule also returns early when FStorage is
    // empty.
    FBackupTimer.reset();
    FStorage.reset();
  });
}

void TDatabase::StartBackupSchedule() {
  // Each open starts a session of its own: earlier answers no longer hold.
  FBackupPostponedUntil = 0;
  FNoBackupThisSession = false;
  const QCoreApplication* application = QCoreApplication::instance();
  // A QTimer needs the event loop of the application's thread; opened from elsewhere, the database
  // has no automatic backup.
  if (!application || QThread::currentThread() != application->thread()) return;
  FBackupTimer = std::make_unique<QTimer>();
  // The timer is owned by FBackupTimer, so it stops no later than this object.
  QObject::connect(FBackupTimer.get(), &QTimer::timeout, [this] { CheckBackupSchedule(); });
  FBackupTimer->start(BackupCheckInterval());
}

void TDatabase::CheckBackupSchedule() {
  const std::lock_guard lock(FLock);
  const double now = OleNow();
  // Nothing happens while closed, while a question is open, after a "not this session" answer,
  // before a postponement ends, or when the schedule is not due.
  if (!FStorage || FBackupAsking || FNoBackupThisSession || !FSettings->AutoBackup() ||
      now < FBackupPostponedUntil ||
      !BackupDue(now, FSettings->LastBackup(), FSettings->BackupTime(), FSettings->BackupMode()))
    return;
  // The first connected client that answers requests decides.
  FBackupAsking = true;  // the client's dialog runs the event loop meanwhile
  // FBackupAsking makes a check that starts while this question is open return without asking
  // again.
  const std::optional<OleVariant> answer = AskClients(2, OleVariant());
  FBackupAsking = false;
  if (!answer) return;
  const std::vector<OleVariant> items =
      answer->IsArray() ? ListItems(*answer) : std::vector<OleVariant>{};
  // The answer is an array [action, delay in minutes]; a non-array or empty answer acts as action
  // 2.
  const LONG action = items.empty() ? 2 : items[0].ToInt();
  const LONG delay = items.size() > 1 ? items[1].ToInt() : 0;
  switch (action) {
    case 0: RunAutomaticBackup(now); break;
    // Example: a delay of 30 postpones by 30/1440 ≈ 0.0208 days; zero or negative delays count as
    // one minute.
    case 1: FBackupPostponedUntil = now + std::max<LONG>(delay, 1) / 1440.0; break;
    case 3: FSettings->StopAutoBackup(); break;
    // Action 2 or any unknown action skips automatic backups until the next Open.
    default: FNoBackupThisSession = true; break;
  }
}

void TDatabase::RunAutomaticBackup(double now) {
  const QString folder = FSettings->BackupFolder();
  // The alias in the file name is "Default" for the empty alias, as in the registry key.
  const QString alias = QString::fromStdU16String(FAlias.empty() ? u"Default" : FAlias);
  try {
    if (folder.trimmed().isEmpty()) throw Exception("No backup folder is set");
    if (!QDir().mkpath(folder))
      throw Exception("Cannot make the backup folder " + folder.toStdString());
    // One name per day, for example Default_2024-05-01.gbk, so backups made on the same day get
    // the same name.
    const QString file = QDir(folder).filePath(
        QStringLiteral("%1_%2.gbk").arg(alias, DayOf(now).toString(QStringLiteral("yyyy-MM-dd"))));
    NotifyClients(0, QStringLiteral("Backup into %1").arg(file));
    Storage().Backup(file);
    // The newest BackupCount backups of this alias stay (their names sort by date).
    if (const LONG keep = FSettings->BackupCount(); keep > 0) {
      // yyyy-MM-dd sorts by date as text, so the reversed list starts with the newest; with keep 3
      // and five files, the two oldest are removed.
      QStringList backups = QDir(folder).entryList({alias + QStringLiteral("_*.gbk")}, QDir::Files,
                                                   QDir::Name | QDir::Reversed);
      for (qsizetype i = keep; i < backups.size(); ++i)
        QFile::remove(QDir(folder).filePath(backups[i]));
    }
    // The time noted is when the backup ended, not `now`.
    FSettings->NoteBackup(OleNow(), QStringLiteral("OK"));
  } catch (const std::exception& error) {
    // Failures go into LastBackupState instead of being thrown: the timer has no caller to report
    // to.
    FSettings->NoteBackup(OleNow(), QString::fromStdString(error.what()));
  }
}

HRESULT TDatabase::Backup(BSTR AFile, IDispatch** Value) {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    // The out value is only cleared; no object is handed back.
    if (Value) *Value = nullptr;
    NotifyClients(0, QStringLiteral("Backup into %1").arg(FromBstr(AFile)));
    try {
      Storage().Backup(FromBstr(AFile));
    } catch (const std::exception& error) {
      // A failure is noted before it is rethrown, so LastBackupState reflects it too.
      FSettings->NoteBackup(OleNow(), QString::fromStdString(error.what()));
      throw;
    }
    FSettings->NoteBackup(OleNow(), QStringLiteral("OK"));
  });
}

HRESULT TDatabase::Restore(BSTR AFile) {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    NotifyClients(0, QStringLiteral("Restore from %1").arg(FromBstr(AFile)));
    Storage().Restore(FromBstr(AFile));
  });
}

HRESULT TDatabase::RemoveClient(IDispatch* ASink) {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    // Matches by raw pointer; only the first match is removed, and an unknown sink is ignored.
    const auto found =
        std::find_if(FClients.begin(), FClients.end(),
                     [&](const ComPtr<IDispatch>& client) { return client.Get() == ASink; });
    if (found != FClients.end()) FClients.erase(found);
  });
}

HRESULT TDatabase::ImportFile(BSTR AFile) {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    const TImportCounts counts = Storage().Import(
        FromBstr(AFile), [&](const QString& step) { return RequestClients(0, ToVariant(step)); });
    // The totals go out as kind 3: [added, copied, skipped].
    RequestClients(3, OleVariant::ArrayOf({OleVariant(counts.Added), OleVariant(counts.Copied),
                                           OleVariant(counts.Skipped)}));
  });
}

HRESULT TDatabase::Reindex() {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    Storage().Reindex();
  });
}

HRESULT TDatabase::Search(VARIANT ACriteria, VARIANT, BSTR AText, IDispatch** Value) {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    OutSlot(Value);
    TSearchCriteria criteria = CriteriaFrom(ACriteria);
    // The text always overrides whatever key the criteria carried; the scope argument is not read.
    criteria.Key = FromBstr(AText);
    std::vector<OleVariant> items;
    for (const TModuleRow& row : Storage().Search(criteria)) items.push_back(FoundItem(row));
    Hand(CollectionOf(items), Value);
  });
}

HRESULT TDatabase::SearchFolders(LONG AFolderId, LONG AKind, DATE AFrom, DATE ATo, BSTR AName,
                                 VARIANT* Value) {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    OutSlot(Value);
    std::vector<OleVariant> items;
    for (const TFolderRow& row :
         Storage().SearchFolders(AFolderId, AKind, AFrom, ATo, FromBstr(AName)))
      // [0] id, [1] name, [2] folder kind (the depth searched), [3] last modification
      items.push_back(
          OleVariant::ArrayOf({OleVariant(static_cast<LONG>(row.Id)), ToVariant(row.Name),
                               OleVariant(AKind), OleVariant::Date(row.Modified)}));
    HandVariant(VariantArray(items), Value);
  });
}

HRESULT TDatabase::GetInfo(VARIANT* Value) {
  return StoreCall([&] {
    const std::lock_guard lock(FLock);
    OutSlot(Value);
    const TStorageInfo info = Storage().Info();
    ComPtr<IArborData> document = CoArborData::Create();
    ComPtr<IStorageNode> node = NewNode(document, u"Info");
    OleCheck(
        node->SetValue(BStr(u"FoldersCount").Get(), OleVariant(static_cast<LONG>(info.Folders))));
    OleCheck(node->SetValue(BStr(u"DataCount").Get(), OleVariant(static_cast<LONG>(info.Modules))));
    // Sizes go as eight bytes so values beyond 32 bits survive; a negative FileSize leaves that
    // value out.
    OleCheck(node->SetValue(BStr(u"DataSize").Get(), Int64Bytes(info.DataSize)));
    if (info.FileSize >= 0)
      OleCheck(node->SetValue(BStr(u"FileSize").Get(), Int64Bytes(info.FileSize)));
    OleVariant bytes;
    // The result is the serialized document, not the document object.
    OleCheck(document->SaveToVariant(VARIANT_FALSE, bytes.Out()));
    HandVariant(std::move(bytes), Value);
  });
}

HRESULT TDatabase::FolderKeys(VARIANT AFolderId, BSTR* Value) {
  return StoreGet(Value, [&] {
    const std::lock_guard lock(FLock);
    // One key per line; an unknown folder id is left to the storage.
    return ToBstr(Storage().FolderKeys(FolderIdOf(AFolderId)).join(QLatin1Char('\n')));
  });
}

HRESULT TDatabase::FolderProfileNames(VARIANT AFolderId, BSTR* Value) {
  return StoreGet(Value, [&] {
    const std::lock_guard lock(FLock);
    return ToBstr(Storage().FolderProfileNames(FolderIdOf(AFolderId)).join(QLatin1Char('\n')));
  });
}

// --- TDataFolder -----------------------------------------------------------------------------

HRESULT TDataFolder::get_LastModified(DATE* Value) {
  return StoreGet(Value, [&] { return FRow.Modified; });
}
HRESULT TDataFolder::get_LastExported(DATE* Value) {
  return StoreGet(Value, [&] { return FRow.Exported; });
}

HRESULT TDataFolder::put_LastExported(DATE Value) {
  return StoreCall([&] {
    // Root folders and folders not yet saved throw; otherwise only the in-memory row changes.
    RefuseRoot("keep an export time");
    RefuseUnsaved();
    FRow.Exported = Value;
  });
}

HRESULT TDataFolder::get_ChildFolders(IDispatch** Value) {
  return StoreCall([&] {
    const std::lock_guard lock(FDatabase->Lock());
    OutSlot(Value);
    RefuseUnsaved();
    TStorageDb& storage = FDatabase->Storage();
    // Children get a depth one above the length of this folder's chain: a chain of 2 gives 3;
    // children of the root get 1.
    const LONG depth = IsRoot() ? 1 : static_cast<LONG>(storage.FolderChain(FRow.Id).size()) + 1;
    std::vector<OleVariant> items;
    for (const TFolderRow& child : storage.ChildFolders(FRow.Id))
      items.push_back(OleVariant::ArrayOf({OleVariant(static_cast<LONG>(child.Id)),
                                           ToVariant(child.Name), ToVariant(child.Key),
                                           OleVariant::Date(child.Modified), OleVariant(depth)}));
    Hand(CollectionOf(items), Value);
  });
}

HRESULT TDataFolder::get_Parent(IDispatch** Value) {
  return StoreCall([&] {
    const std::lock_guard lock(FDatabase->Lock());
    OutSlot(Value) = nullptr;
    if (IsRoot()) return;
    // A parent id of 0 stands for the root, given as an empty row; a parent that no longer exists
    // leaves the out value null.
    const auto parent = FRow.ParentId ? FDatabase->Storage().Folder(FRow.ParentId)
                                      : std::optional<TFolderRow>(TFolderRow{});
    if (parent) Hand(FDatabase->MakeFolder(*parent), Value);
  });
}

// --- TDataModule -----------------------------------------------------------------------------

HRESULT TDataModule::get_Key(BSTR* Value) {
  return StoreGet(Value, [&] { return ToBstr(FRow.Key); });
}
HRESULT TDataModule::put_Key(BSTR Value) {
  // No check is made; only the in-memory row changes.
  return StoreCall([&] { FRow.Key = FromBstr(Value); });
}

HRESULT TDataModule::get_Folder(IDispatch** Value) {
  return StoreCall([&] {
    const std::lock_guard lock(FDatabase->Lock());
    OutSlot(Value);
    const auto folder = FDatabase->Storage().Folder(FRow.FolderId);
    if (!folder) throw Exception("The module's folder no longer exists");
    Hand(FDatabase->MakeFolder(*folder), Value);
  });
}

// --- TKsDataServerObject ---------------------------------------------------------------------

HRESULT TKsDataServerObject::get_DefaultDatabase(IDatabase** Value) {
  return StoreCall([&] {
    IDatabase*& slot = OutSlot(Value);
    // Made once on first use and shared by every later call; each call hands out its own
    // reference.
    if (!FDefault) FDefault = ComPtr<IDatabase>(MakeComObject<TDatabase>(u"Default"));
    slot = ComPtr<IDatabase>(FDefault).Detach();
  });
}

HRESULT TKsDataServerObject::OpenDatabase(BSTR AAlias, IDatabase** Value) {
  return StoreCall([&] {
    IDatabase*& slot = OutSlot(Value);
    // Each call builds a new database object, even for an alias already opened, so two openings
    // share neither storage nor clients.
    slot = ComPtr<IDatabase>(MakeComObject<TDatabase>(std::u16string(BstrView(AAlias)))).Detach();
  });
}

HRESULT TKsDataServerObject::GetFileInfo(BSTR AFile, IDispatch* ASink, VARIANT* Value) {
  return StoreCall([&] {
    OutSlot(Value);
    ComPtr<IDBClient> sink;
    // The sink, when it supports IDBClient, is told which file is read.
    if (ASink && SUCCEEDED(ASink->QueryInterface(IidOf<IDBClient>(), sink.AsOut())) && sink)
      sink->Notify(0, OleVariant(std::u16string(BstrView(AFile))));
    // The package's folder tree under "Folders": one node a folder, named after it, with its
    // id ("Id") and its depth as the folder kind ("Tp").
    ComPtr<IArborData> document = CoArborData::Create();
    OleCheck(document->put_DisableNodeChecking(VARIANT_TRUE));  // sibling folders may share a name
    OleCheck(document->put_IgnoreTable(VARIANT_TRUE));  // built, never searched by path here
    // Folders placed so far, by id, with their node and depth; id 0 stands for the "Folders" node
    // at depth 0.
    storagedb::TByFolderId<std::pair<ComPtr<IStorageNode>, LONG>> placed{
        {0, {NewNode(document, u"Folders"), 0}}};
    // Parents first, at most TStorageDb::kMostPackageDepth deep.
    for (const TFolderRow& folder : TStorageDb::PackageFolders(FromBstr(AFile))) {
      // Parents come first, so the parent is placed already; a parent id that was never placed
      // makes at() throw.
      const auto [parent, depth] = placed.at(folder.ParentId);
      ComPtr<IStorageNode> node;
      OleCheck(parent->NewNode(BStr(folder.Name.toStdU16String()).Get(), &node));
      OleCheck(node->SetValue(BStr(u"Id").Get(), OleVariant(static_cast<LONG>(folder.Id))));
      // Top folders get Tp 1, their children 2, and so on.
      OleCheck(node->SetValue(BStr(u"Tp").Get(), OleVariant(depth + 1)));
      // emplace keeps the first node placed for an id when an id repeats.
      placed.emplace(folder.Id, std::make_pair(node, depth + 1));
    }
    OleVariant bytes;
    OleCheck(document->SaveToVariant(VARIANT_FALSE, bytes.Out()));
    HandVariant(std::move(bytes), Value);
  });
}
