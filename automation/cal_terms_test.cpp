// The library's error terms against synthetic readings: random error boxes
// drive kit-modelled standards through the twelve-term model, and each
// computation must give the boxes back.

#include "automation/cal_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "calibration/cal_kit.h"
#include "link/point_values.h"
#include "tests/twelve_term_model.h"

namespace qv::lib {
namespace {

// A relative tolerance for CNear: it is tight enough that only an exact algebraic recovery of the
// boxes passes.
constexpr double kTol = 1e-9;

::testing::AssertionResult CNear(Complex a, Complex b, double tol = kTol) {
  // The bound is absolute below magnitude 1 and relative above it. For example, b = 0.5 allows a
  // difference of 1e-9, while b = 10 allows 1e-8.
  if (std::abs(a - b) <= tol * std::max(1.0, std::abs(b))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << a << " expected " << b << " (|diff| " << std::abs(a - b) << ")";
}

using twelve_term::Box;
using twelve_term::Measure;
using Model = twelve_term::TwelveTerm;
using Raw = twelve_term::RawTwoPort;
using TwoPort = twelve_term::Dut;

// The open of a kit as the library models it, written out on its own: the
// capacitance polynomial, floored at 1e-20 F, against 50 ohms.
Complex OpenOf(double c0, double c1, double c2, double c3, double f) {
  // The capacitance is a cubic in frequency in Hz, the same polynomial the kit coefficients
  // describe.
  double c = c0 + c1 * f + c2 * f * f + c3 * f * f * f;
  // With every coefficient at zero, c is raised to 1e-20 F. At 10 MHz that gives x ≈ -1/(6.28e7 ×
  // 1e-20) ≈ -1.59e12 ohms, so the open is practically +1.
  if (c < 1e-20) c = 1e-20;
  const double x = -1 / ((f * 6.283185307) * c);
  // This is (jx - 50) / (jx + 50) against a fixed 50 ohms, the same reference as kLibraryOpenZ0,
  // whatever SystemZ0 is.
  return Complex(-50, x) / Complex(50, x);
}

class LibTerms : public ::testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<State>();
    s->settings.NumPoints = kPoints;
    s->settings.StartFreq = 10e6;
    // Point i lies at StartFreq + (i-1)·FreqStep, so the 101 points run from 10 MHz to 3.0 GHz.
    s->settings.FreqStep = 29.9e6;
    s->settings.SystemZ0 = 50;
  }

  double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  // Gives a random complex value with magnitude below mag at any phase.
  Complex C(double mag) { return std::polar(U(0, mag), U(-M_PI, M_PI)); }
  // The middle term's magnitude stays between 0.3 and 1, away from zero, while the other two terms
  // are kept small.
  Box RandomBox() { return {C(0.2), std::polar(U(0.3, 1.0), U(-M_PI, M_PI)), C(0.4)}; }
  double F(int i) const { return (i - 1) * s->settings.FreqStep + s->settings.StartFreq; }

