// AppMemMath, SetRef "AUTO", SetSysZo and ZConversion.

#include "automation/trace_maths.h"

#include <cmath>
#include <complex>
#include <cstdlib>

#include "automation/library_test_support.h"
#include "automation/member_support.h"
#include "link/network_math.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Each test starts from InitVar's defaults, a plan of 101 points, so the tests check points 1 to
// 101.
class TraceMathsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    q->InitVar();
  }
  Measurement& m() { return st().shared.meas; }
  Settings& set() { return st().shared.settings; }
  C S21(int p) { return {m().MeasS21Re[p], m().MeasS21Im[p]}; }
  void PutS21(int p, C v) { m().MeasS21Re[p] = v.real(), m().MeasS21Im[p] = v.imag(); }
  void PutMem21(int p, C v) { st().lib.MemS21Re[p] = v.real(), st().lib.MemS21Im[p] = v.imag(); }
  // Fills all 1024 points so that points beyond the plan can be checked as untouched. Data and
  // memory differ at every point, and MemoryValid is set so AppMemMath proceeds.
  void FillData() {
    for (int p = 1; p <= 1024; ++p) {
      PutS21(p, {0.5 + p * 1e-3, -0.25 * p * 1e-3});
      PutMem21(p, {0.2, 0.1 + p * 1e-4});
    }
    st().shared.display.MemoryValid = kTrue;
  }
};

// Undo holds one level: after +, the - overwrites the backup with the + result, so RESTORE returns
// there, and a second RESTORE returns there again.
TEST_F(TraceMathsTest, MemoryOperationsAndTheirUndo) {
  FillData();
  const Measurement start = m();
  EXPECT_EQ(q->AppMemMath("s21", "-"), "OK");
  // Point 7 holds the data minus the memory value (0.2, 0.1 + 7 × 1e-4).
  EXPECT_EQ(S21(7), C(start.MeasS21Re[7], start.MeasS21Im[7]) - C(0.2, 0.1 + 7e-4));
  EXPECT_EQ(m().MeasS21Re[102], start.MeasS21Re[102]);  // beyond the plan of 101
  EXPECT_EQ(q->AppMemMath("S21", "RESTORE"), "OK");
  for (int p = 1; p <= 101; ++p) ASSERT_EQ(S21(p), C(start.MeasS21Re[p], start.MeasS21Im[p]));

  EXPECT_EQ(q->AppMemMath("S21", "+"), "OK");
  const Measurement afterPlus = m();
  EXPECT_EQ(q->AppMemMath("S21", "-"), "OK");
  EXPECT_EQ(q->AppMemMath("S21", "RESTORE"), "OK");
  EXPECT_EQ(q->AppMemMath("S21", "RESTORE"), "OK");
  for (int p = 1; p <= 101; ++p) ASSERT_EQ(S21(p), C(afterPlus.MeasS21Re[p], afterPlus.MeasS21Im[p]));

  PutS21(5, {0.4, 0.2});
  PutMem21(5, {0.2, 0.1});
  EXPECT_EQ(q->AppMemMath("S21", "/"), "OK");
  // (0.4 + 0.2j) / (0.2 + 0.1j) = 2, checked to within 1e-12.
  EXPECT_NEAR(std::abs(S21(5) - C(2, 0)), 0, 1e-12);
  // Other parameters are untouched.
  EXPECT_EQ(m().MeasS11Re[5], start.MeasS11Re[5]);
}

// Neither S12 nor S21 has had an operation, so both RESTOREs find no valid backup and answer OK
// with the traces unchanged.
TEST_F(TraceMathsTest, RestoreWithoutAKeptTraceLeavesTheTrace) {
  FillData();
  const Measurement start = m();
  EXPECT_EQ(q->AppMemMath("S12", "RESTORE"), "OK");
  EXPECT_EQ(q->AppMemMath("S21", "RESTORE"), "OK");
  for (int p = 1; p <= 101; ++p) {
    ASSERT_EQ(S21(p), C(start.MeasS21Re[p], start.MeasS21Im[p]));
    ASSERT_EQ(m().MeasS12Re[p], start.MeasS12Re[p]);
  }
}

// Only the operated parameter's group-delay and time-domain flags are set; S11's stay cleared.
TEST_F(TraceMathsTest, AMemoryOperationMarksThatParametersDerivedResultsStale) {
  FillData();
  LibraryOnly& l = st().lib;
  for (Flag* f : {&l.GdStaleS21, &l.TdStaleS21, &l.GdStaleS11, &l.TdStaleS11}) *f = kFalse;
  EXPECT_EQ(q->AppMemMath("S21", "/"), "OK");
  EXPECT_TRUE(IsSet(l.GdStaleS21));
  EXPECT_TRUE(IsSet(l.TdStaleS21));
  EXPECT_FALSE(IsSet(l.GdStaleS11));
  EXPECT_FALSE(IsSet(l.TdStaleS11));
}

