// KsScriptEngine as a host drives it through IDispatch: runs, edits, selections and the user
// tests kept in the host's document.
#include <QLabel>
#include <QPushButton>

#include "tests/support/FailureOf.h"
#include "tests/support/MessageButtons.h"
#include "tests/tools/script/ScriptTestSupport.h"
#include "tools/script/ScriptDebug.h"
#include "tools/script/uKsScriptEngineImpl.h"
#include "tools/script/ufUserTestWizard.h"
#include "typelibs/KsScriptEngineIntf.h"
#include "typelibs/VBProjectLib.h"

namespace {

// The host's object and client: scripts see "Host" with a Value.
struct IHostObject : IDispatch {
  // Dispatch id 1 in the table below maps the Value property get to this method.
  virtual HRESULT get_Value(LONG* value) = 0;
};
}  // namespace
COM_INTERFACE(IHostObject, IDispatch, "{3C1E7A52-9D84-4B0F-A6E2-7F0B1C2D3E41}")
DISPATCH_TABLE(IHostObject, DISP_GET(Value, 1))

namespace {

// Value is always 40, so the Adder project returns 40 + A: ExecuteScriptExt with 2 gives 42, and
// ExecuteScriptProgId with 3 gives 43.
class THostObject : public ComObject<THostObject, IHostObject> {
 public:
  HRESULT get_Value(LONG* value) override {
    *value = 40;
    return S_OK;
  }
};

// The client offers one object name, "Host". Any other name leaves AObject and AResult untouched
// and still returns S_OK.
class THostClient : public ComObject<THostClient, IScriptEngineClient> {
 public:
  HRESULT GetInternalObjectNames(VARIANT* Value) override {
    // The one-element array is detached into the caller's VARIANT, so the caller owns it.
    return SafeCall([&] { OleVariant::ArrayOf({OleVariant("Host")}).Detach(Value); });
  }
  HRESULT GetInternalInterface(BSTR AObjName, VARIANT* AObject, HRESULT* AResult) override {
    if (BstrView(AObjName) == u"Host") {
      // The same FHost object is handed out on every request, as an IDispatch.
      OleVariant(static_cast<IDispatch*>(FHost.Get())).Detach(AObject);
      *AResult = S_OK;
    }
    return S_OK;
  }
  // PlaceForm accepts any value and does nothing.
  HRESULT PlaceForm(LONG_PTR) override { return S_OK; }
  ComPtr<THostObject> FHost = MakeComObject<THostObject>();
};

// Late-bound calls, as a host's script or a dispatch client makes them.
OleVariant Call(IDispatch* object, const char* name, std::vector<OleVariant> args = {},
                WORD kind = DISPATCH_METHOD) {
  // Call resolves the member's DISPID by name, then invokes it with positional arguments only.
  BStr member = BStr::FromUtf8(name);
  LPOLESTR names[] = {member.Get()};
  DISPID id = 0;
  OleCheck(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  // IDispatch::Invoke takes its arguments last to first, so the list is reversed. The copies point
  // into `args`, which lives until the call returns.
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it);
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  OleVariant result;
  EXCEPINFO info{};
  const HRESULT hr = object->Invoke(id, IID_NULL, 0, kind, &params, result.Out(), &info, nullptr);
  // The description is read before ClearExcepInfo frees it. A failing HRESULT becomes an Exception
  // with that text, which FailureOf reports.
  const std::string description = Utf16ToUtf8(BstrView(info.bstrDescription));
  ClearExcepInfo(&info);
  if (FAILED(hr)) throw Exception(description);
  return result;
}

class Host : public ::testing::Test {
 protected:
  // Every Host test starts with Init already called, with the fixture's document as storage and
  // THostClient as client.
  void SetUp() override {
    Call(FEngine.Get(), "Init",
         {OleVariant(static_cast<IDispatch*>(FDocument.Get())),
          OleVariant(static_cast<IDispatch*>(FClient.Get()))});
  }
  // Members initialize in declaration order, so FDocument exists before FStore is built over it.
  ComPtr<IArborData> FDocument = CoArborData::Create();
  TStorageScriptEngine FStore{FDocument, "Scripts"};
  ComPtr<THostClient> FClient = MakeComObject<THostClient>();
  ComPtr<IKsScriptEngine> FEngine = CoKsScriptEngine::Create();
};

// Only Init runs without Init. Init itself refuses a storage that is not an IArborData document,
// here a null one.
TEST(HostWithoutInit, EveryMemberButInitNeedsInit) {
  ComPtr<IKsScriptEngine> engine = CoKsScriptEngine::Create();
  EXPECT_EQ(FailureOf([&] { Call(engine.Get(), "ExecuteScript", {OleVariant(1)}); }),
            "Missing call Init method");
  EXPECT_EQ(
      FailureOf([&] {
        Call(engine.Get(), "Init", {OleVariant(static_cast<IDispatch*>(nullptr)), OleVariant()});
      }),
      "The storage is not a tree-storage document (IArborData)");
}

// Adder registers the prog id "Host.Adder", which ExecuteScriptProgId finds. Each failing project
// shows the message the host receives.
TEST_F(Host, RunsProjectsWithTheHostsObjectsAndReportsFailures) {
  const std::int32_t id = StoreTestProject(
      FStore, "Adder",
      {{"[Root]", "Function Main(A)\r\n  Main = Host.Value + A\r\nEnd Function\r\n"}},
      "Host.Adder");
  const std::int32_t broken = StoreTestProject(
      FStore, "Broken", {{"[Root]", "Function Main(A)\r\n  Main = 1 / 0\r\nEnd Function\r\n"}});
  const std::int32_t noMain = StoreTestProject(FStore, "No main", {{"[Root]", "x = 1\r\n"}});
  // A unit's routine is the unit's own: the root reaches it through VBProgram.LibUnit only.
  const std::int32_t unseen =
      StoreTestProject(FStore, "Unseen",
                       {{"[Root]", "Function Main(A)\r\n  Main = Helper()\r\nEnd Function\r\n"},
                        {"Lib", "Function Helper()\r\n  Helper = 5\r\nEnd Function\r\n"}});
  EXPECT_EQ(Call(FEngine.Get(), "ExecuteScript", {OleVariant(id)}).ToInt(), 40);
  EXPECT_EQ(Call(FEngine.Get(), "ExecuteScriptExt", {OleVariant(id), OleVariant(2)}).ToInt(), 42);
  EXPECT_EQ(
      Call(FEngine.Get(), "ExecuteScriptProgId", {OleVariant("Host.Adder"), OleVariant(3)}).ToInt(),
      43);
  EXPECT_EQ(FailureOf([&] {
              Call(FEngine.Get(), "ExecuteScriptProgId", {OleVariant("No.Such"), OleVariant(0)});
            }),
            "Script \"No.Such\" not found");
  EXPECT_EQ(FailureOf([&] { Call(FEngine.Get(), "ExecuteScript", {OleVariant(broken)}); }),
            "VBScript runtime error Division by zero");
  EXPECT_EQ(FailureOf([&] { Call(FEngine.Get(), "ExecuteScript", {OleVariant(noMain)}); }),
            "The root unit has no routine \"Main\"");
  EXPECT_EQ(FailureOf([&] { Call(FEngine.Get(), "ExecuteScript", {OleVariant(unseen)}); }),
            "VBScript runtime error Type mismatch: 'Helper'");
  EXPECT_EQ(Call(FEngine.Get(), "ProjectNameById", {OleVariant(id)}).ToString(), "Adder");
}

// The project already has the library with value 1. SetScript's entry for it carries 2, yet the
// loaded project keeps one entry with value 1, and the new root unit gets Id 1.
TEST_F(Host, SetScriptGivesAProjectWithoutUnitsItsRootAndAddsOnlyNewLibraries) {
  TMyProject empty(FStore);
  empty.MarkNew();
  empty.Name = "Empty";
  empty.LibItems.Add(GuidToString(LIBID_VBProject), 1);
  empty.SaveAll();
  const OleVariant libs = OleVariant::ArrayOf({OleVariant::ArrayOf(
      {OleVariant(GuidToString(LIBID_VBProject)), OleVariant(2), OleVariant(0)})});
  Call(FEngine.Get(), "SetScript",
       {OleVariant(empty.Id), OleVariant("Function Main(A)\r\n  Main = 7\r\nEnd Function"), libs});
  TMyProject loaded(FStore);
  loaded.LoadById(empty.Id);
  ASSERT_EQ(loaded.UnitCount(), 1);
  EXPECT_EQ(loaded.Unit(0).Id, 1);
  EXPECT_EQ(loaded.LibItems.Count(), 1);
  EXPECT_EQ(loaded.LibItems.Value(0), 1u);
  EXPECT_EQ(Call(FEngine.Get(), "ExecuteScript", {OleVariant(empty.Id)}).ToInt(), 7);
}

// GetScript hands the project out as bytes, and GetScriptDispatchExt starts it from them; the
// document's bytes stay the same.
TEST_F(Host, AProjectHandedOutAsBytesStartsWithoutBeingStoredAndDamagedBytesAreRefused) {
  const std::int32_t id = StoreTestProject(
      FStore, "Lib", {{"[Root]", "Function Twice(X)\r\n  Twice = 2 * X\r\nEnd Function\r\n"}});
  const OleVariant bytes = Call(FEngine.Get(), "GetScript", {OleVariant(id)});
  const std::vector<BYTE> before = DocumentBytes(*FDocument);
  const OleVariant object = Call(FEngine.Get(), "GetScriptDispatchExt", {bytes});
  const OleVariant root = Call(object.Dispatch(), "Dispatch", {}, DISPATCH_PROPERTYGET);
  OleVariant argument(21);
  EXPECT_EQ(CallScriptRoutine(root, "Twice", argument).ToInt(), 42);
  EXPECT_EQ(DocumentBytes(*FDocument), before);
  // Cutting the bytes in half damages them: the call must fail and the document must still be
  // unchanged.
  std::vector<BYTE> damaged = bytes.ToBytes();
  damaged.resize(damaged.size() / 2);
  EXPECT_NE(FailureOf([&] {
              Call(FEngine.Get(), "GetScriptDispatchExt",
                   {OleVariant::FromBytes(damaged.data(), damaged.size())});
            }),
            "(no failure)");
  EXPECT_EQ(DocumentBytes(*FDocument), before);
  // GetScriptDispatch starts the stored project by id, and its Id property returns that id.
  const OleVariant started = Call(FEngine.Get(), "GetScriptDispatch", {OleVariant(id)});
  EXPECT_EQ(Call(started.Dispatch(), "Id", {}, DISPATCH_PROPERTYGET).ToInt(), id);
}

TEST_F(Host, EditScriptWritesBackOnlyWhatTheUserSaved) {
  // The caller's own document holds a project in the file layout.
  ComPtr<IArborData> own = CoArborData::Create();
  {
    // StoreTestProject puts "Own" into the empty store, so LoadById(1) loads it as the store's
    // first project before it is written to `own`.
    TMyProject project(FStore);
    project.Name = "Own";
    StoreTestProject(FStore, "Own", {{"[Root]", "x = 1\r\n"}});
    project.LoadById(1);
    project.WriteTo(*own);
  }
  const std::vector<BYTE> original = DocumentBytes(*own);
  auto edit = [&](std::function<void(TScriptDebugForm&)> inWindow) {
    // The hook must be registered before EditScript, because EditScript opens the editor modally.
    WhenModal([&](QWidget* modal) {
      auto* form = dynamic_cast<TScriptDebugForm*>(modal);
      ASSERT_NE(form, nullptr);
      inWindow(*form);
    });
    return Call(FEngine.Get(), "EditScript",
                {OleVariant("Edit"), OleVariant(static_cast<IDispatch*>(own.Get()))})
        .ToBool();
  };
  // Closed without saving: nothing is written.
  EXPECT_FALSE(edit([](TScriptDebugForm& form) { form.done(0); }));
  EXPECT_EQ(DocumentBytes(*own), original);
  // Saved: the caller's document holds the edited project, the engine's store nothing new.
  const std::vector<BYTE> store = DocumentBytes(*FDocument);
  EXPECT_TRUE(edit([](TScriptDebugForm& form) {
    form.Program().Units(0).Editor().SetLinesText("x = 2\r\n");
    form.Action("actSaveAll")->trigger();
    form.done(0);
  }));
  EXPECT_EQ(DocumentBytes(*FDocument), store);
  TMyProject reread(FStore);
  reread.ReadFrom(*own);
  EXPECT_EQ(reread.Unit(0).Script()[0], "x = 2");
  // A document that is not a project is refused and left as it was.
  ComPtr<IArborData> foreign = CoArborData::Create();
  // This document holds one unrelated value and no project.
  OleCheck(foreign->SetValue(BStr(u"Other"), BStr(u"V"), OleVariant(1)));
  const std::vector<BYTE> foreignBytes = DocumentBytes(*foreign);
  EXPECT_NE(FailureOf([&] {
              Call(FEngine.Get(), "EditScript",
                   {OleVariant("Edit"), OleVariant(static_cast<IDispatch*>(foreign.Get()))});
            }).find("not a script project"),
            std::string::npos);
  EXPECT_EQ(DocumentBytes(*foreign), foreignBytes);
}

TEST_F(Host, SelectScriptReturnsTheChosenProject) {
  const std::int32_t id = StoreTestProject(FStore, "Chosen", {{"[Root]", ""}});
  // The project is added to the root folder so that the selection window lists it.
  TFolder root(FStore, NodeBy(*FDocument, FStore.FoldersPath()), nullptr);
  root.Load();
  root.AddProject(id);
  WhenModal([](QWidget* modal) { modal->findChild<QPushButton*>("btOk")->click(); });
  OleVariant scriptId(id);
  // A VT_BYREF VARIANT pointing at `scriptId` lets SelectScript write the chosen id back; after OK
  // it still holds `id`.
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_VARIANT;
  byRef.pvarVal = &scriptId;
  EXPECT_TRUE(
      Call(FEngine.Get(), "SelectScript", {OleVariant("Pick"), OleVariant(byRef)}).ToBool());
  EXPECT_EQ(scriptId.ToInt(), id);
}

TEST_F(Host, UserTestsAreReadAddedAndDeletedThroughTheirObjects) {
  const std::int32_t script = StoreTestProject(FStore, "Activation", {{"[Root]", ""}});
  // An incomplete entry is not listed and stays.
  OleCheck(FDocument->SetValue(BStr(u"Tests\\Items\\T9"), BStr(u"Id"), OleVariant(9)));
  const OleVariant tests = Call(FEngine.Get(), "CreateUserTests", {OleVariant("Tests")});
  IDispatch* list = tests.Dispatch();
  EXPECT_EQ(Call(list, "Count", {}, DISPATCH_PROPERTYGET).ToInt(), 0);

  // The dispatch list is cast to TUserTestsImpl to add a test directly. The first added test gets
  // Id 1 and is then listed at index 0.
  ComPtr<IUserTests> typed;
  OleCheck(list->QueryInterface(IID_IUserTests, typed.AsOut()));
  auto& impl = static_cast<TUserTestsImpl&>(*typed.Get());
  TUserTest& added = impl.Tests().AddTest();
  added.Name = "Surface";
  added.ScriptId = script;
  added.StoreValues();
  EXPECT_EQ(added.Id, 1);
  EXPECT_EQ(Call(list, "Count", {}, DISPATCH_PROPERTYGET).ToInt(), 1);
  const OleVariant first = Call(list, "Items", {OleVariant(0)}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(Call(first.Dispatch(), "Name", {}, DISPATCH_PROPERTYGET).ToString(), "Surface");
  EXPECT_EQ(Call(first.Dispatch(), "ScriptId", {}, DISPATCH_PROPERTYGET).ToInt(), script);
  // ById for an unknown id returns a null dispatch, while Items beyond the count fails with "out
  // of bounds".
  EXPECT_EQ(Call(list, "ById", {OleVariant(77)}).Dispatch(), nullptr);
  EXPECT_NE(FailureOf([&] {
              Call(list, "Items", {OleVariant(5)}, DISPATCH_PROPERTYGET);
            }).find("out of bounds"),
            std::string::npos);

  // The window lists the test with its script's name, and deletes it with its node.
  WhenModal([&](QWidget* modal) {
    auto* form = dynamic_cast<TfrmUserTestWizard*>(modal);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Tests");
    ASSERT_EQ(form->List()->topLevelItemCount(), 1);
    EXPECT_EQ(form->List()->topLevelItem(0)->text(1), "Activation");
    SaveScreenshot(*form, "UserTests");
    bool noByDefault = false;  // Enter answers by the default, No, and keeps the test
    WhenModalOver(form, [&](QWidget* question) { noByDefault = EnterOnQuestion(*question); });
    form->DelCmd();
    EXPECT_TRUE(noByDefault);
    EXPECT_EQ(form->List()->topLevelItemCount(), 1);
    WhenModal([](QWidget* question) { question->findChild<QPushButton*>("mbYes")->click(); });
    form->DelCmd();
    EXPECT_EQ(form->List()->topLevelItemCount(), 0);
    form->done(0);
  });
  // Edit opens the wizard that the hook above drives. Afterwards T1's node is gone, T9 remains,
  // and NewId is 2 because deleted ids are not reused.
  Call(list, "Edit");
  VARIANT_BOOL exists = VARIANT_TRUE;
  OleCheck(FDocument->ExistsNode(BStr(u"Tests\\Items\\T1"), &exists));
  EXPECT_EQ(exists, VARIANT_FALSE);
  OleCheck(FDocument->ExistsNode(BStr(u"Tests\\Items\\T9"), &exists));
  EXPECT_NE(exists, VARIANT_FALSE);
  EXPECT_EQ(impl.Tests().NewId(), 2);  // identifiers are not given out again
}

TEST_F(Host, TheTestEditWindowShowsNoneWithoutAScriptAndRefusesAnUnreadableOne) {
  // ScriptId 0 shows "[none]" in the script box.
  TUserTestContext context{[this]() -> TStorageScriptEngine& { return FStore; }, nullptr};
  TfrmUserTestEdit form("Addition", {"Read test", 0}, context);
  EXPECT_EQ(form.edScript->text(), "[none]");
  form.show();
  SaveScreenshot(form, "UserTestEdit");
  std::string shown;
  // The hook closes the message that Execute shows for script 99, which does not exist. Execute
  // then returns false.
  WhenModal([&](QWidget* message) {
    shown = message->findChild<QLabel*>("Message")->text().toStdString();
    message->close();
  });
  TUserTestTransfer missing{"Lost", 99};
  EXPECT_FALSE(TfrmUserTestEdit::Execute("Edit", missing, context));
  EXPECT_NE(shown.find("does not exist"), std::string::npos) << shown;
}

}  // namespace
