#include "servers/tally/ufMultiProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "common/ssDlgExt.h"
#include "platform/win32/CodePage.h"

TMultiProgressForm::TMultiProgressForm(QWidget* owner) : TAncCommonForm(owner) {
  setObjectName(QStringLiteral("MultiProgressForm"));
  setWindowTitle(QStringLiteral("MultiProgressForm"));
  // A dialog border with a caption and no border icons: the client decides when it goes.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  FBreakButton = new QPushButton(QStringLiteral("Interrupt"), this);
  FBreakButton->setObjectName(QStringLiteral("btBreak"));
  FBreakButton->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
  FBreakButton->setAutoDefault(false);
  connect(FBreakButton, &QPushButton::clicked, this, [this] { Interrupt(); });
  resize(300, 100);
  Realign();
}

TMultiProgressForm::~TMultiProgressForm() = default;

TSubProgress& TMultiProgressForm::AddSubProgress(int modes) {
  BeginUpdate();
  TSubProgress& line = *FLines[FLines.Add(std::make_unique<TSubProgress>(*this, modes))];
  EndUpdate();
  return line;
}

void TMultiProgressForm::EndUpdate() {
  if (FUpdateDepth > 0 && --FUpdateDepth == 0) Realign();
}

void TMultiProgressForm::SetSpacing(int& field, int value) {
  if (value == field) return;
  field = value;
  Realign();
}

void TMultiProgressForm::SetFormWidth(int width) {
  setFixedWidth(std::max(width, 1));
  Realign();
}

bool TMultiProgressForm::FontIsBold() const { return font().bold(); }

void TMultiProgressForm::SetFontIsBold(bool bold) {
  QFont changed = font();
  changed.setBold(bold);
  setFont(changed);
  Realign();
}

// ---- layout ---------------------------------------------------------------------------------

int TMultiProgressForm::LayoutRow(TSubProgress& line, int y) {
  const auto& members = line.Group();
  const int n = static_cast<int>(members.size());
  const int slot = (width() - 2 * FHSpace) / n;
  const int labelHeight = QFontMetrics(font()).height();
  int messageTop = 0, gaugeTop = 0;
  if (line.HasMessage()) {
    messageTop = y + FVSpace;
    y = messageTop + labelHeight;
  }
  if (line.HasGauge()) {
    gaugeTop = y + FVSpace;
    y = gaugeTop + FPBHeight;
  }
  int x = FHSpace;
  for (TSubProgress* member : members) {
    if (QLabel* label = member->Label()) {
      label->setVisible(line.HasMessage());
      label->setGeometry(x, messageTop, slot, labelHeight);
    }
    if (QProgressBar* gauge = member->Gauge()) {
      gauge->setVisible(line.HasGauge());
      gauge->setGeometry(x, gaugeTop, slot, FPBHeight);
    }
    x += slot;
  }
  return y;
}

void TMultiProgressForm::Realign() {
  if (FUpdateDepth > 0) return;
  int y = 0;
  for (const auto& line : FLines)
    if (!line->Grouped() || line->IsGroup()) y = LayoutRow(*line, y);
  FBreakButton->setVisible(FButtonAlign != MPC_AL_NONE);
  if (FButtonAlign != MPC_AL_NONE) {
    const QSize size = FBreakButton->sizeHint().expandedTo(QSize(90, 25));
    const int top = y + FVSpace;
    y = top + size.height();
    const int left = FButtonAlign == MPC_AL_LEFT    ? FHSpace
                     : FButtonAlign == MPC_AL_RIGTH ? width() - size.width() - FHSpace
                                                    : (width() - size.width()) / 2;
    FBreakButton->setGeometry(left, top, size.width(), size.height());
  }
  setFixedHeight(y + FVSpace);
}

// ---- showing and interrupting ---------------------------------------------------------------

void TMultiProgressForm::ShowForm(int left, int top) {
  QSize area;
  if (QWidget* mainForm = MainForm())
    area = mainForm->size();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->size();
  if (left < 0) left = (area.width() - width()) / 2;
  if (top < 0) top = (area.height() - height()) * 3 / 7;
  move(left, top);
  Break = false;
  show();
  repaint();
}

void TMultiProgressForm::Interrupt() {
  if (!ConfirmToBreak) {
    Break = true;
    return;
  }
  Break = MessageDlgEx(WideToUtf8(ConfirmMessage), mtConfirmation,
                       MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 1) == mrYes;
}

void TMultiProgressForm::KeepResponsive() {
  if (isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive &&
      !isActiveWindow())
    activateWindow();
  QApplication::processEvents();
}

void TMultiProgressForm::closeEvent(QCloseEvent* event) { event->ignore(); }
