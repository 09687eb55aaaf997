// The P1dB and AM-to-PM tests of the library against the emulator's
// amplifier: results within the stated accuracy (also when the device's
// phase crosses 180 degrees between two levels), the refusals, a sweep that
// ends early, and the results files.

#include "automation/power_tests.h"

#include <QApplication>
#include <QLocale>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "automation/library_state.h"
#include "automation/library_test_support.h"
#include "automation/windows/ampm_window.h"
#include "automation/windows/p1db_window.h"
#include "automation/windows/window_host.h"
#include "emulator/late_threads.h"
#include "emulator/test_support.h"
#include "platform/atomic_file.h"
#include "platform/legacy_format.h"
#include "tests/painted_calls.h"

namespace qv::lib::testing {
namespace {

using Lines = std::vector<std::string>;

// Amplifier: 20 dB gain, 10 dBm out at 1 dB compression, behind a 20 dB pad
// that keeps the test receiver in range.
constexpr double kGainDb = 20, kP1dBOut = 10, kPadDb = 20;

class PowerTestsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(101), std::int16_t(-7)), "OK");
    MainCalibrationFromEmulator();
    emu.clearTranscript();
    dialogs->log.clear();
  }

  // The main calibration's forward leakage and tracking, as the emulator has them.
  void MainCalibrationFromEmulator() {
    ErrorTerms& a = st().shared.cal.Terms;
    for (int p = 0; p < st().shared.settings.NumPoints; ++p) {
      const emu::ErrorTerms t = emu.errorTerms(emu.decodedPoint(p).freqHz);
      a.EXFRe[p + 1] = t.fwd.ex.real(), a.EXFIm[p + 1] = t.fwd.ex.imag();
      a.ETFRe[p + 1] = t.fwd.et.real(), a.ETFIm[p + 1] = t.fwd.et.imag();
    }
  }

  void ConnectAmplifier(double amPm = 0, double phase = 0) {
    emu.connect(emu::devices::cascade(
        {emu::devices::phaseAmplifier(kGainDb, kP1dBOut, amPm, phase), emu::devices::attenuator(kPadDb)}));
  }

  int Count(const std::string& name) const {
    EXPECT_TRUE(emu.waitUntilIdle(2000));
    int n = 0;
    for (const emu::ReceivedCommand& c : emu.transcript()) n += c.name == name;
    return n;
  }

  P1dBTest& P1dB() { return *ContextObject<P1dBTest>(q->context()); }
  AmPmTest& AmPm() { return *ContextObject<AmPmTest>(q->context()); }
};

TEST_F(PowerTestsTest, P1dBOfTheAmplifierIsReturnedWithinATenthOfADb) {
  emu.connect(emu::devices::through());
  ASSERT_EQ(q->DoP1dBCal(0.0, kPadDb, 600.0), "OK");
  EXPECT_EQ(Count("YJ"), 21);
  EXPECT_EQ(Count("T"), 1);
  EXPECT_EQ(st().shared.settings.Port1Level, -7);

  ConnectAmplifier();
  emu.clearTranscript();
  const std::string reply = q->DoP1dBMeas();
  EXPECT_EQ(reply.find('?'), std::string::npos) << reply;
  EXPECT_NEAR(Val(reply), kP1dBOut, 0.1) << reply;
  EXPECT_NEAR(P1dB().SmallSignalGain + kPadDb, kGainDb, 0.1);
  EXPECT_EQ(Count("YJ"), 21);
  EXPECT_EQ(st().shared.settings.Port1Level, -7);
  EXPECT_EQ(Messages(), (Lines{"information|P1dB Calibration|Connect through (exclude DUT and IN/OUT attenuators)",
                               "information|P1dB Test|Connect DUT"}));
}

TEST_F(PowerTestsTest, AmToPmIsReturnedWithinFiveHundredthsAlsoAcrossTheHalfTurn) {
  struct Case {
    const char* name;
    double amPm;   // deg per dB of output power
    double phase;  // at 0 dBm out: the amplifier's output runs from about -20 to +10 dBm
  } cases[] = {
      {"inside the half turn", 1.5, 20},
      {"crossing +180 upwards", 2.0, 170},
      {"crossing -180 downwards", -2.5, -170},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu.connect(emu::devices::through());
    ASSERT_EQ(q->DoAMPMCal(0.0, kPadDb, 600.0), "OK");
    ConnectAmplifier(c.amPm, c.phase);
    for (double readout : {-12.0, -6.0}) {
      const std::string reply = q->DoAMPMMeas(readout);
      EXPECT_EQ(reply.find('?'), std::string::npos) << reply;
      EXPECT_NEAR(AmPm().AmPmResult, c.amPm, 0.05) << reply;
    }
  }
  // The readout level outside the measured input range: a result, marked.
  for (double readout : {-30.0, 5.0}) {
    const std::string reply = q->DoAMPMMeas(readout);
    EXPECT_EQ(reply.substr(reply.size() - 2), " ?") << readout;
  }
  EXPECT_EQ(st().shared.settings.Port1Level, -7);
}

