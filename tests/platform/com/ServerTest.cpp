/*
 * Tests an in-process COM server library loaded from the build's binary folder. Each test runs
 * with its own temporary registry hive and registers the server into it during SetUp. The tests
 * cover creation by CLSID and ProgID, early-bound vtable calls and late-bound IDispatch calls, and
 * exception messages crossing the server boundary. They also check loading and unloading as
 * objects live and die, and the error codes for classes that can't be created. Finally they check
 * type library registration and the RegServer command-line program, run as a child process that
 * inherits the hive's environment variable.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "harness/ComTestSupport.h"
#include "platform/com/ComApi.h"
#include "platform/registry/TRegistry.h"
#include "tests/platform/com/TestServerTypes.h"

namespace {

std::string ServerPath() { return BinFolder() + "/libComTestServer.so"; }

// Every test starts from a hive holding only what DllRegisterServer wrote, and the hive goes away
// with the fixture.
class ServerTest : public ::testing::Test {
 protected:
  // The hive is named before the server registers into it.
  TemporaryHive FHive;

  // ASSERT in SetUp stops the test body from running if registration fails.
  void SetUp() override { ASSERT_EQ(CallRegistration(ServerPath(), "DllRegisterServer"), S_OK); }

  // Reads the library path the server registered, which is the default value of the class's
  // InprocServer32 key.
  static std::string RegisteredPath() {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    registry.OpenKeyReadOnly("\\CLSID\\" + GuidToString(CLSID_TestWidget) + "\\InprocServer32");
    return registry.ReadString("");
  }
};

TEST_F(ServerTest, CreatedByClsidAndProgIdAndCalledBothWays) {
  ComPtr<ITestWidget> widget;
  ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                             widget.AsOut()),
            S_OK);
  LONG sum = 0;
  ASSERT_EQ(widget->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);

  ComPtr<IDispatch> byProgId = CreateOleObject("ComTest.Widget");
  // The late-bound call finds Add by name through the server's dispatch table and passes the
  // arguments as variants.
  EXPECT_EQ(DispCall(byProgId.Get(), u"Add", {1, 2}).ToInt(), 3);

  // The server itself creates another class by its ProgID.
  ComPtr<IDispatch> peer;
  // CreatePeer runs CreateOleObject inside the server, so ProgID lookup works from within a loaded
  // library too.
  ASSERT_EQ(widget->CreatePeer(BStr(u"ComTest.Gadget"), &peer), S_OK);
  EXPECT_EQ(DispGetProperty(peer.Get(), u"Kind").ToString(), "gadget");

  LPOLESTR progId = nullptr;
  // ProgIDFromCLSID allocates the string with the task allocator, so it is released with
  // CoTaskMemFree.
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestGadget, &progId), S_OK);
  EXPECT_EQ(Utf16ToUtf8(progId), "ComTest.Gadget");
  CoTaskMemFree(progId);
  char absolute[4096];
  // Registration stores the fully resolved path, so the expected value goes through realpath as
  // well.
  ASSERT_NE(realpath(ServerPath().c_str(), absolute), nullptr);
  EXPECT_EQ(RegisteredPath(), absolute);
}

TEST_F(ServerTest, AnExceptionCrossesTheBoundaryWithItsMessage) {
  ComPtr<ITestWidget> widget = CreateComObjectAs<ITestWidget>(CLSID_TestWidget);
  try {
    // The server's SafeCall turns the thrown Exception into a failing HRESULT carrying the text,
    // and OleCheck on this side rethrows it as EOleException with the same message.
    OleCheck(widget->Raise(BStr(u"Drive \"1\" is not ready")));
    // Reached only if no exception came back.
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Drive \"1\" is not ready");
  }
  ComPtr<IDispatch> disp = widget.As<IDispatch>();
  try {
    // The same message also comes back through IDispatch, not only through the vtable call.
    DispCall(disp.Get(), u"Raise", {u"late-bound"});
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "late-bound");
  }
  // Failures inside the server's own creation calls come back the same way.
  ComPtr<IDispatch> peer;
  // SafeCall returns the HRESULT of the failed inner creation unchanged, and this call reports it
  // without throwing.
  EXPECT_EQ(widget->CreatePeer(BStr(u"No.Such.Class"), &peer), CO_E_CLASSSTRING);
}

// CoFreeUnusedLibraries unloads a server only when none of its objects live: one live object keeps
// the library loaded.
TEST_F(ServerTest, StaysLoadedWhileObjectsLiveAndUnloadsAfter) {
  char absolute[4096];
  ASSERT_NE(realpath(ServerPath().c_str(), absolute), nullptr);
  ComPtr<IUnknown> widget = CreateComObject(CLSID_TestWidget);
  ComPtr<IUnknown> gadget = CreateComObject(CLSID_TestGadget);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(CoIsServerLoaded(absolute));
  widget.Reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(CoIsServerLoaded(absolute));
  gadget.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(CoIsServerLoaded(absolute));
  // Loaded again on demand.
  EXPECT_TRUE(CreateComObject(CLSID_TestWidget));
  EXPECT_TRUE(CoIsServerLoaded(absolute));
}

// First points the gadget's registration at a library that doesn't exist, so one known class fails
// to load while another class is unknown altogether.
TEST_F(ServerTest, ReportsClassesThatCannotBeCreated) {
  constexpr CLSID unknownClass = MakeGuid("{00000000-1111-2222-3333-444444444444}");
  {
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(
        registry.OpenKey("\\CLSID\\" + GuidToString(CLSID_TestGadget) + "\\InprocServer32", false));
    registry.WriteString("", "/nonexistent/libGone.so");
  }
  struct Case {
    const char* what;
    CLSID clsid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"not registered", unknownClass, REGDB_E_CLASSNOTREG},
      {"library missing", CLSID_TestGadget, CO_E_DLLNOTFOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IUnknown> object;
    EXPECT_EQ(
        CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.AsOut()),
        c.expected);
    // A failed creation leaves the out pointer null.
    EXPECT_FALSE(object);
  }
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), CO_E_CLASSSTRING);
  // The braced text parses to the same GUID as the widget's CLSID.
  EXPECT_EQ(CLSIDFromString(u"{3E0B6F10-7A55-4C2B-9F3A-6B1C0D2E4F01}", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestWidget);
  try {
    CreateComObject(unknownClass);
    FAIL();
  } catch (const EOleSysError& e) {
    // Never the bare "Class not registered": the class and the hive are named.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "The class " + GuidToString(unknownClass) +
                      " of its server cannot be created: it is not registered in the hive ",
                  0),
              0u)
        << e.what();
    EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
  }
  ComPtr<IUnknown> outer = CreateComObject(CLSID_TestWidget), aggregated;
  // Passing a non-null outer object asks for aggregation, which this class refuses.
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             aggregated.AsOut()),
            CLASS_E_NOAGGREGATION);
}

TEST_F(ServerTest, TypeLibraryIsRegisteredWithItsConstants) {
  RegisteredTypeLib lib;
  // Version 1.2 is the one kTestServerTypeLib declares; asking for 1.3 finds nothing registered.
  ASSERT_EQ(LoadRegTypeLibInfo(LIBID_TestServer, 1, 2, lib), S_OK);
  EXPECT_EQ(lib.name, "Test server library");
  EXPECT_EQ(lib.path, RegisteredPath());
  ASSERT_EQ(lib.constants.size(), 2u);
  // Constants keep their declared order: index 0 is twSmall, index 1 is twLarge with 100.
  EXPECT_EQ(lib.constants[1].name, "twLarge");
  EXPECT_EQ(lib.constants[1].value, 100);
  EXPECT_EQ(LoadRegTypeLibInfo(LIBID_TestServer, 1, 3, lib), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(ServerTest, RegServerProgramRegistersAndUnregisters) {
  const std::string regServer = BinFolder() + "/RegServer";
  // std::system returns 0 only when the program exits with status 0; /u unregisters and /s keeps
  // it quiet.
  ASSERT_EQ(std::system((regServer + " /u /s " + ServerPath()).c_str()), 0);
  ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             object.AsOut()),
            REGDB_E_CLASSNOTREG);
  CLSID clsid;
  // Unregistering removed the ProgID and the type library as well as the CLSID.
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.Widget", &clsid), CO_E_CLASSSTRING);
  RegisteredTypeLib lib;
  EXPECT_EQ(LoadRegTypeLibInfo(LIBID_TestServer, 1, 2, lib), TYPE_E_LIBNOTREGISTERED);

  ASSERT_EQ(std::system((regServer + " /s " + ServerPath()).c_str()), 0);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             object.AsOut()),
            S_OK);
  // Stderr is discarded; only the non-zero exit status is checked.
  EXPECT_NE(std::system((regServer + " /s /nonexistent/libNothing.so 2>/dev/null").c_str()), 0);
}

// Runs a command; its exit code and what it printed on both streams.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string output;
  // Redirecting stderr into stdout lets one pipe capture both streams.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, output};
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
  const int status = ::pclose(pipe);
  // A child that ended by a signal rather than an exit is reported as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(ServerTest, RegServerSaysWhyALibraryFails) {
  const std::string regServer = BinFolder() + "/RegServer";
  // The file lies in the hive's temporary folder, so the folder's removal takes it too.
  const std::string notALibrary = FHive.Path() + ".txt";
  std::ofstream(notALibrary) << "text\n";
  const struct {
    std::string Arguments;
    int Code;
    std::string Says;
  } cases[] = {
      {"--help", 0, "Usage: RegServer [/u] [/s] <library>..."},
      {"/nonexistent/libNothing.so", 1,
       "/nonexistent/libNothing.so: cannot load the library: the file does not exist"},
      {notALibrary, 1,
       notALibrary + ": cannot load the library: " + notALibrary + ": "},  // the loader says why
      {BinFolder(), 1, "cannot load the library: it is a folder"},
      {BinFolder() + "/libwin32.so", 1, "the library has no DllRegisterServer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const auto [code, output] = RunCommand(regServer + " " + c.Arguments);
    EXPECT_EQ(code, c.Code);
    // Prints the whole output when the expected text is missing.
    EXPECT_NE(output.find(c.Says), std::string::npos) << output;
  }
}

TEST_F(ServerTest, RegServerReportsAHiveItCannotWrite) {
  // Root writes any file, so the program runs as nobody over a hive only root may write.
  const bool root = ::geteuid() == 0;
  // Skips only when running as root without setpriv; as another user the test runs directly.
  if (root && std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "setpriv is missing";
  const std::string folder = std::filesystem::path(FHive.Path()).parent_path().string();
  // The folder must be traversable for the unprivileged user, while the hive itself is not
  // writable for whoever runs the program.
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  std::filesystem::permissions(FHive.Path(), std::filesystem::perms(root ? 0644 : 0444));
  const std::string asUser = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // Both unregistering ("/u") and registering ("") must fail; *how is non-zero only for "/u",
  // which selects the DllUnregisterServer name in the expected text.
  for (const char* how : {"/u", ""}) {
    SCOPED_TRACE(how);
    const auto [code, output] = RunCommand(asUser + "env HOME=" + folder + " " + BinFolder() +
                                           "/RegServer " + how + " " + ServerPath());
    EXPECT_EQ(code, 1);
    EXPECT_NE(
        output.find(ServerPath() + ": " + (*how ? "DllUnregisterServer" : "DllRegisterServer") +
                    " failed: the hive " + FHive.Path() + " is read-only"),
        std::string::npos)
        << output;
  }
  std::filesystem::permissions(FHive.Path(), std::filesystem::perms(0644));
}

}  // namespace
