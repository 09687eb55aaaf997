// The sweep loops against the emulator: time-out, stop and abort rules, the
// work between sweeps, and the end of a loop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <utility>

#include "emulator/devices.h"
#include "emulator/emulator.h"
#include "emulator/faults.h"
#include "emulator/late_threads.h"
#include "link/display_format.h"
#include "link/engine.h"
#include "link/instrument_settings.h"
#include "link/settings_commands.h"
#include "link/sweep_loops.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/instrument_tables.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "tests/fake_serial_port.h"
#include "tests/qt_app.h"
#include "tests/recording_frontend.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

using emu::Emulator;

// A program side without windows: state, link, recording front end.
struct Rig {
  explicit Rig(SerialPort& p) : port(p) { Prepare(); }
  // Unit trackings, so that corrected values stay finite and readable.
  void Prepare() {
    ApplyDefaults(*state);
    for (int i = 1; i <= kMaxPoints; ++i) {
      state->cal.Terms.ERFRe[i] = 1;
      state->cal.Terms.ETFRe[i] = 1;
      state->cal.Terms.ETRRe[i] = 1;
      state->cal.Terms.ERRRe[i] = 1;
    }
    state->instrument.FirmwareVersion = "1.2";
  }
  std::unique_ptr<State> state = std::make_unique<State>();
  SerialPort& port;
  SerialLink link{port, state->link};
  testing::RecordingFrontend ui;
  std::unique_ptr<DisplayConverter> display = std::make_unique<DisplayConverter>();
  Engine e{*state, link, ui, *display};
};

class SweepLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    // The instrument as start-up leaves it: tables read, plan loaded, offsets measured.
    testing::ConnectAsStartUpDoes(emu, *port, rig.e, root);
    ASSERT_TRUE(port->IsOpen());
    rig.Prepare();
    LoadFreqSweep(rig.e);
    ASSERT_TRUE(IsSet(rig.state->run.SweepLoaded));
    MeasureRxOffset(rig.e);
    testing::StartTranscript(emu);
    rig.state->cal.CalPresent = rig.state->cal.ThruCalPresent = kTrue;
    rig.state->run.SweepIdle = kFalse;  // as Start Measurement leaves it
  }
  std::vector<std::string> Transcript() { return testing::SettledTranscript(emu); }

  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  Emulator emu;
  std::unique_ptr<SerialPort> port = MakeSerialPort();
  Rig rig{*port};
};

TEST_F(SweepLoops, SilenceLongerThanTheTimeOutEndsTheLoop) {
  struct Case {
    void (*loop)(Engine&);
    const char* title;
    MsgStyle style;
    int recordSize;
  };
  const Case cases[] = {{MeasureS11, "Measure S11", MsgStyle::Exclamation, 12},
                        {MeasureS21, "Measure S21", MsgStyle::Critical, 12},
                        {MeasureS11S21, "Measure S11+S21", MsgStyle::Critical, 18},
                        {MeasureAll, "Measure All", MsgStyle::Critical, 36}};
  // 101 points, 1 average: 250 + 1010 ms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    dialogs->log.clear();
    emu.clearFaults();
    // The ready answer, then 40 points, then nothing.
    emu.addFault(emu::Fault::silenceAfterBytes(1 + 40 * static_cast<size_t>(c.recordSize)));
    rig.state->run.SweepIdle = kFalse;
    const double t0 = NowMs();
    c.loop(rig.e);
    const double took = NowMs() - t0;
    EXPECT_GE(took, 1260);
    ASSERT_EQ(dialogs->log.size(), 1u);
    EXPECT_EQ(dialogs->log[0], (RecordedMessage{"msgbox", c.style, c.title, "No Response", MsgButtons::OK}));
    EXPECT_TRUE(IsSet(rig.state->link.NoResponse));
    EXPECT_FALSE(IsSet(rig.state->run.SweepOn));
    EXPECT_TRUE(IsSet(rig.state->run.SweepIdle));
    EXPECT_EQ(rig.ui.panels[6], "Sweep Off");
    // Nothing else would hide the notices a setting or Stop may have shown.
    const auto& ev = rig.ui.events;
    EXPECT_NE(std::find(ev.begin(), ev.end(), "hide Updating"), ev.end());
    EXPECT_NE(std::find(ev.begin(), ev.end(), "hide SweepStopping"), ev.end());
    rig.ui.events.clear();
    // A new emulator state for the next loop: the silence lasts.
    emu.stop();
    emu.clearFaults();
    testing::AssignPort(1, emu.start());
    port->Close();
    ASSERT_TRUE(port->Open());
  }
}

