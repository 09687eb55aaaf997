/*
 * Tests the backup and re-interpolation of the error-term arrays, each on a freshly made State.
 * SetPlan writes an evenly stepped plan into the settings, Curve gives each array its own smooth
 * values, and Calibrated fills the terms from Curve and backs them up with CopyTerms, so the
 * backup, the calibration plan and the settings agree when a test begins. Tests then change the
 * settings plan and check which points AllNewTerms, RestoreTerms and FitPlanToCalibration write,
 * what they write and which messages appear.
 */
#include "calibration/term_backup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace qv {
namespace {

TEST(CopyTerms, CopiesThePlanAndThePointsOfThePlanOnly) {
  auto s = std::make_unique<State>();
  s->settings.StartFreq = 3e6;
  s->settings.StopFreq = 303e6;
  s->settings.FreqStep = 3e6;
  s->settings.NumPoints = 101;
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    (*s->cal.Terms.All(k))[1] = k;
    (*s->cal.Terms.All(k))[101] = -k;
    (*s->cal.Terms.All(k))[102] = 99;
  }
  CopyTerms(s->settings, s->cal);
  EXPECT_EQ(s->cal.CalStartFreq, 3e6);
  EXPECT_EQ(s->cal.CalStopFreq, 303e6);
  EXPECT_EQ(s->cal.CalFreqStep, 3e6);
  EXPECT_EQ(s->cal.CalNumPoints, 101);
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    EXPECT_EQ((*s->cal.Bak.All(k))[1], k);
    EXPECT_EQ((*s->cal.Bak.All(k))[101], -k);
    EXPECT_EQ((*s->cal.Bak.All(k))[102], 0) << "beyond the plan stays untouched";
  }
}


void SetPlan(Settings& s, double start, double stop, int points) {
  s.StartFreq = start;
  s.StopFreq = stop;
  s.NumPoints = static_cast<std::int16_t>(points);
  // The step is the span over points - 1: 3e6 to 3e9 at 101 points gives 29.97e6; fewer than two
  // points give step 0.
  s.FreqStep = points > 1 ? (stop - start) / (points - 1) : 0;
}

// A smooth, different curve per array, so a mixed-up pair shows.
double Curve(int k, double f) { return std::sin(f / 4e8 + k) * (1 + 0.1 * k); }

std::unique_ptr<State> Calibrated(double start, double stop, int points) {
  auto s = std::make_unique<State>();
  SetPlan(s->settings, start, stop, points);
  for (int k = 0; k < ErrorTerms::kCount; ++k)
    for (int i = 1; i <= points; ++i) (*s->cal.Terms.All(k))[i] = Curve(k, start + (i - 1) * s->settings.FreqStep);
  CopyTerms(s->settings, s->cal);
  return s;
}

TEST(RestoreTerms, GivesBackThePlanAndTermsOfTheBackup) {
  auto s = Calibrated(3e6, 3e9, 101);
  const ErrorTerms before = s->cal.Terms;
  const Settings plan = s->settings;
  SetPlan(s->settings, 1e9, 2e9, 51);
  // Point 7 is changed in every array so that the comparison below shows the backup was copied
  // back.
  for (int k = 0; k < ErrorTerms::kCount; ++k) (*s->cal.Terms.All(k))[7] = 1234;
  RestoreTerms(s->settings, s->cal);
  EXPECT_EQ(s->settings.StartFreq, plan.StartFreq);
  EXPECT_EQ(s->settings.StopFreq, plan.StopFreq);
  EXPECT_EQ(s->settings.FreqStep, plan.FreqStep);
  EXPECT_EQ(s->settings.NumPoints, plan.NumPoints);
  for (int k = 0; k < ErrorTerms::kCount; ++k) EXPECT_EQ(*s->cal.Terms.All(k), *before.All(k)) << k;
}

TEST(RestoreTerms, WithoutBackupPointsOnlyThePlanComesBack) {
  auto s = std::make_unique<State>();
  s->cal.CalNumPoints = 0;
  s->cal.CalStartFreq = 5e6;
  // With CalNumPoints 0 the copy loop runs no iteration, so Terms keeps 3 although the backup
  // holds 9.
  s->cal.Bak.EDFRe[1] = 9;
  s->cal.Terms.EDFRe[1] = 3;
  RestoreTerms(s->settings, s->cal);
  EXPECT_EQ(s->settings.StartFreq, 5e6);
  EXPECT_EQ(s->settings.NumPoints, 0);
  EXPECT_EQ(s->cal.Terms.EDFRe[1], 3);
}

