#include "tools/chart/ufPerformanceChartProfileExt.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

#include "tools/chart/fmProfileExt.h"

TfrmPerformanceChartProfileExt::TfrmPerformanceChartProfileExt(QWidget* owner)
    : TAncCommonWForm(owner) {
  setObjectName("frmPerformanceChartProfileExt");
  resize(480, 400);
  lbDesk = new QLabel(this);
  lbDesk->setObjectName("lbDesk");
  lbDesk->setWordWrap(true);
  frameProfile = new TframeProfileExt(this);
  frameProfile->setObjectName("frameProfile");
  actClose = new QAction(this);
  actClose->setObjectName("actClose");
  actClose->setShortcut(Qt::Key_Escape);
  connect(actClose, &QAction::triggered, this, &QDialog::close);
  addAction(actClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbDesk);
  layout->addWidget(frameProfile, 1);
}

void TfrmPerformanceChartProfileExt::Execute(const std::u16string& caption,
                                             const std::u16string& description, IVBProfile* profile,
                                             QWidget* owner) {
  TfrmPerformanceChartProfileExt form(owner);
  form.setWindowTitle(QString::fromStdU16String(caption));
  form.lbDesk->setText(QString::fromStdU16String(description));
  form.lbDesk->setVisible(!description.empty());
  form.frameProfile->LoadProfile(profile);
  form.exec();
}
