// Infinity, NaN and numbers too large for the value they become: the members
// that check their arguments refuse them and change nothing.

#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "automation/library_test_support.h"
#include "automation/power_tests.h"

namespace qv::lib::testing {
namespace {

using Variant = Quorlink_02::Variant;

// Quiet NaN and positive infinity, the two non-finite doubles the rows use; a row that needs
// negative infinity writes -kInf.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each test starts connected, so a refusal comes from the argument and not from a missing
// instrument; SetFreqPlan, for one, counts an unconnected link as invalid.
class NonFiniteArgumentsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
  }

 public:
  Quorlink_02& Q() { return *q; }
  // Sets the port-1 kit with no load or thru data files, so only the offset and the four open
  // coefficients matter; c2 lands in CF2, which Observed records as Kit1OpenC2.
  std::string Kit(Variant koff, Variant c2 = 0.0) {
    return q->SetKit("K", "male", koff, 1.0, 2.0, c2, 3.0, std::int16_t(1), "False", "", "False", "");
  }
  std::string Limits(Variant low, Variant high, Variant min, Variant max) {
    return q->SetLimits(std::int16_t(2), "S21", low, high, min, max);
  }
  // Only the old impedance, the S11 real part and the S22 imaginary part vary here; the other
  // eight parts stay fixed.
  std::string Convert(Variant zoOld, Variant a11r, double a22i) {
    Variant a11i = 0.0, a21r = 0.5, a21i = 0.0, a12r = 0.5;
    double a12i = 0, a22r = 0.1;
    return q->ZConversion(zoOld, 75.0, a11r, a11i, a21r, a21i, a12r, a12i, a22r, a22i);
  }
  std::string SigGen(Variant mhz) { return q->SetSigGen(mhz, std::int16_t(0)); }
  // What a refused call must leave as it was: the kit, the limit segment and
  // the commands sent.
  std::string Observed() {
    // Offset and C2 go through std::to_string with six decimals, so a smaller change would slip
    // past this snapshot; the middle part is the reply SetLimits gives for segment 2 when asked
    // with "?".
    const CalKit& k = st().shared.kit;
    return k.Kit1Name + "," + std::to_string(k.Kit1Offset) + "," + std::to_string(k.Kit1OpenC2) + "|" +
           q->SetLimits(std::int16_t(2), "S21", "?", 0.0, 0.0, 0.0) + "|" + std::to_string(emu.transcript().size());
  }
};

// Every row here must return the text "Error" rather than throw, because these members answer
// through a local trap or a check of their own.
TEST_F(NonFiniteArgumentsTest, AreRefusedAndChangeNothing) {
  const struct {
    const char* what;
    std::function<std::string(NonFiniteArgumentsTest&)> call;
  } rows[] = {
      {"kit offset beyond a Single", [](auto& t) { return t.Kit(1e300); }},
      {"kit offset NaN", [](auto& t) { return t.Kit(kNaN); }},
      {"kit open coefficient infinite", [](auto& t) { return t.Kit(10.0, -kInf); }},
      {"signal generator frequency NaN", [](auto& t) { return t.SigGen(kNaN); }},
      {"limit upper frequency infinite", [](auto& t) { return t.Limits(10.0, kInf, -1.0, 1.0); }},
      {"limit lower frequency overflowing in Hz", [](auto& t) { return t.Limits(1e303, 20.0, -1.0, 1.0); }},
      {"lower limit NaN", [](auto& t) { return t.Limits(10.0, 20.0, kNaN, 1.0); }},
      {"upper limit infinite", [](auto& t) { return t.Limits(10.0, 20.0, -1.0, kInf); }},
      {"conversion S11 NaN", [](auto& t) { return t.Convert(50.0, kNaN, 0); }},
      {"conversion S22 infinite", [](auto& t) { return t.Convert(50.0, 0.2, kInf); }},
      {"conversion old impedance NaN", [](auto& t) { return t.Convert(kNaN, 0.2, 0); }},
  };
  // A known kit and limit segment are set first, so any write by a refused call shows as a
  // difference from this baseline rather than passing unseen against defaults.
  ASSERT_EQ(Kit(10.0), "OK");
  ASSERT_EQ(Limits(10.0, 20.0, -1.0, 1.0), "OK");
  // The setup's commands are cleared, so the transcript size in Observed counts only what the rows
  // send.
  emu.clearTranscript();
  const std::string before = Observed();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(*this), "Error");
    // Every row is compared with the same baseline, so one row's partial write also fails every
    // row after it.
    EXPECT_EQ(Observed(), before);
  }
}

