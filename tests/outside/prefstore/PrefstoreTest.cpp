/*
 * Exercises the settings server through its interface, late-bound dispatch and a second process.
 * Each test gets a fresh TemporaryHive, whose constructor names the hive in the environment before
 * SetUp registers the server library and binds FSettings to kRoot. Reads pass a default whose type
 * decides how a stored value comes back. SetStorage can redirect sections into any object that
 * answers IDispatch with GetValue and SetValue, as TFakeDocument does.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "harness/ComTestSupport.h"
#include "platform/com/ComObject.h"
#include "platform/com/Streams.h"
#include "platform/registry/TRegistry.h"
#include "typelibs/Prefstore.h"

// A stand-in tree document: values by node path and name, reached late-bound.
struct IFakeDocument : IDispatch {
  virtual HRESULT GetValue(BSTR path, BSTR name, VARIANT def, VARIANT* value) = 0;
  virtual HRESULT SetValue(BSTR path, BSTR name, VARIANT value) = 0;
};
// The dispatch table gives GetValue id 12 and SetValue id 11, so late-bound callers reach both by
// name.
COM_INTERFACE(IFakeDocument, IDispatch, "{5B1E2C30-11AA-4F6B-8C2D-3E4F5A6B7C01}")
DISPATCH_TABLE(IFakeDocument, DISP_METHOD(GetValue, 12) DISP_METHOD(SetValue, 11))

namespace {

// Values live in one map keyed by path and name. Nothing checks the path's shape, so the key shows
// exactly the path the settings server passed.
class TFakeDocument : public ComObject<TFakeDocument, IFakeDocument> {
 public:
  HRESULT GetValue(BSTR path, BSTR name, VARIANT def, VARIANT* value) override {
    const auto found = FValues.find(Key(path, name));
    // A missing key copies the caller's default into the result, so the default decides both the
    // type and the value of a miss.
    return VariantCopy(value, found == FValues.end() ? &def : &found->second);
  }
  HRESULT SetValue(BSTR path, BSTR name, VARIANT value) override {
    // A repeated path and name overwrites the earlier value.
    FValues[Key(path, name)] = OleVariant(value);
    return S_OK;
  }
  // Public so tests can look for the exact key the server built, such as
  // "Database\\Plugins\\Selection|Count".
  std::map<std::string, OleVariant> FValues;

 private:
  // Path "Selection" with name "Count" gives "Selection|Count".
  static std::string Key(BSTR path, BSTR name) {
    return Utf16ToUtf8(BstrView(path)) + "|" + Utf16ToUtf8(BstrView(name));
  }
};

constexpr const char* kRoot = "Software\\Marlow Lab\\KestrelSys";

class PrefstoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FHive is a member, so it is built and its hive is named in the environment before this
    // registration runs.
    ASSERT_EQ(CallRegistration(BinFolder() + "/libPrefstore.so", "DllRegisterServer"), S_OK);
    FSettings = CoPrefstoreObject::Create();
    OleCheck(FSettings->SetRoot(BStr::FromUtf8(kRoot)));
  }

  OleVariant Read(const char* section, const char* name, const OleVariant& def) {
    OleVariant value;
    OleCheck(FSettings->ReadValue(BStr::FromUtf8(section), BStr::FromUtf8(name), def, value.Out()));
    return value;
  }
  void Write(const char* section, const char* name, const OleVariant& value) {
    OleCheck(FSettings->WriteValue(BStr::FromUtf8(section), BStr::FromUtf8(name), value));
  }
  // Runs the probe program in a process of its own.
  static std::string Probe(const std::string& args) {
    // popen hands the line to the shell, so arguments holding spaces must come already quoted.
    FILE* pipe = popen((BinFolder() + "/prefstore_probe " + args).c_str(), "r");
    if (!pipe) return "<no probe>";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // Output is kept only when the probe exits with 0; any other exit, such as 2 for a wrong
    // argument count, yields "<probe failed>".
    return pclose(pipe) == 0 ? out : "<probe failed>";
  }

  // Declared before FSettings, so it is destroyed after it: the settings object is released before
  // the hive folder is removed.
  TemporaryHive FHive;
  ComPtr<IPrefstoreObject> FSettings;
};

TEST_F(PrefstoreTest, MissingValuesComeBackAsTheDefaultUnchanged) {
  const OleVariant defaults[] = {OleVariant(),     OleVariant(10000), OleVariant(u"Courier New"),
                                 OleVariant(true), OleVariant(2.5),   OleVariant::Null()};
  for (const OleVariant& def : defaults) {
    const OleVariant value = Read("Settings\\MainSettings", "Missing", def);
    EXPECT_EQ(value.vt, def.vt);
    // Empty and Null defaults are compared by type only; every other default must come back equal
    // as well.
    EXPECT_TRUE(def.IsEmpty() || def.IsNull() || value == def);
  }
  LONG number = 0;
  // ReadInteger and ReadBool take their default as a plain typed value and return it unchanged for
  // a missing name.
  OleCheck(FSettings->ReadInteger(BStr(u"History"), BStr(u"L0"), 7, &number));
  EXPECT_EQ(number, 7);
  VARIANT_BOOL flag = VARIANT_FALSE;
  OleCheck(FSettings->ReadBool(BStr(u"History"), BStr(u"L0"), VARIANT_TRUE, &flag));
  EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST_F(PrefstoreTest, WrittenValuesComeBackInTheDefaultsType) {
  struct Case {
    const char* name;
    OleVariant written;
    OleVariant def;
    OleVariant expected;
  };
  // A default drives conversion: "32" stays text under a text default; true under an Empty default
  // reads back as the integer 1; "abc" cannot become the number 5 and comes back as stored; a byte
  // array round-trips.
  const Case cases[] = {
      {"LogSize", 20000, 10000, 20000},
      {"FontName", u"Lucida", u"Courier New", u"Lucida"},
      {"UseWaizard", false, true, false},
      {"ExtScan", true, OleVariant(), 1},
      {"Ratio", 0.25, 1.0, 0.25},
      {"BytePerRow", u"32", u"16", u"32"},
      {"Text", u"abc", 5, u"abc"},  // no number: given back as stored
      {"Blob", OleVariant::FromBytes("\x01\x02", 2), OleVariant(),
       OleVariant::FromBytes("\x01\x02", 2)},
  };
  // All values are written before any is read, so each read also shows that later writes left
  // earlier names alone.
  for (const Case& c : cases) Write("Settings\\MainSettings", c.name, c.written);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OleVariant value = Read("Settings\\MainSettings", c.name, c.def);
    EXPECT_EQ(value.vt, c.expected.vt);
    // Arrays are compared by their bytes.
    if (c.expected.IsArray())
      EXPECT_EQ(value.ToBytes(), c.expected.ToBytes());
    else
      EXPECT_TRUE(value == c.expected) << value.ToString();
  }
  // Writing Empty removes the value again.
  Write("Settings\\MainSettings", "LogSize", OleVariant());
  // With the value gone, the default 10000 comes back.
  EXPECT_EQ(Read("Settings\\MainSettings", "LogSize", 10000).ToInt(), 10000);

  OleCheck(FSettings->WriteInteger(BStr(u"Timing\\Verify"), BStr(u"Slow"), 20));
  OleCheck(FSettings->WriteBool(BStr(u"Timing\\Verify"), BStr(u"On"), VARIANT_TRUE));
  LONG slow = 0;
  VARIANT_BOOL on = VARIANT_FALSE;
  OleCheck(FSettings->ReadInteger(BStr(u"Timing\\Verify"), BStr(u"Slow"), 5, &slow));
  OleCheck(FSettings->ReadBool(BStr(u"Timing\\Verify"), BStr(u"On"), VARIANT_FALSE, &on));
  EXPECT_EQ(slow, 20);
  EXPECT_EQ(on, VARIANT_TRUE);
  // A text that is no number reads as the default through ReadInteger.
  OleCheck(FSettings->ReadInteger(BStr(u"Settings\\MainSettings"), BStr(u"FontName"), 5, &slow));
  EXPECT_EQ(slow, 5);
}

TEST_F(PrefstoreTest, SectionsNestBelowTheRootInTheUsersHive) {
  Write("Version\\V_2_0_2", "NeedsNotes", false);
  // Leading and trailing backslashes are dropped: the value lands under Settings\\Expess, as the
  // registry read below shows.
  Write("\\Settings\\Expess\\", "BrdWidth", 1);
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKeyReadOnly(std::string("\\") + kRoot + "\\Version\\V_2_0_2"));
  // The boolean false is stored as the integer 0.
  EXPECT_EQ(registry.ReadInteger("NeedsNotes"), 0);
  ASSERT_TRUE(registry.OpenKeyReadOnly(std::string("\\") + kRoot + "\\Settings\\Expess"));
  EXPECT_EQ(registry.ReadInteger("BrdWidth"), 1);
  // Another root sees nothing of these.
  OleCheck(FSettings->SetRoot(BStr(u"Software\\Marlow Lab\\Kestrel\\Settings\\")));
  EXPECT_TRUE(Read("Version\\V_2_0_2", "NeedsNotes", OleVariant()).IsEmpty());
}

TEST_F(PrefstoreTest, ValuesCrossProcessesAndRuns) {
  Write("History", "L0", u"C:\\logs\\first.log");
  // kRoot holds spaces, so it is quoted for the shell that popen starts.
  const std::string args = std::string("'") + kRoot + "' History ";
  EXPECT_EQ(Probe(args + "L0"), "C:\\logs\\first.log");
  // Writing prints nothing; the value must then be visible to this process.
  EXPECT_EQ(Probe(args + "L1 second"), "");
  EXPECT_EQ(Read("History", "L1", u"").ToString(), "second");
  // A missing value prints nothing, since the probe passes an Empty default.
  EXPECT_EQ(Probe(args + "L2"), "");
}

TEST_F(PrefstoreTest, LateBoundAndQueriedLikeAnyServer) {
  // Created by program identifier and reached only through names.
  ComPtr<IDispatch> disp = CreateOleObject(kPrefstoreProgId);
  DispCall(disp.Get(), u"SetRoot", {kRoot});
  DispCall(disp.Get(), u"WriteValue", {u"Settings\\AccessATA", u"USB", 16});
  EXPECT_EQ(DispCall(disp.Get(), u"ReadValue", {u"Settings\\AccessATA", u"USB", 0}).ToInt(), 16);
  // A plain interface reference must answer the query for the settings interface.
  ComPtr<IUnknown> plain = disp.As<IUnknown>();
  EXPECT_TRUE(plain.As<IPrefstoreObject>());
  try {
    // An interface pointer cannot be stored; the failure names the variant type.
    Write("Settings", "Object", OleVariant(static_cast<IUnknown*>(disp.Get())));
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Unsupported settings value type (Unknown)");
  }
}

TEST_F(PrefstoreTest, SetStorageKeepsSectionsInTheDocument) {
  ComPtr<TFakeDocument> document = MakeComObject<TFakeDocument>();
  // Sections are prefixed with "Database\\Plugins" and the two are joined by a backslash, as the
  // key checked below shows.
  OleCheck(FSettings->SetStorage(document.Get()->Identity(), 0, BStr(u"Database\\Plugins")));
  Write("Selection", "Count", 3);
  EXPECT_EQ(document->FValues.count("Database\\Plugins\\Selection|Count"), 1u);
  EXPECT_EQ(Read("Selection", "Count", 0).ToInt(), 3);
  EXPECT_EQ(Read("Selection", "Other", u"def").ToString(), "def");
  // Back to the registry, which never saw the value.
  OleCheck(FSettings->SetStorage(nullptr, 0, BStr()));
  EXPECT_EQ(Read("Selection", "Count", 0).ToInt(), 0);
  ComPtr<IStream> noDispatch = ComPtr<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
  // A storage without IDispatch is refused with E_NOINTERFACE.
  EXPECT_EQ(FSettings->SetStorage(noDispatch.Get(), 0, BStr(u"X")), E_NOINTERFACE);
}

TEST_F(PrefstoreTest, SetStorageWorksWithTheTreeStoreDocument) {
  const std::string arbor = BinFolder() + "/libArbor.so";
  // Skips rather than fails when the tree store library was not built alongside this test.
  if (!std::filesystem::exists(arbor)) GTEST_SKIP() << "the tree store is not built";
  ASSERT_EQ(CallRegistration(arbor, "DllRegisterServer"), S_OK);
  ComPtr<IDispatch> document = CreateOleObject("Arbor.ArborData");
  OleCheck(FSettings->SetStorage(document.Get(), 0, BStr(u"Scripts")));
  Write("Script Edit Settings", "TabWidth", 4);
  EXPECT_EQ(
      DispCall(document.Get(), u"GetValue", {u"Scripts\\Script Edit Settings", u"TabWidth", 0})
          .ToInt(),
      4);
  LONG width = 0;
  OleCheck(FSettings->ReadInteger(BStr(u"Script Edit Settings"), BStr(u"TabWidth"), 8, &width));
  EXPECT_EQ(width, 4);
  OleCheck(FSettings->ReadInteger(BStr(u"Script Edit Settings"), BStr(u"Missing"), 8, &width));
  EXPECT_EQ(width, 8);
}

}  // namespace
