#include "servers/tally/uSubProgress.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "common/ssFormat.h"
#include "platform/win32/Timing.h"
#include "servers/tally/ufMultiProgress.h"

namespace {

constexpr double kMsPerDay = 86400000.0;

const char16_t* DefaultFormat(int mode) {
  switch (mode) {
    case MPC_AMM_START_TIME: return u"Process started %s";
    case MPC_AMM_WORK_TIME: return u"Process performing %s";
    case MPC_AMM_PERCENT_LEFT: return u"Completted %d %%";
    case MPC_AMM_STEP_LEFT: return u"Completted %d steps from %d";
    case MPC_AMM_APROXIMATED_TIME: return u"Aproximated time %s";
    case MPC_AMM_APROXIMATED_END: return u"Aproximated finish %s";
    default: return u"";
  }
}

double TimeOfDayNow() { return QTime::currentTime().msecsSinceStartOfDay() / kMsPerDay; }

// A date-time number as a time in the system's long time format (without a zone), or
// "[Unknown]" for exactly 0. Durations of a day or more keep only their time of day, as
// every time text of the system does.
std::u16string TimeText(double days) {
  if (days == 0) return u"[Unknown]";
  const double fraction = days - std::floor(days);
  const int ms = std::clamp(static_cast<int>(std::llround(fraction * kMsPerDay)), 0,
                            static_cast<int>(kMsPerDay) - 1);
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  return QLocale::system()
      .toString(QTime::fromMSecsSinceStartOfDay(ms), format.trimmed())
      .toStdU16String();
}

}  // namespace

TSubProgress::TSubProgress(TMultiProgressForm& form, int modes) : FForm(form) {
  FModes = modes & (MPC_SP_GAUGE | MPC_SP_MESSAGE);
  CreateControls();
}

TSubProgress::~TSubProgress() { FreeControls(); }

void TSubProgress::CreateControls() {
  if (HasMessage()) {
    FLabel = new QLabel(&FForm);
    FLabel->setObjectName(QStringLiteral("lbMessage"));
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLabel->show();
  }
  if (HasGauge()) {
    FGauge = new QProgressBar(&FForm);
    FGauge->setObjectName(QStringLiteral("pbGauge"));
    FGauge->setTextVisible(false);
    ShowOnGauge();
    FGauge->show();
  }
}

void TSubProgress::FreeControls() {
  delete FLabel;
  FLabel = nullptr;
  delete FGauge;
  FGauge = nullptr;
}

void TSubProgress::SetModes(int modes) {
  FreeControls();
  FModes = modes & (MPC_SP_GAUGE | MPC_SP_MESSAGE);
  FPos = 0;
  FRange = 100;
  CreateControls();
  FForm.Realign();
}

// ---- access rules ---------------------------------------------------------------------------

void TSubProgress::NeedMessage() const {
  if (!HasMessage()) throw EMultiProgressError("Property is not assesible");
}

void TSubProgress::NeedGaugeUnlessChild() const {
  if (!FMaster && !HasGauge()) throw EMultiProgressError("Property is not assesible");
}

void TSubProgress::RefuseForChild(const char* member, bool method) const {
  if (!FMaster) return;
  throw EMultiProgressError(std::string(method ? "Method \"" : "Property \"") + member +
                            (method ? "\" can not be called for the child elements"
                                    : "\" can not be set for the child elements"));
}

const TSubProgress& TSubProgress::Root() const {
  const TSubProgress* line = this;
  while (line->FMaster) line = line->FMaster;
  return *line;
}

// ---- message --------------------------------------------------------------------------------

std::u16string TSubProgress::Message() const {
  NeedMessage();
  return FLabel->text().toStdU16String();
}

void TSubProgress::SetMessage(const std::u16string& text) {
  NeedMessage();
  const QString shown = QString::fromStdU16String(text);
  if (FLabel->text() != shown) FLabel->setText(shown);
}

int TSubProgress::Alignment() const {
  NeedMessage();
  const Qt::Alignment horizontal = FLabel->alignment() & Qt::AlignHorizontal_Mask;
  if (horizontal == Qt::AlignHCenter) return MPC_AL_CENTER;
  if (horizontal == Qt::AlignRight) return MPC_AL_RIGTH;
  return MPC_AL_LEFT;
}

void TSubProgress::SetAlignment(int alignment) {
  NeedMessage();
  const Qt::Alignment horizontal = alignment == MPC_AL_CENTER  ? Qt::AlignHCenter
                                   : alignment == MPC_AL_RIGTH ? Qt::AlignRight
                                                               : Qt::AlignLeft;
  FLabel->setAlignment(horizontal | Qt::AlignVCenter);
}

// ---- position -------------------------------------------------------------------------------

int TSubProgress::Pos() const {
  NeedGaugeUnlessChild();
  return Root().FPos;
}