// Finite numbers beyond what holds them: every numeric argument a member
// stores (or computes with), one at a time at the extremes. A member with
// its own trap answers "Error", any other fails with Overflow (6).
TEST_F(NonFiniteArgumentsTest, ValuesBeyondTheSingleRangeAreRefusedAndChangeNothing) {
  using Call = std::function<std::string(NonFiniteArgumentsTest&, double)>;
  // A zero Variant shared by the P1dB and AM-to-PM rows.
  const Variant z = 0.0;
  // Index 0 is the offset and 1 to 4 are C0 to C3; the other values match Kit(10.0), so only the
  // replaced argument differs from the baseline.
  auto kit = [](int arg) -> Call {
    return [arg](NonFiniteArgumentsTest& t, double v) {
      Variant a[5] = {10.0, 1.0, 2.0, 0.0, 3.0};
      a[arg] = v;
      return t.Q().SetKit("K", "male", a[0], a[1], a[2], a[3], a[4], std::int16_t(1), "False", "", "False", "");
    };
  };
  auto limits = [](int arg) -> Call {
    return [arg](NonFiniteArgumentsTest& t, double v) {
      Variant a[4] = {10.0, 20.0, -1.0, 1.0};
      a[arg] = v;
      return t.Limits(a[0], a[1], a[2], a[3]);
    };
  };
  // The ten values follow ZConversion's order: old impedance, new impedance, then the real and
  // imaginary parts of S11, S21, S12 and S22.
  auto convert = [](int arg) -> Call {
    return [arg](NonFiniteArgumentsTest& t, double v) {
      double a[10] = {50, 75, 0.2, 0.1, 0.5, 0, 0.5, 0, 0.1, 0};
      a[arg] = v;
      Variant a11i = a[3], a21r = a[4], a21i = a[5], a12r = a[6];
      return t.Q().ZConversion(a[0], a[1], a[2], a11i, a21r, a21i, a12r, a[7], a[8], a[9]);
    };
  };
  auto enhance = [](const char* key) -> Call {
    return [key](NonFiniteArgumentsTest& t, double v) { return t.Q().SetEnhance(key, v); };
  };
  // A refusal is either a returned text or "#" followed by the error number of a thrown
  // AutomationError, so "#6" is Member turning OverflowError into Overflow.
  const struct Row {
    const char* what;
    Call call;
    const char* refusal;
  } rows[] = {
      {"kit offset", kit(0), "Error"},
      {"kit open C0", kit(1), "Error"},
      {"kit open C1", kit(2), "Error"},
      {"kit open C2", kit(3), "Error"},
      {"kit open C3", kit(4), "Error"},
      {"limit lower frequency", limits(0), "Error"},
      {"limit upper frequency", limits(1), "Error"},
      {"lower limit", limits(2), "Error"},
      {"upper limit", limits(3), "Error"},
      {"conversion old impedance", convert(0), "Error"},
      {"conversion new impedance", convert(1), "Error"},
      {"conversion S11 real", convert(2), "Error"},
      {"conversion S11 imaginary", convert(3), "Error"},
      {"conversion S21 real", convert(4), "Error"},
      {"conversion S21 imaginary", convert(5), "Error"},
      {"conversion S12 real", convert(6), "Error"},
      {"conversion S12 imaginary", convert(7), "Error"},
      {"conversion S22 real", convert(8), "Error"},
      {"conversion S22 imaginary", convert(9), "Error"},
      {"plan start", [](auto& t, double v) { return t.Q().SetFreqPlan(v, 1.0, std::int16_t(11), std::int16_t(0)); },
       "Error"},
      {"plan step", [](auto& t, double v) { return t.Q().SetFreqPlan(3.0, v, std::int16_t(11), std::int16_t(0)); },
       "Error"},
      {"plan points", [](auto& t, double v) { return t.Q().SetFreqPlan(3.0, 1.0, v, std::int16_t(0)); }, "Error"},
      {"plan level", [](auto& t, double v) { return t.Q().SetFreqPlan(3.0, 1.0, std::int16_t(11), v); }, "Error"},
      {"reference plane", [](auto& t, double v) { return t.Q().SetRef("S21", v); }, "Error"},
      {"signal generator frequency", [](auto& t, double v) { return t.Q().SetSigGen(v, std::int16_t(0)); }, "#6"},
      {"signal generator level", [](auto& t, double v) { return t.Q().SetSigGen(100.0, v); }, "#6"},
      {"averages", enhance("AVER"), "#6"},
      {"smoothing", enhance("SMOO"), "#6"},
      {"dwell", enhance("DWEL"), "#6"},
      {"port 1 level", enhance("POWR"), "#6"},
      {"P1dB input loss", [z](auto& t, double v) { return t.Q().DoP1dBCal(v, z, 100.0); }, "#6"},
      {"P1dB output loss", [z](auto& t, double v) { return t.Q().DoP1dBCal(z, v, 100.0); }, "#6"},
      {"P1dB frequency", [z](auto& t, double v) { return t.Q().DoP1dBCal(z, z, v); }, "#6"},
      {"AM-to-PM input loss", [z](auto& t, double v) { return t.Q().DoAMPMCal(v, z, 100.0); }, "#6"},
      {"AM-to-PM output loss", [z](auto& t, double v) { return t.Q().DoAMPMCal(z, v, 100.0); }, "#6"},
      {"AM-to-PM frequency", [z](auto& t, double v) { return t.Q().DoAMPMCal(z, z, v); }, "#6"},
      {"AM-to-PM test level", [](auto& t, double v) { return t.Q().DoAMPMMeas(v); }, "#6"},
  };
  // Start 3 MHz, step 1 MHz, 11 points: stop = 10 × 1e6 + 3e6 = 13e6 Hz, which lies within 3e6 to
  // 3.08e9, and the 1e6 step is at least 100, so the plan is valid.
  ASSERT_EQ(q->SetFreqPlan(3.0, 1.0, std::int16_t(11), std::int16_t(0)), "OK");
  ASSERT_EQ(Kit(10.0), "OK");
  ASSERT_EQ(Limits(10.0, 20.0, -1.0, 1.0), "OK");
  emu.clearTranscript();
  const Settings& set = st().shared.settings;
  const CalKit& k = st().shared.kit;
  // Extends Observed with the other coefficients and each settings field some row could write; the
  // references are read again on every call.
  auto observed = [&] {
    std::ostringstream o;
    o << Observed() << "|" << k.Kit1OpenC0 << "," << k.Kit1OpenC1 << "," << k.Kit1OpenC3 << "|" << set.StartFreq
      << "," << set.FreqStep << "," << set.NumPoints << "," << set.Port1Level << "," << set.S21RefLength << ","
      << set.NumAverages << "," << set.SmoothPercent << "," << set.DwellOn;
    return o.str();
  };
  const std::string before = observed();
  for (const Row& r : rows) {
    // ±1e300 is far outside the range, and ±3.5e38 is just past FLT_MAX (about 3.4028e38). For
    // example, a kit offset of 3.5e38 fails WithinSingle's fabs(v) <= FLT_MAX, and Trapped answers
    // "Error".
    for (double v : {1e300, -1e300, 3.5e38, -3.5e38}) {
      SCOPED_TRACE(std::string(r.what) + " " + std::to_string(v));
      std::string got;
      // Members without a trap of their own throw, so the error number is caught and turned into
      // text, and both kinds of refusal compare as strings.
      try {
        got = r.call(*this, v);
      } catch (const quorlink2::AutomationError& e) {
        got = "#" + std::to_string(e.number());
      }
      EXPECT_EQ(got, r.refusal);
      EXPECT_EQ(observed(), before);
    }
  }
  // Within range, an intermediate may still overflow (the square of the
  // denominator here): the answer is no conversion, not zeros.
  Variant a11i = 0.0, a21r = 3e38, a21i = 0.0, a12r = 3e38;
  double a12i = 0, a22r = 0.1, a22i = 0;
  // Every argument here is at most 3e38 in size, below FLT_MAX, so each one passes the
  // per-argument check and the refusal must come from the computation itself.
  EXPECT_EQ(q->ZConversion(3e38, -3e38, 0.2, a11i, a21r, a21i, a12r, a12i, a22r, a22i), "Error");
}

