// SetLimits and TestLimits.

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

class LimitsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    q->InitVar();
    Settings& s = st().shared.settings;
    s.NumPoints = 101;
    s.StartFreq = 100e6;
    s.FreqStep = 1e6;  // 100 to 200 MHz
  }
  // S21 with |S21| = 10^(dB/20) at every point.
  void FlatS21(double dB) {
    for (int p = 1; p <= 101; ++p)
      st().shared.meas.MeasS21Re[p] = std::pow(10.0, dB / 20), st().shared.meas.MeasS21Im[p] = 0;
  }
};

TEST_F(LimitsTest, SettingQueryingAndResettingASegment) {
  const struct {
    std::int16_t seg;
    const char* para;
    quorlink2::Variant low, high, min, max;
    const char* want;
  } rows[] = {
      {1, "s21", 100, 200, -3, 0, "OK"},        {1, "S21", "?", 0, 0, 0, "100000000,200000000,-3,0"},
      {8, "S12", 1.5, 2.25, -0.5, 0.5, "OK"},   {8, "S12", "?", 0, 0, 0, "1500000,2250000,-0.5,0.5"},
      {8, "S12", "reset", 0, 0, 0, "OK"},       {8, "S12", "?", 0, 0, 0, "0,0,-400,400"},
      {0, "S21", 100, 200, -3, 0, "Error"},     {9, "S21", "?", 0, 0, 0, "Error"},
      {1, "S33", 100, 200, -3, 0, "Error"},     {2, "S11", 100, "high", -3, 0, "Error"},
      {2, "S11", "?", 0, 0, 0, "0,0,-400,400"},  // the refused call stored nothing
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.seg) + " " + r.para + " " + r.low.ToText());
    EXPECT_EQ(q->SetLimits(r.seg, r.para, r.low, r.high, r.min, r.max), r.want);
  }
}

TEST_F(LimitsTest, TestingATraceAgainstItsSegments) {
  FlatS21(-1);
  EXPECT_EQ(q->TestLimits("S21", 0, 0, "LOGMAG"), "Pass");  // no segment holds a point yet
  EXPECT_EQ(q->TestLimits("S21", 0, 0, "POLAR"), "Error");
  ASSERT_EQ(q->SetLimits(1, "S21", 150, 150, -3, 1), "OK");
  // A value equal to a limit passes.
  FlatS21(0);
  EXPECT_EQ(q->TestLimits("S21", 0, 0, "LINMAG"), "Pass");
  // A value above it is reported with the query's own text of the value.
  st().shared.meas.MeasS21Re[51] = 1.5;
  EXPECT_EQ(q->TestLimits("s21", 100, 200, "linmag"), "150000000 MaxLimit =1 Actual =1.5 ");
  // Overlapping segments report in segment order, both edges included.
  ASSERT_EQ(q->SetLimits(2, "S21", 145, 150, 0.9, 1.2), "OK");
  st().shared.meas.MeasS21Re[46] = 0.5;
  EXPECT_EQ(q->TestLimits("S21", 140, 160, "LINMAG"),
            "145000000 MinLimit =0.9 Actual =0.5 150000000 MaxLimit =1 Actual =1.5 150000000 MaxLimit =1.2 "
            "Actual =1.5 ");
  // Only the points of the band are tested.
  EXPECT_EQ(q->TestLimits("S21", 160, 170, "LINMAG"), "Pass");
}

TEST_F(LimitsTest, RefusedRanges) {
  const struct {
    quorlink2::Variant low, high;
    const char* para;
  } rows[] = {
      {200, 100, "S21"},    // reversed
      {99.4, 150, "S21"},   // starts more than half a step below the plan
      {150, 200.6, "S21"},  // ends beyond the plan
      {150, 1e9, "S21"},    // far beyond: not wrapped into a point number
      {150, 160, "S33"},   {"low", 160, "S21"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.low.ToText() + " " + r.high.ToText());
    EXPECT_EQ(q->TestLimits(r.para, r.low, r.high, "LOGMAG"), "Error");
  }
  EXPECT_EQ(q->TestLimits("S21", 99.6, 150, "LOGMAG"), "Pass");
}

}  // namespace
}  // namespace qv::lib::testing
