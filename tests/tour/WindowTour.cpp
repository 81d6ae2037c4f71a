// windowTour: opens one of the tools server's windows that only host programs open, the way a
// host program does, so that a user can see it:
//
//   windowTour database|database1|scripts|requester|resources [--shot FILE]
//
// database and database1 are the resource database windows of the storage generation and of
// the first generation (over empty SQLite databases), scripts the script manager, requester the
// data requester's LBA range dialog, resources the resource editor over 512 bytes of a made-up
// host. It works in a temporary folder of its own (hive and databases), so nothing of the
// user's changes, and ends when the window is closed. With --shot it saves the window as a PNG
// once it is up and closes it (how the tests run it); the exit code is 0 when the window was
// shown.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/start/uProgramStart.h"
#include "common/uHexEditSettingsTypes.h"
#include "platform/com/Com.h"
#include "platform/registry/TRegistry.h"
#include "typelibs/ArborLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataRequesterIntf.h"
#include "typelibs/KsResorceEditIntf.h"
#include "typelibs/KsScriptEngineIntf.h"

namespace {

namespace fs = std::filesystem;

HRESULT Text(const char16_t* text, BSTR* Value) {
  *Value = AllocBstr(text);
  return S_OK;
}

// The host of the database windows: its utility folder and the database alias.
class TDatabaseHost : public ComObject<TDatabaseHost, IDBClientClient2> {
 public:
  HRESULT get_DBServerHost(BSTR* Value) override { return Text(u"", Value); }
  HRESULT put_DBServerHost(BSTR) override { return S_OK; }
  HRESULT get_UtlFolderName(BSTR* Value) override { return Text(u"Window tour", Value); }
  HRESULT get_UtlFolderId(BSTR* Value) override { return Text(u"TOUR", Value); }
  HRESULT get_UserData(VARIANT* Value) override { return VariantCopy(Value, &FUserData); }
  HRESULT get_HESettings(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  HRESULT get_HEClipboard(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT get_Storage(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_UserActions(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_ScriptEngine(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_AliasName(BSTR* Value) override { return Text(u"Default", Value); }

 private:
  OleVariant FUserData;
};

// The host of the data requester: a drive of a million sectors.
class TRequesterHost : public ComObject<TRequesterHost, IRequesterClient> {
 public:
  HRESULT get_MaxLBA(LONG* Value) override { return *Value = 1000000, S_OK; }
  HRESULT get_DataFolderId(BSTR* Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_Profile(IKsProfileItem** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_Database(IDispatch** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_DBClientClient(IDispatch** Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT PlaceForm(LONG_PTR) override { return S_OK; }
};

// The host of the resource editor: one resource of 512 bytes that it reads and writes.
class TResourceHost : public ComObject<TResourceHost, IResourceEditClient3> {
 public:
  TResourceHost() {
    for (std::size_t i = 0; i < FData.size(); ++i) FData[i] = static_cast<BYTE>(i * 7);
  }
  HRESULT SelectResource(VARIANT*, VARIANT*, VARIANT_BOOL*, VARIANT_BOOL* Value) override {
    return *Value = VARIANT_FALSE, S_OK;
  }
  HRESULT ReadResource(VARIANT, LONG_PTR AData, LONG ASize, IKsThread*) override {
    std::memcpy(reinterpret_cast<void*>(AData), FData.data(),
                std::min<std::size_t>(FData.size(), ASize));
    return S_OK;
  }
  HRESULT RequestWritingInformation(VARIANT*, VARIANT_BOOL* Value) override {
    return *Value = VARIANT_TRUE, S_OK;
  }
  HRESULT WriteResource(VARIANT, VARIANT, LONG_PTR AData, LONG ASize, IKsThread*) override {
    const auto* data = reinterpret_cast<const BYTE*>(AData);
    FData.assign(data, data + ASize);
    return S_OK;
  }
  HRESULT get_Clipboard(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  HRESULT get_PluginCategory(BSTR* Value) override { return Text(u"", Value); }
  HRESULT UpdateStatusBar(VARIANT, BSTR*, BSTR*) override { return S_OK; }
  HRESULT Lock(BSTR) override { return S_OK; }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetDataSize(VARIANT, LONG* Value) override {
    return *Value = static_cast<LONG>(FData.size()), S_OK;
  }
  HRESULT get_Requester(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT get_Settings(LONG_PTR* Value) override {
    return *Value = reinterpret_cast<LONG_PTR>(&FSettings), S_OK;
  }
  HRESULT GetValCol(LONG*, LONG*, BYTE, LONG, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL,
                    VARIANT_BOOL) override {
    return S_OK;
  }
  HRESULT get_Options(LONG* Value) override { return *Value = 0, S_OK; }
  HRESULT GoNext(VARIANT_BOOL* Value) override { return *Value = VARIANT_FALSE, S_OK; }
  HRESULT GoPrior(VARIANT_BOOL* Value) override { return *Value = VARIANT_FALSE, S_OK; }
  HRESULT get_HintNext(BSTR* Value) override { return Text(u"", Value); }
  HRESULT get_HintPrior(BSTR* Value) override { return Text(u"", Value); }

 private:
  std::vector<BYTE> FData = std::vector<BYTE>(512);
  THexEditSettings FSettings = THexEditSettings::Defaults();
};

// Once a window of the tour is up: saves it as `file` and closes it. True once it was saved.
void ShootWhenShown(const std::string& file, bool& saved) {
  QTimer::singleShot(100, [&file, &saved] {
    QWidget* window = QApplication::activeModalWidget();
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (!window && widget->isVisible() && widget->isWindow() && !widget->inherits("QMenu"))
        window = widget;
    if (!window) return ShootWhenShown(file, saved);
    std::error_code ignored;
    fs::create_directories(fs::path(file).parent_path(), ignored);
    saved = window->grab().save(QString::fromStdString(file));
    window->close();
  });
}

int Tour(const std::string& window, const fs::path& folder) {
  if (window == "scripts") {
    // The script manager over a host's tree document.
    ComPtr<IArborData> document = CoArborData::Create();
    ComPtr<IKsScriptEngine> engine = CoKsScriptEngine::Create();
    OleCheck(engine->Init(document.Get(), nullptr));
    OleCheck(engine->ShowWizard());
    return QApplication::exec();
  }
  if (window == "requester") {
    ComPtr<IKsDataRequester> requester = CoKsDataRequester::Create();
    OleCheck(requester->Init(MakeComObject<TRequesterHost>().Get()));
    LONGLONG begin = 0, end = 999999;
    VARIANT_BOOL confirmed = VARIANT_FALSE;
    OleCheck(requester->GetLBAInterval(BStr(u"LBA range").Get(), &begin, &end, &confirmed));
    std::cout << (confirmed ? "LBA range " + std::to_string(begin) + " to " + std::to_string(end)
                            : "Cancelled")
              << std::endl;
    return 0;
  }
  if (window == "database" || window == "database1") {
    // The servers keep their databases in the folder the hive names for them.
    TRegistry registry;
    if (window == "database") {
      registry.OpenKey("\\Software\\Marlow Lab\\KsDataStorage\\Default", true);
      registry.WriteString("DatabaseFile", (folder / "Resources.kdb").string());
    } else {
      registry.OpenKey("\\Software\\Marlow Lab\\KsDataServer", true);
      registry.WriteString("DatabaseFolder", folder.string());
    }
    ComPtr<IDispatch> client =
        CreateComObjectAs<IDispatch>(window == "database" ? CLASS_KsDBClient2 : CLASS_KsDBClient);
    DispCall(client.Get(), u"Init", {OleVariant(MakeComObject<TDatabaseHost>().Get())});
    DispCall(client.Get(), u"ShowWizard");
    return QApplication::exec();
  }
  if (window == "resources") {
    ComPtr<IKsResorceEdit> editor = CoKsResorceEdit::Create();
    LONG_PTR form = 0;
    OleCheck(editor->Init(MakeComObject<TResourceHost>().Get(), &form));
    OleCheck(editor->ViewResource(OleVariant(1), OleVariant(), VARIANT_FALSE));
    reinterpret_cast<QWidget*>(form)->show();
    return QApplication::exec();
  }
  std::cerr << "windowTour: no window \"" << window
            << "\"; choose database, database1, scripts, requester or resources" << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string shot;
  if (arguments.size() == 3 && arguments[1] == "--shot")
    shot = arguments[2];
  else if (arguments.size() != 1) {
    std::cerr << "usage: windowTour database|database1|scripts|requester|resources [--shot FILE]"
              << std::endl;
    return 1;
  }
  // A hive and databases of the tour's own.
  std::string pattern = (fs::temp_directory_path() / "windowTour-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path folder = pattern;
  setenv("DRIVEBENCH_REGISTRY", (folder / "registry.db").c_str(), 1);

  int result = 1;
  {
    QApplication application(argc, argv);
    CoInitialize(nullptr);
    bool saved = false;
    // The suite's servers beside the program enter the tour's hive.
    if (StartProgramParts("windowTour", QApplication::applicationDirPath().toStdString())) {
      if (!shot.empty()) ShootWhenShown(shot, saved);
      try {
        result = Tour(arguments[0], folder);
      } catch (const std::exception& failure) {
        std::cerr << "windowTour: " << failure.what() << std::endl;
        result = 1;
      }
    }
    if (!shot.empty() && result == 0 && !saved) result = 1;
    CoUninitialize();
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return result;
}
