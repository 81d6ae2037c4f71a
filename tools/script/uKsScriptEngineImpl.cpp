/*
 * Script engine object for a host. Init binds the host's tree document and client to a
 * THDDScriptEngine, and every other method reaches it through Storage, which refuses before Init.
 * The execute methods load a project by id or ProgId, start it and call its Main routine.
 * GetScriptDispatch and GetScriptDispatchExt instead hand the started project out as a
 * TScriptObjectImpl that owns it. SetScript and EditScript write projects back. User-test lists
 * are read from a document path, and each TUserTestImpl keeps its list and an id and looks its
 * test up on every call. The COM methods run their work inside SafeCall or SafeGet and return that
 * HRESULT.
 */
#include "tools/script/uKsScriptEngineImpl.h"

#include "common/ssAppWindow.h"
#include "platform/com/ErrorInfo.h"
#include "tools/script/ScriptDebug.h"
#include "tools/script/ScriptWizardModal.h"
#include "tools/script/ufUserTestWizard.h"

namespace {

ComPtr<IArborData> DocumentOf(IDispatch* storage) {
  ComPtr<IArborData> document;
  // A null storage, a failed query and a null result all give the same error.
  if (!storage || FAILED(storage->QueryInterface(IID_IArborData, document.AsOut())) || !document)
    throw Exception("The storage is not a tree-storage document (IArborData)");
  return document;
}

ComPtr<IArborData> DocumentFromBytes(const VARIANT& bytes) {
  ComPtr<IArborData> document = CoArborData::Create(kProjectLoadLimits);
  // The caller's bytes fill a new document; a load failure throws through OleCheck.
  OleCheck(document->LoadFromVariant(bytes));
  return document;
}

// A project edited for a host that keeps it in its own document: saving in the editor stores
// nothing in the engine's document, it marks the project accepted for writing back.
class TEditedUnit : public TMyUnit {
 public:
  using TMyUnit::TMyUnit;
  // Reports success without writing; EditScript copies the edited project back to the host's
  // document instead.
  bool Save(bool) override { return true; }
};

class TEditedProject : public TMyProject {
 public:
  using TMyProject::TMyProject;
  bool Accepted = false;
  // Every unit the editor creates is a TEditedUnit, so unit saves write nothing either.
  std::unique_ptr<TVBUnit> NewUnit(bool AIsNew) override {
    auto unit = std::make_unique<TEditedUnit>(&Engine(), this);
    unit->IsNew = AIsNew;
    return unit;
  }
  // Only records acceptance; EditScript checks Accepted after the window closes.
  bool SaveProject() override {
    Accepted = true;
    return true;
  }
};

}  // namespace

// ---- THDDScriptEngine ----

THDDScriptEngine::THDDScriptEngine(ComPtr<IArborData> document, ComPtr<IScriptEngineClient> client,
                                   ComPtr<IScriptEngineClient2> client2)
    : TStorageScriptEngine(std::move(document), "Scripts"),
      FClient(std::move(client)),
      FClient2(std::move(client2)) {}

std::u16string THDDScriptEngine::HelpFileName() const {
  // Without the second client interface there is no help file name, so HasHelp gives false.
  if (!FClient2) return {};
  BStr name;
  OleCheck(FClient2->get_HelpFileName(&name));
  return std::u16string(name.View());
}

bool THDDScriptEngine::HasHelp() { return FClient2 && !HelpFileName().empty(); }

IHelpBridgeObject& THDDScriptEngine::Help() {
  // The bridge is created on first use and reused afterwards. If Init fails, FHelp stays empty and
  // the next call tries again.
  if (!FHelp) {
    ComPtr<IHelpBridgeObject> help = CoHelpBridgeObject::Create();
    OleCheck(help->Init(reinterpret_cast<LONG_PTR>(ServerAppWindow()), BStr(HelpFileName())));
    FHelp = help;
  }
  return *FHelp;
}

void THDDScriptEngine::ShowHelp() { OleCheck(Help().ShowTopic(BStr(u"about\\new_script.htm"))); }

void THDDScriptEngine::ShowHelpKeyword(const std::string& word) {
  OleCheck(Help().ShowKeyword(BStr::FromUtf8(word)));
}

void THDDScriptEngine::FillInternalNames(TVBStrings& list) {
  if (!FClient) return;
  OleVariant names;
  OleCheck(FClient->GetInternalObjectNames(names.Out()));
  // A result that is not an array adds nothing. The loop runs over the array's own inclusive
  // bounds, so arrays starting at 1 work too.
  if (!names.IsArray()) return;
  for (LONG i = names.ArrayLowBound(), high = names.ArrayHighBound(); i <= high; ++i)
    list.Add(names.ArrayGet(i).ToString());
}