TEST_F(PowerTestsTest, P1dBBeyondTheMeasuredCompressionIsMarked) {
  emu.connect(emu::devices::through());
  ASSERT_EQ(q->DoP1dBCal(0.0, kPadDb, 600.0), "OK");
  // 20 dB more compression headroom: less than 0.5 dB even at 0 dBm in.
  emu.connect(emu::devices::cascade(
      {emu::devices::phaseAmplifier(kGainDb, kP1dBOut + 20, 0, 0), emu::devices::attenuator(kPadDb)}));
  const std::string reply = q->DoP1dBMeas();
  ASSERT_GE(reply.size(), 2u);
  EXPECT_EQ(reply.substr(reply.size() - 2), " ?") << reply;
}

// The emulator stops answering "YJ" at the sixth level (-5 dBm), then answers again.
void SilentAtTheSixthLevel(emu::Emulator& emu) { emu::testing::faultAfter(emu, "YK", 6, emu::Fault::noReply("YJ", 1)); }

TEST_F(PowerTestsTest, ASweepEndingEarlyRecordsNothingAndPutsTheLevelBack) {
  struct Case {
    const char* name;
    std::function<std::string(Quorlink_02&)> call;
    const char* title;
  } cases[] = {
      {"P1dB calibration", [](Quorlink_02& q) { return q.DoP1dBCal(0.0, kPadDb, 600.0); }, "P1dB Test"},
      {"AM-to-PM calibration", [](Quorlink_02& q) { return q.DoAMPMCal(0.0, kPadDb, 600.0); }, "AM-PM Test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu.connect(emu::devices::through());
    SilentAtTheSixthLevel(emu);
    dialogs->log.clear();
    emu.clearTranscript();
    EXPECT_EQ(c.call(*q), "Error");
    emu.setCommandObserver({});
    EXPECT_EQ(Messages().back(), std::string("critical|") + c.title + "|No Response");
    EXPECT_EQ(st().shared.settings.Port1Level, -7);
    EXPECT_EQ(Count("YJ"), 6);
    // The point's level goes back to the user's once the instrument answers again.
    EXPECT_EQ(Count("YK"), 7);
  }
  EXPECT_FALSE(P1dB().CalDone);
  EXPECT_FALSE(AmPm().CalDone);
  EXPECT_EQ(q->DoP1dBMeas(), "No cal");
  EXPECT_EQ(q->DoAMPMMeas(-6.0), "No calibration (AM to PM)");

  // A measurement that ends early keeps its presets and evaluates nothing.
  emu.connect(emu::devices::through());
  ASSERT_EQ(q->DoP1dBCal(0.0, kPadDb, 600.0), "OK");
  ASSERT_EQ(q->DoAMPMCal(0.0, kPadDb, 600.0), "OK");
  ConnectAmplifier();
  P1dB().ResultDoubtful = AmPm().ResultDoubtful = true;  // as an earlier measurement may leave it
  SilentAtTheSixthLevel(emu);
  EXPECT_EQ(q->DoP1dBMeas(), "No Response (P1dB Test");
  EXPECT_EQ(P1dB().P1dBResult, 100);
  EXPECT_EQ(P1dB().SmallSignalGain, -99);
  EXPECT_FALSE(P1dB().ResultDoubtful);
  SilentAtTheSixthLevel(emu);
  const LevelArray slopesBefore = AmPm().AmPmSlope;
  EXPECT_EQ(q->DoAMPMMeas(-6.0), "");
  emu.setCommandObserver({});
  EXPECT_EQ(AmPm().AmPmResult, 100);
  EXPECT_FALSE(AmPm().ResultDoubtful);
  EXPECT_EQ(AmPm().AmPmSlope, slopesBefore);
  EXPECT_EQ(st().shared.settings.Port1Level, -7);
  // The calibrations themselves are still there.
  EXPECT_TRUE(P1dB().CalDone);
  EXPECT_TRUE(AmPm().CalDone);
}

// The steps of the P1dB level sweep before and after its levels, in the
// calibration and in the measurement: each failure says "No Response",
// answers the member's failure text and keeps nothing of the sweep.
TEST_F(PowerTestsTest, EachFailedStepAroundTheP1dBLevelsKeepsNothing) {
  emu.connect(emu::devices::through());
  ASSERT_EQ(q->DoP1dBCal(0.0, kPadDb, 600.0), "OK");
  const auto temperatureLost = [this] { emu.addFault(emu::Fault::noReply("T", 1)); };
  // The probe after the user's level is put back: the third after the 21st
  // reading (its closing probe and the level command's own come first). The
  // level command is not answered, so it is no mark.
  const auto lastProbeLost = [this] {
    emu::testing::afterCommand(emu, "YJ", 21,
                               [this] { emu::testing::faultAfter(emu, "Q", 2, emu::Fault::noReply("Q", 1)); });
  };
  const struct {
    const char* name;
    bool calibration;
    std::function<void()> fault;
    int readings;  // the level readings taken before the failure
  } cases[] = {
      {"calibration, the temperature reading lost", true, temperatureLost, 0},
      {"calibration, the probe after the last level unanswered", true, lastProbeLost, 21},
      {"measurement, the temperature reading lost", false, temperatureLost, 0},
      {"measurement, the probe after the last level unanswered", false, lastProbeLost, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    P1dBTest& t = P1dB();
    // What earlier calls left: a calibration at the test point and curves.
    t.CalDone = true;
    t.CalIndex = t.TestIndex;
    t.ThruRe.fill(0.5f);
    t.GainDb.fill(7);
    t.PoutDbm.fill(8);
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    emu.clearFaults();
    emu.clearTranscript();
    dialogs->log.clear();
    c.fault();
    const std::string reply = c.calibration ? q->DoP1dBCal(0.0, kPadDb, 600.0) : q->DoP1dBMeas();
    emu.setCommandObserver({});
    EXPECT_EQ(reply, c.calibration ? "Error" : "No Response (P1dB Test");
    EXPECT_EQ(Messages().back(), "critical|P1dB Test|No Response");
    EXPECT_EQ(Count("YJ"), c.readings);
    EXPECT_EQ(t.CalDone, !c.calibration);
    EXPECT_EQ(t.ThruRe[3], 0.5f);
    EXPECT_EQ(t.GainDb[3], 7);
    EXPECT_EQ(t.PoutDbm[3], 8);
    EXPECT_EQ(t.P1dBResult, 100);
    EXPECT_EQ(st().shared.settings.Port1Level, -7);
  }
}

TEST_F(PowerTestsTest, ShortRepliesCountAsNoResponse) {
  struct Case {
    const char* command;
    std::size_t keep;
  } cases[] = {{"T", 1}, {"YJ", 11}, {"YJ", 0}};
  emu.connect(emu::devices::through());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.keep));
    emu.addFault(emu::Fault::shortReply(c.command, c.keep, 1));
    dialogs->log.clear();
    EXPECT_EQ(q->DoAMPMCal(0.0, 0.0, 600.0), "Error");
    EXPECT_EQ(Messages().back(), "critical|AM-PM Test|No Response");
    EXPECT_FALSE(AmPm().CalDone);
    EXPECT_EQ(st().shared.settings.Port1Level, -7);
    emu.clearFaults();
  }
}

