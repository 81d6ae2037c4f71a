/*
 * Shows the tools server's modal dialogs on behalf of a host that calls through the data requester
 * interface: value, interval and pattern entry, passwords, menus, file and folder choosers, binary
 * editing, and resource database folders, modules and documents. Each public member hands its body
 * to Confirmed, which resets the confirmation flag, runs the body, and stores whether the user
 * accepted. In/out arguments are copied into locals, given to the dialog, and written back only on
 * acceptance. Init must be called first, because every dialog that needs the host reaches it
 * through Client(). The two module pickers are built on first use and then reused.
 */
#include "tools/hexedit/KsDataRequesterImpl.h"

#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>
#include <functional>

#include "common/ssDirTreeW.h"
#include "common/ssDlgExtW.h"
#include "common/ssSysExt.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ScopeExit.h"
#include "tools/database/ufDBFolderMenu.h"
#include "tools/database/ufDBFolderMenu2.h"
#include "tools/hexedit/uDBRequestWindows.h"
#include "tools/hexedit/uHexFrameOps.h"
#include "tools/hexedit/uLBAFields.h"
#include "tools/hexedit/ufBinaryDataEdit.h"
#include "tools/hexedit/ufLBAInterval.h"
#include "tools/hexedit/ufLBAIntervalKind.h"
#include "tools/hexedit/ufLBAIntervalPattern.h"
#include "tools/hexedit/ufLBAKind.h"
#include "tools/hexedit/ufLBAPattern.h"
#include "tools/hexedit/ufPasswordEnter.h"
#include "tools/hexedit/ufPasswordEnterExt.h"
#include "tools/hexedit/ufRQDataView.h"
#include "tools/hexedit/ufRQMenu.h"
#include "tools/hexedit/ufRQPowerMenu.h"
#include "typelibs/KsDBClientIntf.h"