void THDDScriptEngine::GetInternalObject(const std::string& name, OleVariant& object,
                                         HRESULT& result) {
  // Without a client, object and result are left as the caller passed them.
  if (!FClient) return;
  OleCheck(FClient->GetInternalInterface(BStr::FromUtf8(name), &object, &result));
}

// ---- TScriptObjectImpl ----

HRESULT TScriptObjectImpl::get_Id(LONG* Value) {
  return SafeGet(Value, [&] { return static_cast<LONG>(FProject->Id); });
}

HRESULT TScriptObjectImpl::get_Dispatch(VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    FProject->MainDispatch().Detach(&slot);
  });
}

// ---- user tests ----

TUserTestsImpl::TUserTestsImpl(ComPtr<TKsScriptEngine> engine, ComPtr<IArborData> document,
                               const std::string& path)
    : FEngine(std::move(engine)), FTests(std::move(document), path) {}

HRESULT TUserTestsImpl::get_Items(LONG AIndex, IUserTest** Value) {
  return SafeCall([&] {
    IUserTest*& slot = OutSlot(Value);
    // Each call makes a new wrapper holding the list and the test's id, not the test. A deletion
    // made later in the window shows up at the wrapper's next call.
    slot = MakeComObject<TUserTestImpl>(ComPtr<TUserTestsImpl>(this), FTests.Items(AIndex).Id)
               .Detach();
  });
}

HRESULT TUserTestsImpl::ById(LONG AId, IUserTest** Value) {
  return SafeCall([&] {
    IUserTest*& slot = OutSlot(Value);
    // An unknown id gives a null pointer, not an error.
    slot = FTests.FindById(AId)
               ? MakeComObject<TUserTestImpl>(ComPtr<TUserTestsImpl>(this), AId).Detach()
               : nullptr;
  });
}

HRESULT TUserTestsImpl::get_Count(LONG* Value) {
  return SafeGet(Value, [&] { return static_cast<LONG>(FTests.Count()); });
}

HRESULT TUserTestsImpl::Edit() {
  return SafeCall([&] {
    TKsScriptEngine* engine = FEngine.Get();
    engine->Storage();  // the window needs the engine's projects
    // The window gets a function that returns the storage and a reference to the host's client.
    TfrmUserTestWizard::Execute(FTests,
                                {[engine]() -> TStorageScriptEngine& { return engine->Storage(); },
                                 ComPtr<IScriptEngineClient>(engine->Client())});
  });
}

const TUserTest& TUserTestImpl::Test() const {
  const TUserTest* test = FList->Tests().FindById(FId);
  if (!test) throw Exception("The user test " + std::to_string(FId) + " has been deleted");
  return *test;
}

HRESULT TUserTestImpl::get_Id(LONG* Value) {
  return SafeGet(Value, [&] { return static_cast<LONG>(FId); });
}
HRESULT TUserTestImpl::get_ScriptId(LONG* Value) {
  return SafeGet(Value, [&] { return static_cast<LONG>(Test().ScriptId); });
}
HRESULT TUserTestImpl::get_Name(BSTR* Value) {
  return SafeGet(Value, [&] { return AllocBstrUtf8(Test().Name); });
}

// ---- TKsScriptEngine ----

THDDScriptEngine& TKsScriptEngine::Storage() const {
  // Storage is created only by Init.
  if (!FEngine) throw Exception("Missing call Init method");
  return *FEngine;
}

HRESULT TKsScriptEngine::Init(IDispatch* AStorage, IScriptEngineClient* AClient) {
  return SafeCall([&] {
    // Re-Init drops the old storage first. If DocumentOf then throws, the object has no storage
    // and later calls fail in Storage.
    FEngine.reset();
    FClient = AClient;
    FClient2 = nullptr;
    // The second client interface is optional; its query result is not checked.
    if (AClient) AClient->QueryInterface(IID_IScriptEngineClient2, FClient2.AsOut());
    FEngine = std::make_unique<THDDScriptEngine>(DocumentOf(AStorage), FClient, FClient2);
  });
}

HRESULT TKsScriptEngine::ShowWizard() {
  return SafeCall([&] { ShowManager(Storage())->EngineOwner = ComPtr<IUnknown>(Identity()); });
}