  // A port-1 kit of random open coefficients and, with `loadTable`, a load
  // table of small random reflections (frequencies in Hz).
  void RandomKit1(bool loadTable) {
    CalKit& k = s->kit;
    // C0 is at least 5e-15 F, and C1·f reaches at most 3e-16 F at 3 GHz, so these kits never reach
    // the 1e-20 F floor.
    k.Kit1OpenC0 = U(5e-15, 8e-14), k.Kit1OpenC1 = U(-1e-25, 1e-25);
    k.Kit1OpenC2 = U(0, 1e-35), k.Kit1OpenC3 = U(0, 1e-45);
    k.LoadDataPresent1 = loadTable ? kTrue : kFalse;
    // The table is filled even when the flag is off. It has 101 rows from 1 MHz in 31 MHz steps up
    // to 3.101 GHz, which brackets the 10 MHz to 3 GHz plan. Column 1 holds the frequency and
    // columns 2 and 3 hold the reflection.
    for (int r = 1; r <= 101; ++r) {
      k.LoadStdData1(r, 1) = static_cast<float>(1e6 + (r - 1) * 31e6);
      k.LoadStdData1(r, 2) = static_cast<float>(U(-0.05, 0.05));
      k.LoadStdData1(r, 3) = static_cast<float>(U(-0.05, 0.05));
    }
  }
  void Kit2LikeKit1() {
    CalKit& k = s->kit;
    // Every port-1 kit field the library reads is copied, so both ports model identical standards.
    k.Kit2OpenC0 = k.Kit1OpenC0, k.Kit2OpenC1 = k.Kit1OpenC1, k.Kit2OpenC2 = k.Kit1OpenC2, k.Kit2OpenC3 = k.Kit1OpenC3;
    k.LoadDataPresent2 = k.LoadDataPresent1;
    k.LoadStdData2 = k.LoadStdData1;
    k.Kit2OffsetDelay = k.Kit1OffsetDelay;
  }
  Complex Open1(int i) { return OpenOf(s->kit.Kit1OpenC0, s->kit.Kit1OpenC1, s->kit.Kit1OpenC2, s->kit.Kit1OpenC3, F(i)); }
  Complex Open2(int i) { return OpenOf(s->kit.Kit2OpenC0, s->kit.Kit2OpenC1, s->kit.Kit2OpenC2, s->kit.Kit2OpenC3, F(i)); }
  // The load's reflection is the kit table's spline at the plan frequency.
  Complex Load(int port, int i) {
    // The expected load is evaluated with the same spline model the computation uses, so any
    // spline error cancels out rather than failing the tolerance.
    LoadModel m(port == 1 ? Port1Kit(s->kit) : Port2Kit(s->kit));
    return m.At(F(i));
  }

  // Raw reflection standards of one port through `box`.
  void Standards(int port, int i, const Box& b, Complex open, Complex load) {
    Measurement& m = s->meas;
    if (port == 1) {
      // b.Raw maps a standard's actual reflection to what the port reads through its box. The
      // short is taken as an ideal -1.
      SetPointValue(m.StdOpen1Re, m.StdOpen1Im, i, b.Raw(open));
      SetPointValue(m.StdShort1Re, m.StdShort1Im, i, b.Raw(-1.0));
      SetPointValue(m.StdLoad1Re, m.StdLoad1Im, i, b.Raw(load));
    } else {
      SetPointValue(m.StdOpen2Re, m.StdOpen2Im, i, b.Raw(open));
      SetPointValue(m.StdShort2Re, m.StdShort2Im, i, b.Raw(-1.0));
      SetPointValue(m.StdLoad2Re, m.StdLoad2Im, i, b.Raw(load));
    }
  }

  // Every standard of a full two-port calibration read through `e` at point
  // i: reflections, the load step's leakage, the through (device `thru`).
  void TwoPortStandards(int i, const Model& e, Complex open1, Complex load1, Complex open2, Complex load2,
                        const TwoPort& thru) {
    Standards(1, i, e.p1, open1, load1);
    Standards(2, i, e.p2, open2, load2);
    ErrorTerms& t = s->cal.Terms;
    // Before the computation, the leakage and through-transmission readings sit in the error-term
    // arrays themselves: EXF/EXR hold the load step's leakage, and ETF/ETR hold the raw through
    // transmission.
    SetPointValue(t.EXFRe, t.EXFIm, i, e.exf);
    SetPointValue(t.EXRRe, t.EXRIm, i, e.exr);
    const Raw r = Measure(e, thru);
    SetPointValue(t.ETFRe, t.ETFIm, i, r.m21);
    SetPointValue(t.ETRRe, t.ETRIm, i, r.m12);
    // The through's raw reflections go into thruReadings, the window arrays the computations
    // receive.
    SetPointValue(thruReadings.ThruS11Re, thruReadings.ThruS11Im, i, r.m11);
    SetPointValue(thruReadings.ThruS22Re, thruReadings.ThruS22Im, i, r.m22);
  }

