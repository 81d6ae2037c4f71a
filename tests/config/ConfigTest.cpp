// The configuration program's work: the test bench's options dialog over the test bench's
// settings in a temporary hive, with the help adapter bound to the program's help file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <map>
#include <vector>

#include "config/Main.h"
#include "platform/com/Com.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/Shell.h"
#include "tests/support/EventWait.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/tools/defects/DialogTestSupport.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("configTests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libPrefstore.so", "libHelpBridge.so"});

constexpr char kRoot[] = "Software\\Marlow Lab\\KestrelSys";

// Every value below a key, by "key path|value name", with its type and data.
using THiveValues = std::map<std::string, std::pair<DWORD, std::vector<BYTE>>>;

void CollectValues(const std::string& path, THiveValues& values) {
  TRegistry registry(KEY_READ);
  if (!registry.OpenKeyReadOnly("\\" + path)) return;
  for (const std::string& name : registry.GetValueNames()) {
    DWORD type = 0;
    DWORD size = 0;
    RegQueryValueExA(registry.CurrentKey(), name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    RegQueryValueExA(registry.CurrentKey(), name.c_str(), nullptr, &type, data.data(), &size);
    values[path + "|" + name] = {type, data};
  }
  for (const std::string& key : registry.GetKeyNames()) CollectValues(path + "\\" + key, values);
}

THiveValues StoredSettings() {
  THiveValues values;
  CollectValues(kRoot, values);
  return values;
}

ComPtr<IPrefstoreObject> SettingsStore() {
  ComPtr<IPrefstoreObject> store = CoPrefstoreObject::Create();
  OleCheck(store->SetRoot(BStr::FromUtf8(kRoot).Get()));
  return store;
}

void Store(const char* section, const char* name, const OleVariant& value) {
  OleCheck(SettingsStore()->WriteValue(BStr::FromUtf8(section).Get(), BStr::FromUtf8(name).Get(),
                                       value));
}

// Runs the configuration with `drive` on its options dialog; whether it stored the options.
bool Configure(std::function<void(QDialog&)> drive) {
  OnNextModal(std::move(drive));
  TfrmConfigMain main;
  return main.Configure();
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kRoot); }
};

TEST_F(ConfigTest, FirstRunShowsTheDefaultsOnAccessToATAAndOkStoresThemAll) {
  EXPECT_TRUE(Configure([](QDialog& form) {
    EXPECT_EQ(form.windowTitle(), "Options");
    EXPECT_EQ(Child<QTabWidget>(form, "pcSettings")->currentWidget()->objectName(), "tsAccessATA");
    EXPECT_EQ(Child<QSpinBox>(form, "seLogSize")->value(), 10000);
    EXPECT_TRUE(Child<QCheckBox>(form, "chSmartATA_SATA")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form, "chIdeATA_SATA")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(form, "chScsiATA_SATA")->isChecked());
    EXPECT_TRUE(Child<QPushButton>(form, "btHelp")->isVisible());
    SaveScreenshot(form, "ConfigOptions");
    Click(form, "btOk");
  }));
  const THiveValues stored = StoredSettings();
  // Log look 8, access methods 5, hex editor 15, timing map 6, release notes 1.
  EXPECT_EQ(stored.size(), 35u);
  EXPECT_TRUE(stored.contains(std::string(kRoot) + "\\Settings\\Expess|ClErr"));
  EXPECT_TRUE(stored.contains(std::string(kRoot) + "\\Version\\V_2_0_2|NeedsNotes"));
  TMainSettings loaded;
  loaded.LogSize = 1;
  LoadMainSettings(SettingsStore().Get(), loaded);
  EXPECT_EQ(loaded, TMainSettings{});
}

