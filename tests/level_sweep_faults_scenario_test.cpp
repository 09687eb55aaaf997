// The P1dB and AM-to-PM level sweeps change the level of their test point's
// record. When the instrument falls silent at a probe after such a change,
// the plan the instrument held is not held any more: the next START sends it
// again before it sweeps, and every point, the test point among them, reads
// as it did before the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "emulator/devices.h"
#include "emulator/emulator.h"
#include "link/state.h"
#include "tests/program_scenario.h"
#include "tests/level_sweep_probes.h"
#include "tools/am_to_pm.h"
#include "tools/p1db.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;
constexpr int kPoints = 21;
using namespace qv::testing::level_sweep;

// The program on the emulator with a compressing amplifier between the
// ports (20 dB gain, 10 dBm out at 1 dB compression, behind a 20 dB pad),
// a plan of 21 points from 100 MHz at -7 dBm, and a response calibration
// made of the emulator's own forward leakage and tracking. At any other
// level the amplifier's transmission differs by tenths of a dB or more.
class LevelSweepFaults : public testing::ProgramScenario {
 protected:
  LevelSweepFaults() : ProgramScenario(Start()) {}

  static testing::ProgramStart Start() {
    testing::ProgramStart how;
    how.rxOffset = true;
    return how;
  }

  void SetUp() override {
    emu.connect(emu::devices::cascade({emu::devices::amplifier(20, 10, -2), emu::devices::attenuator(20)}));
    ProgramScenario::SetUp();
    Settings& set = state->settings;
    set.NumPoints = kPoints;
    set.StartFreq = 100e6;
    set.FreqStep = 10e6;
    set.StopFreq = set.StartFreq + (kPoints - 1) * set.FreqStep;
    set.Port1Level = -7;
    set.CalPortLevel = -7;
    ASSERT_TRUE(LoadFreqSweep(E()));
    CalData& cal = state->cal;
    for (int p = 0; p < kPoints; ++p) {
      const emu::ErrorTerms t = emu.errorTerms(emu.decodedPoint(p).freqHz);
      cal.Terms.EXFRe[p + 1] = t.fwd.ex.real(), cal.Terms.EXFIm[p + 1] = t.fwd.ex.imag();
      cal.Terms.ETFRe[p + 1] = t.fwd.et.real(), cal.Terms.ETFIm[p + 1] = t.fwd.et.imag();
    }
    cal.CalPresent = cal.ThruCalPresent = cal.CalS21On = kTrue;
    ASSERT_NO_FATAL_FAILURE(Sweep());
    reference_ = S21();
    ASSERT_TRUE(testing::NoMessages(*dialogs));
  }

  // START, and STOP once a whole sweep was made: what went before the sweep.
  Lines Sweep() {
    testing::StartTranscript(emu);
    EXPECT_GE(testing::SweepUntilTriggered(form1(), emu, "S", 2), 2) << "no whole sweep was made";
    Lines sent = testing::SettledTranscript(emu);
    sent.erase(std::find(sent.begin(), sent.end(), "S"), sent.end());
    return sent;
  }

  std::vector<std::complex<double>> S21() const {
    std::vector<std::complex<double>> out;
    for (int k = 1; k <= kPoints; ++k) out.emplace_back(state->meas.MeasS21Re[k], state->meas.MeasS21Im[k]);
    return out;
  }

  std::vector<std::complex<double>> reference_;
};

TEST_F(LevelSweepFaults, AfterASilentProbeStartSendsThePlanAndReadsEveryPointRight) {
  struct Case {
    const char* window;
    CommandButton* calibrate;
    const Silence& silence;
  };
  P1dBForm& p1db = forms.p1dbForm();
  AMtoPM& ampm = forms.amToPm();
  std::vector<Case> cases;
  for (const Silence& silence : kSilences) cases.push_back({"P1dB", p1db.Command5, silence});
  // The same sweep: the first change, a lost reading and both ends of the level put back.
  for (int i : {0, 2, 5, 6}) cases.push_back({"AM-to-PM", ampm.Command5, kSilences[i]});
  // The test point is the plan's first.
  p1db.Text1->SetText("100");
  ampm.Text1->SetText("100");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + ", " + c.silence.name);
    testing::StartTranscript(emu);
    dialogs->log.clear();
    emu.addFault(c.silence.Fault());
    c.calibrate->Press();
    emu.clearFaults();
    const Lines call = testing::SettledTranscript(emu);
    EXPECT_EQ(std::count(call.begin(), call.end(), "YJ"), c.silence.Readings());
    ASSERT_FALSE(dialogs->log.empty());
    EXPECT_EQ(dialogs->log.back().text, "No Response");
    EXPECT_EQ(state->settings.Port1Level, -7);
    dialogs->log.clear();

    const Lines sent = Sweep();
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    EXPECT_NE(std::find(sent.begin(), sent.end(), kPlanHeader), sent.end()) << "the plan was not sent again";
    for (int p = 0; p < kPoints; ++p) EXPECT_EQ(emu.pointStimulus(p).levelDbm, -7) << "point " << p + 1;
    const std::vector<std::complex<double>> s21 = S21();
    for (int p = 0; p < kPoints; ++p)
      EXPECT_LT(std::abs(s21[p] - reference_[p]), 1e-3)
          << "point " << p + 1 << ": " << s21[p] << " instead of " << reference_[p];
  }
}

}  // namespace
}  // namespace qv
