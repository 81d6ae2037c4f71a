// The progress window and its lines: layout, automatic messages, timing, children and groups,
// the access rules and the Interrupt button.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>

#include "platform/win32/ManualClock.h"
#include "platform/win32/Timing.h"
#include "servers/tally/ufMultiProgress.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"

namespace {

std::string MessageOf(const TSubProgress& line) {
  return QString::fromStdU16String(line.Message()).toStdString();
}

TEST(MultiProgressForm, StacksMessageGaugeAndButtonWithTheirSpacing) {
  TMultiProgressForm form;
  form.SetFormWidth(300);
  TSubProgress& line = form.AddSubProgress(MPC_SP_GAUGE | MPC_SP_MESSAGE);
  const QRect label = line.Label()->geometry();
  const QRect gauge = line.Gauge()->geometry();
  const QRect button = form.findChild<QPushButton*>("btBreak")->geometry();
  EXPECT_EQ(label.top(), 10);
  EXPECT_EQ(label.left(), 10);
  EXPECT_EQ(label.width(), 280);
  EXPECT_EQ(gauge.top(), label.bottom() + 1 + 10);
  EXPECT_EQ(gauge.height(), 20);
  EXPECT_EQ(button.top(), gauge.bottom() + 1 + 10);
  EXPECT_EQ(button.left(), (300 - button.width()) / 2);
  EXPECT_EQ(form.height(), button.bottom() + 1 + 10);

  form.SetButtonAlign(MPC_AL_RIGTH);
  EXPECT_EQ(form.findChild<QPushButton*>("btBreak")->geometry().right() + 1, 300 - 10);
  form.SetButtonAlign(MPC_AL_NONE);
  EXPECT_FALSE(form.findChild<QPushButton*>("btBreak")->isVisibleTo(&form));
  EXPECT_EQ(form.height(), gauge.bottom() + 1 + 10);
}

TEST(MultiProgressForm, LinesOfOneGroupShareARow) {
  TMultiProgressForm form;
  form.SetFormWidth(300);
  TSubProgress& first = form.AddSubProgress(MPC_SP_MESSAGE);
  TSubProgress& second = form.AddSubProgress(MPC_SP_MESSAGE);
  second.JoinGroup(first);
  form.Realign();
  EXPECT_TRUE(first.IsGroup());
  EXPECT_TRUE(second.Grouped());
  const QRect a = first.Label()->geometry(), b = second.Label()->geometry();
  EXPECT_EQ(a.top(), b.top());
  EXPECT_EQ(a.width(), (300 - 20) / 2);
  EXPECT_EQ(b.left(), 10 + (300 - 20) / 2);
  EXPECT_EQ(FailureOf([&] { first.JoinGroup(second); }),
            "A progress line cannot share its own row");
  EXPECT_EQ(FailureOf([&] { first.JoinGroup(first); }), "A progress line cannot share its own row");
}

TEST(SubProgress, AutomaticMessageFollowsItsModeAndFormat) {
  TMultiProgressForm form;
  const struct {
    int mode;
    const char16_t* format;  // nullptr: the mode's own
    int range, pos;
    bool started;
    const char* message;
  } cases[] = {
      {MPC_AMM_STEP_LEFT, nullptr, 200, 50, true, "Completted 50 steps from 200"},
      {MPC_AMM_STEP_LEFT, u"Imported %d/%d", 200, 50, true, "Imported 50/200"},
      {MPC_AMM_APROXIMATED_TIME, nullptr, 100, 0, true, "Aproximated time [Unknown]"},
      {MPC_AMM_APROXIMATED_END, nullptr, 100, 0, true, "Aproximated finish [Unknown]"},
      {MPC_AMM_PERCENT_LEFT, nullptr, 0, 0, true, "Completted 0 %"},
      {MPC_AMM_PERCENT_LEFT, nullptr, 3, 1, true, "Completted 33 %"},
      {MPC_AMM_WORK_TIME, nullptr, 100, 0, false, "Process performing [Unknown]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TSubProgress& line = form.AddSubProgress(MPC_SP_GAUGE | MPC_SP_MESSAGE);
    line.SetAutoMessageMode(c.mode);
    if (c.format) line.SetMessageFormat(c.format);
    line.SetRange(c.range);
    if (c.started) line.Start();
    line.SetPos(c.pos);
    line.Stop();
    EXPECT_EQ(MessageOf(line), c.message);
  }
}

TEST(SubProgress, ModeAndFormatOrderDecidesTheWording) {
  TMultiProgressForm form;
  TSubProgress& line = form.AddSubProgress(MPC_SP_GAUGE | MPC_SP_MESSAGE);
  line.SetAutoMessage(true);
  line.SetMessageFormat(u"Imported %d/%d");
  EXPECT_EQ(line.MessageFormat(), u"Imported %d/%d");
  line.SetMessageFormat(u"Imported %d/%d");
  line.SetAutoMessage(false);
  line.SetAutoMessage(true);
  EXPECT_EQ(line.MessageFormat(), u"Completted %d steps from %d");
  EXPECT_TRUE(line.AutoMessage());
  // A format asking for what the mode does not give is refused, not read past its arguments.
  line.SetMessageFormat(u"%s of %d");
  EXPECT_EQ(FailureOf([&] { line.SetPos(7); }),
            "Format '%s of %d' invalid or incompatible with argument");
}

TEST(SubProgress, MessageIsRenewedOnMultiplesOfPartDivide) {
  TMultiProgressForm form;
  TSubProgress& line = form.AddSubProgress(MPC_SP_GAUGE | MPC_SP_MESSAGE);
  line.SetAutoMessage(true);
  line.SetRange(10000);
  line.SetPartDivide(100);
  line.Start();
  for (int i = 0; i < 150; ++i) line.Increment();
  EXPECT_EQ(line.Pos(), 150);
  EXPECT_EQ(MessageOf(line), "Completted 100 steps from 10000");
  EXPECT_EQ(line.Gauge()->value(), 150);
}

TEST(SubProgress, TimesComeFromTheStartAndAMonotonicClock) {
  TManualClock clock;
  TMultiProgressForm form;
  TSubProgress& line = form.AddSubProgress(MPC_SP_GAUGE);
  EXPECT_EQ(line.StartingTime(), 0);
  EXPECT_EQ(line.WorkingTime(), 0);
  line.SetRange(100);
  line.Start();
  EXPECT_GE(line.StartingTime(), 0);
  EXPECT_LT(line.StartingTime(), 1);
  EXPECT_EQ(line.AproximatedTime(), 0);
  EXPECT_EQ(line.EndingTime(), 0);
  WaitForMonotonic(clock.Now() + 30'000'000'000);  // half a minute of work
  line.SetPos(50);
  EXPECT_DOUBLE_EQ(line.WorkingTime(), 30.0 / 86400);
  EXPECT_DOUBLE_EQ(line.AproximatedTime(), 60.0 / 86400);
  EXPECT_NEAR(line.EndingTime(), line.StartingTime() + line.AproximatedTime(), 1e-6);
  EXPECT_EQ(line.PercentLeft(), 50);
}

TEST(SubProgress, ChildFollowsItsMasterAndRefusesItsOwnValues) {
  TMultiProgressForm form;
  TSubProgress& master = form.AddSubProgress(MPC_SP_GAUGE | MPC_SP_MESSAGE);
  TSubProgress& child = form.AddSubProgress(MPC_SP_MESSAGE);
  master.AddChild(child);
  child.SetAutoMessageMode(MPC_AMM_PERCENT_LEFT);
  master.SetRange(200);
  master.Start();
  master.SetPos(50);
  EXPECT_EQ(child.Pos(), 50);
  EXPECT_EQ(child.Range(), 200);
  EXPECT_EQ(MessageOf(child), "Completted 25 %");
  EXPECT_EQ(FailureOf([&] { child.SetPos(1); }),
            "Property \"Pos\" can not be set for the child elements");
  EXPECT_EQ(FailureOf([&] { child.SetRange(1); }),
            "Property \"Range\" can not be set for the child elements");
  EXPECT_EQ(FailureOf([&] { child.SetPartDivide(1); }),
            "Property \"PartDivide\" can not be set for the child elements");
  EXPECT_EQ(FailureOf([&] { child.Start(); }),
            "Method \"Start\" can not be called for the child elements");
  // A ring of masters would make every renewal and every position read run forever.
  EXPECT_EQ(FailureOf([&] { child.AddChild(master); }), "A progress line cannot follow itself");
  EXPECT_EQ(FailureOf([&] { master.AddChild(master); }), "A progress line cannot follow itself");
}

TEST(SubProgress, MembersNeedTheirModes) {
  TMultiProgressForm form;
  TSubProgress& gauge = form.AddSubProgress(MPC_SP_GAUGE);
  TSubProgress& label = form.AddSubProgress(MPC_SP_MESSAGE);
  TSubProgress& bare = form.AddSubProgress(0);
  EXPECT_EQ(FailureOf([&] { gauge.Message(); }), "Property is not assesible");
  EXPECT_EQ(FailureOf([&] { gauge.SetAutoMessage(true); }), "Property is not assesible");
  EXPECT_EQ(FailureOf([&] { gauge.JoinGroup(label); }), "Property is not assesible");
  EXPECT_EQ(FailureOf([&] { label.Pos(); }), "Property is not assesible");
  EXPECT_EQ(FailureOf([&] { bare.Range(); }), "Property is not assesible");
  EXPECT_EQ(bare.Gauge(), nullptr);
  EXPECT_EQ(bare.Label(), nullptr);
  bare.SetModes(MPC_SP_GAUGE | MPC_SP_MESSAGE);
  EXPECT_EQ(bare.Modes(), 3);
  EXPECT_EQ(bare.Message(), u"");
  label.SetAlignment(7);
  EXPECT_EQ(label.Alignment(), MPC_AL_LEFT);
  label.SetAlignment(MPC_AL_RIGTH);
  EXPECT_EQ(label.Alignment(), MPC_AL_RIGTH);
  EXPECT_EQ(FailureOf([&] { form.Item(form.Count()); }), "List index out of bounds (3)");
}

TEST(MultiProgressForm, InterruptButtonSetsBreakOnlyWhenConfirmed) {
  TMultiProgressForm form;
  form.AddSubProgress(MPC_SP_GAUGE);
  auto* button = form.findChild<QPushButton*>("btBreak");
  QString question;
  AnswerMessage("mbNo", &question);
  button->click();
  EXPECT_FALSE(form.Break);
  EXPECT_EQ(question, "Do You realy want to interrupt process?");
  AnswerMessage("mbYes");
  button->click();
  EXPECT_TRUE(form.Break);
  form.ShowForm(0, 0);
  EXPECT_FALSE(form.Break);
  form.ConfirmToBreak = false;
  button->click();
  EXPECT_TRUE(form.Break);
}

TEST(MultiProgressForm, ComputedPlaceCentresAcrossTheMainForm) {
  QMainWindow mainForm;
  mainForm.resize(800, 600);
  mainForm.show();
  TMultiProgressForm form;
  form.SetFormWidth(250);
  form.AddSubProgress(MPC_SP_GAUGE | MPC_SP_MESSAGE);
  form.ShowForm(-1, -1);
  EXPECT_EQ(form.x(), 275);
  EXPECT_EQ(form.y(), (600 - form.height()) * 3 / 7);
  form.ShowForm(40, 50);
  EXPECT_EQ(form.pos(), QPoint(40, 50));
}

TEST(MultiProgressForm, ImportWindowLooksRight) {
  TMultiProgressForm form;
  form.setWindowTitle("Importing");
  form.SetFormWidth(400);
  TSubProgress& files = form.AddSubProgress(MPC_SP_GAUGE | MPC_SP_MESSAGE);
  files.SetAutoMessage(true);
  files.SetMessageFormat(u"Imported %d/%d");
  TSubProgress& left = form.AddSubProgress(MPC_SP_MESSAGE);
  TSubProgress& right = form.AddSubProgress(MPC_SP_MESSAGE);
  files.AddChild(left);
  files.AddChild(right);
  right.JoinGroup(left);
  left.SetAutoMessageMode(MPC_AMM_PERCENT_LEFT);
  right.SetAutoMessageMode(MPC_AMM_APROXIMATED_TIME);
  right.SetAlignment(MPC_AL_RIGTH);
  form.Realign();
  files.SetRange(200);
  files.Start();
  files.SetPos(50);
  form.ShowForm(-1, -1);
  EXPECT_EQ(MessageOf(files), "Imported 50/200");
  EXPECT_EQ(MessageOf(left), "Completted 25 %");
  EXPECT_EQ(left.Label()->geometry().top(), right.Label()->geometry().top());
  SaveScreenshot(form, "MultiProgress");
}

}  // namespace