  Model RandomModel() {
    Model e;
    e.p1 = RandomBox(), e.p2 = RandomBox();
    e.elf = C(0.3), e.elr = C(0.3);
    e.etf = std::polar(U(0.3, 1.0), U(-M_PI, M_PI)), e.etr = std::polar(U(0.3, 1.0), U(-M_PI, M_PI));
    // The leakage is kept near 1e-3, well below the tracking magnitudes.
    e.exf = C(1e-3), e.exr = C(1e-3);
    return e;
  }

  void ExpectForward(int i, const Box& b) {
    const ErrorTerms& t = s->cal.Terms;
    EXPECT_TRUE(CNear(PointValue(t.EDFRe, t.EDFIm, i), b.ed)) << "EDF at " << i;
    EXPECT_TRUE(CNear(PointValue(t.ERFRe, t.ERFIm, i), b.er)) << "ERF at " << i;
    EXPECT_TRUE(CNear(PointValue(t.ESFRe, t.ESFIm, i), b.es)) << "ESF at " << i;
  }
  void ExpectReverse(int i, const Box& b) {
    const ErrorTerms& t = s->cal.Terms;
    EXPECT_TRUE(CNear(PointValue(t.EDRRe, t.EDRIm, i), b.ed)) << "EDR at " << i;
    EXPECT_TRUE(CNear(PointValue(t.ERRRe, t.ERRIm, i), b.er)) << "ERR at " << i;
    EXPECT_TRUE(CNear(PointValue(t.ESRRe, t.ESRIm, i), b.es)) << "ESR at " << i;
  }
  void ExpectTwelve(int i, const Model& e) {
    const ErrorTerms& t = s->cal.Terms;
    ExpectForward(i, e.p1);
    ExpectReverse(i, e.p2);
    EXPECT_TRUE(CNear(PointValue(t.ELFRe, t.ELFIm, i), e.elf)) << "ELF at " << i;
    EXPECT_TRUE(CNear(PointValue(t.ETFRe, t.ETFIm, i), e.etf)) << "ETF at " << i;
    EXPECT_TRUE(CNear(PointValue(t.ELRRe, t.ELRIm, i), e.elr)) << "ELR at " << i;
    EXPECT_TRUE(CNear(PointValue(t.ETRRe, t.ETRIm, i), e.etr)) << "ETR at " << i;
    // After the computation, EXF0/EXR0 must carry the leakage read at the load step.
    EXPECT_TRUE(CNear(PointValue(t.EXF0Re, t.EXF0Im, i), e.exf)) << "EXF0 at " << i;
    EXPECT_TRUE(CNear(PointValue(t.EXR0Re, t.EXR0Im, i), e.exr)) << "EXR0 at " << i;
  }

  static constexpr int kPoints = 101;
  // A fixed seed makes every run draw the same boxes and kits.
  std::mt19937_64 rng{20261214};
  std::unique_ptr<State> s;
  ThroughReflections thruReadings;
};

TEST_F(LibTerms, OnePortRecoversRandomBoxesWithAndWithoutLoadTable) {
  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "load table" : "ideal load");
    RandomKit1(table);
    // The offset is set, yet the expected terms are the unrotated boxes, so any rotation by the
    // reflection types would fail the test.
    s->kit.Kit1OffsetDelay = 40e-12;  // the reflection types leave the offset out
    // Index 0 is unused because points are numbered from 1.
    std::vector<Box> boxes(kPoints + 1);
    for (int i = 1; i <= kPoints; ++i) {
      boxes[i] = RandomBox();
      Standards(1, i, boxes[i], Open1(i), Load(1, i));
    }
    LibComputeOnePortTerms(*s);
    for (int i = 1; i <= kPoints; ++i) ExpectForward(i, boxes[i]);
    EXPECT_TRUE(IsSet(s->cal.CalPresent));
  }
}