namespace {

// Copies a BSTR into a UTF-16 string through BstrView.
std::u16string Wide(BSTR text) { return std::u16string(BstrView(text)); }

// Runs a dialog body and stores its answer in *Value. The flag is set to false first, so it only
// becomes true when the body runs to the end and returns true.
HRESULT Confirmed(VARIANT_BOOL* Value, const std::function<bool()>& run) {
  if (!Value) return E_POINTER;
  *Value = VARIANT_FALSE;
  return SafeCall([&] { *Value = ToVariantBool(run()); });
}

// Throws on the first null pointer in the list, so that an absent out argument fails the call
// before any dialog opens.
void CheckSlots(std::initializer_list<const void*> pointers) {
  for (const void* pointer : pointers)
    if (!pointer) throw Exception("Invalid pointer");
}

// A database window of the registration table; a build without it fails the call.
template <class Window>
const Window& Registered(const Window& window, const char* method) {
  // The entry is tested as a boolean. An absent window fails with a message naming the member that
  // was called, and this happens before the host's database is touched.
  if (!window)
    throw Exception(std::string("Method \"") + method +
                    "\" needs the resource database windows, which this build does not have");
  return window;
}

// The host's database as the generation's interface.
template <class Database>
ComPtr<Database> HostDatabase(IRequesterClient& client) {
  // Throws when the host has no database, and fails through OleCheck when the database lacks the
  // requested generation's interface.
  ComPtr<IDispatch> database;
  OleCheck(client.get_Database(&database));
  if (!database) throw Exception("The host gave no database");
  ComPtr<Database> result;
  OleCheck(database->QueryInterface(IidOf<Database>(), result.AsOut()));
  return result;
}

// The host's database client as `Client`; nil when it lacks that interface.
template <class Client>
ComPtr<Client> HostDBClient(IRequesterClient& client) {
  // Only a missing client object throws here; a client that lacks the interface yields nil through
  // As.
  ComPtr<IDispatch> host;
  OleCheck(client.get_DBClientClient(&host));
  if (!host) throw Exception("The host gave no database client");
  return host.As<Client>();
}

// Same as HostDBClient, but throws with the interface name when the client lacks that interface.
template <class Client>
ComPtr<Client> RequiredDBClient(IRequesterClient& client, const char* name) {
  ComPtr<Client> result = HostDBClient<Client>(client);
  if (!result) throw Exception(std::string("The host's database client is not an ") + name);
  return result;
}

// Reads the host utility's folder key from its database client.
std::u16string UtilityKey(IDBClientClient& client) {
  BStr key;
  OleCheck(client.get_UtlFolderId(&key));
  return key.Wide();
}

// The folder picker's root: the folder given, or for a negative one the folder of the host
// utility's key.
template <class Folder, class Database>
LONG PickerRoot(IRequesterClient& client, Database& database, LONG root) {
  // For example, a root of 5 is returned as is, while -1 looks up the folder whose key is the
  // utility's and returns that folder's id. A key with no folder throws with the key in the
  // message.
  if (root >= 0) return root;
  const BStr key(UtilityKey(*RequiredDBClient<IDBClientClient>(client, "IDBClientClient")));
  ComPtr<IDispatch> found;
  OleCheck(database.FindFolder(key, &found));
  if (!found)
    throw Exception("The database has no folder with the key \"" + WideToUtf8(key.View()) + "\"");
  ComPtr<Folder> folder;
  OleCheck(found->QueryInterface(IidOf<Folder>(), folder.AsOut()));
  LONG id = 0;
  OleCheck(folder->get_Id(&id));
  return id;
}

// A module picker made now, placed by the host.
std::unique_ptr<TDBModulePicker> Placed(IRequesterClient& client,
                                        std::unique_ptr<TDBModulePicker> picker) {
  // Passes the form's address to the host as a LONG_PTR so the host can place it, then returns
  // ownership of the picker to the caller.
  OleCheck(client.PlaceForm(reinterpret_cast<LONG_PTR>(&picker->Form())));
  return picker;
}

// For example, dataId holding 7 opens the picker at module 7. If the user picks 12, dataId is
// cleared and set to the LONG 12. On cancel dataId keeps 7.
bool SelectModule(TDBModulePicker& picker, BSTR caption, VARIANT& dataId) {
  qint32 id = OleVariant(dataId).ToInt();
  if (!picker.SelectModule(Wide(caption), id)) return false;
  VariantClear(&dataId);
  OleVariant(static_cast<LONG>(id)).Detach(&dataId);
  return true;
}

// The module of the id; nil when the database has none, which it tells by failing.
template <class Module, class Database>
ComPtr<Module> ModuleOrNil(Database& database, LONG id) {
  ComPtr<IDispatch> found;
  // A failing lookup means there is no module, so it is not an error. The thread's COM error info
  // is cleared so that a stale error does not reach the caller, and the caller then answers false.
  if (FAILED(database.ModuleById(id, &found)) || !found) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  ComPtr<Module> module;
  OleCheck(found->QueryInterface(IidOf<Module>(), module.AsOut()));
  return module;
}

// For example, "List.CHS" gives "chs", and a name without a dot gives an empty string.
std::u16string LowerExtension(const std::u16string& fileName) {
  return QFileInfo(QString::fromStdU16String(fileName)).suffix().toLower().toStdU16String();
}

}  // namespace

// Defined here rather than inline in the header, where TDBModulePicker is only declared, so that
// the unique_ptr members can destroy a complete type.
TDataRequesterImpl::TDataRequesterImpl() = default;
TDataRequesterImpl::~TDataRequesterImpl() = default;

// Every host-dependent member goes through this check, so calls made before Init throw instead of
// dereferencing null.
IRequesterClient& TDataRequesterImpl::Client() const {
  if (!FClient) throw Exception("The data requester has no client: Init was not called");
  return *FClient;
}

HRESULT TDataRequesterImpl::Init(IRequesterClient* AClient) {
  // Replaces any earlier client. A null client is stored as well, and later host calls then throw
  // through Client().
  FClient = ComPtr<IRequesterClient>(AClient);
  return S_OK;
}

// --- LBA dialogs ---------------------------------------------------------------------------

