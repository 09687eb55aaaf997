// Start Measurement against the emulator: the loop is chosen by the
// calibration in force, and clicks while sweeping change nothing.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <sstream>

#include "emulator/emulator.h"
#include "emulator/faults.h"
#include "forms/notices.h"
#include "graph/graph_records.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/instrument_tables.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

class RunControl : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    testing::IsolatePorts();
    testing::AssignPort(1, emu.start());
    Form1& f = forms.form1();
    ApplyDefaults(*state);
    state->instrument.FirmwareVersion = "1.2";
    f.MSComm1->SetPortNumber(1);
    f.MSComm1->SetSettings(kLineSettings);
    ReadInstrumentCalData(f.engine(), root.program() / "RXCal.dat", [](int) {});
    LoadFreqSweep(f.engine());
    MeasureRxOffset(f.engine());
    state->cal.CalPresent = state->cal.ThruCalPresent = kTrue;
    emu.setPacing(emu::Pacing{true, false});  // sweeps take as long as on the line
  }
  std::vector<std::string> Triggers() {
    std::vector<std::string> out;
    EXPECT_TRUE(testing::Settle(emu));
    for (const auto& c : emu.transcript())
      if (c.name == "M" || c.name == "S" || c.name == "YO" || c.name == "A") out.push_back(c.name);
    return out;
  }

  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(RunControl, TheFirstCalibrationFlagPicksTheLoop) {
  struct Case {
    Flag s11, s21, s11s21, all;
    const char* trigger;
  };
  const Case cases[] = {{kTrue, kFalse, kFalse, kTrue, "M"},
                        {kFalse, kTrue, kTrue, kTrue, "S"},
                        {kFalse, kFalse, kTrue, kTrue, "YO"},
                        {kFalse, kFalse, kFalse, kTrue, "A"}};
  Form1& f = forms.form1();
  for (const Case& c : cases) {
    testing::StartTranscript(emu);
    state->cal.CalS11On = c.s11, state->cal.CalS21On = c.s21;
    state->cal.CalS11S21On = c.s11s21, state->cal.Cal12TermOn = c.all;
    RunState& run = state->run;
    run.PointsDoneS11 = run.PointsDoneS21 = run.PointsDoneAll = 0;
    // While the first sweep's data flows: a second START does nothing, then
    // STOP ends the loop with that sweep.
    int starts = 0;
    const auto pointsDone = [&] { return run.PointsDoneS11 + run.PointsDoneS21 + run.PointsDoneAll; };
    const testing::PendingAction again = testing::ActWhen([&] { return IsSet(run.SweepOn) && pointsDone() >= 1; }, [&] {
      f.StartMeasurement->Press();
      ++starts;
      f.StopMeasurement->Press();
    });
    f.StartMeasurement->Press();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(Triggers(), std::vector<std::string>{c.trigger});
    EXPECT_TRUE(IsSet(state->run.SweepIdle));
    EXPECT_FALSE(IsSet(state->run.SweepOn));
    EXPECT_EQ(f.StatusBar1->Panel(6), "Sweep Off");
  }
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(RunControl, ExitDuringASweepShutsDownWhenTheLoopReturns) {
  Form1& f = forms.form1();
  bool ended = false;
  f.EndProgram = [&] { ended = true; };
  state->cal.Cal12TermOn = kTrue;
  dialogs->msgAnswers = {MsgResult::Yes};
  const auto sweeping = [&] { return IsSet(state->run.SweepOn) && state->run.PointsDoneAll >= 1; };
  const testing::PendingAction exit = testing::ActWhen(sweeping, [&] {
    f.Exit_Click();
    EXPECT_FALSE(ended) << "not while the sweep runs";
  });
  f.StartMeasurement->Press();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(forms.shuttingDown().isVisible()) << "up until the program ends";
}

// A sweep refused at its end (a stray word with the reply's last bytes 40 ms
// late, so the count is complete with it) leaves every trace as the last
// whole sweep drew it, and the arrays it came from.
TEST_F(RunControl, ARefusedSweepLeavesTheTracesOfTheLastWholeSweep) {
  Form1& f = forms.form1();
  state->cal.Cal12TermOn = kTrue;
  Graph& gr = forms.graph();
  RunState& run = state->run;
  const auto traces = [&] {
    std::vector<double> v;
    for (int g = 0; g <= 3; ++g)
      for (int k = 0; k <= state->settings.NumPoints; ++k)
        v.insert(v.end(), {gr.TraceBuf(g, kDataSlot).V1[k], gr.TraceBuf(g, kDataSlot).V2[k]});
    return v;
  };
  const auto arrays = [&] {
    const Measurement& m = state->meas;
    std::vector<double> v;
    for (const PointArray* a : {&m.MeasS11Re, &m.MeasS11Im, &m.MeasS21Re, &m.MeasS21Im, &m.MeasS12Re, &m.MeasS12Im,
                                &m.MeasS22Re, &m.MeasS22Im})
      for (int k = 1; k <= state->settings.NumPoints; ++k) v.push_back((*a)[k]);
    return v;
  };
  // One whole sweep: Stop never aborts this firmware's sweep.
  state->instrument.FirmwareVersion = "1.0";
  {
    const testing::PendingAction stop =
        testing::ActWhen([&] { return IsSet(run.SweepOn) && run.PointsDoneAll >= 1; },
                         [&] { f.StopMeasurement->Press(); });
    f.StartMeasurement->Press();
  }
  ASSERT_TRUE(testing::NoMessages(*dialogs));
  const std::vector<double> drawn = traces(), measured = arrays();
  const std::size_t length = std::size_t(state->settings.NumPoints) * 36;
  emu.addFault(emu::Fault::strayInReply("A", length - 3, {0x00, 0x52, 0x10}));
  emu.addFault(emu::Fault::pausedReply("A", length - 3, 40, 1));
  f.StartMeasurement->Press();
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].title + "|" + dialogs->log[0].text, "Measure All|No Response");
  EXPECT_TRUE(IsSet(run.SweepIdle));
  EXPECT_EQ(arrays(), measured);
  EXPECT_EQ(traces(), drawn);
}

