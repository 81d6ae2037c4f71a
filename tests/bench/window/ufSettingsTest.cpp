#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBox>
#include <QtTest/QTest>

#include "bench/options/ufHESettings.h"
#include "bench/options/ufSettings.h"
#include "common/ColorBox.h"
#include "tests/bench/window/BenchWindowTestEnvironment.h"

namespace {

template <class Control>
Control* Find(QWidget& form, const char* name) {
  auto* control = form.findChild<Control*>(QString::fromLatin1(name));
  EXPECT_TRUE(control) << name;
  return control;
}

void Press(QWidget& form, const char* button) { Find<QPushButton>(form, button)->click(); }

// Shortcuts reach only the active window.
void PressF1(QWidget& form) {
  form.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_F1);
}

TEST(OptionsDialog, OpensOnTheAskedPageWithItsTexts) {
  TMainSettings record;
  WhileModal([&] { return ShowSettingsDialog(3, {}, record); },
             [](QDialog& form) {
               EXPECT_EQ(form.windowTitle(), "Options");
               auto* pages = Find<QTabWidget>(form, "pcSettings");
               EXPECT_EQ(pages->currentWidget()->objectName(), "tsAccessATA");
               const QStringList tabs{"Log", "Timing map", "Additional", "Access to ATA"};
               for (int i = 0; i < tabs.size(); ++i) EXPECT_EQ(pages->tabText(i), tabs[i]);
               auto* bands = Find<QToolBox>(form, "cpgAccess");
               EXPECT_EQ(bands->currentIndex(), 0);
               EXPECT_EQ(bands->itemText(0), "ATA/SATA BUS");
               EXPECT_EQ(Find<QCheckBox>(form, "chIdeRAID")->text(), "IDE Pass Through IOCTL");
               EXPECT_TRUE(Find<QPushButton>(form, "btOk")->isDefault());
               SaveScreenshot(form, "Options");
             });
}

TEST(OptionsDialog, OkCopiesTheEditsBackAndCancelKeepsTheRecord) {
  TMainSettings record;
  record.USB = 0x1F;  // as loaded from a stored 0xFF
  EXPECT_TRUE(WhileModal([&] { return ShowSettingsDialog(0, {}, record); },
                         [](QDialog& form) {
                           Find<QSpinBox>(form, "seLogSize")->setValue(500);
                           Find<TColorBox>(form, "cbClSlow")->SetSelected(0x00FF00);
                           Find<QCheckBox>(form, "chExtScan")->click();
                           Find<QCheckBox>(form, "chSmartUSB")->click();
                           Press(form, "btOk");
                         }));
  EXPECT_EQ(record.LogSize, 500);
  EXPECT_EQ(record.TimingMap.ClSlow, 0x00FF00);
  EXPECT_TRUE(record.ExtScan);
  // Only the ticked method bits remain.
  EXPECT_EQ(record.USB, aaIdePassThrough | aaSAT);
  EXPECT_EQ(record.FontName.Get(), "Courier New");

  const TMainSettings before = record;
  EXPECT_FALSE(WhileModal([&] { return ShowSettingsDialog(1, {}, record); },
                          [](QDialog& form) {
                            Find<QSpinBox>(form, "seBrdWidth")->setValue(4);
                            // The hex-editor settings changed inside, then the options cancelled.
                            QTimer::singleShot(0, [] {
                              auto* hex = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                              ASSERT_TRUE(hex);
                              EXPECT_EQ(hex->windowTitle(), "Hex Edit Settings");
                              Find<QSpinBox>(*hex, "seBytePerRow")->setValue(8);
                              Press(*hex, "btOk");
                            });
                            Press(form, "btHexEdit");
                            Press(form, "btCancel");
                          }));
  EXPECT_EQ(record, before);
}

TEST(OptionsDialog, HelpOnlyWithAnAdapter) {
  std::string topic;
  QRect cancelWithHelp;
  TMainSettings record;
  const THelpAdapter help = [&](const std::string& asked) { topic = asked; };
  WhileModal([&] { return ShowSettingsDialog(0, help, record); },
             [&](QDialog& form) {
               EXPECT_TRUE(Find<QPushButton>(form, "btHelp")->isVisible());
               cancelWithHelp = Find<QPushButton>(form, "btCancel")->geometry();
               PressF1(form);
             });
  EXPECT_EQ(topic, "Settings.htm");

  WhileModal([&] { return ShowSettingsDialog(0, {}, record); },
             [&](QDialog& form) {
               EXPECT_FALSE(Find<QPushButton>(form, "btHelp")->isVisible());
               EXPECT_EQ(Find<QPushButton>(form, "btOk")->geometry(), cancelWithHelp);
               PressF1(form);
               EXPECT_TRUE(form.isVisible());
             });
}

TEST(HexEditSettingsDialog, AcceptsOnlyCountsTheEditorCanDraw) {
  THexEditSettings record = THexEditSettings::Defaults();
  record.ScrollMode = 1;
  record.ErrorText = 0x123456;
  EXPECT_TRUE(WhileModal([&] { return ShowHexEditSettingsDialog(record); },
                         [](QDialog& form) {
                           EXPECT_EQ(Find<QComboBox>(form, "cbTranslation")->itemText(3), "MAC ");
                           Find<QSpinBox>(form, "seBytePerRow")->setValue(0);
                           Find<QSpinBox>(form, "seBytePerCol")->setValue(-5);
                           Find<QSpinBox>(form, "seRowSpace")->setValue(-10);
                           Find<QComboBox>(form, "cbTranslation")->setCurrentIndex(htEBCDIC);
                           Find<TColorBox>(form, "cbCursor")->SetSelected(0x0000FF);
                           SaveScreenshot(form, "HexEditSettings");
                           Press(form, "btOk");
                         }));
  EXPECT_EQ(record.BytePerRow, 1);
  EXPECT_EQ(record.BytePerCol, 1);
  EXPECT_EQ(record.RowSpace, -10);
  EXPECT_EQ(record.Translation, htEBCDIC);
  EXPECT_EQ(record.Cursor, 0x0000FF);
  EXPECT_EQ(record.FontName.Get(), "Courier");
  EXPECT_EQ(record.ScrollMode, 1);
  EXPECT_EQ(record.ErrorText, 0x123456);
}

}  // namespace