HRESULT TDataRequesterImpl::GetValue(BSTR ACaption, BSTR ADescr, LONGLONG ALowBound,
                                     LONGLONG AHightBound, LONGLONG* ALBA, VARIANT_BOOL* Value) {
  // ALBA is both the start value and the result. The bounds go to the dialog unchanged.
  return Confirmed(Value, [&] {
    CheckSlots({ALBA});
    std::int64_t lba = *ALBA;
    if (!TfrmLBA::Execute(&Client(), Wide(ACaption), Wide(ADescr), lba, false, ALowBound,
                          AHightBound))
      return false;
    *ALBA = lba;
    return true;
  });
}

HRESULT TDataRequesterImpl::GetLBAPattern(BSTR ACaption, LONGLONG* ALBA, LONG* APattern,
                                          VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({ALBA, APattern});
    std::int64_t lba = *ALBA;
    // Only the low 16 bits reach the dialog; for example, 0x12345 becomes 0x2345. On acceptance
    // the caller gets back the 16-bit value, not its original upper bits.
    auto pattern = static_cast<std::uint16_t>(*APattern & 0xFFFF);
    if (!TfrmLBAPattern::Execute(&Client(), Wide(ACaption), lba, pattern)) return false;
    *ALBA = lba;
    *APattern = pattern;
    return true;
  });
}

HRESULT TDataRequesterImpl::GetLBAInterval(BSTR ACaption, LONGLONG* ABegLBA, LONGLONG* AEndLBA,
                                           VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({ABegLBA, AEndLBA});
    // Both ends are copied in, and both are written back together only on acceptance.
    std::int64_t begin = *ABegLBA, end = *AEndLBA;
    if (!TfrmLBAInterval::Execute(&Client(), Wide(ACaption), begin, end)) return false;
    *ABegLBA = begin;
    *AEndLBA = end;
    return true;
  });
}

HRESULT TDataRequesterImpl::GetLBAIntervalKind(BSTR ACaption, BSTR AKindPrompt, VARIANT AKindData,
                                               LONGLONG* ABegLBA, LONGLONG* AEndLBA, LONG* AKind,
                                               VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({ABegLBA, AEndLBA, AKind});
    const TIntervalKindParams params{Wide(ACaption), Wide(AKindPrompt), OleVariant(AKindData)};
    // The dialog starts from the caller's interval and kind and edits this copy. The caller sees
    // the result only after confirming.
    TLBAIntervalKindValues values{*ABegLBA, *AEndLBA, *AKind};
    if (!TfrmLBAIntervalKind::Execute(&Client(), params, values)) return false;
    *ABegLBA = values.BegLBA;
    *AEndLBA = values.EndLBA;
    *AKind = values.Kind;
    return true;
  });
}

HRESULT TDataRequesterImpl::GetLBAKind(BSTR ACaption, BSTR AKindPrompt, VARIANT AKindData,
                                       LONGLONG* ALBA, LONG* AKind, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({ALBA, AKind});
    const TIntervalKindParams params{Wide(ACaption), Wide(AKindPrompt), OleVariant(AKindData)};
    // Same pattern as the interval form, using a single LBA.
    TLBAKindValues values{*ALBA, *AKind};
    if (!TfrmLBAKind::Execute(&Client(), params, values)) return false;
    *ALBA = values.LBA;
    *AKind = values.Kind;
    return true;
  });
}

HRESULT TDataRequesterImpl::GetLBAIntervalPattern(BSTR ACaption, LONGLONG* ABegLBA,
                                                  LONGLONG* AEndLBA, LONG* APattern,
                                                  VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({ABegLBA, AEndLBA, APattern});
    std::int64_t begin = *ABegLBA, end = *AEndLBA;
    // Masked to 16 bits as in GetLBAPattern.
    auto pattern = static_cast<std::uint16_t>(*APattern & 0xFFFF);
    if (!TfrmLBAIntervalPattern::Execute(&Client(), Wide(ACaption), begin, end, pattern))
      return false;
    *ABegLBA = begin;
    *AEndLBA = end;
    *APattern = pattern;
    return true;
  });
}

// --- Password ------------------------------------------------------------------------------