TEST_F(PowerTestsTest, AStrayByteInAReadingKeepsNothingOfTheSweep) {
  emu.connect(emu::devices::through());
  ASSERT_EQ(q->DoP1dBCal(0.0, kPadDb, 600.0), "OK");
  const auto cleanRe = P1dB().ThruRe, cleanIm = P1dB().ThruIm;
  const struct {
    const char* command;
    std::size_t after;
    std::vector<std::uint8_t> stray;
  } cases[] = {{"T", 0, {0x52}}, {"T", 1, {0x00}}, {"T", 2, {0x03}},
               {"YJ", 0, {0x00}}, {"YJ", 6, {0x52}}, {"YJ", 12, {0x00, 0x7F}}};
  // At the line rate, as an instrument sends them.
  emu.setPacing(emu::Pacing{true, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ", " + std::to_string(c.stray.size()) + " bytes after " +
                 std::to_string(c.after));
    // The call must meet its stray byte. On a busy machine a probe before the
    // reading can go unanswered past its 200 ms instead: the call then ends in
    // the same message without having met the fault, and a fault left armed
    // would break the call after it. Such a run is judged again.
    emu::testing::HoldsUnlessLate(emu, 100, [&] {
      emu.clearFaults();
      P1dB().ThruRe.fill(0.5f);
      emu.addFault(emu::Fault::strayInReply(c.command, c.after, c.stray));
      dialogs->log.clear();
      EXPECT_EQ(q->DoP1dBCal(0.0, kPadDb, 600.0), "Error");
      EXPECT_TRUE(emu.faults().empty()) << "the call ended before it met the stray byte";
      emu.clearFaults();
      EXPECT_EQ(Messages().back(), "critical|P1dB Test|No Response");
      EXPECT_FALSE(P1dB().CalDone);
      EXPECT_EQ(P1dB().ThruRe[3], 0.5f) << "a reading of the failed sweep was kept";
      EXPECT_EQ(st().shared.settings.Port1Level, -7);
      // The call after it is right.
      ASSERT_EQ(q->DoP1dBCal(0.0, kPadDb, 600.0), "OK");
      EXPECT_EQ(P1dB().ThruRe, cleanRe);
      EXPECT_EQ(P1dB().ThruIm, cleanIm);
    });
  }
}

