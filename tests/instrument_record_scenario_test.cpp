// The program's record of what the instrument holds (LinkState::holds)
// against the emulated analyser: after a re-link that stopped part-way, a
// level change, a standard of another type, or an offset reading made before
// the calibration was loaded, the next sweep is measured with exactly the
// settings, offsets and receiver mode its calibration needs, and nothing the
// instrument holds is sent again.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration_window.h"
#include "emulator/emulator.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/program_scenario.h"
#include "tests/scenario_support.h"
#include "tests/twelve_term_model.h"

namespace qv {
namespace {

constexpr int kPoints = 51;
const std::string kOffsetRecord = "W 22 127 226 [22]";

long Count(const std::vector<std::string>& lines, std::size_t from, const std::string& command) {
  from = std::min(from, lines.size());
  return std::count(lines.begin() + static_cast<long>(from), lines.end(), command);
}

// The program with its windows on the emulator, as start-up leaves it, with
// a 12-term calibration made of the emulator's own error terms in force, a
// 10 dB pad between the ports, averaging 8 and the long dwell, all of it
// sent, and the receiver offsets and mode read by the periodic job.
class InstrumentRecord : public ::testing::Test, public testing::ProgramOnEmulator {
 protected:
  // The windows need the application before they are made.
  static void SetUpTestSuite() { testing::EnsureQtApp(); }

  void SetUp() override {
    emu.connect(emu::devices::attenuator(10));
    testing::ProgramStart how;
    how.firmware = "1.2";
    ASSERT_TRUE(Connect(how));
    Settings& set = state->settings;
    set.NumPoints = kPoints;
    set.StartFreq = 3e6;
    set.FreqStep = (3e9 - 3e6) / (kPoints - 1);
    ASSERT_TRUE(LoadFreqSweep(f.engine()));
    ASSERT_TRUE(testing::Settle(emu));
    twelve_term::CopyEmulatorTerms(emu, kPoints, false, state->cal.Terms);
    CalData& cal = state->cal;
    cal.CalPresent = cal.Cal12TermOn = kTrue;
    set.CalPortLevel = set.Port1Level;
    set.AveragesWanted = 8;
    f.AverOn->SetValue(true);
    set.DwellOn = kTrue;
    SetDwellTime(f.engine());
    f.Timer1_Timer();
    ASSERT_TRUE(testing::NoMessages(*dialogs));
    ASSERT_EQ(emu.state().mode, emu::ReceiverMode::Full);
  }

  // START, and STOP once `sweeps` whole sweeps have been made on `on`.
  void Sweep(emu::Emulator& on, int sweeps = 2) {
    EXPECT_GT(testing::SweepUntilTriggered(f, on, "A", sweeps + 1), sweeps) << "no whole sweep was made";
  }

  // START for one whole sweep, with no message: what was sent before its
  // first trigger.
  std::vector<std::string> SentBeforeTheSweep() {
    dialogs->log.clear();
    testing::StartTranscript(emu);
    Sweep(emu, 1);
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    std::vector<std::string> sent = testing::SettledTranscript(emu);
    sent.erase(std::find(sent.begin(), sent.end(), "A"), sent.end());
    return sent;
  }

  // Worst |S21 - the pad's S21| of the last sweep, against the device on `on`.
  double WorstS21(const emu::Emulator& on) const {
    const Measurement& m = state->meas;
    double worst = 0;
    for (int p = 0; p < kPoints; ++p) {
      const std::complex<double> s21(m.MeasS21Re[p + 1], m.MeasS21Im[p + 1]);
      worst = std::max(worst, std::abs(s21 - on.deviceAt(on.decodedPoint(p).freqHz).s21));
    }
    return worst;
  }