OleVariant TKsScriptEngine::Run(TMyProject& project, OleVariant argument) {
  // A script failure reports the first recorded error; a failure without one (no Main, a
  // library unit that does not start) reports its own message.
  auto failed = [&](const std::string& own) -> Exception {
    // A recorded project error wins over the given text.
    if (project.HasError())
      return Exception(project.Error().Source + " " + project.Error().Description);
    return Exception(own);
  };
  try {
    project.EnsureActivated();
    // This throw lands in the catch below, which applies failed again with the same outcome.
    if (!project.Start()) throw failed("The root unit could not be started");
    return CallScriptRoutine(project.MainDispatch(), "Main", argument);
  } catch (const std::exception& e) {
    throw failed(e.what());
  }
}

HRESULT TKsScriptEngine::ExecuteScript(LONG AScriptId, VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    // The slot holds 0 before anything can fail, so the caller gets a defined variant even on
    // error.
    OleVariant(0).Detach(&slot);
    TMyProject project(Storage());
    project.LoadById(AScriptId);
    // ExecuteScript passes 0 as Main's argument; the Ext and ProgId variants pass the caller's
    // data.
    Run(project, OleVariant(0)).Detach(&slot);
  });
}

HRESULT TKsScriptEngine::ExecuteScriptExt(LONG AScriptId, VARIANT AData, VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    OleVariant(0).Detach(&slot);
    TMyProject project(Storage());
    project.LoadById(AScriptId);
    Run(project, OleVariant(AData)).Detach(&slot);
  });
}

HRESULT TKsScriptEngine::ExecuteScriptProgId(BSTR AProgId, VARIANT AParam, VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    OleVariant(0).Detach(&slot);
    TMyProject project(Storage());
    project.LoadByProgId(Utf16ToUtf8(BstrView(AProgId)));
    Run(project, OleVariant(AParam)).Detach(&slot);
  });
}

bool TKsScriptEngine::Select(BSTR caption, LONG* id, bool orCreate) {
  std::int32_t chosen = OutSlot(id);
  if (!SelectProject(Utf16ToUtf8(BstrView(caption)), FClient,
                     orCreate ? TSelectMode::ChooseOrCreate : TSelectMode::Choose, chosen,
                     Storage()))
    return false;
  *id = chosen;
  return true;
}

HRESULT TKsScriptEngine::SelectScript(BSTR ACaption, LONG* AScriptId, VARIANT_BOOL* Value) {
  return SafeCall([&] {
    VARIANT_BOOL& slot = OutSlot(Value);
    slot = ToVariantBool(Select(ACaption, AScriptId, false));
  });
}

HRESULT TKsScriptEngine::SelectScriptNew(BSTR ACaption, LONG* AId, VARIANT_BOOL* Value) {
  return SafeCall([&] {
    VARIANT_BOOL& slot = OutSlot(Value);
    slot = ToVariantBool(Select(ACaption, AId, true));
  });
}

HRESULT TKsScriptEngine::ProjectNameById(LONG AId, BSTR* Value) {
  return SafeGet(Value, [&] { return AllocBstrUtf8(Storage().ProjectName(AId)); });
}

HRESULT TKsScriptEngine::CreateUserTests(BSTR ANode, IUserTests** Value) {
  return SafeCall([&] {
    IUserTests*& slot = OutSlot(Value);
    slot = MakeComObject<TUserTestsImpl>(ComPtr<TKsScriptEngine>(this), Storage().DocumentRef(),
                                         Utf16ToUtf8(BstrView(ANode)))
               .Detach();
  });
}

HRESULT TKsScriptEngine::CreateUserTestsExt(IDispatch* AStorage, BSTR ANode, IUserTests** Value) {
  return SafeCall([&] {
    IUserTests*& slot = OutSlot(Value);
    slot = MakeComObject<TUserTestsImpl>(ComPtr<TKsScriptEngine>(this), DocumentOf(AStorage),
                                         Utf16ToUtf8(BstrView(ANode)))
               .Detach();
  });
}