TEST_F(PowerTestsTest, RefusalsAnswerTheirTextsWithoutInstrumentTraffic) {
  enum Setup { kNone, kCalAt600, kCalThenRefused, kCalThenSilent };
  struct Case {
    const char* name;
    Setup setup;
    std::function<std::string(Quorlink_02&)> call;
    const char* reply;
  } cases[] = {
      {"P1dB measurement without calibration", kNone, [](Quorlink_02& q) { return q.DoP1dBMeas(); }, "No cal"},
      {"AM-to-PM level below -60", kCalAt600, [](Quorlink_02& q) { return q.DoAMPMMeas(-60.01); },
       "Invalid level (AM to PM)"},
      {"AM-to-PM level above 30", kCalAt600, [](Quorlink_02& q) { return q.DoAMPMMeas(30.01); },
       "Invalid level (AM to PM)"},
      {"AM-to-PM measurement without calibration", kNone, [](Quorlink_02& q) { return q.DoAMPMMeas(-6.0); },
       "No calibration (AM to PM)"},
      {"P1dB after a refused frequency", kCalThenRefused, [](Quorlink_02& q) { return q.DoP1dBMeas(); },
       "No valid cal"},
      {"AM-to-PM after a refused frequency", kCalThenRefused, [](Quorlink_02& q) { return q.DoAMPMMeas(-6.0); },
       "No valid cal (AM to PM)"},
      {"P1dB below 3 MHz", kNone, [](Quorlink_02& q) { return q.DoP1dBCal(0.0, 0.0, 2.99); }, "Error"},
      {"AM-to-PM above 3080 MHz", kNone, [](Quorlink_02& q) { return q.DoAMPMCal(0.0, 0.0, 3080.01); }, "Error"},
      {"P1dB off the plan", kNone, [](Quorlink_02& q) { return q.DoP1dBCal(0.0, 0.0, 50.0); }, "Error"},
      {"AM-to-PM off the plan", kNone, [](Quorlink_02& q) { return q.DoAMPMCal(0.0, 0.0, 94.9); }, "Error"},
      {"P1dB beyond the receiver table", kNone, [](Quorlink_02& q) { return q.DoP1dBCal(0.0, 0.0, 3075.0); },
       "Error"},
      // Only the ready probe goes out, and no message but the prompt.
      {"P1dB measurement, probe unanswered", kCalThenSilent, [](Quorlink_02& q) { return q.DoP1dBMeas(); },
       "No Response (P1dB Test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    ASSERT_EQ(FindEmulator(), 3);
    // A plan up to 3080 MHz, beyond the receiver table's last record (3072 MHz).
    ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(299), std::int16_t(-7)), "OK");
    emu.connect(emu::devices::through());
    if (c.setup != kNone) {
      ASSERT_EQ(q->DoP1dBCal(0.0, 0.0, 600.0), "OK");
      ASSERT_EQ(q->DoAMPMCal(0.0, 0.0, 600.0), "OK");
    }
    if (c.setup == kCalThenRefused) {
      ASSERT_EQ(q->DoP1dBCal(0.0, 0.0, 50.0), "Error");
      ASSERT_EQ(q->DoAMPMCal(0.0, 0.0, 50.0), "Error");
    }
    const bool silent = c.setup == kCalThenSilent;
    if (silent) emu.addFault(emu::Fault::noReply("Q"));
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    emu.clearTranscript();
    dialogs->log.clear();
    EXPECT_EQ(c.call(*q), c.reply);
    EXPECT_EQ(Messages(), silent ? Lines{"information|P1dB Test|Connect DUT"} : Lines{});
    EXPECT_TRUE(emu.waitUntilIdle(2000));
    EXPECT_EQ(Transcript(), silent ? Lines{"Q"} : Lines{});
    emu.clearFaults();
  }
}

TEST_F(PowerTestsTest, AnUnansweredProbeBeforeTheMeasurementAnswersTheMembersTexts) {
  emu.connect(emu::devices::through());
  ASSERT_EQ(q->DoP1dBCal(0.0, 0.0, 600.0), "OK");
  ASSERT_EQ(q->DoAMPMCal(0.0, 0.0, 600.0), "OK");
  emu.addFault(emu::Fault::noReply("Q"));
  dialogs->log.clear();
  EXPECT_EQ(q->DoAMPMMeas(-6.0), "");
  EXPECT_EQ(Messages(), (Lines{"information|AM to PM Test|Connect DUT", "critical|AM-PM Test|No Response"}));
  dialogs->log.clear();
  EXPECT_EQ(q->DoAMPMCal(0.0, 0.0, 600.0), "Error");
  EXPECT_EQ(Messages().back(), "critical|AM-PM Test|No Response");
  EXPECT_EQ(q->DoP1dBCal(0.0, 0.0, 600.0), "Error");
  EXPECT_EQ(Messages().back(), "critical|P1dB Calibrate|No Response");
  EXPECT_FALSE(P1dB().CalDone);
}