TEST_F(SweepLoops, StopAbortsTheSweepWithNewerFirmwareOnly) {
  emu.setPacing(emu::Pacing{true, false});  // bytes at the line rate: a sweep takes a while
  rig.state->cal.Cal12TermOn = kTrue;
  for (const char* firmware : {"1.2", "1.0"}) {
    SCOPED_TRACE(firmware);
    testing::StartTranscript(emu);
    rig.state->instrument.FirmwareVersion = firmware;
    rig.state->run.SweepIdle = kFalse;
    int points = 0;
    rig.ui.onDoEvents = [&] {
      if (++points == 20) rig.state->run.SweepOn = kFalse;  // Stop
    };
    MeasureAll(rig.e);
    const auto t = Transcript();
    const bool aborted = std::find(t.begin(), t.end(), "O") != t.end();
    EXPECT_EQ(aborted, std::string(firmware) == "1.2");
    EXPECT_EQ(rig.state->run.PointsDoneAll, 101);
    EXPECT_EQ(std::count(t.begin(), t.end(), "A"), 1) << "one sweep";
    EXPECT_TRUE(IsSet(rig.state->run.SweepIdle));
    EXPECT_EQ(rig.ui.events.back(), "redraw true");
    EXPECT_TRUE(dialogs->log.empty());
    if (aborted) EXPECT_LT(points, 101) << "the remaining points are not parsed";
    else EXPECT_EQ(points, 101);
  }
}

TEST_F(SweepLoops, AnAbortWithoutItsEndMarkWaitsOneSecond) {
  emu.setPacing(emu::Pacing{true, false});
  emu.addFault(emu::Fault::abortWithoutXX());
  rig.state->cal.Cal12TermOn = kTrue;
  double stopped = 0;
  int points = 0;
  rig.ui.onDoEvents = [&] {
    if (++points == 10) {
      rig.state->run.SweepOn = kFalse;
      stopped = NowMs();
    }
  };
  MeasureAll(rig.e);
  const double waited = NowMs() - stopped;
  EXPECT_GE(waited, 1000);
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_TRUE(IsSet(rig.state->run.SweepIdle));
}

TEST_F(SweepLoops, BetweenSweepsTheRequestsRunInTheirOrder) {
  State& s = *rig.state;
  s.cal.CalS11On = kTrue;
  s.instrument.FirmwareVersion = "1.0";  // the sweep runs to its end
  s.run.RxOffsetRequest = s.run.AveragesRequest = s.run.DwellRequest = s.run.LevelRequest = kTrue;
  s.settings.AveragesWanted = 4;
  s.settings.DwellOn = kTrue;
  rig.ui.averOn = true;
  s.display.LimitAlarm = s.display.LimitsEnabled = kTrue;
  s.display.DisplayMode = "Data+";
  rig.ui.holdOff = false;
  rig.ui.onDoEvents = [&] { s.run.SweepOn = kFalse; };
  MeasureS11(rig.e);

  // The averaging and dwell of an instrument just found are not known, nor
  // the S11 mode (the offsets were read without a calibration type): they go
  // before the sweep, the dwell again for the request. The sweep, the
  // offsets and the temperature are each closed by a probe.
  const std::vector<std::string> expected = {"Q", "Q",   "Y8 1", "Q", "D 1", "YF", "Q",    "M", "Q",   "Q", "C",
                                             "Q", "YF",  "Q",    "Q", "T",   "Q",  "Q",    "Y8 4", "Q", "D 1", "Q",
                                             "N [101]"};
  EXPECT_EQ(Transcript(), expected);
  // The passing limit test writes the calibration text, the level command again.
  const std::vector<std::string> events = {"panel6 SWEEP ON",    "hide Updating",    "panel3 S11 Cal",
                                           "panel3 S11 Cal",     "redraw true",      "hide SweepStopping",
                                           "panel6 Sweep Off",   "redraw true"};
  EXPECT_EQ(rig.ui.events, events);
  EXPECT_EQ(s.run.RedrawEvery, 4);  // 101 points, 4 averages
  EXPECT_FALSE(IsSet(s.run.RxOffsetRequest) || IsSet(s.run.AveragesRequest) || IsSet(s.run.DwellRequest) ||
               IsSet(s.run.LevelRequest));
}