HRESULT TKsScriptEngine::SetScript(LONG AId, BSTR AScript, VARIANT ATypeLibs) {
  return SafeCall([&] {
    TMyProject project(Storage());
    project.LoadById(AId);
    // The type libraries are read whole before anything changes.
    TVBStrings libs = project.LibItems;
    bool libsChanged = false;
    const OleVariant typeLibs(ATypeLibs);
    if (typeLibs.IsArray()) {
      for (LONG i = typeLibs.ArrayLowBound(), high = typeLibs.ArrayHighBound(); i <= high; ++i) {
        const OleVariant item = typeLibs.ArrayGet(i);
        // An entry must hold exactly three elements, so its bounds differ by 2, as in 0..2 or
        // 1..3.
        if (!item.IsArray() || item.ArrayHighBound() - item.ArrayLowBound() != 2)
          throw Exception(
              "A type library is given as an array of GUID text, major and minor version");
        const LONG low = item.ArrayLowBound();
        const std::string guid = item.ArrayGet(low).ToString();
        if (!StringToGuid(guid)) throw Exception("\"" + guid + "\" is not a GUID");
        // Major goes in the low 16 bits and minor times 65536 above it, as Open unpacks it. Major
        // 2, minor 5 gives 327682.
        const std::uint32_t value =
            static_cast<std::uint32_t>(item.ArrayGet(low + 1).ToInt()) +
            static_cast<std::uint32_t>(item.ArrayGet(low + 2).ToInt()) * 65536u;
        bool present = false;
        // The GUID text must match exactly. A GUID already listed keeps its old version, and the
        // same GUID in other letter case is added again.
        for (int k = 0; k < libs.Count(); ++k) present = present || libs[k] == guid;
        if (present) continue;
        libs.Add(guid, value);
        libsChanged = true;
      }
    }
    if (project.UnitCount() == 0) {
      project.AddUnit(project.NewUnit(true));
      project.Modified = true;  // the project's unit list must name the new root
    }
    TVBStrings lines;
    // SetText accepts CR LF, LF or CR breaks and gives every line value 0.
    lines.SetText(Utf16ToUtf8(BstrView(AScript)));
    TVBUnit& root = *project.RootUnit();
    root.SetScript(lines);
    root.Modified = true;
    // The library list is written back only when an entry was added.
    if (libsChanged) {
      project.LibItems = libs;
      project.Modified = true;
    }
    project.SaveAll();
  });
}

ComPtr<IScriptObject> TKsScriptEngine::Started(std::unique_ptr<TMyProject> project) {
  try {
    project->EnsureActivated();
    if (!project->Start()) throw Exception("The root unit could not be started");
  } catch (const std::exception& e) {
    // Without a recorded error the exception passes unchanged. With one, the message is unit name,
    // source and description on three lines.
    if (!project->HasError()) throw;
    const TProgramError& error = project->Error();
    throw Exception(error.UnitName + "\n" + error.Source + "\n" + error.Description);
  }
  // Ownership of the started project moves into the wrapper handed to the host.
  return ComPtr<IScriptObject>(MakeComObject<TScriptObjectImpl>(std::move(project)).Get());
}

HRESULT TKsScriptEngine::GetScriptDispatch(LONG AId, IScriptObject** Value) {
  return SafeCall([&] {
    IScriptObject*& slot = OutSlot(Value);
    auto project = std::make_unique<TMyProject>(Storage());
    project->LoadById(AId);
    slot = Started(std::move(project)).Detach();
  });
}

HRESULT TKsScriptEngine::GetScriptDispatchExt(VARIANT AScript, IScriptObject** Value) {
  return SafeCall([&] {
    IScriptObject*& slot = OutSlot(Value);
    auto project = std::make_unique<TMyProject>(Storage());
    project->ReadFrom(*DocumentFromBytes(AScript));
    slot = Started(std::move(project)).Detach();
  });
}

HRESULT TKsScriptEngine::GetScript(LONG AId, VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    TMyProject project(Storage());
    project.LoadById(AId);
    ComPtr<IArborData> document = CoArborData::Create();
    project.WriteTo(*document);
    OleCheck(document->SaveToVariant(VARIANT_TRUE, &slot));
  });
}

HRESULT TKsScriptEngine::EditScript(BSTR, IDispatch* AScriptData, VARIANT_BOOL* Value) {
  return SafeCall([&] {
    VARIANT_BOOL& slot = OutSlot(Value);
    // The result starts false, so a failure or a window closed without saving reports no change.
    slot = VARIANT_FALSE;
    ComPtr<IArborData> document = DocumentOf(AScriptData);
    TEditedProject project(Storage());
    // ReadFrom runs before the window opens, so a refused document leaves the caller's document
    // untouched.
    project.ReadFrom(*document);  // a document that is not a project is refused untouched
    TScriptDebugForm::Execute(project);
    // Without acceptance the host's document stays as it was.
    if (!project.Accepted) return;
    // The project replaces the document's content in one step.
    ComPtr<IArborData> edited = CoArborData::Create();
    project.WriteTo(*edited);
    OleVariant bytes;
    OleCheck(edited->SaveToVariant(VARIANT_FALSE, bytes.Out()));
    // The caller's own document object is reloaded with the edited project's bytes, so the host
    // sees the change through the object it passed in.
    OleCheck(document->LoadFromVariant(bytes));
    slot = VARIANT_TRUE;
  });
}

std::vector<ComClassInfo> ScriptClasses() {
  // The single class registered for this module, created through the factory lambda.
  return {{CLASS_KsScriptEngine, kKsScriptEngineProgId, "Script engine",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsScriptEngine>()->Identity()); }}};
}