HRESULT TDataRequesterImpl::GetPassword(BSTR ACaption, LONG_PTR AData, LONG ASize,
                                        VARIANT_BOOL* AMasterPassword, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({AMasterPassword});
    // A negative size, or a positive size with no buffer, throws. A size of 0 with a null buffer
    // is allowed and copies nothing.
    if (ASize < 0 || (ASize > 0 && !AData)) throw Exception("The password buffer is not valid");
    auto* caller = reinterpret_cast<BYTE*>(AData);
    // At most TPasswordData::kSize bytes are read, and the same count is written back. Caller
    // bytes beyond that count are never touched.
    const auto count = static_cast<std::size_t>(std::min<LONG>(ASize, TPasswordData::kSize));
    TPasswordData data;
    // The password leaves no copy here, however the dialog ends.
    const TScopeExit wipe([&data] { WipeSecret(&data, sizeof data); });
    std::copy_n(caller, count, data.Password.begin());
    data.Master = *AMasterPassword != VARIANT_FALSE;
    ComPtr<IRequesterClient2> extended;
    // A client with IRequesterClient2 gets the extended dialog, which is handed that interface.
    // Otherwise the basic dialog runs with the caption converted to UTF-8.
    const bool ok =
        SUCCEEDED(Client().QueryInterface(IidOf<IRequesterClient2>(), extended.AsOut())) && extended
            ? TfrmPasswordEnterExt::Execute(extended.Get(), Wide(ACaption), data)
            : TfrmPasswordEnter::Execute(WideToUtf8(Wide(ACaption)), data);
    // On cancel the caller's buffer and master flag stay as they were.
    if (!ok) return false;
    std::copy_n(data.Password.begin(), count, caller);
    *AMasterPassword = ToVariantBool(data.Master);
    return true;
  });
}

// --- Menus and lists -----------------------------------------------------------------------

HRESULT TDataRequesterImpl::ShowModalMenu(BSTR ACaption, BSTR ADesc, VARIANT AItem,
                                          LONG AColumnsCount, LONG* AData, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({AData});
    // AData supplies the starting index and receives the chosen one.
    std::int32_t index = *AData;
    if (!TfrmRQMenu::Execute(Wide(ACaption), Wide(ADesc), OleVariant(AItem), AColumnsCount, index))
      return false;
    *AData = index;
    return true;
  });
}

HRESULT TDataRequesterImpl::CooseMultyItems(BSTR ACaption, BSTR ADeskr, IVBCollection* AColumns,
                                            IVBCollection* AItems, IVBCollection* AIds,
                                            IVBCollection* AResults, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    // No pointers are checked here; the collections go to the dialog exactly as given.
    return TfrmRQDataView::Execute(Wide(ACaption), Wide(ADeskr), AColumns, AItems, AIds, AResults);
  });
}

HRESULT TDataRequesterImpl::PowerMenu(BSTR ACaption, IVBCollection* AItems, IVBCollection* AResults,
                                      VARIANT* ATotalResult, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({ATotalResult});
    // The summary value is read as a boolean and written back as a boolean variant, whatever type
    // the caller passed in.
    bool summary = OleVariant(*ATotalResult).ToBool();
    if (!TfrmRQPowerMenu::Execute(Wide(ACaption), AItems, AResults, summary)) return false;
    // Clears the old contents before Detach writes into the variant, so that they are released
    // rather than overwritten.
    VariantClear(ATotalResult);
    OleVariant(summary).Detach(ATotalResult);
    return true;
  });
}

// --- Files and folders ---------------------------------------------------------------------

std::u16string TDataRequesterImpl::ProfileFolder(LONG kind, const std::u16string& other) const {
  using Getter = HRESULT (IKsProfileItem::*)(BSTR*);
  // Chooses the profile getter through a member pointer, so that one fetch and one fallback serve
  // all three kinds.
  Getter getter = nullptr;
  switch (kind) {
    case PIK_DEFECTS: getter = &IKsProfileItem::get_DirDefects; break;
    case PIK_REPORT: getter = &IKsProfileItem::get_DirReports; break;
    case PIK_DATA: getter = &IKsProfileItem::get_DirData; break;
    // Any other kind uses the caller's folder unchanged.
    default: return other;
  }
  ComPtr<IKsProfileItem> profile;
  OleCheck(Client().get_Profile(&profile));
  if (!profile) throw Exception("The host gives no drive profile");
  BStr folder;
  // If the kind's own folder cannot be read, the profile's utility folder is used instead. A
  // failure of that fallback propagates.
  if (FAILED((profile.Get()->*getter)(&folder))) OleCheck(profile->get_DirUtility(&folder));
  return folder.Wide();
}

