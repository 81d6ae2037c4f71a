// TTickerProgress: the progress object of the Ticker server and its window (TTickerForm): a
// caption, one gauge and an Interrupt button that asks its question before it counts.
#pragma once

#include <QPointer>
#include <chrono>
#include <string>

#include "common/AncCommon.h"
#include "platform/com/ComObject.h"
#include "typelibs/TickerLib.h"

class QProgressBar;
class QPushButton;

class TTickerForm : public TAncCommonForm {
 public:
  explicit TTickerForm(QWidget* owner);

  void SetCanBreak(bool canBreak);
  void SetRange(int steps);
  // One step; lets pending messages run now and then, so the button answers.
  void Step();
  void Place(int position);
  bool Interrupted() const noexcept { return FInterrupted; }
  std::u16string BreakQuestion;

 protected:
  void reject() override {}  // Escape does not close it; the operation ends it
  void closeEvent(QCloseEvent* event) override;

 private:
  void Interrupt();
  void ProcessMessages();

  QProgressBar* FGauge;
  QPushButton* FBreakButton;
  bool FInterrupted = false;
  int FPosition = -1;
  std::chrono::steady_clock::time_point FLastMessages{};
};

class TTickerProgress : public ComObject<TTickerProgress, ITickerProgress> {
 public:
  ~TTickerProgress() override;

  HRESULT Init(LONG_PTR AApplication) override;
  HRESULT Hide() override;
  HRESULT put_CanBreak(LONG Value) override;
  HRESULT get_CanBreak(LONG* Value) override;
  HRESULT put_Max(LONG Value) override;
  HRESULT StepIt() override;
  HRESULT get_Interrupted(VARIANT_BOOL* Value) override;
  HRESULT put_Position(LONG Value) override;
  HRESULT put_BreakQuestion(BSTR Value) override;
  HRESULT put_Caption(BSTR Value) override;

 private:
  TTickerForm& Form() const;

  QPointer<TTickerForm> FForm;
  LONG FCanBreak = 1;
};
