// Continuous output borrows sweep record 0 (SetSigGen, the diagnostics' lock
// test). An instrument that falls silent after the record was changed may
// keep the generator's frequency there: once it answers again, the next
// Measure sends the plan before its sweep, and every point, the first among
// them, is measured at the plan's frequency. A change that was put back
// leaves the plan held and sends nothing again.

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "automation/windows/diagnostics_window.h"
#include "automation/windows/window_host.h"
#include "emulator/devices.h"
#include "emulator/faults.h"
#include "emulator/late_threads.h"

namespace qv::lib::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr int kPoints = 51;
constexpr double kGeneratorHz = 1e9;  // in the filter's pass band; the plan (100 to 600 MHz) is not
const std::string kPlanHeader = "W 2 0 0 [2]";

class RecordZeroFaultsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    emu.connect(emu::devices::bandPassFilter(1e9, 200e6));
    ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(kPoints), std::int16_t(0)), "OK");
    // A response calibration with ideal terms: the corrected values are the
    // instrument's own ratios, as far from each other as the filter makes them.
    CalData& cal = st().shared.cal;
    cal.CalS21On = cal.CalPresent = kTrue;
    cal.Terms = ErrorTerms{};
    for (PointArray* a : {&cal.Terms.ERFRe, &cal.Terms.ETFRe, &cal.Terms.ERRRe, &cal.Terms.ETRRe})
      a->Fill(1.0);
    emu::testing::HoldsUnlessLate(emu, kMarginMs, [&] {
      ASSERT_EQ(q->Measure("S21"), "OK");
      truth_ = S21();
    });
    ASSERT_EQ(truth_.size(), std::size_t{kPoints});
  }

  std::vector<std::complex<double>> S21() const {
    const Measurement& m = q->context().state->shared.meas;
    std::vector<std::complex<double>> v;
    for (int k = 1; k <= kPoints; ++k) v.emplace_back(m.MeasS21Re[k], m.MeasS21Im[k]);
    return v;
  }
  // The points that differ from the plan's sweep before any fault.
  ::testing::AssertionResult EveryPointRight() const {
    const auto got = S21();
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    bool wrong = false;
    for (int p = 0; p < kPoints; ++p)
      if (got[p] != truth_[p]) {
        if (!wrong) r = ::testing::AssertionFailure();
        wrong = true;
        r << "point " << p + 1 << ": " << got[p] << " instead of " << truth_[p] << "; ";
      }
    return r;
  }
  // Transcript up to the sweep's trigger.
  Lines BeforeTheSweep() const {
    Lines sent = Transcript();
    sent.erase(std::find(sent.begin(), sent.end(), "S"), sent.end());
    return sent;
  }

  static constexpr double kMarginMs = 10;
  std::vector<std::complex<double>> truth_;
};

TEST_F(RecordZeroFaultsTest, SilenceAfterTheRecordChangedMakesTheNextMeasureSendThePlan) {
  const auto sigGen = [](Quorlink_02& q) {
    EXPECT_EQ(q.SetSigGen(kGeneratorHz / 1e6, std::int16_t(0)), "Error");
  };
  const auto lockTest = [](Quorlink_02& q) {
    ContextWindow<DiagnosticsTests>(q.context()).SynthLockTest(kGeneratorHz);
  };
  const auto sigGenWhole = [](Quorlink_02& q) {
    EXPECT_EQ(q.SetSigGen(kGeneratorHz / 1e6, std::int16_t(0)), "OK");
  };
  const auto lockTestWhole = [](Quorlink_02& q) {
    EXPECT_NE(ContextWindow<DiagnosticsTests>(q.context()).SynthLockTest(kGeneratorHz).value_or(0), 0);
  };
  const struct Case {
    const char* name;
    std::function<void(Quorlink_02&)> act;
    std::size_t answered;  // instrument bytes before the silence
    Lines messages;
    bool planSent;  // by the Measure after the fault
  } cases[] = {
      {"signal generator, silent before the record", sigGen, 0, {}, false},
      {"signal generator, silent once the record was written", sigGen, 1, {}, true},
      {"signal generator, silent once the output started", sigGen, 2, {}, true},
      {"signal generator, silent after the restore", sigGenWhole, 3, {}, false},
      {"lock test, silent once the record was written",
       lockTest,
       1,
       {"critical|Synth Test|No Response"},
       true},
      {"lock test, silent once the output started",
       lockTest,
       2,
       {"critical|Synth Test|No Response", "critical|Synth Test|No Response"},
       true},
      {"lock test, silent at the lock byte",
       lockTest,
       3,
       {"critical|Synth Test|No Response", "critical|Synth Test|No Response"},
       true},
      // The lock byte is believed once the probe after it is answered alone.
      {"lock test, silent at the probe closing the lock byte",
       lockTest,
       4,
       {"critical|Synth Test|No Response", "critical|Synth Test|No Response"},
       true},
      {"lock test, silent at the restore", lockTest, 5, {"critical|Synth Test|No Response"}, true},
      {"lock test, silent after the restore", lockTestWhole, 6, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu::testing::HoldsUnlessLate(emu, kMarginMs, [&] {
      // The plan in the instrument and held, whatever the case before left.
      ASSERT_TRUE(SendFreqPlan(q->context()));
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      dialogs->log.clear();
      emu.addFault(emu::Fault::silenceAfterBytes(c.answered));
      c.act(*q);
      EXPECT_EQ(Messages(), c.messages);
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      emu.clearFaults();
      emu.clearTranscript();

      EXPECT_EQ(q->Measure("S21"), "OK");
      const Lines sent = BeforeTheSweep();
      EXPECT_EQ(std::count(sent.begin(), sent.end(), kPlanHeader), c.planSent ? 1 : 0)
          << emu.transcriptText();
      EXPECT_TRUE(EveryPointRight());
      EXPECT_TRUE(PlanHeld(q->context()));
    });
  }
}

}  // namespace
}  // namespace qv::lib::testing