// A bad func or parameter gives Error. MemoryMath called directly rejects lower case, since only
// AppMemMath upper-cases. Without MemoryValid, AppMemMath answers No Memory. None of these changes
// the trace.
TEST_F(TraceMathsTest, RefusedMemoryOperations) {
  FillData();
  const Measurement start = m();
  EXPECT_EQ(q->AppMemMath("S21", "*"), "Error");
  EXPECT_EQ(q->AppMemMath("S33", "+"), "Error");
  EXPECT_EQ(MemoryMath(q->context(), "s21", "+"), "Error");
  EXPECT_EQ(MemoryMath(q->context(), "S21", "restore"), "Error");
  st().shared.display.MemoryValid = kFalse;
  EXPECT_EQ(q->AppMemMath("S21", "+"), "No Memory");
  for (int p = 1; p <= 101; ++p) ASSERT_EQ(S21(p), C(start.MeasS21Re[p], start.MeasS21Im[p]));
}

// With FreqStep 1e6, a phase falling 36 degrees per point is a 100 ns delay: 29.98 m on a
// transmission, and half of that on a reflection, whose delay covers both ways.
TEST_F(TraceMathsTest, AutomaticReferencePlaneFromAPhaseRamp) {
  set().NumPoints = 101;
  set().StartFreq = 3e6;
  set().FreqStep = 1e6;
  auto ramp = [&](double degPerPoint, PointArray& re, PointArray& im) {
    for (int p = 1; p <= 101; ++p) {
      // The polar angle falls with p, so each neighbouring difference prev − phi is +36 degrees
      // and the fitted delay is positive.
      const C v = std::polar(0.8, -degPerPoint * p * kPi / 180);
      re[p] = v.real(), im[p] = v.imag();
    }
  };
  // With no calibration switched on, nothing is fitted or stored.
  EXPECT_EQ(q->SetRef("S21", "auto"), "No Cal");
  EXPECT_EQ(set().S21RefLength, 0);
  st().shared.cal.CalS11S21On = kTrue;

  // 36 degrees per 1 MHz step: 100 ns.
  const double c0 = 299792458;
  ramp(36, m().MeasS21Re, m().MeasS21Im);
  EXPECT_NEAR(std::atof(q->SetRef("S21", "AUTO").c_str()), c0 * 100e-9, 1e-3);
  EXPECT_NEAR(set().S21RefDelay, 100e-9, 1e-13);
  EXPECT_FLOAT_EQ(set().RefPlaneDelay, set().RefPlaneLength / c0);
  // A constant phase adds nothing to the plane present.
  ramp(0, m().MeasS21Re, m().MeasS21Im);
  // A zero slope fits zero delay, so the 29.98 m already on S21 comes back unchanged.
  EXPECT_NEAR(std::atof(q->SetRef("S21", "AUTO").c_str()), c0 * 100e-9, 1e-3);
  // A reflection's delay is there and back.
  ramp(36, m().MeasS11Re, m().MeasS11Im);
  EXPECT_NEAR(std::atof(q->SetRef("S11", "Auto").c_str()), c0 * 50e-9, 1e-3);
  // A plane already present is kept and the fitted remainder added.
  set().S22RefLength = 1.0;
  ramp(36, m().MeasS22Re, m().MeasS22Im);
  // The 1.0 m already on S22 plus 14.99 m fitted.
  EXPECT_NEAR(std::atof(q->SetRef("S22", "AUTO").c_str()), 1.0 + c0 * 50e-9, 1e-3);
  EXPECT_NEAR(set().S22RefDelay, (1.0 + c0 * 50e-9) / c0, 1e-12);
}

