// Instrument settings and the periodic receiver measurements against the
// emulated analyser: what goes over the line, what the instrument is left
// with, and what the program makes of the answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/sweep_record.h"
#include "link/engine.h"
#include "link/serial_link.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/instrument_tables.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

class Recorder : public Frontend {
 public:
  void SetStatusPanel(int panel, const std::string& text) override { panels[panel].push_back(text); }
  void SetTimerEnabled(int timer, bool on) override {
    if (timer == 1) timer1.push_back(on);
  }
  std::map<int, Lines> panels;
  std::vector<bool> timer1;  // every switch of Timer1, in order
};

constexpr double kLsb = 4.999924 / 65535;

class SettingsCommands : public testing::EmulatorFixture<Recorder> {
 protected:
  void LoadPlan(int points, double start, double stop) {
    SetPlan(points, start, stop);
    LoadFreqSweep(engine);
    ASSERT_TRUE(IsSet(state->run.SweepLoaded));
    testing::StartTranscript(emu);
    ui.panels.clear();
    ui.timer1.clear();
  }

};

TEST_F(SettingsCommands, TheOffsetRecordIsWrittenOnlyWithTheFirstMeasurement) {
  emu.setReceiverOffsets(0.012, -0.008);
  MeasureRxOffset(engine);
  // The offset reply is believed once its closing probe is answered alone.
  EXPECT_EQ(Transcript(), (Lines{"Q", "W 22 127 226 [22]", "Q", "C", "Q"}));
  // What the instrument holds at 32738 is a 20 MHz record.
  const std::vector<std::uint8_t> memory = emu.sweepMemory();
  emu::RecordBytes record{};
  std::copy(memory.begin() + emu::kOffsetRecordAddress, memory.begin() + emu::kOffsetRecordAddress + 22,
            record.begin());
  const emu::DecodedRecord d = emu::decodeSweepRecord(record);
  EXPECT_TRUE(d.locked) << d.problem;
  EXPECT_NEAR(d.freqHz, 20e6, 1e3);
  // The emulated offsets, within one sample step.
  EXPECT_NEAR(state->instrument.RxOffsetA, 0.012, kLsb);
  EXPECT_NEAR(state->instrument.RxOffsetB, -0.008, kLsb);

  testing::StartTranscript(emu);
  MeasureRxOffset(engine);
  EXPECT_EQ(Transcript(), (Lines{"Q", "C", "Q"}));
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_TRUE(ui.timer1.empty()) << "the caller switches Timer1";
}

TEST_F(SettingsCommands, OffsetsWeighTheNewReadingAgainstTheOldestStoredOnes) {
  // Readings that differ by several sample steps each time.
  auto refVolts = [](int i) { return 0.010 + 0.002 * i; };
  auto testVolts = [](int i) { return -0.008 - 0.003 * i; };
  // A "C" word is 256 equal samples: the reading is the rounded sample.
  auto sample = [](double v) { return std::round((v + 2.5) / 4.999924 * 65535); };
  std::vector<double> a(8), b(8);
  for (int i = 1; i <= 7; ++i) a[i] = sample(refVolts(i)), b[i] = sample(testVolts(i));
  // Weights of the readings 1..7 after measurement i (history: the five
  // before it, all filled with the first reading at the start).
  const std::vector<std::vector<double>> weights = {
      {1.0},
      {0.30, 0.70},
      {0.29, 0.01, 0.70},
      {0.28, 0.01, 0.01, 0.70},
      {0.27, 0.01, 0.01, 0.01, 0.70},
      {0.25, 0.02, 0.01, 0.01, 0.01, 0.70},
      {0.00, 0.25, 0.02, 0.01, 0.01, 0.01, 0.70},
  };
  for (int i = 1; i <= 7; ++i) {
    SCOPED_TRACE("measurement " + std::to_string(i));
    emu.setReceiverOffsets(refVolts(i), testVolts(i));
    MeasureRxOffset(engine);
    double wa = 0, wb = 0;
    for (size_t j = 0; j < weights[static_cast<size_t>(i - 1)].size(); ++j) {
      wa += weights[static_cast<size_t>(i - 1)][j] * a[j + 1];
      wb += weights[static_cast<size_t>(i - 1)][j] * b[j + 1];
    }
    EXPECT_NEAR(state->instrument.RxOffsetA, wa / 65535 * 4.999924 - 2.5, 1e-9);
    EXPECT_NEAR(state->instrument.RxOffsetB, wb / 65535 * 4.999924 - 2.5, 1e-9);
  }
  EXPECT_EQ(state->instrument.RxOffsetHistory[4], (Instrument::OffsetPair{a[7], b[7]}));
  EXPECT_EQ(state->instrument.RxOffsetHistory[0], (Instrument::OffsetPair{a[3], b[3]}));
}

