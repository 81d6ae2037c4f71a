#include "common/ssWaitTypesW.h"
#include "common/AncCommon.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "common/ssGraphics.h"

namespace {

bool CenterOnMainForm = false;

std::unique_ptr<TWaitFormW>& WaitForm() {
  static std::unique_ptr<TWaitFormW> form;
  return form;
}

// The box goes before the application does: a window cannot outlive the widget system.
void FreeWaitForm() { WaitForm().reset(); }

QRect ScreenRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

QPoint WaitFormPlace(QSize window, QRect area, int x, int y) {
  // Integer division truncates toward zero, also for a window larger than the area.
  if (x < 0) x = area.left() + (area.width() - window.width()) / 2;
  if (y < 0) y = area.top() + ((area.height() - window.height()) * 2) / 6;
  return {x, y};
}

TWaitFormW::TWaitFormW() {
  setObjectName("WaitFormW");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // The caller's window keeps the keyboard while the box is up.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kClientWidth, kClientHeight);
  QPalette blueText = palette();
  blueText.setColor(QPalette::WindowText, Qt::blue);
  setPalette(blueText);

  FPanel = new QFrame(this);
  FPanel->setObjectName("Panel");
  FPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  FPanel->setLineWidth(2);
  FPanel->setGeometry(rect());

  FImage = new QLabel(FPanel);
  FImage->setObjectName("WaitImage");
  const QIcon appIcon = QApplication::windowIcon();
  const QIcon icon =
      appIcon.isNull() ? style()->standardIcon(QStyle::SP_MessageBoxInformation) : appIcon;
  FImage->setPixmap(icon.pixmap(32, 32));
  FImage->setGeometry(23, 20, 32, 32);

  FLabel = new QLabel(FPanel);
  FLabel->setObjectName("WaitLabel");
  FLabel->move(78, 30);
}

void TWaitFormW::SetText(const QString& text) {
  FLabel->setText(text);
  FLabel->adjustSize();
  const int width = std::max(FLabel->x() + FLabel->width() + 20, kMinWidth);
  setFixedSize(width, kClientHeight);
  FPanel->setGeometry(rect());
}

void TWaitFormW::ShowWait(const std::u16string& text) { ShowWaitAt(text, -1, -1); }

void TWaitFormW::ShowWaitAt(const std::u16string& text, int x, int y) {
  auto& form = WaitForm();
  if (!form) {
    form.reset(new TWaitFormW);
    qAddPostRoutine(FreeWaitForm);
  }
  form->SetText(QString::fromStdU16String(text));
  QWidget* mainForm = CenterOnMainForm ? MainForm() : nullptr;
  const QRect area = mainForm ? mainForm->frameGeometry() : ScreenRect();
  form->move(WaitFormPlace(form->size(), area, x, y));
  // An application in the background gets no box, but the box is kept up to date.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) form->show();
  form->repaint();
  QCoreApplication::processEvents();
}

void TWaitFormW::HideWait() {
  if (auto& form = WaitForm()) form->hide();
}

void TWaitFormW::SetCenterOnMainForm(bool value) { CenterOnMainForm = value; }

TWaitFormW* TWaitFormW::Instance() { return WaitForm().get(); }
