// The test bench's defect edit client, alone and as the host of the tools server's defects
// editor, with the report server's TextReport behind its CreateFolio.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <filesystem>

#include "bench/window/uDefects.h"
#include "bench/window/uProfile.h"
#include "harness/ComTestSupport.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Modules.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "typelibs/FolioLib.h"
#include "typelibs/InitLangIntf.h"

namespace {

// The Qt application and the three registered servers are set up once for the whole program.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("defectEditClientTests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libKsHDDTools.so", "libCollection.so", "libFolio.so"});

// The main window as the client sees it.
class TTestMainWindow : public TDefectEditHost {
 public:
  // The profile lives under the given folder, so its defects folder becomes that folder plus
  // "/Defects".
  explicit TTestMainWindow(const std::string& folder)
      : FProfile(MakeComObject<TSysProfileImpl>(folder)) {}
  ComPtr<IKsProfileItem> Profile() override { return FProfile; }
  // Counts the calls, so tests can tell that Close reached the host exactly once.
  void CloseDefectsTab() override { ++Closes; }
  HWND AppWindow() override { return nullptr; }
  // MaxLBAExt reports this value; it is 0 until a test sets DriveSize.
  std::int64_t DriveLBACount() override { return DriveSize; }
  // Keeps every logged line in order, for comparison as a whole.
  void Log(const std::string& line) override { Logged.push_back(line); }
  int Closes = 0;
  std::int64_t DriveSize = 0;
  std::vector<std::string> Logged;

 private:
  ComPtr<IKsProfileItem> FProfile;
};

// Members are built in declaration order. The folder exists before MainWindow takes its path, and
// MainWindow exists before the client is created over it. Destruction runs the other way, so the
// client goes before the window it was given.
class DefectEditClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language library's handle is passed to the language object as an integer; TearDown frees
    // it again.
    FLanguage = LoadLibraryA(LANG_LIBRARY);
    OleCheck(CoLanguageInit::Create()->SetLanguageDLL(reinterpret_cast<LONG_PTR>(FLanguage)));
  }
  void TearDown() override { FreeLibrary(FLanguage); }

  QTemporaryDir FFolder;
  TTestMainWindow MainWindow{FFolder.path().toStdString()};
  ComPtr<IDefectEditClient> Client{MakeComObject<TDefectEditClientImpl>(MainWindow)};
  HMODULE FLanguage = nullptr;
};