TEST_F(PowerTestsTest, TestFrequenciesBeyondTheReceiverTableOrThePlanAreRefused) {
  struct Case {
    const char* name;
    double start, step;  // MHz
    int points;
    double ftest;
    bool accepted;
  } cases[] = {
      // The table's last record is 3072 MHz; the plan reaches 3080 MHz.
      {"last record", 3000, 1, 81, 3072, true},
      {"beyond the last record", 3000, 1, 81, 3073, false},
      {"at the maximum", 3000, 1, 81, 3080, false},
      // An index of 65536 on a narrow plan: point 0 if it were cut to 16 bits.
      {"index beyond 16 bits", 3, 0.001, 1024, 3 + 65536 * 0.001, false},
      {"plan start", 3, 0.001, 1024, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(q->SetFreqPlan(c.start, c.step, std::int16_t(c.points), std::int16_t(-7)), "OK");
    emu.connect(emu::devices::through());
    emu.clearTranscript();
    EXPECT_EQ(q->DoAMPMCal(0.0, 0.0, c.ftest), c.accepted ? "OK" : "Error");
    EXPECT_EQ(q->DoP1dBCal(0.0, 0.0, c.ftest), c.accepted ? "OK" : "Error");
    EXPECT_TRUE(emu.waitUntilIdle(2000));
    if (!c.accepted) {
      EXPECT_TRUE(Transcript().empty());
    }
  }
}

TEST_F(PowerTestsTest, TheReceiverTableRecordOfTheTestFrequencyIsUsed) {
  // The record of 600 MHz sits in entry 598 (3 MHz is entry 1). A record with
  // a level 6 dB higher there, and a neighbour 6 dB lower, must move the
  // result by +6 dB.
  emu.connect(emu::devices::through());
  ASSERT_EQ(q->DoP1dBCal(0.0, kPadDb, 600.0), "OK");
  ConnectAmplifier();
  const double before = Val(q->DoP1dBMeas());
  auto& table = st().lib.RxCalTable;
  table(1, 598) += 6;
  table(1, 597) -= 6;
  table(1, 599) -= 6;
  const double after = Val(q->DoP1dBMeas());
  EXPECT_NEAR(after - before, 6, 0.05);
}

// --- the windows --------------------------------------------------------------------

Lines SplitCrLf(const std::string& text) {
  Lines out;
  std::size_t at = 0;
  for (std::size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2) out.push_back(text.substr(at, e - at));
  EXPECT_EQ(at, text.size());
  return out;
}

class PowerWindowsTest : public PowerTestsTest {
 protected:
  void TearDown() override {
    SetWindowDriver({});
    QLocale::setDefault(QLocale::c());
    PowerTestsTest::TearDown();
  }
  // Runs `member`, which shows a window, with `drive` pressing its buttons.
  template <class W>
  void Drive(void (Quorlink_02::*member)(), const std::function<void(W&)>& drive) {
    bool shown = false;
    SetWindowDriver([&](QDialog& d) {
      shown = true;
      drive(dynamic_cast<W&>(d));
      d.hide();
    });
    ((*q).*member)();
    SetWindowDriver({});
    EXPECT_TRUE(shown);
  }
  std::filesystem::path File(const std::string& name) {
    std::filesystem::create_directories(dir_);
    return dir_ / name;
  }
  // Only the files the windows save, apart from the library's own folder.
  std::filesystem::path dir_ = TempFile("results");
};

TEST_F(PowerWindowsTest, P1dBWindowMeasuresDrawsAndSavesItsResultsFile) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // a decimal comma
  const auto file = File("p1db.dat");
  Drive<P1dBForm>(&Quorlink_02::SelectP1dB, [&](P1dBForm& w) {
    EXPECT_EQ(w.Text1->Text(), "610.0000");  // point 51 of 101
    w.Text1->SetText("601");
    w.Text3->SetText("20");
    emu.connect(emu::devices::through());
    w.Command5->Press();
    EXPECT_EQ(w.Command5->text().toStdString(), "Calibrate*");
    EXPECT_EQ(w.Text1->Text(), "600.0000");
    ConnectAmplifier();
    w.Command1->Press();
    EXPECT_NEAR(Val(w.Text4->Text()), kP1dBOut, 0.1) << w.Text4->Text();
    EXPECT_NEAR(Val(w.Text6->Text()), kGainDb, 0.1) << w.Text6->Text();
    ASSERT_EQ(w.NTGraph1->Elements().size(), 2u);
    EXPECT_EQ(w.NTGraph1->Elements()[0].points.size(), 21u);
    qv::testing::ExpectResultGraphDrawn(*w.NTGraph1, "Pin (dBm)", "(dB/dBm)", {"Gain", "Pout"});
    dialogs->textAnswers.push_back(file.string());
    w.Command4->Press();
  });
  const Lines lines = SplitCrLf(ReadWholeFile(file).value_or(""));
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "P1dB Test");
  EXPECT_EQ(lines[2], "\r");
  EXPECT_EQ(lines[3], "Test Frequency (MHz)=600.0000");
  EXPECT_EQ(lines[4].substr(0, 23), "Measured P1dB (dBm)=10.");
  EXPECT_EQ(lines[6], "  Pin(dBm)   Gain(dB)    Pout(dBm)");
  std::istringstream row(lines[7]);  // -20 dBm: 20 dB gain, 0 dBm out
  double pin = 0, gain = 0, pout = 0;
  row >> pin >> gain >> pout;
  EXPECT_NEAR(pin, -20, 0.2);
  EXPECT_NEAR(gain, kGainDb, 0.1);
  EXPECT_NEAR(pout, 0, 0.2);
  EXPECT_EQ(lines[7].find(','), std::string::npos);
}

