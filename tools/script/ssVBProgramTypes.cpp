/*
 * Implements a script program's units, its "VBProgram" dispatcher and the loop that runs a
 * program. A TVBProgram owns its units in FUnits, and the first unit is the root. Activate hands
 * every unit the shared object lists and a name-lookup callback, Start opens and parses the root,
 * and MainDispatch then exposes the root to the host. Errors from any unit's engine reach
 * RecordError, which keeps only the first one. The program and each unit are stored as
 * length-prefixed ANSI texts, 32-bit little-endian counts and one-byte flags, in the order
 * SaveToStream writes them and LoadFromStream reads them back.
 */
#include "tools/script/ssVBProgramTypes.h"

#include <QApplication>

#include <strings.h>
#include <istream>
#include <ostream>
#include <thread>

#include "common/ssDlgExt.h"
#include "platform/com/ComApi.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"

namespace {

// Unit names and "VBProgram" are matched without regard to case, so "main" finds a unit named
// "Main".
bool SameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The first `count` characters of a UTF-8 text.
std::string Cut(const std::string& text, size_t count) {
  // Characters are counted by skipping UTF-8 continuation bytes (10xxxxxx). Example: "héllo" cut
  // to 2 counts 'h' as 0 and the lead byte of 'é' as 1, then reaches 'l' at byte 3 with chars ==
  // 2, so it returns "hé".
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == count)
      return text.substr(0, i);
  }
  // A text with no more than `count` characters comes back whole.
  return text;
}

// The value is written little-endian: 0x01020304 is written as the bytes 04 03 02 01.
void WriteInt(std::ostream& stream, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  stream.write(bytes, 4);
}

void ReadBytes(std::istream& stream, char* data, std::size_t size) {
  // A short stream throws here instead of yielding a partial value.
  if (!stream.read(data, static_cast<std::streamsize>(size)))
    throw Exception("Unexpected end of stream");
}

std::uint32_t ReadInt(std::istream& stream) {
  unsigned char bytes[4];
  ReadBytes(stream, reinterpret_cast<char*>(bytes), 4);
  // bytes[3] is widened before the 24-bit shift, so a top byte of 0x80 or more does not land in
  // the sign bit of a promoted int.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool ReadFlag(std::istream& stream) {
  char flag = 0;
  ReadBytes(stream, &flag, 1);
  return flag != 0;
}

// Yes is the default answer. Callers treat any answer other than mrYes or mrNo as a cancel.
int AskSave(const std::string& message) {
  return MessageDlgEx(message, mtConfirmation,
                      MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo) | MsgDlgBtn(mbCancel), mbYes);
}

}  // namespace

void WriteStreamText(std::ostream& stream, const std::string& utf8) {
  // The prefix counts bytes after conversion to the ANSI code page, not UTF-8 bytes.
  const std::string ansi = Utf8ToAnsi(utf8);
  WriteInt(stream, static_cast<std::uint32_t>(ansi.size()));
  stream.write(ansi.data(), static_cast<std::streamsize>(ansi.size()));
}

std::string ReadStreamText(std::istream& stream) {
  const std::uint32_t size = ReadInt(stream);
  // A damaged length is not trusted with an allocation: the text is read in pieces.
  std::string ansi;
  char piece[4096];
  // The string only grows as bytes actually arrive. A length of four billion on a ten-byte stream
  // fails at the first short read.
  for (std::uint32_t left = size; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, sizeof piece);
    ReadBytes(stream, piece, n);
    ansi.append(piece, n);
    left -= n;
  }
  return AnsiToUtf8(ansi);
}

// ---- TProgramError ----

std::string TProgramError::Place() const {
  return UnitTitle + ", line " + std::to_string(LineNumber + 1) + ", column " +
         std::to_string(CharPosition + 1);
}

std::string RunErrorText(const TProgramError& error) {
  return "Unit: " + error.Place() + "\n" + error.Source + "\n" + error.Description;
}

// ---- TVBUnit ----

TVBUnit::TVBUnit(TVBProgram* program) : FProgram(program) {}

// FEditor is a QPointer, so if Qt has already destroyed the editor along with its parent, data()
// is null and the delete does nothing.
TVBUnit::~TVBUnit() { delete FEditor.data(); }