TEST_F(SweepLoops, RefusalsLeaveTheLoopIdle) {
  State& s = *rig.state;
  s.cal.ThruCalPresent = kFalse;
  MeasureS21(rig.e);
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0],
            (RecordedMessage{"msgbox", MsgStyle::Exclamation, "Measure S21", "No Thru Calibration", MsgButtons::OK}));
  EXPECT_TRUE(IsSet(s.run.SweepIdle));
  EXPECT_TRUE(Transcript().empty());

  // An unanswered first probe: Timer1 comes back on, except after the S21 loop.
  emu.addFault(emu::Fault::noReply("Q"));
  using Loop = void (*)(Engine&);
  for (auto [loop, timerOn] : {std::pair<Loop, bool>{MeasureS11, true}, std::pair<Loop, bool>{MeasureS21, false}}) {
    s.cal.ThruCalPresent = kTrue;
    s.run.SweepIdle = kFalse;
    rig.ui.timers[1] = true;
    loop(rig.e);
    EXPECT_EQ(rig.ui.timers[1], timerOn);
    EXPECT_TRUE(IsSet(s.run.SweepIdle));
  }
}

// Bytes the program did not ask for: a stray byte waiting on the line, a
// probe answer after its time-out, the rest of a sweep that paused past its
// time-out. None may become part of a later reply: a sweep gives the true
// values or "No Response", and the sweep after it is right again.
class LateBytes : public SweepLoops {
 protected:
  struct Loop {
    const char* name;
    void (*run)(Engine&);
    const char* trigger;
    int recordSize;
    int firstArray, endArray;  // the corrected arrays the loop writes, S11 re, S11 im, S21 re, ...
  };
  static constexpr Loop kLoops[] = {{"S11", MeasureS11, "M", 12, 0, 2},
                                    {"S21", MeasureS21, "S", 12, 2, 4},
                                    {"S11+S21", MeasureS11S21, "YO", 18, 0, 4},
                                    {"All", MeasureAll, "A", 36, 0, 8}};

