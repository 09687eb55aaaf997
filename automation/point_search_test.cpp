// FndPt: nearest point, extremes, and widths of peaks and notches.

#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>

#include "automation/library_test_support.h"
#include "automation/member_support.h"
#include "automation/point_queries.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;

class PointSearchTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    q->InitVar();
    Settings& s = st().shared.settings;
    s.NumPoints = 101;
    s.StartFreq = 3e6;
    s.FreqStep = 1e6;  // 3 to 103 MHz
  }
  double Freq(int p) const { return 3e6 + (p - 1) * 1e6; }
  void FillS21(const std::function<C(double)>& f) {
    Measurement& m = st().shared.meas;
    for (int p = 1; p <= 101; ++p) {
      const C v = f(Freq(p));
      m.MeasS21Re[p] = v.real(), m.MeasS21Im[p] = v.imag();
    }
    st().lib.GdStaleS21 = kTrue;
  }
  std::vector<std::string> Fields(const std::string& s) { return SplitCommas(s); }
};

TEST_F(PointSearchTest, TheNearestPointOfAFrequency) {
  FillS21([](double f) { return C{f / 1e6, 0}; });
  const struct {
    double mhz;
    const char* type;
    const char* want;
  } rows[] = {
      {5.5, "REAL", "6000000,6,4"},  // half-way goes up
      {5.4, "REAL", "5000000,5,3"},
      {3, "REAL", "3000000,3,1"},
      {2.5, "REAL", "Error"},  // below 3 MHz
      {103.4, "REAL", "103000000,103,101"},
      {103.5, "REAL", "Error"},  // half a step above the stop
      {3080, "REAL", "Error"},   // accepted band, but off the plan
      {3080.5, "REAL", "Error"},
      {5.5, "FOO", "Error,4"},  // the query's own refusal, then the point
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mhz);
    EXPECT_EQ(q->FndPt(r.mhz, "S21", r.type, "normal"), r.want);
  }
  // Half a step below the start selects point 1 when the plan starts higher.
  st().shared.settings.StartFreq = 10e6;
  EXPECT_EQ(q->FndPt(9.5, "S21", "REAL", "NORMAL"), "10000000,3,1");
  // A fine plan far from the frequency: the point number is not wrapped.
  st().shared.settings.FreqStep = 100;
  EXPECT_EQ(q->FndPt(3000, "S21", "REAL", "NORMAL"), "Error");
}

TEST_F(PointSearchTest, ExtremesTakeTheFirstOfEqualValues) {
  FillS21([](double f) {
    const int p = int(std::lround((f - 3e6) / 1e6)) + 1;
    return C{(p == 20 || p == 40) ? 5.0 : (p == 30 || p == 60) ? -2.0 : 0.5, 0};
  });
  EXPECT_EQ(q->FndPt(50, "S21", "REAL", "PK"), "22000000,5,20");
  EXPECT_EQ(q->FndPt(50, "S21", "REAL", "MIN"), "32000000,-2,30");
  EXPECT_EQ(q->FndPt(50, "S21", "REAL", "BEST"), "Error");
  EXPECT_EQ(q->FndPt(50, "S21", "LINMAG", "-3DB"), "Error");
  EXPECT_EQ(q->FndPt(50, "S21", "TD", "PK"), "Error");  // not a 1024-point plan
  EXPECT_EQ(q->FndPt(50, "S33", "REAL", "PK"), "Error");
}

// |S21| in dB of a single-tuned resonance (peak) or of a notch of finite depth.
double ResonanceDb(double f, bool notch) {
  const double f0 = 53e6, q = 2.65;
  const C x{0, 2 * q * (f - f0) / f0};
  const C s = notch ? 1.0 - 0.9 / (1.0 + x) : 1.0 / (1.0 + x);
  return 20 * std::log10(std::abs(s));
}

// The frequencies on either side of 53 MHz where the response is `offset`
// dB from its extreme, by bisection.
double AnalyticWidth(bool notch, double offset) {
  const double extreme = ResonanceDb(53e6, notch);
  auto cross = [&](double away) {
    double lo = 53e6, hi = 53e6 + away;
    for (int i = 0; i < 100; ++i) {
      const double mid = (lo + hi) / 2;
      const bool beyond =
          notch ? ResonanceDb(mid, notch) > extreme + offset : ResonanceDb(mid, notch) < extreme + offset;
      (beyond ? hi : lo) = mid;
    }
    return lo;
  };
  return cross(50e6) - cross(-50e6);
}

TEST_F(PointSearchTest, WidthsOfAPeakAndANotch) {
  const struct {
    const char* func;
    bool notch;
    double offset;
  } rows[] = {{"-3DB", false, -3}, {"-6DB", false, -6}, {"+3DB", true, 3}, {"+6DB", true, 6}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.func);
    FillS21([&](double f) {
      const double x = 2 * 2.65 * (f - 53e6) / 53e6;
      return r.notch ? 1.0 - 0.9 / (1.0 + C{0, x}) : 1.0 / (1.0 + C{0, x});
    });
    const std::vector<std::string> f = Fields(q->FndPt(10, "S21", "logmag", r.func));
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], "53000000");
    EXPECT_EQ(f[3], "51");
    EXPECT_NEAR(std::atof(f[1].c_str()), ResonanceDb(53e6, r.notch), 1e-4);
    // The scan picks the grid points nearest the crossings.
    EXPECT_NEAR(std::atof(f[2].c_str()), AnalyticWidth(r.notch, r.offset), 1e6);
  }
}

TEST_F(PointSearchTest, APeakAtAnEndOfThePlanUsesThatEnd) {
  FillS21([](double f) { return C{std::pow(10.0, (f - 103e6) / 1e6 / 20), 0}; });  // rising 1 dB per point
  EXPECT_EQ(q->FndPt(50, "S21", "LOGMAG", "-3DB"), "103000000,0,3000000,101");
  FillS21([](double f) { return C{std::pow(10.0, -(f - 3e6) / 1e6 / 20), 0}; });  // falling 1 dB per point
  EXPECT_EQ(q->FndPt(50, "S21", "LOGMAG", "-6DB"), "3000000,0,6000000,1");
}

}  // namespace
}  // namespace qv::lib::testing