void TVBUnit::DoScriptError(DWORD ASourceContext, DWORD ALineNumber, LONG ASourcePosition,
                            const std::u16string& ASourceLine, const EXCEPINFO& AExceptInfo) {
  // A unit with no program drops its engine's errors.
  if (FProgram)
    FProgram->RecordError(*this, ASourceContext, ALineNumber, ASourcePosition, ASourceLine,
                          AExceptInfo);
}

// The base version stores nothing and only clears Modified.
bool TVBUnit::Save(bool) {
  Modified = false;
  return true;
}

// The fields are read in the order SaveToStream writes them: name, script, flag. The unit changes
// only after all three reads have succeeded.
void TVBUnit::LoadFromStream(std::istream& stream) {
  std::string name = ReadStreamText(stream);
  std::string script = ReadStreamText(stream);
  const bool isNew = ReadFlag(stream);
  TVBStrings lines;
  lines.SetText(script);
  SetScript(lines);
  FUnitName = std::move(name);
  IsNew = isNew;
}

void TVBUnit::SaveToStream(std::ostream& stream) const {
  WriteStreamText(stream, FUnitName);
  WriteStreamText(stream, Script().Text());
  stream.put(IsNew ? 1 : 0);
}

TRAHLEditor& TVBUnit::Editor() {
  // The editor is made on first use. It is also remade if Qt has destroyed the previous one,
  // because the QPointer is then null.
  if (FEditor.isNull()) FEditor = new TRAHLEditor;
  return *FEditor;
}

void TVBUnit::AddToProgram() {
  // Ownership of `this` passes to the program's list, and the list deletes the unit when it is
  // removed or cleared.
  if (FProgram) FProgram->AddUnit(std::unique_ptr<TVBUnit>(this));
}

void TVBUnit::RemoveFromProgram() {
  // RemoveUnit frees the unit, so nothing may touch `this` after this call.
  if (FProgram) FProgram->RemoveUnit(this);
}

bool TVBUnit::SaveUnit() {
  // The editor's text is copied into the script first, so Save stores what is on screen.
  TakeEditorText();
  if (!Save(IsNew)) return false;
  Modified = false;
  IsNew = false;
  return true;
}

int TVBUnit::AskSaveOnClose() {
  if (!Modified) return mrNo;
  return AskSave("Unit \"" + Title() + "\" changed! Do You want to save it?");
}

void TVBUnit::TakeEditorText() {
  if (FEditor.isNull()) return;
  TVBStrings lines;
  lines.SetText(FEditor->LinesText());
  SetScript(lines);
}

void TVBUnit::ShowOn(QWidget* panel) {
  TRAHLEditor& editor = Editor();
  editor.setParent(panel);
  // Editor() above has just made the editor, so ApplySettings finds one to configure.
  ApplySettings();
  editor.SetGutterWidth(15);
  const QSignalBlocker quiet(&editor);  // loading the text is no change
  editor.SetLinesText(Script().Text());
}

void TVBUnit::ApplySettings() {
  if (FProgram && !FEditor.isNull()) {
    FProgram->EditParams().ApplyTo(*FEditor);
    FEditor->update();
  }
}

// ---- TVBProgDispatcher ----

TVBProgDispatcher::TVBProgDispatcher(TVBProgram* program) : FProgram(program) {
  RegisteredTypeLib library;
  // This only checks that the type library is registered: `library` is discarded when the
  // constructor ends.
  OleCheck(LoadRegTypeLibInfo(LIBID_VBProject, 1, 0, library));
}

TVBProgram& TVBProgDispatcher::Program() const {
  // After Detach, script calls through "VBProgram" reach this exception inside the SafeCall
  // lambdas below.
  if (!FProgram) throw Exception("VB Program has not been activated");
  return *FProgram;
}

HRESULT TVBProgDispatcher::LibUnit(BSTR AName, VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    // The unit is looked up without regard to case and is opened and parsed if needed. Its
    // dispatch object is then detached into the caller's VARIANT.
    Program().FindLibUnit(Utf16ToUtf8(BstrView(AName))).ScriptDispatch().Detach(&slot);
  });
}

HRESULT TVBProgDispatcher::get_MainUnit(VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    TVBUnit* root = Program().RootUnit();
    if (!root) throw Exception("Root node has not been created");
    root->ScriptDispatch().Detach(&slot);
  });
}