  void SetUp() override {
    SweepLoops::SetUp();
    // A passive device: nothing it gives can overload a port.
    emu.connect(emu::devices::attenuator(10));
    // Stop never aborts this firmware's sweep: Stop at the first point makes
    // one whole sweep a call.
    rig.state->instrument.FirmwareVersion = "1.0";
    rig.ui.onDoEvents = [this] { rig.state->run.SweepOn = kFalse; };
    for (const Loop& l : kLoops) {
      OnTime([&] { ASSERT_TRUE(Sweep(l)) << l.name; });
      truth.push_back(Values(l));
    }
  }
  // One case of the sweep's silence rule (20 ms at one average), run again
  // when a thread later than half of it may have broken it.
  template <class Attempt>
  void OnTime(Attempt&& attempt) {
    emu::testing::HoldsUnlessLate(emu, 10, std::forward<Attempt>(attempt));
  }
  // One sweep; false when it ended with a message.
  bool Sweep(const Loop& l) {
    dialogs->log.clear();
    rig.state->run.SweepIdle = kFalse;
    l.run(rig.e);
    return dialogs->log.empty();
  }
  std::vector<double> Values(const Loop& l) const {
    const Measurement& m = rig.state->meas;
    const PointArray* arrays[] = {&m.MeasS11Re, &m.MeasS11Im, &m.MeasS21Re, &m.MeasS21Im,
                                  &m.MeasS12Re, &m.MeasS12Im, &m.MeasS22Re, &m.MeasS22Im};
    std::vector<double> v;
    for (int a = l.firstArray; a < l.endArray; ++a)
      for (int k = 1; k <= rig.state->settings.NumPoints; ++k) v.push_back((*arrays[a])[k]);
    return v;
  }
  static ::testing::AssertionResult Same(const std::vector<double>& got, const std::vector<double>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " values, not " << want.size();
    for (std::size_t k = 0; k < want.size(); ++k)
      if (got[k] != want[k]) return ::testing::AssertionFailure() << "value " << k << ": " << got[k] << " not " << want[k];
    return ::testing::AssertionSuccess();
  }
  // A sweep after a fault: the true values, or "No Response" and nothing else.
  void ExpectTrueOrNoResponse(std::size_t i) {
    if (Sweep(kLoops[i])) {
      EXPECT_TRUE(Same(Values(kLoops[i]), truth[i])) << "values from other bytes";
    } else {
      ASSERT_EQ(dialogs->log.size(), 1u);
      EXPECT_EQ(dialogs->log[0].text, "No Response");
    }
  }
  void ExpectTrue(std::size_t i) {
    EXPECT_TRUE(Sweep(kLoops[i])) << FirstMessage();
    EXPECT_TRUE(Same(Values(kLoops[i]), truth[i]));
  }
  std::string FirstMessage() { return dialogs->log.empty() ? "" : dialogs->log[0].title + "|" + dialogs->log[0].text; }
  void SetPlan(int points) {
    Settings& set = rig.state->settings;
    set.NumPoints = static_cast<std::int16_t>(points);
    set.FreqStep = (set.StopFreq - set.StartFreq) / (points - 1);
    LoadFreqSweep(rig.e);
  }

  std::vector<std::vector<double>> truth;
};

TEST_F(LateBytes, AStrayByteBeforeASweepIsDropped) {
  const std::vector<std::vector<std::uint8_t>> strays = {{'R'}, {0x00}, {0xFF}, {'S', 0x80}, {0x7F, 'R'}};
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    for (const auto& stray : strays) {
      SCOPED_TRACE(std::string(kLoops[i].name) + ", " + std::to_string(stray.size()) + " bytes from " +
                   std::to_string(stray[0]));
      OnTime([&](emu::testing::RunLateness& lateness) {
        emu.injectBytes(stray);
        // Waits until the bytes wait on the program's side of the line.
        const double giveUp = NowMs() + testing::kEmulatorWaitMs;
        while (port->BytesWaiting() < static_cast<int>(stray.size()) && NowMs() < giveUp) port->WaitForBytes(10);
        ASSERT_EQ(port->BytesWaiting(), static_cast<int>(stray.size()));
        lateness.exchangeStarts();
        ExpectTrueOrNoResponse(i);
        ExpectTrue(i);
      });
    }
  }
}

TEST_F(LateBytes, AProbeAnsweredAfterItsTimeOutIsNotTakenForTheNextSweep) {
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    SCOPED_TRACE(kLoops[i].name);
    OnTime([&] {
      // The probe waits 2000 ms; the answer comes 200 ms after that.
      emu.addFault(emu::Fault::delayedReply("Q", 2200, 1));
      ExpectTrueOrNoResponse(i);
      ExpectTrue(i);
    });
  }
}

TEST_F(LateBytes, ASweepPausedPastItsTimeOutLeavesNothingForTheNextPlanAndSweep) {
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    const Loop& l = kLoops[i];
    SCOPED_TRACE(l.name);
    // 51 points at one average time out after 760 ms of silence; the rest
    // of the sweep comes after 900 ms.
    OnTime([&] {
      SetPlan(51);
      emu.addFault(emu::Fault::pausedReply(l.trigger, std::size_t(20 * l.recordSize), 900, 1));
      EXPECT_FALSE(Sweep(l));
      dialogs->log.clear();
      SetPlan(101);
      EXPECT_TRUE(dialogs->log.empty()) << FirstMessage();
      ASSERT_TRUE(testing::Settle(emu));
      EXPECT_EQ(emu.state().numPoints, 101) << "the instrument took the new plan";
      ExpectTrue(i);
    });
  }
}