std::u16string TDataRequesterImpl::FileFilter(LONG kind, const std::u16string& filter,
                                              const std::u16string& defaultExt,
                                              const std::u16string& fileName) {
  // A filter supplied by the caller always wins, and so does an empty one for kinds other than the
  // three profile kinds.
  if (!filter.empty() || (kind != PIK_DEFECTS && kind != PIK_REPORT && kind != PIK_DATA))
    return filter;
  if (kind == PIK_REPORT) return lngTextFileLogFileAnyFile();
  if (kind == PIK_DATA) return lngAnyFile();
  const std::u16string ext = QString::fromStdU16String(defaultExt).toLower().toStdU16String();
  // For the defects kind, a default extension of "CHS" chooses the CHS filter even when the file
  // is named "x.lba". With a default of "txt", a file "x.LBA" gives the LBA filter. Anything else
  // gets the combined filter.
  const std::u16string named = ext == u"chs" || ext == u"lba" ? ext : LowerExtension(fileName);
  if (named == u"chs") return lngCHSDefectListsAnyFile();
  if (named == u"lba") return lngLBADefectLists();
  return lngLBADefectListsCHSDefectListsAnyFile();
}

HRESULT TDataRequesterImpl::RequestFileName(VARIANT_BOOL AToSave, LONG ADataKind, BSTR ACaption,
                                            BSTR AFilter, BSTR AInitialDir, BSTR ADefaultExt,
                                            BSTR* AFileName, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({AFileName});
    const bool toSave = AToSave != VARIANT_FALSE;
    // The in-value of AFileName preselects the file and helps choose the filter.
    const std::u16string fileName = Wide(*AFileName);
    const std::u16string filter = FileFilter(ADataKind, Wide(AFilter), Wide(ADefaultExt), fileName);
    // The starting folder comes from the profile for its kinds and from AInitialDir otherwise, and
    // is then passed through FindExistingDir together with the save flag.
    const std::string folder =
        FindExistingDir(toSave, WideToUtf8(ProfileFolder(ADataKind, Wide(AInitialDir))));
    QFileDialog dialog(MainForm(), QString::fromStdU16String(Wide(ACaption)),
                       QString::fromStdString(folder),
                       QString::fromStdU16String(DialogFilterText(filter)));
    dialog.setObjectName(QString::fromLatin1(toSave ? "SD" : "OD"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(toSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An open request accepts only existing files, while a save request accepts any name.
    dialog.setFileMode(toSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromStdU16String(Wide(ADefaultExt)));
    if (!fileName.empty()) dialog.selectFile(QString::fromStdU16String(fileName));
    // Cancelling, or accepting with no selection, leaves *AFileName untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const BStr chosen(dialog.selectedFiles().front().toStdU16String());
    // The old BSTR is freed and replaced with a fresh copy, which the caller then owns.
    SysFreeString(*AFileName);
    *AFileName = chosen.Copy();
    return true;
  });
}

HRESULT TDataRequesterImpl::RequestDirectoryName(LONG ADataKind, BSTR ACaption, BSTR ADescr,
                                                 VARIANT* AResult, VARIANT_BOOL,
                                                 VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({AResult});
    // An empty variant counts as no folder. The given folder only matters for kinds outside the
    // profile kinds.
    const std::u16string given =
        AResult->vt == VT_EMPTY ? std::u16string() : OleVariant(*AResult).ToWide();
    std::string folder = WideToUtf8(ProfileFolder(ADataKind, given));
    // The tree dialog edits `folder` in place, and the result is returned as a string variant.
    if (!TDirTreeFormW::Execute(Wide(ACaption), Wide(ADescr), folder, true)) return false;
    VariantClear(AResult);
    OleVariant(std::string_view(folder)).Detach(AResult);
    return true;
  });
}