// ---- TVBProgram ----

TVBProgram::TVBProgram() = default;

TVBProgram::~TVBProgram() {
  try {
    // Closing engines can throw, and nothing may escape a destructor.
    Deactivate();
  } catch (...) {
    // Nothing can be reported from a destructor.
  }
}

void TVBProgram::AddUnit(std::unique_ptr<TVBUnit> unit) {
  // The back-pointer routes the unit's errors and editor settings to this program.
  unit->SetProgram(this);
  FUnits.push_back(std::move(unit));
}

void TVBProgram::RemoveUnit(TVBUnit* unit) {
  const int index = IndexOf(unit);
  if (index < 0) return;
  // The lock keeps Interrupt, which walks FUnits under the same lock, from seeing the list while
  // it is being erased.
  std::lock_guard lock(FEngineLock);
  FUnits.erase(FUnits.begin() + index);
}

int TVBProgram::IndexOf(const TVBUnit* unit) const {
  for (size_t i = 0; i < FUnits.size(); ++i)
    if (FUnits[i].get() == unit) return static_cast<int>(i);
  return -1;
}

void TVBProgram::Activate() {
  if (FUnits.empty()) throw Exception("Root node has not been created");
  FDispatcher = MakeComObject<TVBProgDispatcher>(this);
  for (const auto& unit : FUnits) {
    // Every name lookup from a unit's engine goes through LookUpItem, which is how "VBProgram"
    // resolves to the dispatcher.
    unit->OnAddScriptNameEvent = [this](const std::string& name, OleVariant& object,
                                        HRESULT& result) { LookUpItem(name, object, result); };
    // A copy is taken so the shared list does not gain "VBProgram" on each activation.
    // ExternalObjects {"Excel"} gives every unit {"Excel", "VBProgram"}.
    TVBStrings external = ExternalObjects;
    external.Add("VBProgram");
    unit->SetExternalObjects(external);
    unit->SetIIDObjects(IIDObjects);
    unit->SetProgIdObjects(ProgIdObjects);
    unit->SetLibItems(LibItems);
  }
  FActivated = true;
}

void TVBProgram::EnsureActivated() {
  if (!FActivated) Activate();
}

void TVBProgram::Deactivate() {
  // The dispatcher is detached first, so a script that still holds "VBProgram" gets an exception
  // instead of reaching this program.
  if (FDispatcher) FDispatcher->Detach();
  FDispatcher = nullptr;
  {
    std::lock_guard lock(FEngineLock);
    for (const auto& unit : FUnits)
      if (unit->Active()) unit->Close();
  }
  FActivated = false;
  // After this, a new Activate and Start are needed before MainDispatch works.
  FLaunched = false;
}

void TVBProgram::OpenUnit(TVBUnit& unit) {
  std::lock_guard lock(FEngineLock);
  unit.EnsureOpen();
  // An Interrupt that came before this engine existed is replayed on it here.
  if (FInterrupted) unit.Interrupt();
}

bool TVBProgram::Start() {
  if (!FActivated) throw Exception("VB Program has not been activated");
  // The flag is cleared so a stop request from an earlier run does not end this one.
  FInterrupted = false;
  TVBUnit& root = *RootUnit();
  OpenUnit(root);
  const bool parsed = root.ParseScript();
  // The program counts as launched even when the parse failed.
  FLaunched = true;
  return parsed;
}

OleVariant TVBProgram::MainDispatch() const {
  if (!FLaunched) throw Exception("VB Program has not been launched");
  return RootUnit()->ScriptDispatch();
}

TVBUnit& TVBProgram::FindLibUnit(const std::string& name) {
  for (const auto& unit : FUnits) {
    // If several units share a name, the first match in list order wins.
    if (!SameText(unit->UnitName(), name)) continue;
    OpenUnit(*unit);
    unit->EnsureParsed();
    return *unit;
  }
  throw Exception("Library unit [" + name + "] not found");
}

void TVBProgram::Interrupt() {
  // The flag is set before the lock is taken. A unit being opened right now checks the flag once
  // it is open, and units already open are interrupted below.
  FInterrupted = true;
  std::lock_guard lock(FEngineLock);
  for (const auto& unit : FUnits)
    if (unit->Active()) unit->Interrupt();
}

