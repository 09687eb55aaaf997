// AppCal: which measured steps each calibration type needs, what a
// successful apply leaves behind, and the refusals that change nothing.

#include "automation/remote_calibration.h"

#include <random>

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

// Bit masks for the five standard buttons' done flags, which Mark turns into flags: kAll is 31,
// all five, and kAll & ~kThru is 15, every button but the through.
enum Steps : unsigned { kLoad = 1, kShort = 2, kOpen = 4, kIso = 8, kThru = 16, kAll = 31 };

class AppCalTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    // The 51 points and the -5 level of this plan are what a successful apply is later expected to
    // record in CalNumPoints and CalPortLevel.
    ASSERT_EQ(q->SetFreqPlan(10.0, 10.0, std::int16_t(51), std::int16_t(-5)), "OK");
    emu.clearTranscript();
  }

  // Readings of some standards, as the measurements would leave them: the
  // terms computed from them are not checked here.
  void Readings() {
    // The fixed seed gives every run the same readings; offsets of at most 0.3 keep opens near
    // 0.9, shorts near -0.9 and loads near zero, so the three standards stay distinct.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    Measurement& m = st().shared.meas;
    ErrorTerms& t = st().shared.cal.Terms;
    ThroughReflections& th = q->context().calibration.thru;
    for (int i = 1; i <= 51; ++i) {
      m.StdOpen1Re[i] = m.StdOpen2Re[i] = 0.9 + u(rng), m.StdOpen1Im[i] = m.StdOpen2Im[i] = u(rng);
      m.StdShort1Re[i] = m.StdShort2Re[i] = -0.9 + u(rng), m.StdShort1Im[i] = m.StdShort2Im[i] = u(rng);
      m.StdLoad1Re[i] = m.StdLoad2Re[i] = u(rng) / 10, m.StdLoad1Im[i] = m.StdLoad2Im[i] = u(rng) / 10;
      // Transmission terms are set beforehand so a refused apply can be shown to leave them as
      // they were.
      t.ETFRe[i] = t.ETRRe[i] = 0.8 + u(rng), t.ETFIm[i] = t.ETRIm[i] = u(rng);
      // These two isolation terms are nonzero, so the basic-isolation test can see they were
      // cleared.
      t.EXF1Re[i] = t.EXR2Im[i] = 0.5;
      th.ThruS11Re[i] = th.ThruS22Re[i] = u(rng) / 5, th.ThruS11Im[i] = th.ThruS22Im[i] = u(rng) / 5;
    }
  }

  // Sets only the five button flags, each from its bit of `steps`; the per-port flags keep
  // whatever they held.
  void Mark(unsigned steps) {
    CalibrationSteps& d = q->context().calibration.steps;
    d.LoadDone = ToFlag(steps & kLoad), d.ShortDone = ToFlag(steps & kShort), d.OpenDone = ToFlag(steps & kOpen);
    d.IsolationDone = ToFlag(steps & kIso), d.ThroughDone = ToFlag(steps & kThru);
  }

  // Fills all 101 through records at r × 30 MHz whether or not `present` is true, so only
  // ThruDataPresent decides whether "ALLN" is accepted.
  void ThroughData(bool present) {
    CalKit& k = st().shared.kit;
    k.ThruDataPresent = ToFlag(present);
    for (int r = 1; r <= 101; ++r) {
      k.ThruStdData(r, 1) = static_cast<float>(r * 30e6);
      for (int c = 2; c <= 9; ++c) k.ThruStdData(r, c) = (c == 4 || c == 6) ? 1.0f : 0.0f;
    }
  }
};