TEST(AllNewTerms, FinerPlanReproducesTheCalibratedPointsAndFollowsTheCurve) {
  auto s = Calibrated(3e6, 3e9, 101);
  SetPlan(s->settings, 3e6, 3e9, 201);
  AllNewTerms(s->settings, s->cal);
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    const PointArray& t = *s->cal.Terms.All(k);
    // Within the spline's single precision: near 3 GHz a single resolves
    // only 256 Hz, which moves the curve by about 1e-6 here.
    for (int j = 1; j <= 201; j += 2)
      EXPECT_NEAR(t[j], (*s->cal.Bak.All(k))[(j + 1) / 2], 1e-5) << "array " << k << " point " << j;
    // Even points fall between calibrated points, where the spline must follow the curve within
    // 2e-3.
    for (int j = 2; j <= 200; j += 2)
      EXPECT_NEAR(t[j], Curve(k, 3e6 + (j - 1) * s->settings.FreqStep), 2e-3) << "array " << k;
  }
}

TEST(AllNewTerms, A201PointBackupOnto101Points) {
  auto s = Calibrated(1e6, 1.001e9, 201);
  SetPlan(s->settings, 1e6, 1.001e9, 101);
  AllNewTerms(s->settings, s->cal);
  // The backup steps 5 MHz and the plan 10 MHz, so point j is backup point 2j - 1; j = 2 at 11 MHz
  // is backup point 3.
  for (int k = 0; k < ErrorTerms::kCount; ++k)
    for (int j = 1; j <= 101; ++j)
      EXPECT_NEAR((*s->cal.Terms.All(k))[j], (*s->cal.Bak.All(k))[2 * j - 1], 1e-6) << k << " " << j;
}

TEST(AllNewTerms, NarrowerPlanFillsOnlyItsPointsAndTwoStepsEqualOne) {
  auto s = Calibrated(3e6, 3e9, 101);
  // Set after the backup is taken, so it marks a point that AllNewTerms must leave alone without
  // entering the fit's source.
  for (int k = 0; k < ErrorTerms::kCount; ++k) (*s->cal.Terms.All(k))[52] = 77;
  SetPlan(s->settings, 1e9, 2e9, 51);
  AllNewTerms(s->settings, s->cal);
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    EXPECT_EQ((*s->cal.Terms.All(k))[52], 77) << "above the plan";
    for (int j = 1; j <= 51; ++j)
      EXPECT_NEAR((*s->cal.Terms.All(k))[j], Curve(k, 1e9 + (j - 1) * 2e7), 2e-3);
  }
  const ErrorTerms direct = s->cal.Terms;
  // Another plan first, then back: the result comes from the backup alone.
  SetPlan(s->settings, 5e8, 2.5e9, 300);
  AllNewTerms(s->settings, s->cal);
  SetPlan(s->settings, 1e9, 2e9, 51);
  AllNewTerms(s->settings, s->cal);
  // Exact equality: each call fits from the backup alone, so the 300-point pass in between cannot
  // change the result.
  for (int k = 0; k < ErrorTerms::kCount; ++k)
    for (int j = 1; j <= 51; ++j) EXPECT_EQ((*s->cal.Terms.All(k))[j], (*direct.All(k))[j]);
}

TEST(AllNewTerms, FewerThanTwoCalibratedPointsGiveZero) {
  for (int calPoints : {0, 1}) {
    auto s = Calibrated(1e9, 1e9, calPoints);
    // With zero or one calibrated point DoCoeffs leaves the fit unready, every GetY is empty and
    // SplineValue writes 0; GridCollapses finds no neighbouring pair to compare.
    s->cal.CalNumPoints = static_cast<std::int16_t>(calPoints);
    SetPlan(s->settings, 1e9, 2e9, 11);
    for (int k = 0; k < ErrorTerms::kCount; ++k) s->cal.Terms.All(k)->Fill(5);
    AllNewTerms(s->settings, s->cal);
    for (int k = 0; k < ErrorTerms::kCount; ++k) {
      for (int j = 1; j <= 11; ++j) EXPECT_EQ((*s->cal.Terms.All(k))[j], 0);
      EXPECT_EQ((*s->cal.Terms.All(k))[12], 5);
    }
  }
}

