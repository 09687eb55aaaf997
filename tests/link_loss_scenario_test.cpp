// The instrument link vanishing in the middle of a sweep (adaptor unplugged,
// emulator gone): the sweep ends at once through its own "No Response" path
// instead of polling a closed port until the silence time-out.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "link/display_format.h"
#include "link/engine.h"
#include "link/settings_commands.h"
#include "link/sweep_loops.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "traces/save_meas.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "tests/program_scenario.h"
#include "tests/qt_app.h"
#include "tests/recording_frontend.h"
#include "tests/scenario_support.h"
#include "tests/stepped_clock.h"

namespace qv {
namespace {

// Firmware that can stop a sweep, the plan loaded and the receiver's offsets
// measured.
constexpr testing::ProgramStart kReadyToSweep{.firmware = "1.2", .plan = true, .rxOffset = true};

TEST(LinkLoss, AVanishedPortEndsTheSweepAtOnceWithNoResponse) {
  struct Case {
    void (*loop)(Engine&);
    const char* title;
    MsgStyle style;
  };
  const Case cases[] = {{MeasureS11, "Measure S11", MsgStyle::Exclamation},
                        {MeasureS21, "Measure S21", MsgStyle::Critical},
                        {MeasureS11S21, "Measure S11+S21", MsgStyle::Critical},
                        {MeasureAll, "Measure All", MsgStyle::Critical}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testing::EngineOnEmulator<testing::RecordingFrontend> rig;
    ASSERT_TRUE(rig.Connect());
    State* state = rig.state.get();
    emu::Emulator& emu = rig.emu;
    Engine& e = rig.engine;
    testing::RecordingFrontend& ui = rig.ui;
    state->instrument.FirmwareVersion = "1.2";
    LoadFreqSweep(e);
    state->cal.CalPresent = state->cal.ThruCalPresent = kTrue;
    // 16 averages: the silence time-out of 101 points is 4000 + 1010 ms.
    state->settings.NumAverages = 16;
    state->run.SweepIdle = kFalse;
    emu.setPacing(emu::Pacing{true, false});  // a sweep takes a while on the line

    // The link goes after 20 points of the first sweep. Waiting on the
    // closed port, or polling it, until the silence time-out would take the
    // loop 501 steps of its clock.
    testing::SteppedClock clock;
    bool gone = false;
    int points = 0;
    ui.onDoEvents = [&] {
      if (++points != 20) return;
      emu.stop();
      clock.Begin();
      gone = true;
    };
    c.loop(e);
    const double after = clock.SinceBegin();

    ASSERT_TRUE(gone) << "the sweep never reached point 20";
    EXPECT_LT(after, 1000) << "the loop waited on or polled a closed port";
    ASSERT_EQ(rig.dialogs->log.size(), 1u);
    EXPECT_EQ(rig.dialogs->log[0], (RecordedMessage{"msgbox", c.style, c.title, "No Response", MsgButtons::OK}));
    EXPECT_TRUE(IsSet(state->link.NoResponse));
    EXPECT_FALSE(IsSet(state->run.SweepOn));
    EXPECT_TRUE(IsSet(state->run.SweepIdle));
    EXPECT_EQ(ui.panels[6], "Sweep Off");
  }
}

// START after the link was lost: the port is used again only once it
// answers as our model, and an instrument that comes back gets the plan again
// before it sweeps (unplugged, it has forgotten it).
TEST(LinkLoss, StartAfterALostLinkAsksForTheModelAndSendsThePlanAgain) {
  testing::ProgramOnEmulator p;
  ASSERT_TRUE(p.Connect(kReadyToSweep));
  State* state = p.state.get();
  emu::Emulator& emu = p.emu;
  Form1& f = p.form1();
  state->cal.CalPresent = state->cal.CalS11On = kTrue;
  const emu::Identity ours = emu.identity();
  const std::string path = emu.linkPath();

  // STOP once the first point is in: only a sweep of our instrument gets there.
  int stops = 0;
  const testing::PendingAction stop =
      testing::ActWhen([&] { return IsSet(state->run.SweepOn) && state->run.PointsDoneS11 >= 1; },
                   [&] {
                     ++stops;
                     f.StopMeasurement->Press();
                   });
  struct Step {
    const char* name;
    std::function<void()> plug;  // what is on the port now
    std::vector<std::string> messages;
    std::vector<std::string> firstCommands;
    int stops;
  };
  const std::vector<std::string> noResponse = {"Measure S11|No Response"};
  const Step steps[] = {
      {"unplugged", [&] { emu.stop(); }, noResponse, {}, 0},
      {"another model on the same path",
       [&] {
         emu.setIdentity(testing::OtherModel(ours));
         emu.start();
       },
       {"Instrument ID|Wrong model instrument", noResponse[0]}, {"Q", "*IDN?"}, 0},
      {"ours again, without its plan",
       [&] { testing::PlugInWithoutItsPlan(emu, ours); },
       {}, {"Q", "*IDN?", "Q", "Q", "W 2 0 0 [2]"}, 1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.plug();
    ASSERT_EQ(emu.running() ? emu.linkPath() : path, path);
    emu.clearTranscript();
    p.dialogs->log.clear();
    f.StartMeasurement->Press();
    EXPECT_EQ(p.Messages(), st.messages);
    EXPECT_EQ(stops, st.stops);
    EXPECT_TRUE(IsSet(state->run.SweepIdle));
    if (!emu.running()) continue;
    std::vector<std::string> commands = testing::SettledTranscript(emu);
    commands.resize(std::min(commands.size(), st.firstCommands.size()));
    EXPECT_EQ(commands, st.firstCommands);
  }
  // The plan in force is back in the instrument, and it was swept.
  EXPECT_EQ(emu.state().numPoints, state->settings.NumPoints);
  EXPECT_GE(state->run.PointsDoneS11, 1);
}

// A plan load that is the first exchange after a lost link (the calibration
// window's Apply) runs the re-link, which sends the plan with every other
// setting: the plan goes to the instrument once.
TEST(LinkLoss, APlanLoadThatFindsTheLinkLostSendsThePlanOnce) {
  testing::ProgramOnEmulator p;
  ASSERT_TRUE(p.Connect({.plan = true, .tick = true}));
  emu::Emulator& emu = p.emu;
  Form1& f = p.form1();

  emu.stop();
  f.Timer1_Timer();  // finds the link gone
  emu.start();
  p.dialogs->log.clear();
  testing::StartTranscript(emu);
  EXPECT_TRUE(LoadFreqSweep(f.engine()));
  EXPECT_TRUE(testing::NoMessages(*p.dialogs));
  const std::vector<std::string> sent = testing::SettledTranscript(emu);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "W 2 0 0 [2]"), 1);
  EXPECT_EQ(emu.state().numPoints, p.state->settings.NumPoints);
}

// Another model on the line: each tick of the periodic job asks it for its
// model once and reports it once. Its two routines send it nothing else and
// report nothing else (no "No Response" of steps that never went out); once
// ours is back, the next tick finds it.
TEST(LinkLoss, AnotherModelIsReportedOncePerTick) {
  testing::ProgramOnEmulator p;
  ASSERT_TRUE(p.Connect({.plan = true, .tick = true}));
  emu::Emulator& emu = p.emu;
  Form1& f = p.form1();
  const emu::Identity ours = emu.identity();

  emu.stop();
  f.Timer1_Timer();  // finds the link gone
  emu.setIdentity(testing::OtherModel(ours));
  emu.start();
  const std::vector<std::string> perTick = {"Instrument ID|Wrong model instrument"};
  for (int tick = 1; tick <= 2; ++tick) {
    SCOPED_TRACE(tick);
    p.dialogs->log.clear();
    testing::StartTranscript(emu);
    f.Timer1_Timer();
    EXPECT_EQ(p.Messages(), perTick);
    // The model's reply closed by a probe, then nothing more.
    EXPECT_EQ(testing::SettledTranscript(emu), (std::vector<std::string>{"Q", "*IDN?", "Q"}));
  }

  emu.stop();
  emu.setIdentity(ours);
  emu.start();
  p.dialogs->log.clear();
  f.Timer1_Timer();
  EXPECT_TRUE(testing::NoMessages(*p.dialogs));
  EXPECT_TRUE(f.MSComm1->IsOpen());
}

// What the program did in the first second after the line went.
struct AfterLoss {
  double wallMs = 0;
  double cpuMs = 0;  // processor time of the whole program meanwhile
  bool portClosed = false;
};

// Takes the program's processor time from now (the moment the line went)
// until a second has passed and the port has closed itself, or the
// emulator wait has run out, then runs `done` from the event loop. The end
// is polled, not re-posted at once: the check must leave the loop idle.
[[nodiscard]] testing::PendingAction MeasureAfterLoss(const SerialPort& port, AfterLoss& out,
                                                      std::function<void()> done) {
  using Wall = std::chrono::steady_clock;
  const Wall::time_point wallAt = Wall::now();
  const std::clock_t cpuAt = std::clock();
  const auto since = [wallAt] { return std::chrono::duration<double, std::milli>(Wall::now() - wallAt).count(); };
  return testing::ActWhen(
      [&port, since] { return since() >= 1000 && (!port.IsOpen() || since() >= testing::kEmulatorWaitMs); },
      [&port, &out, since, cpuAt, done = std::move(done)] {
        out.wallMs = since();
        out.cpuMs = double(std::clock() - cpuAt) * 1000.0 / CLOCKS_PER_SEC;
        out.portClosed = !port.IsOpen();
        done();
      },
      50);
}

// A vanished port leaves nothing to wake the program: it is closed, and the
// program uses a few milliseconds of the second after the loss. A program
// that keeps polling the hung-up terminal uses nearly all of it, also when
// it shares a busy machine.
void ExpectIdleAfterLoss(const AfterLoss& loss) {
  EXPECT_TRUE(loss.portClosed) << "the vanished port stayed open";
  EXPECT_LT(loss.cpuMs / loss.wallMs, 0.25)
      << loss.cpuMs << " ms of processor time in the " << loss.wallMs << " ms after the loss";
}

// The line dies while the program waits for nothing: the port's own
// notice of the loss closes it, long before the next periodic job would.
TEST(LinkLoss, ALineLostWhileIdleLeavesTheProgramIdle) {
  testing::ProgramOnEmulator p;
  ASSERT_TRUE(p.Connect({.commPort = 0, .plan = true}));

  p.emu.stop();
  AfterLoss loss;
  QEventLoop idle;
  const testing::PendingAction measuring = MeasureAfterLoss(*p.form1().MSComm1, loss, [&] { idle.quit(); });
  idle.exec();
  ExpectIdleAfterLoss(loss);
  EXPECT_TRUE(testing::NoMessages(*p.dialogs));
}

// The line dies while a modal window (Save Measurements) is open over a
// running sweep. The sweep waits under the window's event loop, so only the
// port can notice the loss: it closes itself at once and the program sits
// idle until the window is closed; then the sweep ends with its own
// "No Response".
TEST(LinkLoss, ALineLostUnderAModalWindowLeavesTheProgramIdleAndEndsTheSweep) {
  struct Case {
    Flag CalData::*cal;
    const char* title;
    MsgStyle style;
  };
  const Case cases[] = {{&CalData::CalS11On, "Measure S11", MsgStyle::Exclamation},
                        {&CalData::CalS21On, "Measure S21", MsgStyle::Critical},
                        {&CalData::CalS11S21On, "Measure S11+S21", MsgStyle::Critical},
                        {&CalData::Cal12TermOn, "Measure All", MsgStyle::Critical}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testing::ProgramOnEmulator p;
    ASSERT_TRUE(p.Connect(kReadyToSweep));
    CalData& cal = p.state->cal;
    cal.CalPresent = cal.ThruCalPresent = cal.*c.cal = kTrue;
    p.emu.setPacing(emu::Pacing{true, false});  // the sweep is still on the line when the window opens
    Form1& f = p.form1();
    SaveMeas& window = p.forms.saveMeas();

    // Once the first point is in, the window is opened over the sweep; once
    // it is up, the line goes, and after the measured second the window is
    // closed.
    AfterLoss loss;
    std::optional<testing::PendingAction> measuring;
    const RunState& run = p.state->run;
    const testing::PendingAction open = testing::ActWhen(
        [&] { return IsSet(run.SweepOn) && run.PointsDoneS11 + run.PointsDoneS21 + run.PointsDoneAll >= 1; },
        [&] { f.SaveMeasurements->trigger(); });
    const testing::PendingAction lose = testing::ActWhen([&] { return window.isVisible(); }, [&] {
      p.emu.stop();
      measuring = MeasureAfterLoss(*f.MSComm1, loss, [&] { window.Command2_Click(); });
    });
    f.StartMeasurement->Press();

    ASSERT_GT(loss.wallMs, 0) << "the window was never closed";
    ExpectIdleAfterLoss(loss);
    ASSERT_EQ(p.dialogs->log.size(), 1u);
    EXPECT_EQ(p.dialogs->log[0], (RecordedMessage{"msgbox", c.style, c.title, "No Response", MsgButtons::OK}));
    EXPECT_TRUE(IsSet(p.state->link.NoResponse));
    EXPECT_TRUE(IsSet(run.SweepIdle));
    EXPECT_FALSE(IsSet(run.SweepOn));
    EXPECT_EQ(f.StatusBar1->Panel(6), "Sweep Off");
  }
}

}  // namespace
}  // namespace qv