void TVBProgram::LookUpItem(const std::string& name, OleVariant& object, HRESULT& result) {
  // This name matches only after Activate has made the dispatcher. Every other name goes to
  // GetInternalObject.
  if (SameText(name, "VBProgram") && FDispatcher) {
    object = OleVariant(static_cast<IDispatch*>(FDispatcher.Get()));
    result = S_OK;
    return;
  }
  GetInternalObject(name, object, result);
}

// The base version supplies no objects and leaves `result` as the caller set it.
void TVBProgram::GetInternalObject(const std::string&, OleVariant&, HRESULT&) {}

void TVBProgram::RecordError(const TVBUnit& unit, DWORD context, DWORD line, LONG position,
                             const std::u16string&, const EXCEPINFO& info) {
  // Only the first error is kept until ClearError; later reports are ignored.
  if (FHasError) return;
  FHasError = true;
  // The texts are cut by characters: a 40-character name keeps its first 32.
  FError.UnitName = Cut(unit.UnitName(), 32);
  FError.UnitTitle = unit.Title();
  FError.SourceContext = context;
  FError.LineNumber = line;
  FError.CharPosition = position;
  FError.Source = Cut(Utf16ToUtf8(BstrView(info.bstrSource)), 100);
  FError.Description = Cut(Utf16ToUtf8(BstrView(info.bstrDescription)), 100);
}

void TVBProgram::ClearError() {
  FHasError = false;
  FError = TProgramError();
}

std::unique_ptr<TVBUnit> TVBProgram::NewUnit(bool AIsNew) {
  auto unit = std::make_unique<TVBUnit>(this);
  unit->IsNew = AIsNew;
  return unit;
}

bool TVBProgram::MarkNew() {
  IsNew = true;
  return true;
}

std::string TVBProgram::Caption() const {
  std::string text;
  GetCaption(text);
  return text;
}

bool TVBProgram::ConfirmDeleteUnit(TVBUnit& unit) {
  return MessageDlgEx("Do You want to delete unit [" + unit.UnitName() + "]?", mtConfirmation,
                      MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) == mrYes;
}

bool TVBProgram::SaveAll() {
  // The project is stored only if it changed or is new. PrepareSaveProject runs before any unit is
  // written, so a refusal stores nothing.
  const bool storesProject = Modified || IsNew;
  if (storesProject && !PrepareSaveProject()) return false;
  for (const auto& unit : FUnits) {
    if (!unit->Modified && !unit->IsNew) continue;
    // Saving stops at the first failure. Units saved before it have already cleared their flags.
    if (!unit->Save(unit->IsNew)) return false;
    unit->Modified = false;
    unit->IsNew = false;
  }
  if (storesProject && !SaveProject()) return false;
  Modified = false;
  IsNew = false;
  return true;
}

bool TVBProgram::SaveProject() {
  IsNew = true;
  return true;
}

bool TVBProgram::CanClose() {
  // Every question is answered before anything is stored, so that a project that must be
  // prepared first (a new one is named) stores nothing when that is cancelled.
  std::vector<TVBUnit*> unitsToSave;
  for (const auto& unit : FUnits) {
    const int answer = unit->AskSaveOnClose();
    // Any answer other than mrYes or mrNo, such as Cancel, abandons the close before anything is
    // stored.
    if (answer != mrYes && answer != mrNo) return false;
    if (answer == mrYes) unitsToSave.push_back(unit.get());
  }
  bool saveProject = false;
  if (Modified) {
    const int answer = AskSave("Project \"" + Caption() + "\" changed! Do You want to save it?");
    if (answer != mrYes && answer != mrNo) return false;
    saveProject = answer == mrYes;
  }
  if (saveProject && !PrepareSaveProject()) return false;
  for (TVBUnit* unit : unitsToSave)
    if (!unit->SaveUnit()) return false;
  return !saveProject || SaveProject();
}

bool TVBProgram::AnyUnitModified() const {
  for (const auto& unit : FUnits)
    if (unit->Modified) return true;
  return false;
}

void TVBProgram::TakeEditorTexts() {
  for (const auto& unit : FUnits) unit->TakeEditorText();
}

void TVBProgram::ClearUnits() {
  Deactivate();
  FUnits.clear();
  IsNew = false;
}