TEST_F(LibTerms, OnePortOpenIsAtFiftyOhmsWhateverTheSystemImpedance) {
  RandomKit1(false);
  // An ideal load of 0 matches RandomKit1(false), which leaves the load table off.
  for (int i = 1; i <= kPoints; ++i) Standards(1, i, RandomBox(), Open1(i), 0.0);
  LibComputeOnePortTerms(*s);
  const ErrorTerms at50 = s->cal.Terms;
  // Only SystemZ0 changes between the two computations, so the terms must match bit for bit.
  s->settings.SystemZ0 = 75;
  LibComputeOnePortTerms(*s);
  for (int i = 1; i <= kPoints; ++i) {
    EXPECT_EQ(s->cal.Terms.ESFRe[i], at50.ESFRe[i]);
    EXPECT_EQ(s->cal.Terms.ERFIm[i], at50.ERFIm[i]);
  }
}

// A capacitance polynomial at or below zero on the plan takes the 1e-20 F
// floor, as the two-port types do: the open is then practically a perfect
// open, and readings of such an open give the box back.
TEST_F(LibTerms, OnePortFloorsAZeroOrNegativeOpenCapacitance) {
  struct Case {
    const char* name;
    double c0, c1;
  } cases[] = {
      {"all coefficients zero", 0, 0},
      {"negative capacitance", -2e-14, 0},
      {"root inside the plan", -1e-14, 1e-23},  // C crosses zero at 1 GHz
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The kit is reset so no coefficient or table carries over from the previous case.
    s->kit = CalKit{};
    s->kit.Kit1OpenC0 = k.c0, s->kit.Kit1OpenC1 = k.c1;
    std::vector<Box> boxes(kPoints + 1);
    for (int i = 1; i <= kPoints; ++i) {
      boxes[i] = RandomBox();
      Standards(1, i, boxes[i], OpenOf(k.c0, k.c1, 0, 0, F(i)), 0.0);
    }
    LibComputeOnePortTerms(*s);
    for (int i = 1; i <= kPoints; ++i) {
      // Stopping at the first non-finite value avoids a flood of failures from the same cause.
      ASSERT_TRUE(std::isfinite(s->cal.Terms.ESFRe[i]));
      ExpectForward(i, boxes[i]);
    }
  }
}

TEST_F(LibTerms, OnePortWritesOnlyThePlanAndOnlyPortOne) {
  RandomKit1(false);
  s->settings.NumPoints = 51;
  // These are sentinels: point 52 lies past the 51-point plan, and EDR belongs to port 2, which
  // the one-port computation must leave alone.
  s->cal.Terms.EDFRe[52] = 7;
  s->cal.Terms.EDRRe[1] = 9;
  for (int i = 1; i <= 51; ++i) Standards(1, i, RandomBox(), Open1(i), 0.0);
  LibComputeOnePortTerms(*s);
  EXPECT_EQ(s->cal.Terms.EDFRe[52], 7);
  EXPECT_EQ(s->cal.Terms.EDRRe[1], 9);
  // A nonzero value at the last plan point shows that the plan really was written.
  EXPECT_NE(s->cal.Terms.EDFRe[51], 0);
}

TEST_F(LibTerms, FullTwoPortRecoversTwelveTermsWithTwoKits) {
  RandomKit1(true);
  // A different port-2 kit: its own open and an ideal load.
  s->kit.Kit2OpenC0 = 3e-14, s->kit.Kit2OpenC1 = 2e-26;
  // No isolation reads are set up in this test, so method 0 is used.
  s->cal.IsolationMethod = 0;
  std::vector<Model> models(kPoints + 1);
  for (int i = 1; i <= kPoints; ++i) {
    models[i] = RandomModel();
    // The ideal through has S11 = 0, S21 = 1, S12 = 1 and S22 = 0.
    TwoPortStandards(i, models[i], Open1(i), Load(1, i), Open2(i), 0.0, {0.0, 1.0, 1.0, 0.0});
  }
  LibComputeAllTerms(*s, thruReadings);
  for (int i = 1; i <= kPoints; ++i) ExpectTwelve(i, models[i]);
  EXPECT_TRUE(IsSet(s->cal.CalPresent));
}

