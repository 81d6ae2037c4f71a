#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QtTest/QTest>
#include <filesystem>

#include "common/ssWaitTypesW.h"

#include "tests/support/Screenshot.h"

namespace {

TEST(WaitFormPlace, CentresAndPutsAtOneThirdOfTheFreeHeight) {
  const struct {
    QSize window;
    QRect area;
    int x, y;
    QPoint expected;
  } cases[] = {
      {{300, 73}, {0, 0, 1024, 768}, -1, -1, {362, 231}},
      {{300, 73}, {100, 50, 800, 600}, -1, -1, {350, 225}},
      {{300, 73}, {0, 0, 1024, 768}, 5, 7, {5, 7}},
      {{300, 73}, {0, 0, 1024, 768}, 5, -1, {5, 231}},
      // A window larger than the area: the divisions truncate toward zero.
      {{301, 73}, {0, 0, 200, 50}, -1, -1, {-50, -7}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WaitFormPlace(c.window, c.area, c.x, c.y), c.expected)
        << c.area.width() << "x" << c.area.height() << " at " << c.x << "," << c.y;
}

// A shown main window makes the application active, as while a user works in it.
class WaitFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FMain.setGeometry(100, 80, 800, 600);
    FMain.show();
    FMain.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FMain));
  }
  void TearDown() override {
    TWaitFormW::HideWait();
    TWaitFormW::SetCenterOnMainForm(false);
  }
  static QLabel* Label() { return TWaitFormW::Instance()->findChild<QLabel*>("WaitLabel"); }

  QMainWindow FMain;
};

TEST_F(WaitFormTest, ShowsOneWindowWithTheLastTextUntilHidden) {
  TWaitFormW::ShowWait(u"Loading ...");
  TWaitFormW* first = TWaitFormW::Instance();
  TWaitFormW::ShowWait(u"Checking the utility folder of a rather long name, please wait");
  ASSERT_EQ(TWaitFormW::Instance(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(Label()->text(), "Checking the utility folder of a rather long name, please wait");
  EXPECT_EQ(first->width(), Label()->x() + Label()->width() + 20);
  EXPECT_GT(first->width(), TWaitFormW::kMinWidth);

  SaveScreenshot(*first, "WaitFormW");

  TWaitFormW::HideWait();
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(TWaitFormW::Instance(), first);
}

TEST_F(WaitFormTest, ShortTextKeepsTheMinimumWidthAndIsPlacedByTheFlag) {
  TWaitFormW::ShowWait(u"Wait");
  TWaitFormW* form = TWaitFormW::Instance();
  EXPECT_EQ(form->width(), TWaitFormW::kMinWidth);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(form->pos(), WaitFormPlace(form->size(), screen, -1, -1));

  TWaitFormW::SetCenterOnMainForm(true);
  TWaitFormW::ShowWait(u"Wait");
  EXPECT_EQ(form->pos(), WaitFormPlace(form->size(), FMain.frameGeometry(), -1, -1));

  TWaitFormW::ShowWaitAt(u"Wait", 10, 20);
  EXPECT_EQ(form->pos(), QPoint(10, 20));
}

}  // namespace
