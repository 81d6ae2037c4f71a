#include "tools/defects/ufDefectsWizardModal.h"

#include <QGuiApplication>
#include <QScreen>

TfrmDefectsWizardModalNew::TfrmDefectsWizardModalNew(IDefectEditClient* client, QWidget* parent)
    : TfrmDefectsWizardNew(client, parent) {
  setObjectName(QStringLiteral("frmDefectsWizardModalNew"));
  // The caller owns this window for the length of its modal run.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
}

void TfrmDefectsWizardModalNew::DoClose() { close(); }

void TfrmDefectsWizardModalNew::Display(IKsDefectList* list, IDefectEditClient* client,
                                        const QString& caption) {
  TfrmDefectsWizardModalNew form(client, MainForm());
  form.setWindowTitle(caption);
  form.ShowList(list);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  form.setFixedSize(area.width() * 3 / 4, area.height() * 3 / 4);
  form.move(area.center() - form.rect().center());
  form.exec();
}