// Fixed arrays, so the whole file is known but for its date line.
void FillP1dB(P1dBTest& t) {
  for (int k = 0; k < kLevelSteps; ++k) {
    t.GainDb[k] = 20 - 0.1 * (k % 4);
    t.PoutDbm[k] = 10.5 - k;
  }
  t.InputAtten = 1.5f, t.OutputAtten = 20;
  t.P1dBResult = 9.876, t.ResultDoubtful = true;
}

const Lines kP1dBFixture = {
    "Amp 7", "\r", "Test Frequency (MHz)=600.0000", "Measured P1dB (dBm)=9.88 ?", "",
    "  Pin(dBm)   Gain(dB)    Pout(dBm)",
    "-31.00        41.50         10.50",
    "-29.70        41.20         11.50",
    "-28.80        41.30         12.50",
    "-27.90        41.40         13.50",
    "-27.00        41.50         14.50",
    "-25.70        41.20         15.50",
    "-24.80        41.30         16.50",
    "-23.90        41.40         17.50",
    "-23.00        41.50         18.50",
    "-21.70        41.20         19.50",
    "-20.80        41.30         20.50",
    "-19.90        41.40         21.50",
    "-19.00        41.50         22.50",
    "-17.70        41.20         23.50",
    "-16.80        41.30         24.50",
    "-15.90        41.40         25.50",
    "-15.00        41.50         26.50",
    "-13.70        41.20         27.50",
    "-12.80        41.30         28.50",
    "-11.90        41.40         29.50",
    "-11.00        41.50         30.50",
};

const Lines kAmPmFixture = {
    "Amp 7", "\r", "Test Frequency (MHz)=600.0000", "Measured AM to PM (deg/dB)=-1.23 at Pin= -12.50 dBm", "",
    "  Pin(dBm)   AM to PM (deg/dB)",
    "-31.00        1.00",
    "-29.70        0.90",
    "-28.80        0.80",
    "-27.90        0.70",
    "-27.00        0.60",
    "-25.70        0.50",
    "-24.80        0.40",
    "-23.90        0.30",
    "-23.00        0.20",
    "-21.70        0.10",
    "-20.80        0.00",
    "-19.90        -0.10",
    "-19.00        -0.20",
    "-17.70        -0.30",
    "-16.80        -0.40",
    "-15.90        -0.50",
    "-15.00        -0.60",
    "-13.70        -0.70",
    "-12.80        -0.80",
    "-11.90        -0.90",
    "-11.00        -1.00",
};