// Each capability flag is read through IDispatch, by name, as a script would read it.
TEST_F(DefectEditClient, DeclinesEveryDriveService) {
  IDispatch* client = Client.Get();
  for (const char16_t* flag : {u"UtilityDefectEdit", u"TrackDefectsSupport", u"CHSSupported",
                               u"ByteFromIndexSupported", u"LBAToCHSSupport"})
    EXPECT_FALSE(DispGetProperty(client, flag).ToBool()) << WideToUtf8(flag);
  VARIANT_BOOL answer = VARIANT_TRUE;
  // The answer starts at true, so the test can see the call really writes false.
  EXPECT_EQ(Client->EditDefect(nullptr, nullptr, nullptr, VARIANT_TRUE, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
  answer = VARIANT_TRUE;
  EXPECT_EQ(Client->PerformEditorAction(1, nullptr, nullptr, nullptr, &answer), S_OK);
  EXPECT_EQ(answer, VARIANT_FALSE);
  // Through IDispatch the result carries the dispatch type; the direct call below shows the object
  // itself is null.
  EXPECT_TRUE(DispCall(client, u"DefineEditorActions", {OleVariant()}).vt == VT_DISPATCH);
  ComPtr<IDispatch> actions;
  EXPECT_EQ(Client->DefineEditorActions(nullptr, &actions), S_OK);
  EXPECT_FALSE(actions);
  // The outputs are preset and must come back unchanged, here for an LBA past 32 bits.
  LONG cylinder = 7, head = 8, sector = 9;
  EXPECT_EQ(Client->LBAToCHS(std::int64_t{1} << 33, &cylinder, &head, &sector), S_OK);
  EXPECT_EQ((std::vector<LONG>{cylinder, head, sector}), (std::vector<LONG>{7, 8, 9}));
  // These calls only need to return without failing.
  DispCall(client, u"TerminateEditorAction");
  DispCall(client, u"DefineDefectList", {OleVariant()});

  // The profile is the bench's own; Close closes the Defects tab.
  ComPtr<IKsProfileItem> profile;
  ASSERT_EQ(Client->get_Profile(&profile), S_OK);
  BStr defects;
  OleCheck(profile->get_DirDefects(&defects));
  EXPECT_EQ(defects.Utf8(), FFolder.path().toStdString() + "/Defects");
  DispCall(client, u"Close");
  EXPECT_EQ(MainWindow.Closes, 1);

  // The open drive's size, so that the editor refuses records past its end.
  EXPECT_EQ(DispGetProperty(client, u"MaxLBAExt").ToInt64(), 0);
  // After this, MaxLBAExt follows the host's value.
  MainWindow.DriveSize = 40960;
  EXPECT_EQ(DispGetProperty(client, u"MaxLBAExt").ToInt64(), 40960);
}

TEST_F(DefectEditClient, EveryFolioIsANewEmptyTextReport) {
  ComPtr<IDispatch> first, second;
  ASSERT_EQ(Client->CreateFolio(&first), S_OK);
  ASSERT_EQ(Client->CreateFolio(&second), S_OK);
  ASSERT_TRUE(first && second);
  // Each call gives a distinct object. A line added to the first must not show up in the second's
  // text.
  EXPECT_NE(first.Get(), second.Get());
  ComPtr<ITextReport> report;
  ASSERT_EQ(first->QueryInterface(IidOf<ITextReport>(), report.AsOut()), S_OK);
  OleCheck(report->AddLine(RPA_LINE, BStr(std::u16string_view(u"one line")).Get()));
  ComPtr<ITextReport> other;
  ASSERT_EQ(second->QueryInterface(IidOf<ITextReport>(), other.AsOut()), S_OK);
  BStr text;
  OleCheck(other->GetReportText(&text));
  EXPECT_EQ(text.Utf8().find("one line"), std::string::npos);

  // Without the report server the failure comes back with its message and no object.
  ASSERT_EQ(CallRegistration(BinFolder() + "/libFolio.so", "DllUnregisterServer"), S_OK);
  ComPtr<IDispatch> none;
  const HRESULT hr = Client->CreateFolio(&none);
  ASSERT_EQ(CallRegistration(BinFolder() + "/libFolio.so", "DllRegisterServer"), S_OK);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(none);
  // FailureOf catches what OleCheck throws for the failed HRESULT and returns its message.
  const std::string failure = FailureOf([&] { OleCheck(hr); });
  EXPECT_NE(failure.find("not registered"), std::string::npos) << failure;
}

TEST_F(DefectEditClient, HostsTheToolsServersEditor) {
  const ComPtr<IKsDefectsEdit> editor = CoKsDefectsEdit::Create();
  LONG_PTR address = 0;
  // GetForm hands back the editor's widget as an integer address, which is turned back into the
  // QWidget.
  OleCheck(editor->GetForm(Client.Get(), &address));
  QWidget& form = *reinterpret_cast<QWidget*>(address);
  form.resize(600, 300);
  form.show();

  // A new list is an LBA list without asking; the CHS commands stay unavailable.
  Child<QAction>(form, "actNew")->trigger();
  EXPECT_FALSE(Child<QAction>(form, "actConvertToCHS")->isVisible());
  EXPECT_FALSE(Child<QAction>(form, "actSelHeads")->isEnabled());
  // No modal handler is set, so this second New on an untouched list must not ask anything either.
  Child<QAction>(form, "actNew")->trigger();

  // The bench's own defect file opens; printing goes to a TextReport of the report server.
  const ComPtr<IKsDefectList> list = CoKsDefectList::Create();
  ComPtr<IDefectListItem> item;
  // One LBA record covering 4660 to 4663, saved where the bench's profile keeps defect files.
  OleCheck(list->Add(DIK_LBA, &item));
  OleCheck(item->put_LBA(4660));
  OleCheck(item->put_EndLBA(4663));
  std::filesystem::create_directories(FFolder.path().toStdString() + "/Defects");
  const std::string file = FFolder.path().toStdString() + "/Defects/Defects.LBA";
  OleCheck(list->SaveToFile(BStr(Utf8ToWide(file)).Get()));
  OleCheck(editor->OpenFile(BStr(Utf8ToWide(file)).Get()));
  SaveScreenshot(form, "BenchDefectsEditor");
  bool previewed = false;
  // Printing must bring up a modal preview; the handler only records that it appeared.
  OnNextModal([&](QDialog&) { previewed = true; });
  Child<QAction>(form, "actPrint")->trigger();
  EXPECT_TRUE(previewed);

  // What the editor saves, and where, goes to the log: the list, and its text export.
  const std::string copy = FFolder.path().toStdString() + "/Defects/Copy.lba";
  const std::string text = FFolder.path().toStdString() + "/Defects/Copy.txt";
  // Each OnNextModal answers the next file dialog by selecting a path and accepting it.
  OnNextModal([&](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_TRUE(files);
    files->selectFile(QString::fromStdString(copy));
    static_cast<QDialog*>(files)->accept();
  });
  Child<QAction>(form, "actSaveAs")->trigger();
  OnNextModal([&](QDialog& dialog) {
    // The answer is queued before the file dialog closes, so the question that follows the text
    // export is answered.
    AnswerMessage("mbNo");  // not opened
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_TRUE(files);
    files->selectFile(QString::fromStdString(text));
    static_cast<QDialog*>(files)->accept();
  });
  Child<QAction>(form, "actExport")->trigger();
  const std::string html = FFolder.path().toStdString() + "/Defects/Copy.htm";
  OnNextModal([&](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_TRUE(files);
    // The second name filter selects the HTML export instead of text.
    files->selectNameFilter(files->nameFilters().value(1));
    files->selectFile(QString::fromStdString(html));
    static_cast<QDialog*>(files)->accept();
  });
  Child<QAction>(form, "actExport")->trigger();
  // Each says what was written: a list, or an export.
  EXPECT_EQ(MainWindow.Logged,
            (std::vector<std::string>{"Defect list saved....................... : " + copy,
                                      "Defect list exported as text............ : " + text,
                                      "Defect list exported as HTML............ : " + html}));
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(text));
  EXPECT_TRUE(std::filesystem::exists(html));

  // The editor's Close reaches the host's CloseDefectsTab.
  Child<QAction>(form, "actClose")->trigger();
  EXPECT_EQ(MainWindow.Closes, 1);
}

}  // namespace