// Bytes that are not the instrument's inside a sweep's reply, in front of
// it, or next to the probe answer; and sweeps that pause. The firmware that
// can abort a sweep (1.2) has it stopped with "O", older firmware (1.0) only
// drained. Each sweep is the device's values, or "No Response" with nothing
// stored but points from records whose words were checked; the sweep after
// it is right.
class StrayBytes : public LateBytes {
 protected:
  void SetUp() override {
    LateBytes::SetUp();
    // Stop once the last point is in: one whole sweep a call, whatever the
    // firmware.
    rig.ui.onDoEvents = [this] {
      if (stopAfter && rig.state->run.*stopAfter == rig.state->settings.NumPoints) rig.state->run.SweepOn = kFalse;
    };
  }
  static constexpr std::int16_t RunState::*kCounters[] = {&RunState::PointsDoneS11, &RunState::PointsDoneS21,
                                                          &RunState::PointsDoneAll, &RunState::PointsDoneAll};
  bool SweepOnce(std::size_t i) {
    stopAfter = kCounters[i];
    return Sweep(kLoops[i]);
  }
  // Marks every value the loop writes, so that a value stored from the
  // failed reply shows.
  void Mark(std::size_t i) {
    Measurement& m = rig.state->meas;
    PointArray* arrays[] = {&m.MeasS11Re, &m.MeasS11Im, &m.MeasS21Re, &m.MeasS21Im,
                            &m.MeasS12Re, &m.MeasS12Im, &m.MeasS22Re, &m.MeasS22Im};
    for (int a = kLoops[i].firstArray; a < kLoops[i].endArray; ++a)
      for (int k = 1; k <= rig.state->settings.NumPoints; ++k) (*arrays[a])[k] = kMark;
  }
  // Every value is the device's or still the mark.
  ::testing::AssertionResult TrueOrUnstored(std::size_t i, const std::vector<double>& want) const {
    const std::vector<double> got = Values(kLoops[i]);
    if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " values";
    for (std::size_t k = 0; k < want.size(); ++k)
      if (got[k] != want[k] && got[k] != kMark)
        return ::testing::AssertionFailure() << "value " << k << " stored from other bytes: " << got[k] << " not "
                                             << want[k];
    return ::testing::AssertionSuccess();
  }
  void ExpectTrueSweep(std::size_t i, const std::vector<double>& want) {
    EXPECT_TRUE(SweepOnce(i)) << FirstMessage();
    EXPECT_TRUE(Same(Values(kLoops[i]), want));
  }

  static constexpr double kMark = 12345.5;
  std::int16_t RunState::*stopAfter = nullptr;
};