HRESULT TDataRequesterImpl::ConfirmDestruction(BSTR AMessage, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    // An empty message falls back to the standard warning that the tested drive's data will be
    // lost.
    const std::u16string message =
        BstrView(AMessage).empty() ? lngAllDataOnTheHDDBeingTestedWillBeLost() : Wide(AMessage);
    // No is the default button, so confirming needs an explicit Yes.
    return MessageDlgW(message, mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) == mrYes;
  });
}

// --- Binary data ---------------------------------------------------------------------------

HRESULT TDataRequesterImpl::EditBinary(const char* method, BSTR caption, LONG_PTR data, LONG size,
                                       const OleVariant& plugins, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    ComPtr<IRequesterClient2> extended;
    // Binary editing requires the IRequesterClient2 interface, and a client without it fails the
    // call with the member's name in the message.
    if (FAILED(Client().QueryInterface(IidOf<IRequesterClient2>(), extended.AsOut())) || !extended)
      throw Exception(std::string("Method \"") + method +
                      "\" is not compatible with current software environment");
    // The same buffer rule as GetPassword applies: a size of 0 with no data is accepted.
    if (size < 0 || (size > 0 && !data)) throw Exception("The data buffer is not valid");
    return TfrmBinaryDataEdit::Execute(this, extended.Get(), Wide(caption),
                                       reinterpret_cast<BYTE*>(data), size, plugins);
  });
}

HRESULT TDataRequesterImpl::EditBinaryData(BSTR ACaption, LONG_PTR AData, LONG ASize,
                                           VARIANT_BOOL* Value) {
  // A Null plugin set tells this call apart from the Ext form, which passes the caller's variant.
  return EditBinary("EditBinaryData", ACaption, AData, ASize, OleVariant::Null(), Value);
}

HRESULT TDataRequesterImpl::EditBinaryDataExt(BSTR ACaption, LONG_PTR AData, LONG ASize,
                                              VARIANT APlugins, VARIANT_BOOL* Value) {
  return EditBinary("EditBinaryDataExt", ACaption, AData, ASize, OleVariant(APlugins), Value);
}

// --- The resource database -----------------------------------------------------------------

HRESULT TDataRequesterImpl::QueryDataFolder(BSTR ACaption, BSTR APrompt, LONG ARootFolder,
                                            LONG* AFolderId, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({AFolderId});
    // Uses the KsDataServerLib generation of the database. A negative ARootFolder roots the picker
    // at the utility's folder.
    const auto database = HostDatabase<KsDataServerLib::IDatabase>(Client());
    const LONG root = PickerRoot<KsDataServerLib::IDataFolder>(Client(), *database, ARootFolder);
    return TfrmDBFolderMenu::SelectFolder(database.Get(), Wide(ACaption), *AFolderId, root,
                                          Wide(APrompt));
  });
}

HRESULT TDataRequesterImpl::QueryDataFolder2(BSTR ACaption, BSTR APrompt, LONG ARootFolder,
                                             LONG* AFolderId, VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({AFolderId});
    // The second-generation counterpart of QueryDataFolder. Unlike that member, it passes the
    // caption last and adds the drive's client.
    const auto database = HostDatabase<IDatabase>(Client());
    const LONG root = PickerRoot<IDataFolder>(Client(), *database, ARootFolder);
    // The drive's folder is offered only by a host whose client has it.
    ComPtr<IDispatch> host;
    ComPtr<IDBClientClient3> client3;
    // A failing or empty host client is not an error here; client3 stays null and the picker
    // receives null.
    if (SUCCEEDED(Client().get_DBClientClient(&host)) && host)
      client3 = host.As<IDBClientClient3>();
    return TfrmDBFolderMenu2::SelectFolder(database.Get(), client3.Get(), *AFolderId, root,
                                           Wide(APrompt), Wide(ACaption));
  });
}

