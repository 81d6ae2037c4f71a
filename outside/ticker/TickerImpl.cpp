#include "outside/ticker/TickerImpl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "common/ssAppWindow.h"
#include "common/ssDlgExt.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

namespace {
// How often a long run of steps lets the windows handle their messages.
constexpr auto kMessageInterval = std::chrono::milliseconds(30);
}  // namespace

// ---- TTickerForm ----------------------------------------------------------------------------

TTickerForm::TTickerForm(QWidget* owner) : TAncCommonForm(owner) {
  setObjectName(QStringLiteral("TickerForm"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  FGauge = new QProgressBar(this);
  FGauge->setObjectName(QStringLiteral("pbProgress"));
  FGauge->setRange(0, 1);
  FGauge->setValue(0);
  layout->addWidget(FGauge);
  FBreakButton = new QPushButton(QStringLiteral("Interrupt"), this);
  FBreakButton->setObjectName(QStringLiteral("btBreak"));
  FBreakButton->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
  FBreakButton->setAutoDefault(false);
  connect(FBreakButton, &QPushButton::clicked, this, [this] { Interrupt(); });
  layout->addWidget(FBreakButton, 0, Qt::AlignHCenter);
  setFixedWidth(360);
}

void TTickerForm::SetCanBreak(bool canBreak) { FBreakButton->setVisible(canBreak); }

void TTickerForm::SetRange(int steps) {
  FGauge->setRange(0, std::max(steps, 1));
  FGauge->setValue(0);
  adjustSize();
  Place(FPosition);
  show();
  ProcessMessages();
}

void TTickerForm::Step() {
  if (FGauge->value() < FGauge->maximum()) FGauge->setValue(FGauge->value() + 1);
  if (std::chrono::steady_clock::now() - FLastMessages >= kMessageInterval) ProcessMessages();
}

void TTickerForm::ProcessMessages() {
  QApplication::processEvents();
  FLastMessages = std::chrono::steady_clock::now();
}

void TTickerForm::Place(int position) {
  FPosition = position;
  if (position >= 0) {
    move(position, position);
    return;
  }
  const QWidget* owner = parentWidget();
  const QRect area = owner ? owner->frameGeometry()
                     : QGuiApplication::primaryScreen()
                         ? QGuiApplication::primaryScreen()->geometry()
                         : QRect(0, 0, 800, 600);
  move(area.center() - rect().center());
}

void TTickerForm::Interrupt() {
  if (FInterrupted) return;
  FInterrupted =
      BreakQuestion.empty() || MessageDlgEx(WideToUtf8(BreakQuestion), mtConfirmation,
                                            MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 1) == mrYes;
}

void TTickerForm::closeEvent(QCloseEvent* event) { event->ignore(); }

// ---- TTickerProgress ------------------------------------------------------------------------

TTickerProgress::~TTickerProgress() { delete FForm.data(); }

TTickerForm& TTickerProgress::Form() const {
  if (!FForm) throw EOleSysError("Missing call \"Init\"", E_UNEXPECTED);
  return *FForm;
}

HRESULT TTickerProgress::Init(LONG_PTR AApplication) {
  return SafeCall([&] {
    if (AApplication) SetServerAppWindow(reinterpret_cast<HWND>(AApplication));
    if (!FForm) FForm = new TTickerForm(ServerAppOwner());
  });
}

HRESULT TTickerProgress::Hide() {
  return SafeCall([&] { Form().hide(); });
}

HRESULT TTickerProgress::put_CanBreak(LONG Value) {
  return SafeCall([&] {
    Form().SetCanBreak(Value != 0);
    FCanBreak = Value;
  });
}

HRESULT TTickerProgress::get_CanBreak(LONG* Value) {
  return SafeGet(Value, [&] { return FCanBreak; });
}
HRESULT TTickerProgress::put_Max(LONG Value) {
  return SafeCall([&] { Form().SetRange(Value); });
}
HRESULT TTickerProgress::StepIt() {
  return SafeCall([&] { Form().Step(); });
}

HRESULT TTickerProgress::get_Interrupted(VARIANT_BOOL* Value) {
  return SafeGet(Value, [&] { return ToVariantBool(Form().Interrupted()); });
}

HRESULT TTickerProgress::put_Position(LONG Value) {
  return SafeCall([&] { Form().Place(Value); });
}

HRESULT TTickerProgress::put_BreakQuestion(BSTR Value) {
  return SafeCall([&] { Form().BreakQuestion = std::u16string(BstrView(Value)); });
}

HRESULT TTickerProgress::put_Caption(BSTR Value) {
  return SafeCall(
      [&] { Form().setWindowTitle(QString::fromStdU16String(std::u16string(BstrView(Value)))); });
}