  Form1& f = form1();
};

// The instrument is replaced by one with other receiver offsets, and the
// re-link that finds it stops at one of its steps (the instrument falls
// silent there, then answers again). The next periodic tick reads the new
// instrument's offsets afresh (its record written first, no reading of the
// old one smoothed in) and sends the mode; START sends what is still
// missing and nothing twice; the pad reads right.
TEST_F(InstrumentRecord, ARelinkThatStopsPartWayThenATickThenStartReadsTheNewInstrumentRight) {
  const std::string path = emu.linkPath();
  emu.stop();
  f.Timer1_Timer();  // finds the link gone

  // Instrument bytes before each step's silence: the model query (1 + 12,
  // and the probe that closes it), the plan's header and 9 blocks (10
  // probes), the averaging and the dwell (a probe each), the offsets (the
  // record's probe, the reading's probe, 6 bytes and the closing probe),
  // then the mode's probe.
  struct Case {
    const char* step;
    std::size_t answered;
    std::vector<std::string> messages;
    bool offsetsRead;  // by the re-link: the record is not written again
  };
  const Case cases[] = {
      {"plan", 14 + 5, {"Load Freq Sweep|No Response", "RX Temp Check|No Response"}, false},
      {"averages", 14 + 10, {"Set Averages|No Response", "RX Temp Check|No Response"}, false},
      {"dwell", 14 + 11, {"Dwell Time Set|No Response", "RX Temp Check|No Response"}, false},
      {"offset record", 14 + 12, {"RX Offset|No Response", "RX Temp Check|No Response"}, false},
      {"offset reading", 14 + 13, {"RX Offset|No Response", "RX Temp Check|No Response"}, false},
      {"receiver mode", 14 + 21, {"RX Temp Check|No Response"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("silent at the re-link's ") + c.step);
    emu::Emulator fresh;
    fresh.connect(emu::devices::attenuator(10));
    fresh.setReceiverOffsets(0.04, -0.03);
    fresh.addFault(emu::Fault::silenceAfterBytes(c.answered));
    fresh.start(path);
    ASSERT_EQ(fresh.linkPath(), path);
    dialogs->log.clear();
    f.Timer1_Timer();  // the re-link, which stops at the silent step
    EXPECT_EQ(Messages(), c.messages);
    fresh.clearFaults();
    const std::size_t relink = testing::SettledTranscript(fresh).size();
    dialogs->log.clear();

    f.Timer1_Timer();
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    Sweep(fresh);
    EXPECT_TRUE(testing::NoMessages(*dialogs));

    const std::vector<std::string> sent = testing::SettledTranscript(fresh);
    // After the re-link: the record once, unless the re-link read the
    // offsets with it; the mode once.
    EXPECT_EQ(Count(sent, relink, kOffsetRecord), c.offsetsRead ? 0 : 1) << fresh.transcriptText();
    EXPECT_EQ(Count(sent, relink, "C"), 1) << fresh.transcriptText();
    EXPECT_EQ(Count(sent, relink, "YG"), 1) << fresh.transcriptText();
    const emu::InstrumentState held = fresh.state();
    EXPECT_EQ(held.numPoints, kPoints);
    EXPECT_EQ(held.averages, 8);
    EXPECT_EQ(held.dwell, 1);
    EXPECT_EQ(held.mode, emu::ReceiverMode::Full);
    const double worst = WorstS21(fresh);
    std::printf("S21 of the pad after the re-link stopped at the %s: worst error %.2e\n", c.step, worst);
    EXPECT_LT(worst, 1e-3);

    fresh.stop();
    f.Timer1_Timer();  // finds the link gone
  }
}

// A level change goes to every point of the plan the instrument holds: START
// then sweeps that plan without sending it again.
TEST_F(InstrumentRecord, ALevelChangeLeavesThePlanHeld) {
  state->settings.Port1Level = -6;
  SetPort1Level(f.engine());
  ASSERT_TRUE(testing::NoMessages(*dialogs));
  // The sweep's probe alone: no plan block.
  EXPECT_EQ(SentBeforeTheSweep(), std::vector<std::string>{"Q"}) << emu.transcriptText();
}

// A sweep whose reply failed leaves nothing known of what the instrument
// holds (it may have been reset under the sweep): START sends it all again,
// the offsets read afresh, before it sweeps.
TEST_F(InstrumentRecord, AFailedSweepForgetsWhatTheInstrumentHolds) {
  emu.addFault(emu::Fault::noReply("A", 1));
  f.StartMeasurement->Press();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Measure All|No Response"});
  emu.clearFaults();
  const std::vector<std::string> sent = SentBeforeTheSweep();
  for (const std::string& setting : {std::string("W 2 0 0 [2]"), std::string("Y8 8"), std::string("D 1"), kOffsetRecord,
                                     std::string("C"), std::string("YG")})
    EXPECT_EQ(Count(sent, 0, setting), 1) << setting;
  EXPECT_LT(WorstS21(emu), 1e-3);
}

// The instrument keeps the receiver mode it was sent last, whoever sent it:
// START sends the mode the calibration in force needs before it sweeps
// whenever the instrument was left in another, and only then.
TEST_F(InstrumentRecord, StartSendsTheModeTheCalibrationNeeds) {
  struct Case {
    const char* name;
    std::function<void()> before;
    bool sent;
  };
  const Case cases[] = {
      {"nothing in between", [] {}, false},
      {"an S11 standard measured in the calibration window",
       [&] {
         Calibration& cw = forms.calibration();
         cw.Option3->SetValue(true);
         cw.O_Cal->Press();
         ASSERT_EQ(emu.state().mode, emu::ReceiverMode::S11);
       },
       true},
      {"offsets read before the calibration was loaded, as at start-up",
       [&] {
         CalData& cal = state->cal;
         cal.CalPresent = cal.Cal12TermOn = kFalse;
         MeasureRxOffset(f.engine());
         cal.CalPresent = cal.Cal12TermOn = kTrue;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    ASSERT_TRUE(IsSet(state->cal.Cal12TermOn));
    EXPECT_EQ(Count(SentBeforeTheSweep(), 0, "YG"), c.sent ? 1 : 0) << emu.transcriptText();
    EXPECT_EQ(emu.state().mode, emu::ReceiverMode::Full);
    EXPECT_LT(WorstS21(emu), 1e-3);
  }
}

}  // namespace
}  // namespace qv