TEST_F(PowerWindowsTest, ResultsFilesMatchTheirFixturesButForTheDateLine) {
  struct Case {
    const char* name;
    std::function<void()> save;
    const Lines* fixture;
  } cases[] = {
      {"P1dB",
       [&] {
         Drive<P1dBForm>(&Quorlink_02::SelectP1dB, [&](P1dBForm& w) {
           FillP1dB(w.test());
           w.Text1->SetText("600");
           w.Text7->SetText("Amp 7");
           dialogs->textAnswers.push_back(File("fixture.dat").string());
           w.Command4->Press();
         });
       },
       &kP1dBFixture},
      {"AM to PM",
       [&] {
         Drive<AMtoPM>(&Quorlink_02::SelectAMPM, [&](AMtoPM& w) {
           AmPmTest& t = w.test();
           for (int k = 0; k < kLevelSteps; ++k) {
             t.GainDb[k] = 20 - 0.1 * (k % 4);
             t.PoutDbm[k] = 10.5 - k;
             t.AmPmSlope[k] = -1 + 0.1 * k;
           }
           t.InputAtten = 1.5f;
           t.AmPmResult = -1.234, t.ResultDoubtful = false;
           w.Text1->SetText("600");
           w.Text6->SetText("-12.5");
           w.Text7->SetText("Amp 7");
           dialogs->textAnswers.push_back(File("fixture.dat").string());
           w.Command2->Press();
         });
       },
       &kAmPmFixture},
  };
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.save();
    const std::string text = ReadWholeFile(File("fixture.dat")).value_or("");
    Lines lines = SplitCrLf(text);
    ASSERT_EQ(lines.size(), 28u);
    lines.erase(lines.begin() + 1);  // the date and time
    EXPECT_EQ(lines, *c.fixture);
    // Written through a temporary file renamed into place: nothing else is left.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 1);
  }
}

TEST_F(PowerWindowsTest, AmToPmWindowMeasuresAndTheOverloadNoticeClearsOnce) {
  Drive<AMtoPM>(&Quorlink_02::SelectAMPM, [&](AMtoPM& w) {
    EXPECT_EQ(w.Text6->Text(), "-6.00");
    w.Text1->SetText("600");
    w.Text3->SetText("20");
    emu.connect(emu::devices::through());
    w.Command5->Press();
    EXPECT_EQ(w.Command5->text().toStdString(), "Calibrate*");
    ConnectAmplifier(1.5, 165);  // crossing 180 degrees near the readout level
    w.Text6->SetText("-8");
    w.Command1->Press();
    EXPECT_NEAR(Val(w.Text4->Text()), 1.5, 0.05) << w.Text4->Text();
    EXPECT_EQ(w.NTGraph1->Elements()[0].points.size(), 21u);
    qv::testing::ExpectResultGraphDrawn(*w.NTGraph1, "Pin (dBm)", "(deg/dB)", {});
    EXPECT_TRUE(w.StatusBar1->Panel(1).empty());

    // Without the pad the test receiver overloads: one notice, cleared by the timer.
    emu.connect(emu::devices::phaseAmplifier(kGainDb, kP1dBOut, 1.5, 175));
    w.Command1->Press();
    EXPECT_EQ(w.StatusBar1->Panel(1), "Port 2 Overload!");
    EXPECT_TRUE(w.Timer2.Enabled());
    EXPECT_EQ(w.Timer2.Interval(), 5000);
    EXPECT_GT(w.test().overloadsPosted, 1);
    w.Timer2.Fire();
    EXPECT_TRUE(w.StatusBar1->Panel(1).empty());
    EXPECT_FALSE(w.Timer2.Enabled());

    // Measured at another point: marked, and the calibration is dropped.
    w.Text1->SetText("700");
    dialogs->log.clear();
    dialogs->msgAnswers = {MsgResult::Yes};
    emu.connect(emu::devices::cascade(
        {emu::devices::phaseAmplifier(kGainDb, kP1dBOut, 1.5, 175), emu::devices::attenuator(kPadDb)}));
    w.Command1->Press();
    EXPECT_EQ(Messages(), (Lines{"none|AM to PM Test|Cal Not at Correct Freq. Continue?",
                                 "information|AM to PM Test|Connect DUT"}));
    EXPECT_EQ(w.Text4->Text().substr(w.Text4->Text().size() - 2), " ?");
    EXPECT_EQ(w.Command5->text().toStdString(), "Calibrate");
    EXPECT_FALSE(w.test().CalDone);
  });
}