// The kit offset turns source match and tracking by +720 f tau degrees.
TEST_F(LibTerms, FullTwoPortRotatesEachPortByItsKitOffset) {
  RandomKit1(false);
  Kit2LikeKit1();
  std::vector<Model> models(kPoints + 1);
  for (int i = 1; i <= kPoints; ++i) {
    models[i] = RandomModel();
    TwoPortStandards(i, models[i], Open1(i), 0.0, Open2(i), 0.0, {0.0, 1.0, 1.0, 0.0});
  }
  // The computation replaces the raw readings held in the same arrays, so both are saved and
  // restored before the second run.
  const Measurement raw = s->meas;
  const ErrorTerms rawTerms = s->cal.Terms;
  LibComputeAllTerms(*s, thruReadings);
  const ErrorTerms plain = s->cal.Terms;
  s->meas = raw;
  s->cal.Terms = rawTerms;
  // Only the port-1 offset changes, and tau is read back from the stored float so the expected
  // turn uses exactly that value.
  s->kit.Kit1OffsetDelay = 35e-12f;
  LibComputeAllTerms(*s, thruReadings);
  const double tau = static_cast<double>(s->kit.Kit1OffsetDelay);
  for (int i = 1; i <= kPoints; i += 10) {
    // The round-trip phase is 2π·f·2τ. At 3 GHz with 35 ps that is 0.21 of a turn, or 75.6
    // degrees.
    const Complex turn = std::polar(1.0, 2 * M_PI * F(i) * 2 * tau);
    const ErrorTerms& t = s->cal.Terms;
    EXPECT_TRUE(CNear(PointValue(t.ESFRe, t.ESFIm, i), PointValue(plain.ESFRe, plain.ESFIm, i) * turn, 1e-6));
    EXPECT_TRUE(CNear(PointValue(t.ERFRe, t.ERFIm, i), PointValue(plain.ERFRe, plain.ERFIm, i) * turn, 1e-6));
    // Directivity and every port-2 term must not move at all, since only the port-1 offset
    // changed.
    EXPECT_EQ(t.EDFRe[i], plain.EDFRe[i]);
    EXPECT_EQ(t.ESRRe[i], plain.ESRRe[i]);
  }
}