HRESULT TDataRequesterImpl::RequestDataModule(BSTR ACaption, VARIANT* ADataId,
                                              VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({ADataId});
    // The picker is built once per requester and reused. Later calls skip the registration, client
    // and database lookups.
    if (!FMenuWizard) {
      const auto& make = Registered(DBRequestWindows().MenuWizard, "RequestDataModule");
      const auto client = RequiredDBClient<IDBClientClient>(Client(), "IDBClientClient");
      const auto database = HostDatabase<KsDataServerLib::IDatabase>(Client());
      FMenuWizard = Placed(Client(), make(client.Get(), database.Get(), UtilityKey(*client)));
    }
    return SelectModule(*FMenuWizard, ACaption, *ADataId);
  });
}

HRESULT TDataRequesterImpl::RequestDataModule2(BSTR ACaption, VARIANT* ADataId,
                                               VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    CheckSlots({ADataId});
    if (!FMenuWizard2) {
      // The generation-2 picker needs the second client interface. The third interface is optional
      // and may be null.
      const auto& make = Registered(DBRequestWindows().MenuWizard2, "RequestDataModule2");
      const auto database = HostDatabase<IDatabase>(Client());
      const auto client2 = RequiredDBClient<IDBClientClient2>(Client(), "IDBClientClient2");
      const auto client3 = HostDBClient<IDBClientClient3>(Client());
      FMenuWizard2 = Placed(
          Client(), make(database.Get(), client3.Get(), client2.Get(), UtilityKey(*client2)));
    }
    return SelectModule(*FMenuWizard2, ACaption, *ADataId);
  });
}

HRESULT TDataRequesterImpl::EditDBDocument(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModuleId,
                                           VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    // The editor's registration is checked before the module lookup, so a build without the editor
    // fails regardless of the id.
    const auto& edit = Registered(DBRequestWindows().EditModule, "EditDBDocument");
    const auto module = ModuleOrNil<KsDataServerLib::IDataModule>(
        *HostDatabase<KsDataServerLib::IDatabase>(Client()), AModuleId);
    // An unknown module id answers false and raises no error.
    if (!module) return false;
    const auto client = RequiredDBClient<IDBClientClient>(Client(), "IDBClientClient");
    return edit(Wide(ACaption), client.Get(), AViewOnly != VARIANT_FALSE, module.Get());
  });
}

HRESULT TDataRequesterImpl::EditModule2(const char* method, BSTR caption, VARIANT_BOOL viewOnly,
                                        LONG moduleId, const OleVariant& context,
                                        VARIANT_BOOL* Value) {
  return Confirmed(Value, [&] {
    // The shared body of EditDBDocument2 and EditDBDocumentExt. The two differ only in the context
    // passed to the editor and in the name shown in messages.
    const auto& edit = Registered(DBRequestWindows().EditModule2, method);
    const auto module = ModuleOrNil<IDataModule>(*HostDatabase<IDatabase>(Client()), moduleId);
    if (!module) return false;
    const auto client = RequiredDBClient<IDBClientClient2>(Client(), "IDBClientClient2");
    return edit(Wide(caption), client.Get(), context, viewOnly != VARIANT_FALSE, module.Get());
  });
}

HRESULT TDataRequesterImpl::EditDBDocument2(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModuleId,
                                            VARIANT_BOOL* Value) {
  return EditModule2("EditDBDocument2", ACaption, AViewOnly, AModuleId, OleVariant::Null(), Value);
}

HRESULT TDataRequesterImpl::EditDBDocumentExt(BSTR ACaption, VARIANT_BOOL AViewOnly, LONG AModulId,
                                              VARIANT APlugins, VARIANT_BOOL* Value) {
  return EditModule2("EditDBDocumentExt", ACaption, AViewOnly, AModulId, OleVariant(APlugins),
                     Value);
}

ComClassInfo DataRequesterClass() {
  // The factory makes a new requester for each creation and returns its identity IUnknown.
  return {CLASS_KsDataRequester, kKsDataRequesterProgId, "Data requester",
          [] { return ComPtr<IUnknown>(MakeComObject<TDataRequesterImpl>()->Identity()); }};
}
