// The KsDefectsEdit object of the tools server, created through COM and called through IDispatch
// as a host reaches it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTreeView>
#include <filesystem>

#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Modules.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/defects/EditorTestSupport.h"
#include "tools/defects/uDefListTypesNew.h"
#include "typelibs/DefListIntf.h"
#include "typelibs/InitLangIntf.h"

namespace {

// Each test gets a fresh editor created in-process through COM and reached only through IDispatch
// member names, plus a temporary folder for list files.
class DefectsEditObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server's windows take their texts from the language library this program loaded.
    FLanguage = LoadLibraryA(LANG_LIBRARY);
    // The language library is registered before the editor is created, so its windows can take
    // their texts from it.
    OleCheck(CoLanguageInit::Create()->SetLanguageDLL(reinterpret_cast<LONG_PTR>(FLanguage)));
    OleCheck(CoCreateInstance(CLASS_KsDefectsEdit, nullptr, CLSCTX_INPROC_SERVER,
                              IidOf<IDispatch>(), Editor.AsOut()));
  }
  void TearDown() override {
    Editor = nullptr;
    // Releasing the editor may only schedule its windows for deleteLater. Flushing deferred
    // deletes destroys them before the language library they read texts from is freed.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FreeLibrary(FLanguage);
  }

  OleVariant Call(const char16_t* name, std::initializer_list<OleVariant> args = {}) {
    return DispCall(Editor.Get(), name, args);
  }
  // The test client is handed over as the IDispatch of its IDefectEditClient interface, as a host
  // would pass it.
  OleVariant ClientArg(const ComPtr<TTestDefectClient>& client) {
    return OleVariant(static_cast<IDispatch*>(ComPtr<IDefectEditClient>(client).Get()));
  }
  // GetForm returns the window's address as a 64-bit integer in a variant, cast back here to a
  // pointer.
  QWidget* GetForm(const ComPtr<TTestDefectClient>& client) {
    return reinterpret_cast<QWidget*>(
        static_cast<std::intptr_t>(Call(u"GetForm", {ClientArg(client)}).ToInt64()));
  }
  std::string Root() const { return FFolder.path().toStdString(); }

  QTemporaryDir FFolder;
  ComPtr<IDispatch> Editor;
  HMODULE FLanguage = nullptr;
};

// Until a client makes the window, these members are accepted and change nothing. CheckChanges
// reports true, and ReadOnly is still kept: the integer 5 reads back as true.
TEST_F(DefectsEditObject, MembersBeforeTheWindowDoNothing) {
  Call(u"OpenFile", {OleVariant(Root() + "/none.lba")});
  Call(u"OpenList", {OleVariant(static_cast<IDispatch*>(nullptr)), OleVariant(Root() + "/x.lba")});
  Call(u"Lock");
  Call(u"Unlock");
  Call(u"Run");
  Call(u"Stop");
  EXPECT_TRUE(Call(u"CheckChanges").ToBool());
  DispSetProperty(Editor.Get(), u"ReadOnly", OleVariant(std::int32_t{5}));
  EXPECT_TRUE(DispGetProperty(Editor.Get(), u"ReadOnly").ToBool());

  // The window made later takes the kept read-only state: no record commands.
  const auto client = MakeComObject<TTestDefectClient>(Root());
  QWidget* form = GetForm(client);
  ASSERT_NE(form, nullptr);
  // An unknown extension raises an error carrying the file name; FailureOf captures its message.
  EXPECT_EQ(FailureOf([&] { Call(u"OpenFile", {OleVariant(Root() + "/none.txt")}); }),
            "Unknown file type \"" + Root() + "/none.txt\"");
  TDefectList list;
  list.AddNew(DIK_LBA)->EndLBA = 9;
  list.SaveToFile(Root() + "/ro.lba");
  Call(u"OpenFile", {OleVariant(Root() + "/ro.lba")});
  EXPECT_FALSE(Child<QAction>(*form, "actAdd")->isEnabled());
  DispSetProperty(Editor.Get(), u"ReadOnly", OleVariant(false));
  // Clearing ReadOnly enables the record commands on the open window at once.
  EXPECT_TRUE(Child<QAction>(*form, "actAdd")->isEnabled());

  // A list never saved opens changed, to be saved where the user says.
  const ComPtr<IKsDefectList> unsaved = CoKsDefectList::Create();
  ComPtr<IDefectListItem> item;
  OleCheck(unsaved->Add(DIK_LBA, &item));
  Call(u"OpenList",
       {OleVariant(static_cast<IDispatch*>(unsaved.Get())), OleVariant(Root() + "/run.lba")});
  EXPECT_EQ(Child<QTreeView>(*form, "vtvForm")->model()->rowCount(), 1);
  EXPECT_TRUE(Child<QAction>(*form, "actSave")->isEnabled());
  // The list is shown with a row and can be saved, but nothing is written until the user saves.
  EXPECT_FALSE(std::filesystem::exists(Root() + "/run.lba"));
}