TEST_F(ConfigTest, CancelTouchesNoValue) {
  Store("Settings\\MainSettings", "LogSize", OleVariant(500));
  Store("Settings\\AccessATA", "USB", OleVariant(0xFF));
  const THiveValues before = StoredSettings();
  EXPECT_FALSE(Configure([](QDialog& form) {
    EXPECT_EQ(Child<QSpinBox>(form, "seLogSize")->value(), 500);
    Child<QSpinBox>(form, "seLogSize")->setValue(700);
    Click(form, "chSmartUSB");
    Click(form, "btCancel");
  }));
  // Not even the values the dialog showed as defaults were written.
  EXPECT_EQ(StoredSettings(), before);
}

TEST_F(ConfigTest, AChangedOptionReachesTheTestBench) {
  EXPECT_TRUE(Configure([](QDialog& form) {
    Child<QSpinBox>(form, "seLogSize")->setValue(2000);
    Click(form, "chScsiUSB");
    OnNextModal([](QDialog& hex) {
      EXPECT_EQ(hex.windowTitle(), "Hex Edit Settings");
      Child<QSpinBox>(hex, "seBytePerRow")->setValue(8);
      Click(hex, "btOk");
    });
    Click(form, "btHexEdit");
    Click(form, "btOk");
  }));
  TMainSettings bench;
  LoadMainSettings(SettingsStore().Get(), bench);
  EXPECT_EQ(bench.LogSize, 2000);
  EXPECT_EQ(bench.USB, 0);
  EXPECT_EQ(bench.HexEdit.BytePerRow, 8);
}

// The help pages lie beside the program; Help opens the options' page in the desktop's browser.
TEST_F(ConfigTest, HelpOpensTheOptionsPageOfTheProgramsHelp) {
  std::vector<std::vector<std::string>> launched;
  const DesktopLauncher previous =
      SetDesktopLauncher([&](const std::vector<std::string>& arguments) {
        launched.push_back(arguments);
        return ProgramEndedWith(0);
      });
  EXPECT_FALSE(Configure([&](QDialog& form) {
    Click(form, "btHelp");
    EXPECT_TRUE(form.isVisible());
    Click(form, "btCancel");
  }));
  SetDesktopLauncher(previous);
  const std::string page =
      QUrl::fromLocalFile(QString::fromStdString(BinFolder() + "/DriveBench.chm/Settings.htm"))
          .toString()
          .toStdString();
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"xdg-open", page}}));

  // A browser that fails: once the opener has ended, the help window shows the page.
  SetDesktopLauncher([](const std::vector<std::string>&) { return ProgramEndedWith(4); });
  QString shown;
  EXPECT_FALSE(Configure([&](QDialog& form) {
    Click(form, "btHelp");
    EXPECT_TRUE(ProcessEventsUntil([&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "frmHelp" && widget->isVisible())
          shown = widget->findChild<QTextBrowser*>("brTopic")->source().fileName();
      return !shown.isEmpty();
    }));
    Click(form, "btCancel");
  }));
  SetDesktopLauncher(previous);
  EXPECT_EQ(shown, "Settings.htm");
}

TEST_F(ConfigTest, FailuresEndItBeforeTheDialogAndStoreNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> restore;
  };
  const Case cases[] = {
      {"no help adapter",
       [] { CallRegistration(BinFolder() + "/libHelpBridge.so", "DllUnregisterServer"); },
       [] { CallRegistration(BinFolder() + "/libHelpBridge.so", "DllRegisterServer"); }},
      {"a stored value of the wrong kind",
       [] { Store("Settings\\MainSettings", "LogSize", OleVariant(u"many")); }, [] {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RegDeleteTreeA(HKEY_CURRENT_USER, kRoot);
    test.arrange();
    const THiveValues before = StoredSettings();
    bool shown = false;
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        shown = true;
        dialog->reject();
      }
    });
    TfrmConfigMain main;
    EXPECT_NE(FailureOf([&] { main.Configure(); }), "(no failure)");
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(StoredSettings(), before);
    test.restore();
  }
}

}  // namespace