TEST_F(StrayBytes, InsideOrInFrontOfASweepGiveNoResponseAndStoreNothingUnchecked) {
  // Bytes on the line at the instrument's rate: "O" reaches a sweep still
  // streaming.
  emu.setPacing(emu::Pacing{true, false});
  enum Where { Inside, InFront };
  struct Case {
    Where where;
    int recordsBefore;  // of 101
    std::vector<std::uint8_t> bytes;
    const char* firmware;
  };
  const Case cases[] = {
      {Inside, 25, {0x00}, "1.2"},       {Inside, 25, {0x52, 0xFF}, "1.0"}, {Inside, 50, {0xFF}, "1.2"},
      {Inside, 50, {0x00, 0x00}, "1.2"}, {Inside, 50, {0x52}, "1.0"},       {InFront, 0, {0x52}, "1.2"},
      {InFront, 0, {0x00}, "1.0"},       {InFront, 0, {0xFF, 0x00}, "1.2"},
  };
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    const Loop& l = kLoops[i];
    for (const Case& c : cases) {
      std::ostringstream name;
      name << l.name << (c.where == Inside ? ", inside after " : ", in front, ") << c.recordsBefore
           << " records, firmware " << c.firmware << ", bytes";
      for (int b : c.bytes) name << " " << b;
      SCOPED_TRACE(name.str());
      rig.state->instrument.FirmwareVersion = c.firmware;
      OnTime([&] {
        emu.addFault(c.where == Inside
                         ? emu::Fault::strayInReply(l.trigger, std::size_t(c.recordsBefore) * l.recordSize, c.bytes)
                         : emu::Fault::staleBeforeReply(l.trigger, c.bytes));
        testing::StartTranscript(emu);
        Mark(i);
        EXPECT_FALSE(SweepOnce(i)) << "a sweep with bytes that are not the instrument's";
        ASSERT_EQ(dialogs->log.size(), 1u);
        EXPECT_EQ(dialogs->log[0].text, "No Response");
        EXPECT_EQ(dialogs->log[0].title, std::string("Measure ") + (i == 3 ? "All" : l.name));
        EXPECT_TRUE(TrueOrUnstored(i, truth[i]));
        const auto t = Transcript();
        EXPECT_EQ(std::count(t.begin(), t.end(), "O"), std::string(c.firmware) == "1.2" ? 1 : 0)
            << "the failed sweep is aborted where the firmware can";
        emu.clearFaults();
        ExpectTrueSweep(i, truth[i]);
      });
    }
  }
}

TEST_F(StrayBytes, NextToTheProbeAnswerTheProbeIsAskedAgain) {
  struct Case {
    std::size_t after;  // 0: in front of the "R", 1: behind it
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {{0, {0x00}}, {1, {0x52}}, {1, {0xFF, 0x00}}, {0, {0x52, 0x52}}};
  rig.state->instrument.FirmwareVersion = "1.2";
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kLoops[i].name) + (c.after ? ", behind" : ", in front") + " with " +
                   std::to_string(c.bytes.size()) + " bytes from " + std::to_string(c.bytes[0]));
      OnTime([&] {
        emu.addFault(emu::Fault::strayInReply("Q", c.after, c.bytes));
        Mark(i);
        ExpectTrueSweep(i, truth[i]);
        ExpectTrueSweep(i, truth[i]);
      });
    }
  }
}

TEST_F(StrayBytes, APausedSweepOf1024PointsIsWholeAndANewPlanIsTaken) {
  rig.state->instrument.FirmwareVersion = "1.2";
  const std::vector<std::vector<double>> truth101 = truth;
  SetPlan(1024);
  std::vector<std::vector<double>> truth1024;
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    ASSERT_TRUE(SweepOnce(i)) << FirstMessage();
    truth1024.push_back(Values(kLoops[i]));
  }
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    const Loop& l = kLoops[i];
    for (double pauseMs : {150.0, 300.0, 600.0, 1000.0}) {
      SCOPED_TRACE(std::string(l.name) + ", paused " + std::to_string(int(pauseMs)) + " ms");
      SetPlan(1024);
      ASSERT_TRUE(dialogs->log.empty()) << FirstMessage();
      emu.addFault(emu::Fault::pausedReply(l.trigger, std::size_t(512 * l.recordSize), pauseMs, 1));
      Mark(i);
      // The silence allowed at 1024 points (over 10 s) outlasts every pause.
      ExpectTrueSweep(i, truth1024[i]);
      SetPlan(101);
      EXPECT_TRUE(dialogs->log.empty()) << FirstMessage();
      ASSERT_TRUE(testing::Settle(emu));
      EXPECT_EQ(emu.state().numPoints, 101) << "the instrument took the new plan";
      ExpectTrueSweep(i, truth101[i]);
    }
  }
}