TEST_F(DefectsEditObject, OneWindowBoundToTheFirstClient) {
  const auto first = MakeComObject<TTestDefectClient>(Root());
  const auto second = MakeComObject<TTestDefectClient>(Root());
  QWidget* form = GetForm(first);
  // A second client receives the same window, not a new one.
  EXPECT_EQ(GetForm(second), form);
  Child<QAction>(*form, "actClose")->trigger();
  EXPECT_EQ(first->Closes, 1);
  // Closing notifies only the client the window was made for.
  EXPECT_EQ(second->Closes, 0);

  // Lock and Run take the list commands away until they end.
  TDefectList list;
  list.AddNew(DIK_LBA);
  list.SaveToFile(Root() + "/one.lba");
  Call(u"OpenFile", {OleVariant(Root() + "/one.lba")});
  for (const char16_t* pair : {u"Lock", u"Run"}) {
    Call(pair);
    for (const char* name : {"actOpen", "actNew", "actAdd", "actSaveAs"})
      EXPECT_FALSE(Child<QAction>(*form, name)->isEnabled()) << name;
    // Each state is ended by its matching member: Unlock for Lock, Stop for Run.
    Call(pair == std::u16string_view(u"Lock") ? u"Unlock" : u"Stop");
    for (const char* name : {"actOpen", "actNew", "actAdd", "actSaveAs"})
      EXPECT_TRUE(Child<QAction>(*form, name)->isEnabled()) << name;
  }

  // The object's release closes the window.
  const QPointer<QWidget> shown(form);
  Editor = nullptr;
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The QPointer becomes null only after the deferred deletes are flushed, which shows the window
  // was really destroyed.
  EXPECT_TRUE(shown.isNull());
}

TEST_F(DefectsEditObject, DisplaysAListModallyWithoutTheMainWindow) {
  const auto client = MakeComObject<TTestDefectClient>(Root());
  ComPtr<IKsDefectList> list = CoKsDefectList::Create();
  for (LONGLONG lba : {100, 5000, 77777}) {
    ComPtr<IDefectListItem> item;
    OleCheck(list->Add(DIK_LBA, &item));
    OleCheck(item->put_LBA(lba));
    OleCheck(item->put_EndLBA(lba + 7));
  }
  OnNextModal([](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Defects of drive 1");
    EXPECT_EQ(Child<QTreeView>(form, "vtvForm")->model()->rowCount(), 3);
    // A fixed size keeps the screenshot the same from run to run.
    form.setFixedSize(520, 260);
    SaveScreenshot(form, "DefectsEditorModal");
    Child<QAction>(form, "actClose")->trigger();  // closes this window, not the host's tab
    EXPECT_FALSE(form.isVisible());
  });
  Call(u"DisplayDefects", {OleVariant(static_cast<IDispatch*>(list.Get())), ClientArg(client),
                           OleVariant(u"Defects of drive 1")});
  // Closing the modal window does not reach the client's Close.
  EXPECT_EQ(client->Closes, 0);
  EXPECT_TRUE(Call(u"CheckChanges").ToBool());  // still no window of its own
}

}  // namespace