// Start declined at its question sends nothing and changes nothing: neither
// the result shown nor the calibration held.
TEST_F(PowerWindowsTest, StartDeclinedAtItsQuestionSendsNothing) {
  const auto decline = [&](auto& w, bool calibrated, const std::string& question) {
    w.Text1->SetText("600");
    emu.connect(emu::devices::through());
    if (calibrated) {
      w.Command5->Press();
      ASSERT_TRUE(w.test().CalDone);
      w.Text1->SetText("700");  // another point than the calibration's
    }
    const std::string shown = w.Text4->Text();
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    emu.clearTranscript();
    dialogs->log.clear();
    dialogs->msgAnswers = {MsgResult::No};
    w.Command1->Press();
    EXPECT_EQ(Messages(), Lines{question});
    EXPECT_TRUE(emu.waitUntilIdle(2000));
    EXPECT_TRUE(Transcript().empty());
    EXPECT_EQ(w.Text4->Text(), shown);
    EXPECT_EQ(w.test().CalDone, calibrated);
    EXPECT_EQ(w.Command5->text().toStdString(), calibrated ? "Calibrate*" : "Calibrate");
  };
  const struct {
    const char* name;
    bool p1db;
    bool calibrated;
    const char* question;
  } cases[] = {
      {"P1dB without a calibration", true, false, "none|P1dB Test|Cal Not Done. Continue?"},
      {"P1dB calibrated at another point", true, true, "none|P1dB Test|Cal Not at Correct Freq. Continue?"},
      {"AM to PM without a calibration", false, false, "none|AM to PM Test|Cal Not Done. Continue?"},
      {"AM to PM calibrated at another point", false, true, "none|AM to PM Test|Cal Not at Correct Freq. Continue?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.p1db) {
      Drive<P1dBForm>(&Quorlink_02::SelectP1dB, [&](P1dBForm& w) { decline(w, c.calibrated, c.question); });
    } else {
      Drive<AMtoPM>(&Quorlink_02::SelectAMPM, [&](AMtoPM& w) { decline(w, c.calibrated, c.question); });
    }
  }
}

TEST_F(PowerWindowsTest, WindowsRefuseATestFrequencyBeyondTheReceiverTable) {
  ASSERT_EQ(q->SetFreqPlan(3000.0, 1.0, std::int16_t(81), std::int16_t(-7)), "OK");
  emu.clearTranscript();
  Drive<P1dBForm>(&Quorlink_02::SelectP1dB, [&](P1dBForm& w) {
    w.Text1->SetText("3075");
    w.Command5->Press();
    w.Text1->SetText("3080.01");
    w.Command5->Press();
  });
  Drive<AMtoPM>(&Quorlink_02::SelectAMPM, [&](AMtoPM& w) {
    w.Text1->SetText("3075");
    w.Command5->Press();
  });
  EXPECT_EQ(Messages(), (Lines{"exclamation|P1dB Calibrate|Test Frequency Outisde Cal Range",
                               "exclamation|P1dB Test|Max Freq is 3080 MHz",
                               "exclamation|AM to PM Test|Test Frequency Outisde Cal Range"}));
  EXPECT_TRUE(emu.waitUntilIdle(2000));
  EXPECT_TRUE(Transcript().empty());
}

TEST_F(PowerWindowsTest, TheBusyPointerComesBackOnEveryPath) {
  Drive<P1dBForm>(&Quorlink_02::SelectP1dB, [&](P1dBForm& w) {
    dialogs->printerAnswers.push_back(false);  // the printer dialog cancelled
    w.Command3->Press();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    w.Text1->SetText("600");
    emu.connect(emu::devices::through());
    SilentAtTheSixthLevel(emu);  // the calibration sweep ends early
    w.Command5->Press();
    emu.setCommandObserver({});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w.Command5->text().toStdString(), "Calibrate");
  });
  Drive<AMtoPM>(&Quorlink_02::SelectAMPM, [&](AMtoPM& w) {
    w.Text1->SetText("600");
    emu.addFault(emu::Fault::shortReply("YJ", 3, 1));
    w.Command5->Press();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(w.test().CalDone);
  });
}

TEST_F(PowerWindowsTest, UnattendedOrUnconnectedTheWindowsAreNotShown) {
  bool shown = false;
  SetWindowDriver([&](QDialog& d) {
    shown = true;
    d.hide();
  });
  setenv("QUORVIEW_UNATTENDED", "1", 1);
  q->SelectP1dB();
  q->SelectAMPM();
  unsetenv("QUORVIEW_UNATTENDED");
  EXPECT_FALSE(shown);
  // The tests' state is there all the same, so remote calls work on it.
  EXPECT_FALSE(P1dB().CalDone);
  EXPECT_EQ(AmPm().CalIndex, -1);
  st().shared.link.CommPort = 0;
  q->SelectP1dB();
  q->SelectAMPM();
  EXPECT_FALSE(shown);
}

TEST_F(PowerWindowsTest, RemoteCallsReportWhileTheWindowIsHiddenAndShareItsCalibration) {
  Drive<P1dBForm>(&Quorlink_02::SelectP1dB, [&](P1dBForm& w) {
    w.Text1->SetText("600");
    w.Text3->SetText("20");
    emu.connect(emu::devices::through());
    w.Command5->Press();
  });
  ConnectAmplifier();
  const std::string reply = q->DoP1dBMeas();  // the window's calibration, the window hidden
  EXPECT_NEAR(Val(reply), kP1dBOut, 0.1) << reply;
  // The hidden window's graph follows the remote measurement.
  auto& w = *ContextObject<P1dBForm>(q->context());
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.NTGraph1->Elements()[1].points.size(), 21u);
}

}  // namespace
}  // namespace qv::lib::testing