void TSubProgress::SetPos(int value) {
  RefuseForChild("Pos");
  if (value != FPos) {
    FPos = value;
    ShowOnGauge();
    if (FPartDivide == 0 || value % FPartDivide == 0) RenewAutoMessage();
  }
  FForm.KeepResponsive();
}

int TSubProgress::Range() const {
  NeedGaugeUnlessChild();
  return Root().FRange;
}

void TSubProgress::SetRange(int value) {
  RefuseForChild("Range");
  if (value == FRange) return;
  FRange = value;
  ShowOnGauge();
}

void TSubProgress::ShowOnGauge() {
  if (!FGauge) return;
  // A bar whose maximum is its minimum would show a busy animation instead of progress.
  const int maximum = std::max(FRange, 1);
  FGauge->setRange(0, maximum);
  FGauge->setValue(std::clamp(FPos, 0, maximum));
}

int TSubProgress::PartDivide() const { return Root().FPartDivide; }

void TSubProgress::SetPartDivide(int value) {
  RefuseForChild("PartDivide");
  FPartDivide = value;
}

void TSubProgress::Start() {
  RefuseForChild("Start", true);
  FStartTime = TimeOfDayNow();
  FStarted = MonotonicNanoseconds();
  SetPos(0);
  RenewAutoMessage();
}

// ---- timing ---------------------------------------------------------------------------------

double TSubProgress::StartingTime() const { return Root().FStartTime; }

double TSubProgress::WorkingTime() const {
  const TSubProgress& root = Root();
  if (!root.FStarted) return 0;
  return static_cast<double>(MonotonicNanoseconds() - *root.FStarted) / 1e6 / kMsPerDay;
}

double TSubProgress::AproximatedTime() const {
  const TSubProgress& root = Root();
  if (root.FPos == 0) return 0;
  return WorkingTime() * root.FRange / root.FPos;
}

double TSubProgress::EndingTime() const {
  const double duration = AproximatedTime();
  return duration == 0 ? 0 : StartingTime() + duration;
}

int TSubProgress::PercentLeft() const {
  const TSubProgress& root = Root();
  if (root.FRange == 0) return 0;
  return static_cast<int>(std::lround(root.FPos * 100.0 / root.FRange));
}

// ---- automatic message ----------------------------------------------------------------------

int TSubProgress::AutoMessageMode() const {
  NeedMessage();
  return FAutoMessageMode;
}

void TSubProgress::SetAutoMessageMode(int mode) {
  NeedMessage();
  if (mode == FAutoMessageMode) return;
  FAutoMessageMode = mode;
  FMessageFormat = DefaultFormat(mode);
}

std::u16string TSubProgress::AutoMessageText() const {
  const TSubProgress& root = Root();
  switch (FAutoMessageMode) {
    case MPC_AMM_START_TIME: return FormatW(FMessageFormat, {TimeText(StartingTime())});
    case MPC_AMM_WORK_TIME: return FormatW(FMessageFormat, {TimeText(WorkingTime())});
    case MPC_AMM_PERCENT_LEFT: return FormatW(FMessageFormat, {std::int64_t{PercentLeft()}});
    case MPC_AMM_STEP_LEFT:
      return FormatW(FMessageFormat, {std::int64_t{root.FPos}, std::int64_t{root.FRange}});
    case MPC_AMM_APROXIMATED_TIME: return FormatW(FMessageFormat, {TimeText(AproximatedTime())});
    case MPC_AMM_APROXIMATED_END: return FormatW(FMessageFormat, {TimeText(EndingTime())});
    default: return {};
  }
}

void TSubProgress::RenewAutoMessage() {
  if (HasMessage() && FAutoMessageMode >= MPC_AMM_START_TIME &&
      FAutoMessageMode < MPC_AMM_CUSTOM_MESSAGE)
    SetMessage(AutoMessageText());
  for (TSubProgress* child : FChildren) child->RenewAutoMessage();
}

// ---- children and groups --------------------------------------------------------------------

bool TSubProgress::Follows(const TSubProgress& line) const {
  for (const TSubProgress* master = this; master; master = master->FMaster)
    if (master == &line) return true;
  return false;
}

void TSubProgress::AddChild(TSubProgress& child) {
  if (Follows(child)) throw EMultiProgressError("A progress line cannot follow itself");
  if (child.FMaster == this) return;
  if (child.FMaster) std::erase(child.FMaster->FChildren, &child);
  child.FMaster = this;
  FChildren.push_back(&child);
}

void TSubProgress::LeaveGroup() {
  if (!FGroupOwner) return;
  std::erase(FGroupOwner->FGroup, this);
  FGroupOwner = nullptr;
}

void TSubProgress::JoinGroup(TSubProgress& owner) {
  NeedMessage();
  for (const TSubProgress* line = &owner; line; line = line->FGroupOwner)
    if (line == this) throw EMultiProgressError("A progress line cannot share its own row");
  if (FGroupOwner == &owner) return;
  LeaveGroup();
  FGroupOwner = &owner;
  owner.FGroup.push_back(this);
}