TEST_F(AppCalTest, EachTypeNeedsItsStepsAndAppliesExactlyOneType) {
  struct Case {
    const char* type;
    unsigned steps;
    bool thruData;
    const char* reply;
    const char* typeName;  // after a successful apply
    Flag CalData::*on;
  } cases[] = {
      {"S21", kThru, false, "OK", "S21", &CalData::CalS21On},
      {"S21", kAll & ~kThru, false, "Error", nullptr, nullptr},
      {"S11", kLoad | kShort | kOpen, false, "OK", "S11", &CalData::CalS11On},
      {"s11", kLoad | kShort | kOpen, false, "OK", "S11", &CalData::CalS11On},
      {"S11", kLoad | kShort | kThru | kIso, false, "Error", nullptr, nullptr},
      {"S11+S21", kAll & ~kIso, false, "Error", nullptr, nullptr},
      {"S11+S21", kAll, false, "OK", "both", &CalData::CalS11S21On},
      {"ALL", kAll & ~kThru, false, "Error", nullptr, nullptr},
      {"ALL", kAll, false, "OK", "All", &CalData::Cal12TermOn},
      {"ALLN", kAll, false, "Error", nullptr, nullptr},
      {"ALLN", kAll, true, "OK", "All", &CalData::Cal12TermOn},
      {"S22", kAll, true, "Error", nullptr, nullptr},
      {"", kAll, true, "Error", nullptr, nullptr},
  };
  // Each case starts from an S11 calibration in force, reference planes set after it and a changed
  // sweep, so a refusal and an apply leave visibly different states.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.steps));
    CalData& cal = st().shared.cal;
    Settings& set = st().shared.settings;
    // An earlier calibration in force, and planes set since.
    cal.CalS11On = kTrue, cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.CalTypeName = "S11";
    cal.CalSweepChanged = kTrue;
    set.RefPlaneLength = 0.1f, set.S11RefDelay = 1e-9, set.S12RefLength = 0.2f;
    // A zero level here means the -5 expected after an apply can only come from the plan.
    set.CalPortLevel = 0;
    ThroughData(c.thruData);
    Readings();
    Mark(c.steps);
    emu.clearTranscript();
    // A copy of the terms, so a refusal can be shown to change none of them.
    const ErrorTerms before = cal.Terms;

    ASSERT_EQ(q->AppCal(c.type), c.reply);
    const CalibrationSteps& d = q->context().calibration.steps;
    if (std::string(c.reply) == "Error") {
      EXPECT_TRUE(IsSet(cal.CalS11On));
      EXPECT_EQ(cal.CalTypeName, "S11");
      EXPECT_EQ(cal.Terms.EDFRe[1], before.EDFRe[1]);
      EXPECT_EQ(cal.Terms.ETFRe[1], before.ETFRe[1]);
      EXPECT_EQ(d.LoadDone, ToFlag(c.steps & kLoad));
      EXPECT_EQ(d.ThroughDone, ToFlag(c.steps & kThru));
      EXPECT_EQ(set.RefPlaneLength, 0.1f);
      // With CalSweepChanged set, INTERPOL answers "Yes"; only a successful apply turns it to
      // "No".
      EXPECT_EQ(q->GetInfo("INTERPOL"), "Yes");
      EXPECT_TRUE(Transcript().empty());
      continue;
    }
    EXPECT_EQ(cal.CalTypeName, c.typeName);
    // Counts the four type flags that are set: exactly one must be on after any apply.
    int applied = 0;
    for (Flag CalData::*f : {&CalData::CalS11On, &CalData::CalS21On, &CalData::CalS11S21On, &CalData::Cal12TermOn})
      applied += IsSet(cal.*f) ? 1 : 0;
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(IsSet(cal.*(c.on)));
    EXPECT_TRUE(IsSet(cal.CalPresent));
    EXPECT_FALSE(IsSet(d.LoadDone) || IsSet(d.ShortDone) || IsSet(d.OpenDone) || IsSet(d.IsolationDone) ||
                 IsSet(d.ThroughDone));
    EXPECT_EQ(set.RefPlaneLength, 0);
    EXPECT_EQ(set.S11RefDelay, 0);
    EXPECT_EQ(set.S12RefLength, 0);
    EXPECT_EQ(set.CalPortLevel, -5);
    EXPECT_EQ(q->GetInfo("INTERPOL"), "No");
    EXPECT_EQ(cal.CalNumPoints, 51);
    // The backup terms must match the terms just computed, checked at the last point.
    EXPECT_EQ(cal.Bak.EDFRe[51], cal.Terms.EDFRe[51]);
    // The apply must send an averaging command ("Y8 ...") and the plan's record write for 51
    // points.
    bool averages = false, plan = false;
    for (const emu::ReceivedCommand& r : emu.transcript()) {
      averages |= r.text(true).rfind("Y8 ", 0) == 0;
      plan |= r.text(true) == "W 2 0 0 0 51";
    }
    EXPECT_TRUE(averages);
    EXPECT_TRUE(plan);
    // The steps are spent: the same apply again is incomplete.
    EXPECT_EQ(q->AppCal(c.type), "Error");
  }
}

TEST_F(AppCalTest, FullTwoPortWithBasicIsolationZeroesTheIsolationModel) {
  for (const char* type : {"ALL", "ALLN"}) {
    SCOPED_TRACE(type);
    ThroughData(true);
    Readings();
    // Isolation method 0 must zero all eight isolation arrays, even though Readings left EXF1Re
    // and EXR2Im at 0.5.
    st().shared.cal.IsolationMethod = 0;
    Mark(kAll);
    ASSERT_EQ(q->AppCal(type), "OK");
    const ErrorTerms& t = st().shared.cal.Terms;
    for (int i = 1; i <= 51; ++i) {
      for (const PointArray* a : {&t.EXF1Re, &t.EXF1Im, &t.EXF2Re, &t.EXF2Im, &t.EXR1Re, &t.EXR1Im, &t.EXR2Re, &t.EXR2Im})
        ASSERT_EQ((*a)[i], 0) << i;
    }
  }
}

}  // namespace
}  // namespace qv::lib::testing
