#include "bench/window/ufAbout.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "common/ssSysExt.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Modules.h"

// The maker's web address; a build may name another.
#ifndef DRIVEBENCH_DEVELOPER_ADDRESS
#define DRIVEBENCH_DEVELOPER_ADDRESS "https://www.marlowlab.example/"
#endif

TfrmAbout::TfrmAbout(QWidget* owner) : TAboutForm(owner) {
  setObjectName("frmAbout");
  SetAboutClientSize(*this, *FCloseButton, width(), 149);
  FCloseButton->move(FCloseButton->x(), 117);
  MoveAboutRow(FProductVersion, 80);
  MoveAboutRow(FBuild, 104);
  FDeveloper = AddAboutRow(*this, "lbDeveloperTtl", "lbDeveloper", 56);
  QLabel& address = *FDeveloper.Value;
  QPalette palette = address.palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  address.setPalette(palette);
  QFont underlined = address.font();
  underlined.setUnderline(true);
  address.setFont(underlined);
  address.setCursor(Qt::PointingHandCursor);
  address.installEventFilter(this);
}

void TfrmAbout::SetDeveloper() {
  FDeveloper.Caption->setText("Developer");
  SetAboutValue(*FDeveloper.Value, DRIVEBENCH_DEVELOPER_ADDRESS);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FDeveloper.Value && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    lbDeveloperClick();
    return true;
  }
  return TAboutForm::eventFilter(watched, event);
}

void TfrmAbout::lbDeveloperClick() {
  // The shell hands the address to the desktop's program as one argument; the result is not
  // needed: the box stays open either way.
  ShellExec(FDeveloper.Value->text().toStdString(), "", "", SW_SHOWNORMAL, "");
}

void TfrmAbout::ShowAbout() {
  TfrmAbout form;
  form.SetDeveloper();
  form.Execute(ModuleFileName(nullptr));
}
