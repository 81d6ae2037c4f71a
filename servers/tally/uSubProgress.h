// TSubProgress: one line of the progress window: a message, a gauge or both, its position and
// range, its timed run and the automatic message written from them. A line may follow another
// as its child (then position, range, part divide and start come from the master) and may
// share another line's row (its group).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Exceptions.h"
#include "platform/win32/Types.h"
#include "typelibs/TallyLib.h"

class QLabel;
class QProgressBar;
class TMultiProgressForm;

// Misuse of a line: a member its modes do not allow, a child given its master's values.
class EMultiProgressError : public Exception {
 public:
  using Exception::Exception;
};

class TSubProgress {
 public:
  TSubProgress(TMultiProgressForm& form, int modes);
  ~TSubProgress();
  TSubProgress(const TSubProgress&) = delete;
  TSubProgress& operator=(const TSubProgress&) = delete;

  // Bits MPC_SP_GAUGE and MPC_SP_MESSAGE; setting them makes new, empty controls.
  int Modes() const noexcept { return FModes; }
  void SetModes(int modes);
  bool HasGauge() const noexcept { return FModes & MPC_SP_GAUGE; }
  bool HasMessage() const noexcept { return FModes & MPC_SP_MESSAGE; }
  QLabel* Label() const noexcept { return FLabel; }
  QProgressBar* Gauge() const noexcept { return FGauge; }

  std::u16string Message() const;
  void SetMessage(const std::u16string& text);
  // 1 left, 2 centre, 3 right.
  int Alignment() const;
  void SetAlignment(int alignment);

  // A child reads its master's values and refuses to be given its own.
  int Pos() const;
  void SetPos(int value);
  void Increment(int by = 1) { SetPos(Pos() + by); }
  int Range() const;
  void SetRange(int value);
  int PartDivide() const;
  void SetPartDivide(int value);

  void Start();
  void Stop() { RenewAutoMessage(); }

  int AutoMessageMode() const;
  // A new mode brings its own default format.
  void SetAutoMessageMode(int mode);
  bool AutoMessage() const { return AutoMessageMode() == MPC_AMM_STEP_LEFT; }
  void SetAutoMessage(bool on) {
    SetAutoMessageMode(on ? MPC_AMM_STEP_LEFT : MPC_AMM_CUSTOM_MESSAGE);
  }
  const std::u16string& MessageFormat() const noexcept { return FMessageFormat; }
  void SetMessageFormat(const std::u16string& format) { FMessageFormat = format; }
  // Writes the message from the mode's values, then has every child renew its own.
  void RenewAutoMessage();

  // The timing values in days (date-time numbers). The start is a time of day; the working
  // time is measured on a monotonic clock, so it never runs backwards.
  double StartingTime() const;
  double WorkingTime() const;
  double AproximatedTime() const;
  double EndingTime() const;
  int PercentLeft() const;

  // The child follows this line from now on. Refuses the line itself and any line this one
  // already follows, which would close a ring of masters.
  void AddChild(TSubProgress& child);
  // This line moves into the row of `owner` (needs the message mode). Refuses a ring of
  // group owners.
  void JoinGroup(TSubProgress& owner);
  TSubProgress* GroupOwner() const noexcept { return FGroupOwner; }
  // This line first, then the lines that share its row.
  const std::vector<TSubProgress*>& Group() const noexcept { return FGroup; }
  bool Grouped() const noexcept { return FGroupOwner != nullptr; }
  bool IsGroup() const noexcept { return FGroup.size() > 1; }

 private:
  const TSubProgress& Root() const;
  bool Follows(const TSubProgress& line) const;
  void NeedMessage() const;
  void NeedGaugeUnlessChild() const;
  void RefuseForChild(const char* member, bool method = false) const;
  void CreateControls();
  void ShowOnGauge();
  void FreeControls();
  void LeaveGroup();
  std::u16string AutoMessageText() const;

  TMultiProgressForm& FForm;
  int FModes = 0;
  QLabel* FLabel = nullptr;  // owned by the window as its child
  QProgressBar* FGauge = nullptr;
  int FPos = 0;
  int FRange = 100;
  int FPartDivide = 1;
  TSubProgress* FMaster = nullptr;
  TSubProgress* FGroupOwner = nullptr;
  std::vector<TSubProgress*> FChildren;
  std::vector<TSubProgress*> FGroup{this};
  int FAutoMessageMode = MPC_AMM_CUSTOM_MESSAGE;
  std::u16string FMessageFormat;
  double FStartTime = 0;             // time of day of Start, 0 before it
  std::optional<LONGLONG> FStarted;  // MonotonicNanoseconds() at the start
};