TEST_F(SettingsCommands, TheOffsetMeasurementRestoresTheCalibrationsMode) {
  struct Case {
    const char* what;
    std::function<void(CalData&)> flags;
    Lines after;  // commands after "C"
    emu::ReceiverMode mode;
  };
  const Case cases[] = {
      {"none", [](CalData&) {}, {}, emu::ReceiverMode::None},
      {"S11", [](CalData& c) { c.CalS11On = kTrue; }, {"YF", "Q"}, emu::ReceiverMode::S11},
      {"S21", [](CalData& c) { c.CalS21On = kTrue; }, {"YE", "Q"}, emu::ReceiverMode::S21},
      {"S11 before S21", [](CalData& c) { c.CalS11On = c.CalS21On = kTrue; }, {"YF", "Q"}, emu::ReceiverMode::S11},
      {"S11+S21", [](CalData& c) { c.CalS11S21On = kTrue; }, {"YP", "Q"}, emu::ReceiverMode::S11S21},
      {"12-term", [](CalData& c) { c.Cal12TermOn = kTrue; }, {"YG", "Q"}, emu::ReceiverMode::Full},
      {"12-term and S11+S21", [](CalData& c) { c.Cal12TermOn = c.CalS11S21On = kTrue; },
       {"YG", "Q", "YP", "Q"}, emu::ReceiverMode::S11S21},
  };
  MeasureRxOffset(engine);  // the first one also writes the record
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state->cal.CalS11On = state->cal.CalS21On = state->cal.CalS11S21On = state->cal.Cal12TermOn = kFalse;
    c.flags(state->cal);
    // Leave the instrument in a mode the case does not restore.
    link.SendString("YE");
    link.CheckReady();
    testing::StartTranscript(emu);
    MeasureRxOffset(engine);
    Lines expected = {"Q", "C", "Q"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(Transcript(), expected);
    if (!c.after.empty()) {
      EXPECT_EQ(emu.state().mode, c.mode);
    }
  }
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(SettingsCommands, TemperatureWordsBecomeTheStatusText) {
  struct Case {
    double degC;  // set in the emulator, giving the word below
    int word;
    const char* text;
  };
  const Case cases[] = {
      {-50.0, 0, "Temp -50.0 degC"},
      {1.0204, 512, "Temp 1.0 degC"},
      {25.0, 753, "Temp 25.0 degC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    emu.setTemperature(c.degC);
    testing::StartTranscript(emu);
    ui.panels.clear();
    CheckRxTemperature(engine);
    EXPECT_EQ(Transcript(), (Lines{"Q", "T", "Q"}));
    EXPECT_EQ(ui.panels[5], Lines{c.text});
  }
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(SettingsCommands, LevelCommandsNeedAPlanAndSetEveryPointsLevel) {
  SetPort1Level(engine);
  SetPointPort1Level(engine, 0);
  const RecordedMessage notSet{"msgbox", MsgStyle::Exclamation, "Port1 Level Set", "Sweep Not Set", MsgButtons::OK};
  EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{notSet, notSet}));
  EXPECT_TRUE(Transcript().empty());
  EXPECT_TRUE(ui.timer1.empty());
  dialogs->log.clear();

  LoadPlan(101, 3e6, 3e9);
  for (int p : {0, 50, 100}) ASSERT_EQ(emu.pointStimulus(p).levelDbm, 0);
  state->cal.CalS11On = kTrue;
  state->settings.Port1Level = -10;
  SetPort1Level(engine);
  const Lines sent = Transcript();
  ASSERT_EQ(sent, (Lines{"Q", "N [101]"}));
  EXPECT_EQ(emu.transcript()[1].args.size(), 101u) << "one code per point";
  // The emulated hardware has whole-dB steps: every point now gives -10 dBm.
  for (int p = 0; p < 101; ++p) EXPECT_EQ(emu.pointStimulus(p).levelDbm, -10) << p;
  EXPECT_EQ(ui.panels[3], Lines{"S11 Cal ?"}) << "the level differs from the calibration's";
  EXPECT_EQ(ui.timer1, (std::vector<bool>{false, true}));

  // One point: "YK", the point number high byte first, the code for the
  // point's own frequency (the code changes from cell to cell, so a code for
  // a neighbouring point would miss the level somewhere).
  state->settings.Port1Level = -3;
  for (int p = 0; p <= 100; p += p == 50 ? 2 : 1) {
    testing::StartTranscript(emu);
    SetPointPort1Level(engine, p);
    ASSERT_TRUE(testing::Settle(emu));
    const std::vector<emu::ReceivedCommand> t = emu.transcript();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].name, "YK");
    ASSERT_EQ(t[1].args.size(), 3u);
    EXPECT_EQ(t[1].args[0], 0);
    EXPECT_EQ(t[1].args[1], p);
    EXPECT_EQ(emu.pointStimulus(p).levelDbm, -3) << p;
  }
  EXPECT_EQ(emu.pointStimulus(51).levelDbm, -10) << "a point not set keeps its level";
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(SettingsCommands, AveragesAndDwellReachTheInstrument) {
  struct Case {
    int averages;
    int sent;
  };
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{16, 16}, Case{255, 255}, Case{300, 255}}) {
    SCOPED_TRACE(c.averages);
    state->settings.NumAverages = static_cast<std::int16_t>(c.averages);
    state->run.AveragesRequest = kTrue;
    state->settings.AveragesSent = kFalse;
    testing::StartTranscript(emu);
    ui.timer1.clear();
    SetAverages(engine);
    EXPECT_EQ(Transcript(), (Lines{"Q", "Y8 " + std::to_string(c.sent)}));
    EXPECT_EQ(emu.state().averages, c.sent);
    EXPECT_EQ(state->settings.NumAverages, c.sent);
    EXPECT_TRUE(IsSet(state->settings.AveragesSent));
    EXPECT_FALSE(IsSet(state->run.AveragesRequest));
    EXPECT_EQ(ui.timer1, (std::vector<bool>{false, true}));
  }
  for (bool on : {true, false}) {
    state->settings.DwellOn = ToFlag(on);
    testing::StartTranscript(emu);
    SetDwellTime(engine);
    EXPECT_EQ(Transcript(), (Lines{"Q", on ? "D 1" : "D 0"}));
    EXPECT_EQ(emu.state().dwell, on ? 1 : 0);
  }
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(SettingsCommands, ASilentInstrumentLeavesAnAveragingCountTheSweepsCanDivideBy) {
  // The count divides every reply word: 0 or below gave non-finite traces,
  // above 255 readings scaled by a count the instrument never used.
  struct Case {
    int averages;
    int kept;
  };
  // Each case waits out one unanswered probe.
  for (const Case c : {Case{0, 1}, Case{-32768, 1}, Case{256, 255}, Case{32767, 255}}) {
    SCOPED_TRACE(c.averages);
    state->settings.NumAverages = static_cast<std::int16_t>(c.averages);
    dialogs->log.clear();
    emu.addFault(emu::Fault::noReply("Q", 1));
    testing::StartTranscript(emu);
    SetAverages(engine);
    EXPECT_EQ(state->settings.NumAverages, c.kept);
    EXPECT_EQ(Transcript(), Lines{"Q"});
    ASSERT_EQ(dialogs->log.size(), 1u);
    EXPECT_EQ(dialogs->log[0].title, "Set Averages");
    EXPECT_TRUE(std::isfinite(AdcToVolts(255, 255, 255, state->settings.NumAverages)));
  }
}

