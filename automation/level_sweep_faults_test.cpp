// The library's P1dB and AM-to-PM level sweeps change the level of their test
// point's record. When the instrument falls silent at a probe after such a
// change, the plan is not held any more: the next Measure sends it again
// before it sweeps, and every point, the test point among them, reads as it
// did before the fault.

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "automation/library_state.h"
#include "automation/library_test_support.h"
#include "tests/level_sweep_probes.h"
#include "emulator/devices.h"

namespace qv::lib::testing {
namespace {

constexpr int kPoints = 21;
constexpr double kPadDb = 20;
using namespace qv::testing::level_sweep;

// A compressing amplifier between the ports (20 dB gain, 10 dBm out at 1 dB
// compression, behind a 20 dB pad), a plan of 21 points from 100 MHz at
// -7 dBm, and a response calibration made of the emulator's own forward
// leakage and tracking. At any other level the amplifier's transmission
// differs by tenths of a dB or more.
class LevelSweepFaultsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    emu.connect(
        emu::devices::cascade({emu::devices::amplifier(20, 10, -2), emu::devices::attenuator(kPadDb)}));
    Connect();
    ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(kPoints), std::int16_t(-7)), "OK");
    CalData& cal = st().shared.cal;
    for (int p = 0; p < kPoints; ++p) {
      const emu::ErrorTerms t = emu.errorTerms(emu.decodedPoint(p).freqHz);
      cal.Terms.EXFRe[p + 1] = t.fwd.ex.real(), cal.Terms.EXFIm[p + 1] = t.fwd.ex.imag();
      cal.Terms.ETFRe[p + 1] = t.fwd.et.real(), cal.Terms.ETFIm[p + 1] = t.fwd.et.imag();
    }
    cal.CalPresent = cal.ThruCalPresent = cal.CalS21On = kTrue;
    ASSERT_EQ(q->SetRXQ(), "OK");
    ASSERT_EQ(q->Measure("S21"), "OK");
    reference_ = S21();
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
    ASSERT_TRUE(Messages().empty());
  }

  std::vector<std::complex<double>> S21() {
    std::vector<std::complex<double>> out;
    for (int k = 1; k <= kPoints; ++k)
      out.emplace_back(st().shared.meas.MeasS21Re[k], st().shared.meas.MeasS21Im[k]);
    return out;
  }

  std::vector<std::complex<double>> reference_;
};

TEST_F(LevelSweepFaultsTest, AfterASilentProbeMeasureSendsThePlanAndReadsEveryPointRight) {
  struct Member {
    const char* name;
    std::function<std::string(Quorlink_02&)> call;
  };
  // The test point is the plan's first.
  const Member members[] = {
      {"P1dB calibration", [](Quorlink_02& q) { return q.DoP1dBCal(0.0, kPadDb, 100.0); }},
      {"AM-to-PM calibration", [](Quorlink_02& q) { return q.DoAMPMCal(0.0, kPadDb, 100.0); }},
  };
  for (const Member& m : members) {
    for (const Silence& silence : kSilences) {
      SCOPED_TRACE(std::string(m.name) + ", " + silence.name);
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      emu.clearTranscript();
      dialogs->log.clear();
      emu.addFault(silence.Fault());
      EXPECT_EQ(m.call(*q), "Error");
      emu.clearFaults();
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      const std::vector<std::string> call = Transcript();
      EXPECT_EQ(std::count(call.begin(), call.end(), "YJ"), silence.Readings());
      ASSERT_FALSE(Messages().empty());
      EXPECT_EQ(dialogs->log.back().text, "No Response");
      EXPECT_EQ(st().shared.settings.Port1Level, -7);

      ASSERT_TRUE(emu.waitUntilIdle(5000));
      emu.clearTranscript();
      EXPECT_EQ(q->Measure("S21"), "OK");
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      std::vector<std::string> sent = Transcript();
      sent.erase(std::find(sent.begin(), sent.end(), "S"), sent.end());
      EXPECT_NE(std::find(sent.begin(), sent.end(), kPlanHeader), sent.end())
          << "the plan was not sent again";
      for (int p = 0; p < kPoints; ++p) EXPECT_EQ(emu.pointStimulus(p).levelDbm, -7) << "point " << p + 1;
      const std::vector<std::complex<double>> s21 = S21();
      for (int p = 0; p < kPoints; ++p)
        EXPECT_LT(std::abs(s21[p] - reference_[p]), 1e-3)
            << "point " << p + 1 << ": " << s21[p] << " instead of " << reference_[p];
    }
  }
}

}  // namespace
}  // namespace qv::lib::testing