// The leakage model reproduces every isolation read: one read with the
// device on both ports (method 1), or a read per port (method 2).
TEST_F(LibTerms, FullTwoPortLeakageModelReproducesTheIsolationReads) {
  for (int method : {1, 2}) {
    SCOPED_TRACE("isolation method " + std::to_string(method));
    RandomKit1(false);
    Kit2LikeKit1();
    s->cal.IsolationMethod = static_cast<std::int16_t>(method);
    struct Iso {
      // For each point: g1 and g2 are the actual reflections present during the isolation reads,
      // and fwd/rev are the leakage reads per port.
      Complex g1, g2, fwd1, rev1, fwd2, rev2;
    };
    std::vector<Model> models(kPoints + 1);
    std::vector<Iso> iso(kPoints + 1);
    ErrorTerms& t = s->cal.Terms;
    Measurement& m = s->meas;
    for (int i = 1; i <= kPoints; ++i) {
      models[i] = RandomModel();
      TwoPortStandards(i, models[i], Open1(i), 0.0, Open2(i), 0.0, {0.0, 1.0, 1.0, 0.0});
      Iso& r = iso[i];
      r.g1 = std::polar(U(0.5, 1.0), U(-M_PI, M_PI)), r.g2 = std::polar(U(0.5, 1.0), U(-M_PI, M_PI));
      // The isolation leakage differs from the load-step leakage by up to 1e-3, so the extra
      // coefficients of the model have something to fit.
      r.fwd1 = models[i].exf + C(1e-3), r.rev1 = models[i].exr + C(1e-3);
      r.fwd2 = models[i].exf + C(1e-3), r.rev2 = models[i].exr + C(1e-3);
      // These raw reflections must come back corrected to g1 and g2 after the computation.
      SetPointValue(m.IsoRefl1Re, m.IsoRefl1Im, i, models[i].p1.Raw(r.g1));
      SetPointValue(m.IsoRefl2Re, m.IsoRefl2Im, i, models[i].p2.Raw(r.g2));
      SetPointValue(t.EXF1Re, t.EXF1Im, i, r.fwd1);
      SetPointValue(t.EXR1Re, t.EXR1Im, i, r.rev1);
      SetPointValue(t.EXF2Re, t.EXF2Im, i, r.fwd2);
      SetPointValue(t.EXR2Re, t.EXR2Im, i, r.rev2);
    }
    LibComputeAllTerms(*s, thruReadings);
    for (int i = 1; i <= kPoints; ++i) {
      const Iso& r = iso[i];
      EXPECT_TRUE(CNear(PointValue(m.IsoRefl1Re, m.IsoRefl1Im, i), r.g1));
      EXPECT_TRUE(CNear(PointValue(m.IsoRefl2Re, m.IsoRefl2Im, i), r.g2));
      const Complex x0 = PointValue(t.EXF0Re, t.EXF0Im, i), x1 = PointValue(t.EXF1Re, t.EXF1Im, i), x2 = PointValue(t.EXF2Re, t.EXF2Im, i);
      const Complex y0 = PointValue(t.EXR0Re, t.EXR0Im, i), y1 = PointValue(t.EXR1Re, t.EXR1Im, i), y2 = PointValue(t.EXR2Re, t.EXR2Im, i);
      if (method == 1) {
        // Method 1 is a single read with both ports loaded, so the forward leakage depends on both
        // reflections.
        EXPECT_TRUE(CNear(x0 + x1 * r.g1 + x2 * r.g2, r.fwd1));
        EXPECT_TRUE(CNear(y0 + y1 * r.g1 + y2 * r.g2, r.rev1));
      } else {
        // Method 2 has one read per port, so each port's leakage depends only on its own
        // reflection.
        EXPECT_TRUE(CNear(x0 + x1 * r.g1, r.fwd1));
        EXPECT_TRUE(CNear(x0 + x2 * r.g2, r.fwd2));
        EXPECT_TRUE(CNear(y0 + y1 * r.g1, r.rev1));
        EXPECT_TRUE(CNear(y0 + y2 * r.g2, r.rev2));
      }
    }
  }
}