TEST(AllNewTerms, AGridFinerThanTheSplineResolvesIsReportedOnce) {
  ScopedScriptedDialogs dialogs;
  // 100 Hz steps near 3 GHz: neighbouring frequencies are the same single.
  auto s = Calibrated(2.9999e9, 2.9999e9 + 100 * 100, 101);
  SetPlan(s->settings, 2.99991e9, 2.99999e9, 11);
  for (int k = 0; k < ErrorTerms::kCount; ++k) s->cal.Terms.All(k)->Fill(5);
  AllNewTerms(s->settings, s->cal);
  // One message for the whole set rather than one per array; every plan point is zeroed while
  // point 12 keeps its 5.
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].text, "Cubic Spline Data Error");
  EXPECT_EQ(dialogs->log[0].title, "CS Computation");
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    for (int j = 1; j <= 11; ++j) EXPECT_EQ((*s->cal.Terms.All(k))[j], 0);
    EXPECT_EQ((*s->cal.Terms.All(k))[12], 5);
  }
}

// A plan typed under a calibration kept through the change, on a 101-point
// 100-1000 MHz calibration. The program judges the stop after the start's
// restore has brought the calibration's plan back; the library judges both
// ends as typed.
TEST(FitPlanToCalibration, RestoresOrReinterpolatesAndReportsEachEndAsItsCallerAsks) {
  struct Case {
    const char* name;
    double start, stop;
    int points;
    bool reportBothEnds;
    std::vector<std::string> messages;
    bool putBack;
    bool stillChanged;  // CalSweepChanged after: re-interpolated terms in use
  };
  const std::string start = kStartOutsideCal, stop = kStopOutsideCal;
  // In "both, program" the start 50e6 is below 100e6, so the start message restores the
  // calibration plan and brings the stop back to 1000e6; the stop test then finds nothing above
  // and stays silent. "both, library" compares the stop as typed, 1200e6, so both messages appear.
  const Case cases[] = {
      {"start below", 50e6, 900e6, 101, false, {start}, true, false},
      {"stop above", 200e6, 1200e6, 101, true, {stop}, true, false},
      {"both, program", 50e6, 1200e6, 101, false, {start}, true, false},
      {"both, library", 50e6, 1200e6, 101, true, {start, stop}, true, false},
      {"own plan", 100e6, 1000e6, 101, false, {}, false, false},
      {"inside", 200e6, 900e6, 51, true, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScriptedDialogs dialogs;
    auto s = Calibrated(100e6, 1000e6, 101);
    const double calibrated = s->cal.Terms.EDFRe[7];
    SetPlan(s->settings, c.start, c.stop, c.points);
    s->cal.CalSweepChanged = kTrue;
    EXPECT_EQ(FitPlanToCalibration(s->settings, s->cal, "T", c.reportBothEnds), c.putBack);
    std::vector<std::string> shown;
    for (const RecordedMessage& m : dialogs->log) {
      EXPECT_EQ(m.title, "T");
      shown.push_back(m.text);
    }
    EXPECT_EQ(shown, c.messages);
    EXPECT_EQ(IsSet(s->cal.CalSweepChanged), c.stillChanged);
    if (!c.stillChanged) {
      EXPECT_EQ(s->settings.StartFreq, 100e6);
      EXPECT_EQ(s->settings.StopFreq, 1000e6);
      EXPECT_EQ(s->settings.NumPoints, 101);
      // Restored and own-plan cases copy the backup back unchanged, so point 7 equals the
      // calibrated value exactly.
      EXPECT_EQ(s->cal.Terms.EDFRe[7], calibrated);
    } else {
      EXPECT_EQ(s->settings.StartFreq, c.start);
      // For "inside", 200 to 900 MHz at 51 points steps 14e6, so point 7 sits at 284e6 on the
      // re-interpolated curve.
      EXPECT_NEAR(s->cal.Terms.EDFRe[7], Curve(0, c.start + 6 * s->settings.FreqStep), 1e-3);
    }
  }
}

}  // namespace
}  // namespace qv
