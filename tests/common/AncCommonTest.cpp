#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <vector>

#include "common/AncCommon.h"
#include "common/dmImages.h"
#include "common/ssGraphics.h"
#include "common/ssWindow.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("common_tests"));

class RecordingForm : public TAncCommonForm {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    Messages.push_back({message, wParam});
    return TAncCommonForm::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<UINT, WPARAM>> Messages;
};

bool Received(const RecordingForm& form, UINT message, WPARAM wParam) {
  for (const auto& [m, w] : form.Messages)
    if (m == message && w == wParam) return true;
  return false;
}

}  // namespace

TEST(AncCommonForm, FollowsTheMessageFont) {
  const QFont saved = QApplication::font("QMessageBox");
  TAncCommonForm form;
  QFont changed = saved;
  changed.setPointSize(saved.pointSize() + 7);
  QApplication::setFont(changed);
  QApplication::sendPostedEvents();
  EXPECT_EQ(form.font().pointSize(), changed.pointSize());
  QApplication::setFont(saved);
}

TEST(AncCommonForm, ActivatedMaximisedMDIChildLaysOutItsFrameAgain) {
  struct Case {
    bool maximised;
    bool frameSystemMenu;
    bool expectRestore;
  };
  for (const Case& c :
       {Case{true, false, true}, Case{false, true, false}, Case{true, true, false}}) {
    QMdiArea area;
    auto* form = new RecordingForm;
    QMdiSubWindow* frame = area.addSubWindow(form);
    Qt::WindowFlags flags = frame->windowFlags();
    frame->setWindowFlags(c.frameSystemMenu ? flags | Qt::WindowSystemMenuHint
                                            : flags & ~Qt::WindowSystemMenuHint);
    area.show();
    c.maximised ? frame->showMaximized() : frame->showNormal();
    SendMessage(form->Handle(), WM_MDIACTIVATE, 0, reinterpret_cast<LPARAM>(form->Handle()));
    EXPECT_EQ(Received(*form, WM_SIZE, SIZE_RESTORED), c.expectRestore)
        << c.maximised << c.frameSystemMenu;
  }
}

TEST(Graphics, DrawTextAlignedCentresVerticallyAndKeepsTheRightMargin) {
  QImage image(200, 60, QImage::Format_RGB32);
  image.fill(Qt::red);
  QPainter painter(&image);
  painter.setBackground(Qt::white);
  painter.setPen(Qt::black);
  const QRect rect(10, 10, 150, 40);
  DrawTextAligned("MMMM", painter, rect, 1, 2, 4);
  painter.end();

  int right = -1, top = 1000, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qRed(image.pixel(x, y)) < 128) {  // text, not the red around
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0) << "no text drawn";
  EXPECT_LE(right, rect.right() - 4);
  EXPECT_GE(right, rect.right() - 8);
  EXPECT_NEAR((top + bottom) / 2.0, rect.center().y(), 4);
  // The rectangle is filled opaque, nothing outside it is touched.
  EXPECT_EQ(image.pixel(rect.left() + 1, rect.top() + 1), QColor(Qt::white).rgb());
  EXPECT_EQ(image.pixel(rect.right() + 2, rect.top()), QColor(Qt::red).rgb());
}

TEST(Graphics, FontStylesAndInvertedColours) {
  QFont font;
  IntToFontStyles(5 | 16, font);
  EXPECT_TRUE(font.bold());
  EXPECT_FALSE(font.italic());
  EXPECT_TRUE(font.underline());
  EXPECT_FALSE(font.strikeOut());
  EXPECT_EQ(InvertColor(QColor(0, 100, 255)), QColor(255, 155, 0));
}

namespace {
class CountingWindow : public TWindow {
 public:
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER + 7) Received.push_back(wParam);
    return TWindow::WndProc(message, wParam, lParam);
  }
  std::vector<WPARAM> Received;
};
}  // namespace

TEST(Window, ObjectsOfOneClassGetOnlyTheirOwnMessages) {
  CountingWindow first, second;
  first.CreateHandle();
  second.CreateHandle();
  ASSERT_NE(first.Handle(), second.Handle());
  EXPECT_EQ(FindWindowA("CustomWndClass", nullptr) != nullptr, true);
  SendMessage(first.Handle(), WM_USER + 7, 1, 0);
  SendMessage(second.Handle(), WM_USER + 7, 2, 0);
  EXPECT_EQ(first.Received, std::vector<WPARAM>{1});
  EXPECT_EQ(second.Received, std::vector<WPARAM>{2});
  first.DestroyHandle();
  EXPECT_EQ(first.Handle(), nullptr);
}

TEST(ImagesModule, ExistsWhileTheServerIsLoaded) {
  EXPECT_EQ(dmfImages, nullptr);
  CreateImagesModule();
  ASSERT_NE(dmfImages, nullptr);
  TdmfImages* first = dmfImages;
  CreateImagesModule();
  EXPECT_EQ(dmfImages, first);
  EXPECT_EQ(dmfImages->ilMaster.Images[87].size(), QSize(32, 32));
  EXPECT_TRUE(dmfImages->ilMaster.Icon(88).isNull());
  FreeImagesModule();
  EXPECT_EQ(dmfImages, nullptr);
}