// A characterised through of random reflections and loss: the cascade of
// each port's box with the through gives the load matches and trackings.
TEST_F(LibTerms, OneKitTwoPortRecoversTermsThroughACharacterisedThrough) {
  RandomKit1(true);
  // The port-2 kit must not enter: give it something absurd.
  s->kit.Kit2OpenC0 = -1, s->kit.LoadDataPresent2 = kFalse, s->kit.Kit2OffsetDelay = 1e-9f;
  s->kit.ThruDataPresent = kTrue;
  // Smooth through columns, so the splines carry them exactly enough.
  const double a11 = U(0.02, 0.1), a21 = U(0.7, 0.95), a22 = U(0.02, 0.1), d = U(50e-12, 200e-12);
  auto thruAt = [&](double f) {
    const Complex t21 = std::polar(a21, -2 * M_PI * f * d);
    // S21 equals S12, and S22's phase is shifted by 1 rad so the two reflections differ.
    return TwoPort{std::polar(a11, -2 * M_PI * f * d * 0.5), t21, t21, std::polar(a22, 1 - 2 * M_PI * f * d * 0.5)};
  };
  for (int r = 1; r <= 101; ++r) {
    const double f = 1e6 + (r - 1) * 31e6;
    // The frequency column is written first because thruAt reads each row's stored float
    // frequency.
    s->kit.ThruStdData(r, 1) = static_cast<float>(f);
  }
  for (int r = 1; r <= 101; ++r) {
    const TwoPort tp = thruAt(s->kit.ThruStdData(r, 1));
    const Complex v[4] = {tp.s11, tp.s21, tp.s12, tp.s22};
    for (int k = 0; k < 4; ++k) {
      // Columns 2 to 9 hold the real and imaginary parts of S11, S21, S12 and S22 in that order.
      s->kit.ThruStdData(r, 2 + 2 * k) = static_cast<float>(v[k].real());
      s->kit.ThruStdData(r, 3 + 2 * k) = static_cast<float>(v[k].imag());
    }
  }
  // The through the computation sees is the table's splines at each point.
  ThroughModel model(s->kit);
  std::vector<Model> models(kPoints + 1);
  for (int i = 1; i <= kPoints; ++i) {
    models[i] = RandomModel();
    const TwoPortS t = model.At(F(i));
    // Both ports are read with the port-1 open and load, since that is what the one-kit type
    // assumes.
    TwoPortStandards(i, models[i], Open1(i), Load(1, i), Open1(i), Load(1, i), {t.S11, t.S21, t.S12, t.S22});
  }
  LibComputeAllNTerms(*s, thruReadings);
  for (int i = 1; i <= kPoints; ++i) ExpectTwelve(i, models[i]);
  EXPECT_TRUE(IsSet(s->cal.CalPresent));
}

TEST_F(LibTerms, OneKitWithAnIdealThroughTableEqualsTwoKitsWithThePortOneKitTwice) {
  RandomKit1(true);
  s->kit.Kit1OffsetDelay = 20e-12f;
  s->kit.ThruDataPresent = kTrue;
  for (int r = 1; r <= 101; ++r) {
    s->kit.ThruStdData(r, 1) = static_cast<float>(1e6 + (r - 1) * 31e6);
    // Columns 4 and 6 are the real parts of S21 and S12, so this is a lossless, matched,
    // zero-length through.
    for (int c = 2; c <= 9; ++c) s->kit.ThruStdData(r, c) = (c == 4 || c == 6) ? 1.0f : 0.0f;
  }
  for (int i = 1; i <= kPoints; ++i)
    TwoPortStandards(i, RandomModel(), Open1(i), Load(1, i), Open1(i), Load(1, i), {0.0, 1.0, 1.0, 0.0});
  const Measurement raw = s->meas;
  const ErrorTerms rawTerms = s->cal.Terms;
  LibComputeAllNTerms(*s, thruReadings);
  const ErrorTerms oneKit = s->cal.Terms;

  s->meas = raw;
  s->cal.Terms = rawTerms;
  Kit2LikeKit1();
  s->kit.Kit2OpenC0 = s->kit.Kit1OpenC0;
  s->cal.IsolationMethod = 0;
  LibComputeAllTerms(*s, thruReadings);
  const ErrorTerms& twoKits = s->cal.Terms;
  for (int i = 1; i <= kPoints; ++i) {
    for (int k = 0; k < 24; k += 2) {  // the twelve forward and reverse terms
      // The index k/2 names the term, with even and odd k giving its real and imaginary arrays.
      EXPECT_TRUE(CNear(PointValue(*oneKit.All(k), *oneKit.All(k + 1), i), PointValue(*twoKits.All(k), *twoKits.All(k + 1), i)))
          << "term " << k / 2 << " at " << i;
    }
    EXPECT_TRUE(CNear(PointValue(oneKit.EXF0Re, oneKit.EXF0Im, i), PointValue(twoKits.EXF0Re, twoKits.EXF0Im, i)));
    EXPECT_TRUE(CNear(PointValue(oneKit.EXR0Re, oneKit.EXR0Im, i), PointValue(twoKits.EXR0Re, twoKits.EXR0Im, i)));
  }
}

