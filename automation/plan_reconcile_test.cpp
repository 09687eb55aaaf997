// SetFreqPlan with a stored calibration: keep, re-interpolate or restore.

#include "automation/plan_reconcile.h"

#include "automation/library_test_support.h"
#include "calibration/term_backup.h"

namespace qv::lib::testing {
namespace {

// Each test starts with an instrument connected, so SetFreqPlan also sends the plan and the
// transcript can be checked.
class PlanReconcileTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
  }
  // A calibration on 100..200 MHz in 101 points whose terms are straight
  // lines in frequency, so any plan inside has known terms.
  static double Line(int k, double f) { return (k + 1) * 1e-3 + f * 1e-11 * (k % 3 - 1); }
  // Sets the plan to 100 MHz, 1 MHz steps and 101 points, and fills every term at points 1..101
  // with Line at that point's frequency. It calls CopyTerms on these terms before it sets
  // CalPresent.
  void StoreCalibration() {
    Settings& set = st().shared.settings;
    CalData& cal = st().shared.cal;
    set.StartFreq = 100e6, set.FreqStep = 1e6, set.NumPoints = 101, set.StopFreq = 200e6;
    for (int k = 0; k < ErrorTerms::kCount; ++k)
      for (int i = 1; i <= 101; ++i) (*cal.Terms.All(k))[i] = Line(k, 100e6 + (i - 1) * 1e6);
    CopyTerms(set, cal);
    cal.CalPresent = kTrue;
  }
};

TEST_F(PlanReconcileTest, PlanIsKeptReinterpolatedOrReplacedByTheCalibrationPlan) {
  struct Case {
    const char* name;
    bool calibrated;
    double startMHz, stepMHz;
    int points;
    std::vector<std::string> messages;
    double wantStart;
    int wantPoints;
    const char* interpol;
  } cases[] = {
      {"no calibration", false, 50, 2, 101, {}, 50e6, 101, "No"},
      {"the calibration's own plan", true, 100, 1, 101, {}, 100e6, 101, "No"},
      {"inside, other points", true, 110, 1.5, 51, {}, 110e6, 51, "Yes"},
      {"start below", true, 90, 1, 51, {std::string("none||") + kStartOutsideCal}, 100e6, 101, "No"},
      {"stop above", true, 150, 2, 51, {std::string("none||") + kStopOutsideCal}, 100e6, 101, "No"},
      {"both ends outside", true, 50, 5, 101,
       {std::string("none||") + kStartOutsideCal, std::string("none||") + kStopOutsideCal}, 100e6, 101, "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a default CalData, so no case inherits the calibration that an earlier
    // case stored.
    st().shared.cal = CalData{};
    if (c.calibrated) StoreCalibration();
    dialogs->log.clear();
    emu.clearTranscript();
    ASSERT_EQ(q->SetFreqPlan(c.startMHz, c.stepMHz, std::int16_t(c.points), std::int16_t(-3)), "OK");
    EXPECT_EQ(Messages(), c.messages);
    const Settings& set = st().shared.settings;
    EXPECT_EQ(set.StartFreq, c.wantStart);
    EXPECT_EQ(set.NumPoints, c.wantPoints);
    EXPECT_EQ(set.Port1Level, -3);
    EXPECT_EQ(q->GetInfo("INTERPOL"), c.interpol);
    // The second command sent carries the point count that stands after reconciling: 101 when a
    // plan reaching outside the calibration is refused, 51 when it is kept.
    EXPECT_EQ(emu.transcript()[1].text(true), "W 2 0 0 0 " + std::to_string(c.wantPoints));
    if (!c.messages.empty()) {
      // Both cases that restore the calibration plan show it in MHz units.
      EXPECT_EQ(set.FreqMultiplier, 1e6);
    }
    if (!c.calibrated) continue;
    const ErrorTerms& t = st().shared.cal.Terms;
    // Every seventh term is checked at every tenth point of the final plan. Because the terms are
    // straight lines, interpolation reproduces Line exactly. For example, "inside, other points"
    // puts point 11 at 110 + 10 × 1.5 = 125 MHz.
    for (int k = 0; k < ErrorTerms::kCount; k += 7)
      for (int i = 1; i <= set.NumPoints; i += 10)
        EXPECT_NEAR((*t.All(k))[i], Line(k, set.StartFreq + (i - 1) * set.FreqStep), 1e-6) << k << " at " << i;
  }
}

}  // namespace
}  // namespace qv::lib::testing