// Follows the stored data through impedance changes. 50 to 75 converts, 75 again does nothing, and
// 50 restores. External match keeps the data at 50 while recording 75, so the next 75 without it
// converts from 50.
TEST_F(TraceMathsTest, SystemImpedanceConvertsTheStoredDataAndBack) {
  const TwoPort dev{{0.3, 0.1}, {0.05, -0.02}, {0.7, -0.3}, {-0.2, 0.25}};
  for (int p = 1; p <= 101; ++p) {
    m().MeasS11Re[p] = dev.p11.real(), m().MeasS11Im[p] = dev.p11.imag();
    m().MeasS12Re[p] = dev.p12.real(), m().MeasS12Im[p] = dev.p12.imag();
    m().MeasS21Re[p] = dev.p21.real(), m().MeasS21Im[p] = dev.p21.imag();
    m().MeasS22Re[p] = dev.p22.real(), m().MeasS22Im[p] = dev.p22.imag();
  }
  const TwoPort at75 = RenormaliseS(50, 75, dev);
  auto expectData = [&](const TwoPort& want, const char* where) {
    SCOPED_TRACE(where);
    for (int p : {1, 50, 101}) {
      EXPECT_NEAR(std::abs(C(m().MeasS11Re[p], m().MeasS11Im[p]) - want.p11), 0, 1e-12);
      EXPECT_NEAR(std::abs(C(m().MeasS21Re[p], m().MeasS21Im[p]) - want.p21), 0, 1e-12);
      EXPECT_NEAR(std::abs(C(m().MeasS12Re[p], m().MeasS12Im[p]) - want.p12), 0, 1e-12);
      EXPECT_NEAR(std::abs(C(m().MeasS22Re[p], m().MeasS22Im[p]) - want.p22), 0, 1e-12);
    }
  };
  // Cleared so the test can see the conversion mark every parameter stale, not only the measured
  // ones.
  st().lib.GdStaleS12 = st().lib.TdStaleS22 = kFalse;
  EXPECT_EQ(q->SetSysZo(75, false), "OK");
  expectData(at75, "75 ohm");
  EXPECT_TRUE(IsSet(set().RenormOn));
  EXPECT_TRUE(IsSet(st().lib.GdStaleS12));
  EXPECT_TRUE(IsSet(st().lib.TdStaleS22));
  EXPECT_EQ(q->SetSysZo(75, false), "OK");  // nothing more to convert
  expectData(at75, "75 ohm again");
  EXPECT_EQ(q->SetSysZo(50, false), "OK");
  expectData(dev, "back at 50 ohm");
  EXPECT_FALSE(IsSet(set().RenormOn));

  // With external matching the data stay at 50 ohm; a later conversion
  // starts from there, not from the impedance recorded meanwhile.
  EXPECT_EQ(q->SetSysZo(75, true), "OK");
  expectData(dev, "external match");
  EXPECT_TRUE(IsSet(set().RenormInhibit));
  EXPECT_EQ(q->SetSysZo(75, false), "OK");
  expectData(at75, "75 ohm after external match");
  EXPECT_EQ(q->SetSysZo(50, true), "OK");
  expectData(dev, "50 ohm");
  EXPECT_FALSE(IsSet(set().RenormInhibit));
  EXPECT_EQ(set().SystemZ0, 50.0f);

  // Impedances of 10 and 200, and a flag text that is no truth value, all answer Error.
  EXPECT_EQ(q->SetSysZo(10, false), "Error");
  EXPECT_EQ(q->SetSysZo(200, false), "Error");
  EXPECT_EQ(q->SetSysZo(75, "maybe"), "Error");
}

// Equal impedances leave the S-parameters as given; want follows the reply's argument order A11,
// A21, A12, A22.
TEST_F(TraceMathsTest, ZConversionBetweenEqualImpedancesEchoesItsInputs) {
  quorlink2::Variant a11i = 0.1, a21r = 0.7, a21i = -0.3, a12r = 0.05;
  double a12i = -0.02, a22r = -0.2, a22i = 0.25;
  const std::string r = q->ZConversion(50, 50, 0.3, a11i, a21r, a21i, a12r, a12i, a22r, a22i);
  const std::vector<std::string> f = SplitCommas(r);
  ASSERT_EQ(f.size(), 8u) << r;
  const double want[] = {0.3, 0.1, 0.7, -0.3, 0.05, -0.02, -0.2, 0.25};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(std::atof(f[size_t(i)].c_str()), want[i], 1e-12) << i;
  // The double& argument still holds what the caller put in.
  EXPECT_EQ(a12i, -0.02);
  // 50 to 75 ohm: a matched 50-ohm port reflects (50 - 75) / (50 + 75) seen from 75 ohm.
  const std::vector<std::string> g = SplitCommas(
      q->ZConversion(50, 75, 0, a11i = 0, a21r = 0, a21i = 0, a12r = 0, a12i = 0, a22r = 0, a22i = 0));
  ASSERT_EQ(g.size(), 8u);
  EXPECT_NEAR(std::atof(g[0].c_str()), -0.2, 1e-6);
  // An impedance given as text that is no number answers Error.
  EXPECT_EQ(q->ZConversion("x", 50, 0, a11i, a21r, a21i, a12r, a12i, a22r, a22i), "Error");
}

}  // namespace
}  // namespace qv::lib::testing