// "S21": the through less the leakage is the tracking; without an isolation
// step the leakage counts as zero.
TEST_F(LibTerms, TransmissionResponseTakesTheLeakageOffTheThrough) {
  for (bool isolation : {true, false}) {
    SCOPED_TRACE(isolation ? "isolation measured" : "isolation skipped");
    ErrorTerms& t = s->cal.Terms;
    std::vector<Complex> track(kPoints + 1), leak(kPoints + 1);
    for (int i = 1; i <= kPoints; ++i) {
      track[i] = std::polar(U(0.3, 1.0), U(-M_PI, M_PI));
      leak[i] = C(1e-3);
      SetPointValue(t.EXFRe, t.EXFIm, i, leak[i]);
      // Before the computation, the ETF slot holds the raw through, which is the leakage plus the
      // tracking.
      SetPointValue(t.ETFRe, t.ETFIm, i, leak[i] + track[i]);
    }
    // CalPresent is cleared first so the check below shows that this call sets it.
    s->cal.CalPresent = kFalse;
    LibComputeS21Terms(*s, isolation);
    for (int i = 1; i <= kPoints; ++i) {
      EXPECT_TRUE(CNear(PointValue(t.ETFRe, t.ETFIm, i), isolation ? track[i] : leak[i] + track[i]));
      if (!isolation) {
        // Without an isolation step, the leakage term itself is zeroed.
        EXPECT_EQ(PointValue(t.EXFRe, t.EXFIm, i), Complex(0.0, 0.0));
      }
    }
    EXPECT_TRUE(IsSet(s->cal.CalPresent));
  }
}

// "S11+S21": the one-port terms of port 1, then the port-2 match from the
// through's reflection; a through read right after corrects to S21 = 1 with
// the type's correction ((raw - EXF) / (1 + ESF x S11)) / ETF.
TEST_F(LibTerms, ReflectionTransmissionResponseRecoversMatchAndCorrectsTheThroughToOne) {
  RandomKit1(true);
  ErrorTerms& t = s->cal.Terms;
  std::vector<Model> models(kPoints + 1);
  std::vector<Raw> thruRaw(kPoints + 1);
  for (int i = 1; i <= kPoints; ++i) {
    models[i] = RandomModel();
    // Port-2 standards do not enter this type, so zeros stand in for its open and load.
    TwoPortStandards(i, models[i], Open1(i), Load(1, i), 0.0, 0.0, {0.0, 1.0, 1.0, 0.0});
    // A separate copy of the through's raw readings is kept, because the computation writes the
    // load match into thruReadings.ThruS11.
    thruRaw[i] = Measure(models[i], {0.0, 1.0, 1.0, 0.0});
  }
  LibComputeOnePortTerms(*s);
  LibComputeBothTerms(*s, true, thruReadings);
  for (int i = 1; i <= kPoints; ++i) {
    ExpectForward(i, models[i].p1);
    // After the computation, ThruS11 must hold the forward load match ELF.
    EXPECT_TRUE(CNear(PointValue(thruReadings.ThruS11Re, thruReadings.ThruS11Im, i), models[i].elf));
    const Box p1{PointValue(t.EDFRe, t.EDFIm, i), PointValue(t.ERFRe, t.ERFIm, i), PointValue(t.ESFRe, t.ESFIm, i)};
    const Complex a = thruRaw[i].m11 - p1.ed;
    // This inverts raw = ed + er·Γ / (1 - es·Γ) with the computed port-1 terms: with a = raw - ed,
    // it gives Γ = a / (er + es·a).
    const Complex s11 = a / (p1.es * a + p1.er);
    const Complex s21 = ((thruRaw[i].m21 - PointValue(t.EXFRe, t.EXFIm, i)) / (1.0 + p1.es * s11)) / PointValue(t.ETFRe, t.ETFIm, i);
    EXPECT_TRUE(CNear(s21, 1.0));
  }
}

}  // namespace
}  // namespace qv::lib