// With firmware that can abort, a sweep held past its time-out is ended at
// once, however long it would pause (older firmware's drain:
// LateBytes.ASweepPausedPastItsTimeOutLeavesNothingForTheNextPlanAndSweep).
TEST_F(StrayBytes, ASweepHeldPastItsTimeOutIsAbortedBeforeTheNextPlan) {
  rig.state->instrument.FirmwareVersion = "1.2";
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    const Loop& l = kLoops[i];
    SCOPED_TRACE(l.name);
    // 51 points at one average time out after 760 ms of silence; the rest
    // of the sweep would come after 5 s, longer than a probe waits.
    SetPlan(51);
    emu.addFault(emu::Fault::pausedReply(l.trigger, std::size_t(20 * l.recordSize), 5000, 1));
    EXPECT_FALSE(SweepOnce(i));
    ASSERT_EQ(dialogs->log.size(), 1u);
    EXPECT_EQ(dialogs->log[0].text, "No Response");
    dialogs->log.clear();
    SetPlan(101);
    EXPECT_TRUE(dialogs->log.empty()) << FirstMessage();
    ASSERT_TRUE(testing::Settle(emu));
    EXPECT_EQ(emu.state().numPoints, 101) << "the instrument took the new plan";
    ExpectTrueSweep(i, truth[i]);
  }
}

// A stray byte near the end of a sweep whose last bytes the adaptor hands
// over late: the count is reached with the stray byte in it, and the rest of
// the reply comes 2 to 40 ms later, long after any settle time. The sweep is
// believed only once the instrument's next answer came alone, so it gives
// "No Response" with the loop's title, and every value of the last whole
// sweep is brought back, also those its words would have passed.
TEST_F(StrayBytes, AStrayByteBeforeALateTailKeepsTheLastWholeSweep) {
  struct Stray {
    const char* what;
    std::size_t fromEnd;  // the stray bytes go in this many bytes before the reply's end
    std::vector<std::uint8_t> bytes;
    std::size_t recordsFromEnd = 0;  // or this many records before it
  };
  // The reply's last `bytes.size()` bytes come late, so the count is complete
  // with the stray bytes in it.
  const Stray strays[] = {{"one byte inside the last word", 2, {0x00}},
                          {"one byte on a word boundary", 3, {0xFF}},
                          {"a word", 3, {0x00, 0x52, 0x10}},
                          {"three bytes no word", 3, {0xFF, 0x52, 0x00}},
                          // Every record behind it is shifted by a word, and
                          // every shifted word is one the instrument can send.
                          {"a word halfway", 0, {0x00, 0x52, 0x10}, 50}};
  const double lateMs[] = {2, 5, 16, 40};
  rig.state->instrument.FirmwareVersion = "1.2";
  const Measurement& m = rig.state->meas;
  const PointArray Measurement::*kAll[] = {
      &Measurement::RawS11Re,  &Measurement::RawS11Im,  &Measurement::RawS21Re,  &Measurement::RawS21Im,
      &Measurement::RawS12Re,  &Measurement::RawS12Im,  &Measurement::RawS22Re,  &Measurement::RawS22Im,
      &Measurement::MeasS11Re, &Measurement::MeasS11Im, &Measurement::MeasS21Re, &Measurement::MeasS21Im,
      &Measurement::MeasS12Re, &Measurement::MeasS12Im, &Measurement::MeasS22Re, &Measurement::MeasS22Im};
  const auto everyArray = [&] {
    std::vector<double> v;
    for (const auto a : kAll)
      for (int k = 1; k <= rig.state->settings.NumPoints; ++k) v.push_back((m.*a)[k]);
    return v;
  };
  for (std::size_t i = 0; i < std::size(kLoops); ++i) {
    const Loop& l = kLoops[i];
    const std::size_t length = std::size_t(rig.state->settings.NumPoints) * std::size_t(l.recordSize);
    for (std::size_t s = 0; s < std::size(strays); ++s) {
      const Stray& stray = strays[s];
      // Every loop meets every lateness, and so does every kind of stray.
      const double late = lateMs[(i + s) % std::size(lateMs)];
      SCOPED_TRACE(std::string(l.name) + ", " + stray.what + ", tail " + std::to_string(int(late)) + " ms late");
      ExpectTrueSweep(i, truth[i]);
      const std::vector<double> lastWhole = everyArray();
      const std::size_t fromEnd = stray.fromEnd + stray.recordsFromEnd * std::size_t(l.recordSize);
      emu.addFault(emu::Fault::strayInReply(l.trigger, length - fromEnd, stray.bytes));
      emu.addFault(emu::Fault::pausedReply(l.trigger, length - stray.bytes.size(), late, 1));
      rig.ui.events.clear();
      EXPECT_FALSE(SweepOnce(i)) << "a sweep with bytes that are not the instrument's";
      ASSERT_EQ(dialogs->log.size(), 1u);
      EXPECT_EQ(dialogs->log[0].text, "No Response");
      EXPECT_EQ(dialogs->log[0].title, std::string("Measure ") + (i == 3 ? "All" : l.name));
      EXPECT_TRUE(Same(everyArray(), lastWhole)) << "the last whole sweep";
      const auto& ev = rig.ui.events;
      EXPECT_NE(std::find(ev.begin(), ev.end(), "redraw true"), ev.end()) << "the traces drawn again from it";
      emu.clearFaults();
      ExpectTrueSweep(i, truth[i]);
    }
  }
}