void TVBProgram::MarkEditorChanged(const TRAHLEditor* editor) {
  for (const auto& unit : FUnits)
    if (unit->HasEditor() && &unit->Editor() == editor) unit->Modified = true;
}

void TVBProgram::LoadFromStream(std::istream& stream) {
  // Everything is read into new objects first: a damaged stream leaves the program as it was.
  TVBStrings lists[3];
  // The order matches SaveToStream: ExternalObjects, IIDObjects, ProgIdObjects, then the flag, the
  // unit count and the units.
  for (TVBStrings& list : lists) list.SetText(ReadStreamText(stream));
  const bool isNew = ReadFlag(stream);
  const std::uint32_t count = ReadInt(stream);
  TUnitList units;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<TVBUnit> unit = NewUnit(false);
    unit->LoadFromStream(stream);
    units.push_back(std::move(unit));
  }
  // The old units' engines are closed before those units are freed by the assignment below.
  Deactivate();
  FUnits = std::move(units);
  ExternalObjects = lists[0];
  IIDObjects = lists[1];
  ProgIdObjects = lists[2];
  IsNew = isNew;
}

void TVBProgram::SaveToStream(std::ostream& stream) const {
  for (const TVBStrings* list : {&ExternalObjects, &IIDObjects, &ProgIdObjects})
    WriteStreamText(stream, list->Text());
  stream.put(IsNew ? 1 : 0);
  WriteInt(stream, static_cast<std::uint32_t>(FUnits.size()));
  for (const auto& unit : FUnits) unit->SaveToStream(stream);
}

OleVariant CallScriptRoutine(const OleVariant& dispatch, const std::string& name,
                             OleVariant& argument) {
  IDispatch* object = dispatch.Dispatch();
  if (!object) throw Exception("The script unit has no dispatch object");
  BStr member = BStr::FromUtf8(name);
  // The name is resolved with lcid 0, and a name that is not found raises an exception naming the
  // routine.
  LPOLESTR names[] = {member.Get()};
  DISPID id = 0;
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)))
    throw Exception("The root unit has no routine \"" + name + "\"");
  VARIANT arg;
  VariantInit(&arg);
  // The argument is passed by reference, so the routine can change the caller's OleVariant.
  arg.vt = VT_BYREF | VT_VARIANT;
  arg.pvarVal = &argument;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  OleVariant result;
  EXCEPINFO info{};
  const HRESULT hr =
      object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result.Out(), &info, nullptr);
  // The description is copied before ClearExcepInfo frees the strings in `info`.
  std::string description = Utf16ToUtf8(BstrView(info.bstrDescription));
  ClearExcepInfo(&info);
  if (FAILED(hr)) {
    // When the engine gave no description, the system message for the HRESULT is used instead.
    if (description.empty()) description = SysErrorMessage(static_cast<DWORD>(hr));
    throw Exception(description);
  }
  return result;
}

std::string RunMainInBackground(TVBProgram& program, OleVariant argument,
                                const std::function<bool()>& stopRequested) {
  std::string failure;
  std::atomic<bool> finished{false};
  // The worker uses this function's locals by reference; the loop and the join below keep them
  // alive until it ends.
  std::thread worker([&] {
    CoInitialize(nullptr);
    try {
      program.EnsureActivated();
      program.ClearError();
      // If Start fails with a recorded script error, `failure` stays empty and the error is read
      // from the program. If Start fails with no recorded error, a generic message is returned.
      if (program.Start())
        CallScriptRoutine(program.MainDispatch(), "Main", argument);
      else if (!program.HasError())
        failure = "The root unit could not be started";
    } catch (const std::exception& e) {
      failure = e.what();
    }
    try {
      // Deactivate runs even after an exception. Its own failure is reported only when nothing
      // failed earlier.
      program.Deactivate();
    } catch (const std::exception& e) {
      if (failure.empty()) failure = e.what();
    }
    CoUninitialize();
    finished = true;
  });
  while (!finished) {
    // Events are handled for up to 50 ms per pass, so the calling thread keeps responding during
    // the run.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Interrupt is repeated on every pass while a stop is requested, which also catches engines
    // opened after the first request.
    if (stopRequested && stopRequested()) program.Interrupt();
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  return failure;
}