TEST_F(SettingsCommands, AnUnansweredProbeEndsEachCommandWithItsMessage) {
  LoadPlan(51, 3e6, 3e9);
  MeasureRxOffset(engine);
  const double offsetA = state->instrument.RxOffsetA;
  struct Case {
    const char* title;
    std::function<void()> run;
    std::vector<bool> timer1;  // Timer1 stays off where the command switched it off
  };
  const Case cases[] = {
      {"RX Offset", [&] { MeasureRxOffset(engine); }, {}},
      {"RX Temp Check", [&] { CheckRxTemperature(engine); }, {}},
      {"Set Averages", [&] { SetAverages(engine); }, {false}},
      {"Dwell Time Set", [&] { SetDwellTime(engine); }, {false}},
      {"Port 1 Level Set", [&] { SetPort1Level(engine); }, {false}},
      {"Port 1 Level Set", [&] { SetPointPort1Level(engine, 3); }, {false}},
  };
  emu.addFault(emu::Fault::noReply("Q"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    dialogs->log.clear();
    ui.timer1.clear();
    testing::StartTranscript(emu);
    c.run();
    EXPECT_EQ(dialogs->log,
              (std::vector<RecordedMessage>{{"msgbox", MsgStyle::Critical, c.title, "No Response", MsgButtons::OK}}));
    EXPECT_EQ(Transcript(), Lines{"Q"}) << "nothing follows the unanswered probe";
    EXPECT_EQ(ui.timer1, c.timer1);
  }
  emu.clearFaults();

  // An unanswered "C" keeps the offsets.
  emu.setReceiverOffsets(0.05, 0.05);
  emu.addFault(emu::Fault::noReply("C", 1));
  dialogs->log.clear();
  MeasureRxOffset(engine);
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].title, "RX Offset");
  EXPECT_EQ(state->instrument.RxOffsetA, offsetA);
}

}  // namespace
}  // namespace qv