TEST(RedrawInterval, FollowsPointsAndAverages) {
  struct Case {
    int points, averages, every;
  };
  const Case cases[] = {{101, 1, 5},   {101, 2, 4},  {101, 8, 4},   {101, 9, 3},   {101, 24, 2},
                        {1024, 1, 10}, {1024, 31, 10}, {1024, 32, 2}, {1024, 12, 10}, {1024, 40, 2},
                        {51, 1, 2},    {51, 200, 2}, {401, 16, 10}, {201, 17, 4}};
  for (const Case& c : cases) EXPECT_EQ(RedrawInterval(c.points, c.averages), c.every) << c.points << " " << c.averages;
}

// The stop rule byte by byte, on a port whose every byte the test places.
TEST(SweepStopRule, AbortOnlyWithMoreThanFourAndNotAllButTheLastByte) {
  struct Case {
    std::vector<size_t> arrivals;  // bytes delivered after the trigger, one batch per ~20 ms
    bool abort;
  };
  const size_t full = 101 * 12;
  const Case cases[] = {{{3}, false},            // never more than 4: the sweep would run on
                        {{3, 3}, true},          // 6 bytes: abort
                        {{full - 1}, false}};    // all but the last: no abort
  for (const Case& c : cases) {
    testing::FakeSerialPort port;
    port.open = true;
    Rig rig(port);
    rig.state->cal.ThruCalPresent = kTrue;
    rig.state->run.SweepIdle = kFalse;
    // The instrument holds everything the sweep needs.
    InstrumentHolds& holds = rig.state->link.holds;
    holds.PlanTaken(rig.state->settings);
    holds.averages = AveragingCount(rig.state->settings.NumAverages);
    holds.dwell = DwellByte(rig.state->settings);
    holds.offsets = true;
    holds.mode = "YE";
    ScopedScriptedDialogs dialogs;
    bool userAbort = false;
    // Zero bytes: words the instrument can send at one average.
    port.onWrite = [&](const std::string& w) {
      if (w == "Q") port.Reply("R");
      if (w == "S") {
        double at = 0;
        for (size_t n : c.arrivals) port.Reply(std::string(n, '\0'), at += 20);
        if (!c.abort && c.arrivals.back() != 3) port.Reply(std::string(1, '\0'), 300);
      }
      if (w == "O") {
        // The Stop's abort, not the stop of a sweep that failed.
        if (!IsSet(rig.state->link.NoResponse)) userAbort = true;
        port.Reply("XX");
      }
    };
    bool stopped = false;
    rig.ui.onDoEvents = [&] {
      if (!stopped) rig.state->run.SweepOn = kFalse, stopped = true;
    };
    MeasureS21(rig.e);  // the response loop lets the interface run on every pass
    EXPECT_EQ(userAbort, c.abort) << c.arrivals.size();
  }
}

}  // namespace
}  // namespace qv