// Runs `painted` each time the widget has been painted.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget* w, std::function<void()> painted) : painted_(std::move(painted)) { w->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted_();
    return false;
  }

 private:
  std::function<void()> painted_;
};

// After Exit, Yes the notice is on the screen, painted in place of the
// question, before the shutdown's work (saving the state) holds up the
// program, and stays there until the program ends: idle and during a sweep.
TEST_F(RunControl, TheShutdownNoticeIsOnTheScreenBeforeTheShutdownWork) {
  Form1& f = forms.form1();
  ShuttingDown& notice = forms.shuttingDown();
  const std::filesystem::path stateFile = root.program() / "DefCal.cal";
  for (const bool sweeping : {false, true}) {
    SCOPED_TRACE(sweeping ? "sweeping" : "idle");
    std::filesystem::remove(stateFile);
    notice.hide();
    state->run.ExitRequested = kFalse;
    bool paintedBeforeSave = false, ended = false, shownAtEnd = false;
    PaintWatch watch(notice.Label2, [&] { paintedBeforeSave |= !std::filesystem::exists(stateFile); });
    f.EndProgram = [&] {
      ended = true;
      shownAtEnd = notice.isVisible() && notice.windowHandle()->isExposed();
    };
    dialogs->msgAnswers = {MsgResult::Yes};
    if (sweeping) {
      state->cal.Cal12TermOn = kTrue;
      const testing::PendingAction exit = testing::ActWhen(
          [&] { return IsSet(state->run.SweepOn) && state->run.PointsDoneAll >= 1; }, [&] { f.Exit->trigger(); });
      f.StartMeasurement->Press();
    } else {
      f.Exit->trigger();
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(std::filesystem::exists(stateFile));
    EXPECT_TRUE(paintedBeforeSave);
    EXPECT_TRUE(shownAtEnd);
  }
}

// Averaging switched off while a sweep runs becomes a request; the sweep
// routine sends the count 1 once the sweep has ended, and hides the notice.
TEST_F(RunControl, AveragingOffDuringASweepSendsOneAfterTheSweep) {
  Form1& f = forms.form1();
  RunState& run = state->run;
  state->settings.AveragesWanted = 4;
  f.AverOn->click();  // idle: sent at once
  ASSERT_TRUE(testing::Settle(emu));
  ASSERT_EQ(emu.state().averages, 4);
  state->cal.Cal12TermOn = kTrue;
  testing::StartTranscript(emu);
  const auto sweeping = [&] { return IsSet(run.SweepOn) && run.PointsDoneAll >= 1; };
  const testing::PendingAction averOff = testing::ActWhen(sweeping, [&] {
    f.AverOff->click();
    EXPECT_TRUE(IsSet(run.AverOffRequest));
    EXPECT_TRUE(forms.updating().isVisible());
    EXPECT_EQ(emu.state().averages, 4) << "nothing is sent while the sweep's data flows";
    f.StopMeasurement->Press();
  });
  f.StartMeasurement->Press();
  ASSERT_TRUE(testing::Settle(emu));
  std::vector<std::string> sent;
  for (const auto& c : emu.transcript())
    if (c.name == "A" || c.name == "Y8") sent.push_back(c.text());
  EXPECT_EQ(sent, (std::vector<std::string>{"A", "Y8 1"}));
  EXPECT_EQ(emu.state().averages, 1);
  EXPECT_EQ(state->settings.NumAverages, 1);
  EXPECT_FALSE(IsSet(run.AverOffRequest));
  EXPECT_FALSE(IsSet(run.AveragesRequest));
  EXPECT_FALSE(forms.updating().isVisible());
  EXPECT_TRUE(dialogs->log.empty());
}

// START where the instrument answers its ready probe but stops answering
// while the settings it no longer holds are sent again: the loop's "No
// Response" and no sweep; the S21 loop leaves Timer1 off, as its unanswered
// first probe does.
TEST_F(RunControl, StartWhoseHeldSettingsCannotBeSentAgainRunsNoSweep) {
  struct Case {
    Flag CalData::*flag;
    MsgStyle style;
    const char* title;
    bool timer1On;
  };
  const Case cases[] = {{&CalData::CalS11On, MsgStyle::Exclamation, "Measure S11", true},
                        {&CalData::CalS21On, MsgStyle::Critical, "Measure S21", false}};
  Form1& f = forms.form1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    state->cal.CalS11On = state->cal.CalS21On = state->cal.CalS11S21On = state->cal.Cal12TermOn = kFalse;
    state->cal.*c.flag = kTrue;
    // An instrument reset under the program holds nothing it was sent.
    state->link.holds.Forget();
    f.Timer1.SetEnabled(true);
    const std::string panel6 = f.StatusBar1->Panel(6);
    testing::StartTranscript(emu);
    emu.clearFaults();
    emu.addFault(emu::Fault::noReply("Q").skipping(1));
    dialogs->log.clear();
    f.StartMeasurement->Press();
    emu.clearFaults();
    ASSERT_EQ(dialogs->log.size(), 1u);
    EXPECT_EQ(dialogs->log[0], (RecordedMessage{"msgbox", c.style, c.title, "No Response", MsgButtons::OK}));
    EXPECT_TRUE(Triggers().empty());
    EXPECT_FALSE(state->link.holds.HoldsPlan(state->settings));
    EXPECT_TRUE(IsSet(state->run.SweepIdle));
    EXPECT_FALSE(IsSet(state->run.SweepOn));
    EXPECT_EQ(f.StatusBar1->Panel(6), panel6);
    EXPECT_EQ(f.Timer1.Enabled(), c.timer1On);
  }
}

}  // namespace
}  // namespace qv