// The attenuations of the power tests enter every level the test reports:
// a loss that is not a number is refused before the prompt, so nothing is
// measured and the calibration made before stays as it was.
TEST_F(NonFiniteArgumentsTest, PowerTestLossesThatAreNotFiniteAreRefusedAndMeasureNothing) {
  using Call = std::function<std::string(Quorlink_02&, double)>;
  const struct Row {
    const char* what;
    Call call;
  } rows[] = {
      {"P1dB input loss", [](Quorlink_02& q, double v) { return q.DoP1dBCal(v, 0.0, 8.0); }},
      {"P1dB output loss", [](Quorlink_02& q, double v) { return q.DoP1dBCal(0.0, v, 8.0); }},
      {"AM-to-PM input loss", [](Quorlink_02& q, double v) { return q.DoAMPMCal(v, 0.0, 8.0); }},
      {"AM-to-PM output loss", [](Quorlink_02& q, double v) { return q.DoAMPMCal(0.0, v, 8.0); }},
  };
  // Non-finite losses must come back as the text "Error"; finite losses beyond the Single range
  // must throw Overflow, shown as "#6".
  const struct Value {
    double v;
    const char* refusal;
  } values[] = {{kNaN, "Error"}, {kInf, "Error"}, {-kInf, "Error"}, {1e300, "#6"}, {-3.5e38, "#6"}};
  ASSERT_EQ(q->SetFreqPlan(3.0, 1.0, std::int16_t(11), std::int16_t(0)), "OK");
  // A through device lets both calibrations below run to completion, giving a real calibration
  // state that the refused calls must leave alone.
  emu.connect(emu::devices::through());
  ASSERT_EQ(q->DoP1dBCal(3.0, 20.0, 5.0), "OK");
  ASSERT_EQ(q->DoAMPMCal(3.0, 20.0, 5.0), "OK");
  // Waits for the calibrations to finish, so the baseline is not taken while one is still running.
  ASSERT_TRUE(emu.waitUntilIdle(2000));
  auto observed = [&] {
    std::ostringstream o;
    // Both test objects are read through their PowerTest base, so one line records the index,
    // calibration state and attenuations of each.
    for (const PowerTest* t : {static_cast<PowerTest*>(ContextObject<P1dBTest>(q->context()).get()),
                               static_cast<PowerTest*>(ContextObject<AmPmTest>(q->context()).get())})
      o << t->TestIndex << "," << t->CalIndex << "," << t->CalDone << "," << t->InputAtten << "," << t->OutputAtten
        << "|";
    return o.str();
  };
  const std::string before = observed();
  for (const Row& r : rows) {
    for (const Value& v : values) {
      SCOPED_TRACE(std::string(r.what) + " " + std::to_string(v.v));
      // Transcript and dialog log are cleared before each call, so only that call's commands and
      // messages are checked.
      emu.clearTranscript();
      dialogs->log.clear();
      std::string got;
      try {
        got = r.call(*q, v.v);
      } catch (const quorlink2::AutomationError& e) {
        got = "#" + std::to_string(e.number());
      }
      EXPECT_EQ(got, v.refusal);
      // No message means the refusal came before any prompt was shown.
      EXPECT_EQ(Messages(), std::vector<std::string>{});
      // Waiting for idle before reading the transcript catches any command a refused call might
      // still have in flight.
      EXPECT_TRUE(emu.waitUntilIdle(2000));
      EXPECT_EQ(Transcript(), std::vector<std::string>{});
      EXPECT_EQ(observed(), before);
    }
  }
}

}  // namespace
}  // namespace qv::lib::testing
