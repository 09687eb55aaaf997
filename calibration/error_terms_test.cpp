/*
 * Checks the error-term computations against synthetic instruments. Random error boxes and
 * twelve-term models produce the raw standard, through and isolation readings; each computation
 * turns them into terms. The results are checked against the true boxes, or by correcting a
 * measured random device and getting it back. Bench owns the State and fills its measurement
 * arrays from true boxes. Rng draws complex values by magnitude range with a uniform phase.
 * Correct12 and OnePortCorrect restate the sweep's correction formulas, so the terms are judged by
 * what they do. Tests also check that points above NumPoints keep their values and that CalPresent
 * is set.
 */
#include "calibration/error_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "link/point_values.h"
#include "tests/twelve_term_model.h"

namespace qv {
namespace {

constexpr double kPi = 3.14159265358979323846;

::testing::AssertionResult CNear(Complex a, Complex b, double tol) {
  // The tolerance bounds the distance in the complex plane, |a - b|, not the real and imaginary
  // parts separately; a failure prints both values and that distance.
  if (std::abs(a - b) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << a << " expected " << b << " (|diff| " << std::abs(a - b)
                                       << " > " << tol << ")";
}
// The macro routes through CNear so a failure shows the values rather than just false; the
// arguments are parenthesised so expressions can be passed.
#define EXPECT_CNEAR(a, b, tol) EXPECT_TRUE(CNear((a), (b), (tol)))

using twelve_term::Box;
using twelve_term::Dut;
using twelve_term::Measure;
using twelve_term::RawTwoPort;
using twelve_term::TwelveTerm;

// The correction the full two-port sweep applies, written as the sweep
// writes it (leakage from the isolation model at this point).
Dut Correct12(const ErrorTerms& t, int k, const RawTwoPort& r) {
  // T reads point k of a split real/imaginary array pair as one complex value.
  auto T = [&](const PointArray& re, const PointArray& im) { return PointValue(re, im, k); };
  const Complex edf = T(t.EDFRe, t.EDFIm), esf = T(t.ESFRe, t.ESFIm), erf = T(t.ERFRe, t.ERFIm);
  const Complex etf = T(t.ETFRe, t.ETFIm), elf = T(t.ELFRe, t.ELFIm);
  const Complex edr = T(t.EDRRe, t.EDRIm), esr = T(t.ESRRe, t.ESRIm), err = T(t.ERRRe, t.ERRIm);
  const Complex etr = T(t.ETRRe, t.ETRIm), elr = T(t.ELRRe, t.ELRIm);
  // s11c and s22c are the one-port corrected reflections, (m - Ed) / (Es (m - Ed) + Er); they only
  // feed the leakage model X0 + X1 s11c + X2 s22c.
  const Complex d1 = r.m11 - edf;
  const Complex s11c = ComplexDiv(d1, ComplexMul(esf, d1) + erf);
  const Complex d2 = r.m22 - edr;
  const Complex s22c = ComplexDiv(d2, ComplexMul(esr, d2) + err);
  const Complex exf = T(t.EXF0Re, t.EXF0Im) + T(t.EXF1Re, t.EXF1Im) * s11c + T(t.EXF2Re, t.EXF2Im) * s22c;
  const Complex exr = T(t.EXR0Re, t.EXR0Im) + T(t.EXR1Re, t.EXR1Im) * s11c + T(t.EXR2Re, t.EXR2Im) * s22c;
  // a, b, c and d are the raw readings with directivity or leakage removed and divided by
  // tracking; the four outputs below are built from them alone.
  const Complex a = (r.m11 - edf) / erf, b = (r.m22 - edr) / err;
  const Complex c = (r.m21 - exf) / etf, d = (r.m12 - exr) / etr;
  // den is shared by all four outputs. With zero load matches (elf = elr = 0) it is (1 + a esf)(1
  // + b esr), and s21 reduces to c / (1 + a esf).
  const Complex den = (1.0 + a * esf) * (1.0 + b * esr) - c * elf * elr * d;
  Dut out;
  out.s21 = c * (1.0 + b * (esr - elf)) / den;
  out.s11 = (a * (1.0 + b * esr) - c * elf * d) / den;
  out.s12 = d * (1.0 + a * (esf - elr)) / den;
  out.s22 = (b * (1.0 + a * esf) - c * elr * d) / den;
  return out;
}

// Inverts m = Ed + Er G / (1 - Es G): d = m - Ed gives d (1 - Es G) = Er G, so G = d / (Es d +
// Er). With Ed 0, Er 1 and Es 0 it returns m unchanged.
Complex OnePortCorrect(const ErrorTerms& t, int k, Complex m) {
  const Complex d = m - PointValue(t.EDFRe, t.EDFIm, k);
  return d / (PointValue(t.ESFRe, t.ESFIm, k) * d + PointValue(t.ERFRe, t.ERFIm, k));
}

class Rng {
 public:
  explicit Rng(unsigned seed) : g_(seed) {}
  // Each call builds a fresh distribution but draws from the one seeded engine, so a fixed seed
  // replays the same sequence of values.
  double U(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g_); }
  // The magnitude is uniform in [rlo, rhi) and the phase uniform over the full circle, so the
  // ranges bound |value|, not the real part.
  Complex C(double rlo, double rhi) { return std::polar(U(rlo, rhi), U(-kPi, kPi)); }
  // Small directivity (0.01 to 0.2), tracking from 0.3 to 1.5 and match up to 0.3, in the order
  // ed, er, es that the tests read back.
  Box RandomBox() { return {C(0.01, 0.2), C(0.3, 1.5), C(0.01, 0.3)}; }
  TwelveTerm RandomTwelve() {
    TwelveTerm e;
    e.p1 = RandomBox();
    e.p2 = RandomBox();
    e.elf = C(0.01, 0.3), e.elr = C(0.01, 0.3);
    e.etf = C(0.3, 1.5), e.etr = C(0.3, 1.5);
    // Leakage is drawn two to four decades below tracking, as an instrument's crosstalk would be.
    e.exf = C(1e-4, 1e-2), e.exr = C(1e-4, 1e-2);
    return e;
  }
  // Order s11, s21, s12, s22; reflections stay below 0.9 while transmissions may exceed 1, so gain
  // devices are also exercised.
  Dut RandomDut() { return {C(0.0, 0.9), C(0.05, 2.0), C(0.05, 2.0), C(0.0, 0.9)}; }

 private:
  std::mt19937 g_;
};

// A state with a 101-point plan from 3 MHz to 303 MHz... or any plan, a
// realistic kit, and helpers to fill the raw standards from true boxes.
struct Bench {
  std::unique_ptr<State> s = std::make_unique<State>();
  int n = 101;

  // The stop frequency follows from the others: with the defaults, 3e6 + 100 * 3e6 = 303 MHz.
  explicit Bench(int points = 101, double start = 3e6, double step = 3e6) : n(points) {
    s->settings.NumPoints = static_cast<std::int16_t>(points);
    s->settings.StartFreq = start;
    s->settings.FreqStep = step;
    s->settings.StopFreq = start + (points - 1) * step;
    s->settings.SystemZ0 = 50;
    CalKit& k = s->kit;
    k.Kit1OpenC0 = 2.5e-15, k.Kit1OpenC1 = 2.9e-25, k.Kit1OpenC2 = -1e-35, k.Kit1OpenC3 = 2.4e-46;
    k.Kit2OpenC0 = 4.0e-15, k.Kit2OpenC1 = 1.0e-25, k.Kit2OpenC2 = 0, k.Kit2OpenC3 = 0;
    k.Kit1OffsetDelay = 1.00069e-11f;  // 3 mm
    k.Kit2OffsetDelay = 1.6678e-11f;   // 5 mm
  }
  // Point i is 1-based, so F(1) is the start; for Bench(11, 1e8, 1e8), F(11) = 1.1 GHz.
  double F(int i) const { return (i - 1) * s->settings.FreqStep + s->settings.StartFreq; }

  // Load tables on the plan's own frequencies, so the spline returns the
  // rows exactly at the sweep points.
  void RandomLoadTables(Rng& rng) {
    CalKit& k = s->kit;
    // The table always has 101 rows at 3 MHz spacing whatever the plan. Only the default start and
    // step put point i on row i.
    for (int r = 1; r <= 101; ++r) {
      // 3e6 r is at most 303e6 = 4734375 * 64, which fits a float's 24-bit mantissa, so every
      // stored frequency equals F(i) exactly.
      const float f = static_cast<float>(3e6 * r);
      k.LoadStdData1(r, 1) = k.LoadStdData2(r, 1) = f;
      // Load reflections stay within 0.05, as a real load's would.
      const Complex g1 = rng.C(0.0, 0.05), g2 = rng.C(0.0, 0.05);
      k.LoadStdData1(r, 2) = static_cast<float>(g1.real());
      k.LoadStdData1(r, 3) = static_cast<float>(g1.imag());
      k.LoadStdData2(r, 2) = static_cast<float>(g2.real());
      k.LoadStdData2(r, 3) = static_cast<float>(g2.imag());
    }
    k.LoadDataPresent1 = k.LoadDataPresent2 = kTrue;
  }

  // What the instrument reads of a port's open, short and load: the kit's
  // models behind the kit's offset, seen through the true box.
  void MeasureStandards(int port, int i, const Box& box, const PortKit& kit) {
    // The load's reflection comes from the kit through LoadModel, so measured loads follow the
    // tables whenever the kit has them.
    LoadModel load(kit);
    const double f = F(i);
    // Each standard's model is put behind the kit's offset and then seen through the box via Raw.
    // The open uses the floored capacitance (third argument true).
    const Complex go = BehindOffset(OpenReflection(kit, f, s->settings.SystemZ0, true), f, kit.OffsetDelay);
    const Complex gs = BehindOffset(ShortReflection(), f, kit.OffsetDelay);
    const Complex gl = BehindOffset(load.At(f), f, kit.OffsetDelay);
    Measurement& m = s->meas;
    // Any port other than 1 writes the port-2 standards.
    if (port == 1) {
      SetPointValue(m.StdOpen1Re, m.StdOpen1Im, i, box.Raw(go));
      SetPointValue(m.StdShort1Re, m.StdShort1Im, i, box.Raw(gs));
      SetPointValue(m.StdLoad1Re, m.StdLoad1Im, i, box.Raw(gl));
    } else {
      SetPointValue(m.StdOpen2Re, m.StdOpen2Im, i, box.Raw(go));
      SetPointValue(m.StdShort2Re, m.StdShort2Im, i, box.Raw(gs));
      SetPointValue(m.StdLoad2Re, m.StdLoad2Im, i, box.Raw(gl));
    }
  }

  // These stand in for the window's ThruS11/ThruS22 arrays that the two-port computations read
  // and, for "S11 + S21", overwrite.
  PointArray thru11Re, thru11Im, thru22Re, thru22Im;
  // The raw through transmissions go into ETF/ETR, which the computations read as the raw through
  // and then replace with tracking.
  void StoreThrough(int i, const RawTwoPort& r) {
    SetPointValue(s->cal.Terms.ETFRe, s->cal.Terms.ETFIm, i, r.m21);
    SetPointValue(s->cal.Terms.ETRRe, s->cal.Terms.ETRIm, i, r.m12);
    SetPointValue(thru11Re, thru11Im, i, r.m11);
    SetPointValue(thru22Re, thru22Im, i, r.m22);
  }
};

// ---------------------------------------------------------------------------
// Standard solution

TEST(SolveOnePort, RecoversRandomBoxesWithIdealAndTabledLoads) {
  Rng rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    const Box b = rng.RandomBox();
    // The open is nearly total reflection with a random phase. Even trials use an ideal load of 0
    // and odd trials a small nonzero load, so both forms of gLoad are solved.
    const Complex go = rng.C(0.9, 1.0), gl = trial % 2 ? rng.C(0.0, 0.1) : Complex(0, 0);
    // The short is always passed as the raw reading of -1, the fixed short model SolveOnePort
    // assumes.
    const OnePortTerms t = SolveOnePort(b.Raw(go), b.Raw(-1.0), b.Raw(gl), go, gl);
    EXPECT_CNEAR(t.Ed, b.ed, 1e-9);
    EXPECT_CNEAR(t.Er, b.er, 1e-9);
    EXPECT_CNEAR(t.Es, b.es, 1e-9);
  }
}

TEST(ComputeOnePortTerms, IdealDataGivesUnitTermsTurnedByTheOffset) {
  Bench b(11, 1e8, 1e8);
  const PortKit kit = Port1Kit(b.s->kit);
  for (int i = 1; i <= b.n; ++i) {
    // The raw standards equal the kit's models with no offset applied, so the unrotated solution
    // is ideal (Ed 0, Er 1, Es 0). Only the offset rotation is left to move the terms.
    SetPointValue(b.s->meas.StdOpen1Re, b.s->meas.StdOpen1Im, i, OpenReflection(kit, b.F(i), 50, false));
    SetPointValue(b.s->meas.StdShort1Re, b.s->meas.StdShort1Im, i, -1.0);
    SetPointValue(b.s->meas.StdLoad1Re, b.s->meas.StdLoad1Im, i, 0.0);
  }
  ComputeOnePortTerms(*b.s);
  const ErrorTerms& t = b.s->cal.Terms;
  for (int i = 1; i <= b.n; ++i) {
    EXPECT_CNEAR(PointValue(t.EDFRe, t.EDFIm, i), 0.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ESFRe, t.ESFIm, i), 0.0, 1e-12);
    const Complex er = PointValue(t.ERFRe, t.ERFIm, i);
    EXPECT_NEAR(std::abs(er), 1.0, 1e-9);
    // The expected phase is 720 f delay degrees, folded into [-180, 180] by remainder. At 1 GHz
    // this is 720 * 1e9 * 1.00069e-11 = 7.205 degrees.
    const double expectDeg = std::remainder(720 * b.F(i) * 1.00069e-11, 360.0);
    // The loose 1e-4 degree tolerance allows for the float-stored delay and the rotation's
    // approximate rebuild.
    EXPECT_NEAR(std::arg(er) * 180 / kPi, expectDeg, 1e-4) << "point " << i;
  }
  EXPECT_EQ(b.s->cal.CalPresent, kTrue);
}

TEST(ComputeOnePortTerms, OffsetOf3mmTurnsSourceMatchAndTrackingBy7Point205DegreesAt1GHz) {
  Bench b(1, 1e9, 1e6);
  // Raw data that solves (before the rotation) to known real terms.
  const Box pre{0.05, 0.8, 0.1};
  const PortKit kit = Port1Kit(b.s->kit);
  const Complex go = OpenReflection(kit, 1e9, 50, false);
  SetPointValue(b.s->meas.StdOpen1Re, b.s->meas.StdOpen1Im, 1, pre.Raw(go));
  SetPointValue(b.s->meas.StdShort1Re, b.s->meas.StdShort1Im, 1, pre.Raw(-1.0));
  SetPointValue(b.s->meas.StdLoad1Re, b.s->meas.StdLoad1Im, 1, pre.Raw(0.0));
  ComputeOnePortTerms(*b.s);
  const ErrorTerms& t = b.s->cal.Terms;
  EXPECT_NEAR(std::arg(PointValue(t.ESFRe, t.ESFIm, 1)) * 180 / kPi, 7.205, 1e-3);
  EXPECT_NEAR(std::arg(PointValue(t.ERFRe, t.ERFIm, 1)) * 180 / kPi, 7.205, 1e-3);
  // The rotation changes phase only; tracking keeps its 0.8 magnitude.
  EXPECT_NEAR(std::abs(PointValue(t.ERFRe, t.ERFIm, 1)), 0.8, 1e-6);
  EXPECT_CNEAR(PointValue(t.EDFRe, t.EDFIm, 1), 0.05, 1e-12) << "directivity is not turned";
}

TEST(ComputeOnePortTerms, CorrectionRecoversRandomReflectionsAndLeavesHigherPoints) {
  // Runs once on the kit's analytic load and once on tabled loads, with separate seeds.
  for (bool tabledLoad : {false, true}) {
    Bench b(51);
    Rng rng(tabledLoad ? 21 : 22);
    if (tabledLoad) b.RandomLoadTables(rng);
    // Sentinels just beyond the 51-point plan (index 52) and far above it (1024). The computation
    // writes points 1..NumPoints only, so both must survive.
    b.s->cal.Terms.EDFRe[52] = 7;
    b.s->cal.Terms.ESFIm[1024] = 8;
    std::vector<Box> boxes(b.n + 1);
    const PortKit kit = Port1Kit(b.s->kit);
    for (int i = 1; i <= b.n; ++i) {
      boxes[i] = rng.RandomBox();
      // The one-port computation does not floor the capacitance; the kit's
      // polynomial is positive here, so the floored model is the same.
      b.MeasureStandards(1, i, boxes[i], kit);
    }
    ComputeOnePortTerms(*b.s);
    for (int i = 1; i <= b.n; ++i) {
      for (int k = 0; k < 5; ++k) {
        const Complex g = rng.C(0.0, 1.0);
        EXPECT_CNEAR(OnePortCorrect(b.s->cal.Terms, i, boxes[i].Raw(g)), g, 2e-5) << "point " << i;
      }
      // The tracking equals the box's own because the rotation by the kit's offset undoes the
      // offset MeasureStandards put in front of each standard.
      EXPECT_CNEAR(PointValue(b.s->cal.Terms.ERFRe, b.s->cal.Terms.ERFIm, i), boxes[i].er, 2e-5);
    }
    EXPECT_EQ(b.s->cal.Terms.EDFRe[52], 7);
    EXPECT_EQ(b.s->cal.Terms.ESFIm[1024], 8);
  }
}

// ---------------------------------------------------------------------------
// Response and enhanced response

TEST(ComputeS21Terms, ResponseCorrectionRecoversTransmission) {
  // Both passes reuse seed 5, so they see the same random terms.
  for (bool isolation : {true, false}) {
    Bench b(21);
    Rng rng(5);
    std::vector<Complex> etf(b.n + 1), exf(b.n + 1);
    ErrorTerms& t = b.s->cal.Terms;
    for (int i = 1; i <= b.n; ++i) {
      etf[i] = rng.C(0.3, 1.5);
      exf[i] = rng.C(1e-4, 1e-2);
      SetPointValue(t.EXFRe, t.EXFIm, i, exf[i]);            // isolation step: leakage alone
      SetPointValue(t.ETFRe, t.ETFIm, i, exf[i] + etf[i]);   // through: leakage plus tracking
    }
    // Point 22 is just past the 21-point plan and must keep its value.
    t.ETFRe[22] = 5;
    ComputeS21Terms(*b.s, isolation);
    for (int i = 1; i <= b.n; ++i) {
      if (isolation) {
        // With an isolation step, ETF becomes the through minus the leakage, which is exactly the
        // tracking.
        EXPECT_CNEAR(PointValue(t.ETFRe, t.ETFIm, i), etf[i], 1e-12);
        const Complex s21 = rng.C(0.01, 2.0);
        // A device read as exf + etf s21 corrects back to s21 through (raw - EXF) / ETF.
        EXPECT_CNEAR((exf[i] + etf[i] * s21 - PointValue(t.EXFRe, t.EXFIm, i)) / PointValue(t.ETFRe, t.ETFIm, i), s21, 1e-12);
      } else {
        // Without isolation the stored leakage is cleared, so ETF - EXF leaves the raw through
        // unchanged.
        EXPECT_EQ(PointValue(t.EXFRe, t.EXFIm, i), Complex(0, 0));
        EXPECT_CNEAR(PointValue(t.ETFRe, t.ETFIm, i), exf[i] + etf[i], 1e-15) << "the raw through";
      }
    }
    EXPECT_EQ(t.ETFRe[22], 5);
  }
}

TEST(ComputeBothTerms, ThroughCorrectsToUnityAndKnownValuesHold) {
  // Table: port-1 terms, through reflection, expected load match and ETF.
  struct Case {
    Complex edf, erf, esf, thruS11, rawThru, leak;
    Complex expectElf, expectEtf;
  } cases[] = {
      {0, 1, 0, {0.1, 0.2}, {0.7, -0.1}, {0.01, 0}, {0.1, 0.2}, {0.69, -0.1}},
      // ESF 0.1 and a through reflection that corrects to 0.2.
      {0, 1, 0.1, 0.2 / (1 - 0.1 * 0.2), 0.9, 0.0, 0.2, 0.9 / 1.02},
  };
  for (const Case& c : cases) {
    Bench b(1);
    ErrorTerms& t = b.s->cal.Terms;
    SetPointValue(t.EDFRe, t.EDFIm, 1, c.edf);
    SetPointValue(t.ERFRe, t.ERFIm, 1, c.erf);
    SetPointValue(t.ESFRe, t.ESFIm, 1, c.esf);
    SetPointValue(t.ETFRe, t.ETFIm, 1, c.rawThru);
    SetPointValue(t.EXFRe, t.EXFIm, 1, c.leak);
    SetPointValue(b.thru11Re, b.thru11Im, 1, c.thruS11);
    ComputeBothTerms(*b.s, true, b.thru11Re, b.thru11Im);
    EXPECT_CNEAR(PointValue(b.thru11Re, b.thru11Im, 1), c.expectElf, 1e-12);
    EXPECT_CNEAR(PointValue(t.ETFRe, t.ETFIm, 1), c.expectEtf, 1e-12);
    // The port-2 match goes only into the through reflection array; the ELF term array stays at
    // its initial zero.
    EXPECT_EQ(PointValue(t.ELFRe, t.ELFIm, 1), Complex(0, 0)) << "the shared load match is not written";
  }

  // Random boxes: the through itself corrects to exactly 1 with the sweep's
  // formula ((raw - EXF) / (1 + ESF S11)) / ETF.
  Bench b(31);
  Rng rng(8);
  ErrorTerms& t = b.s->cal.Terms;
  std::vector<TwelveTerm> e(b.n + 1);
  for (int i = 1; i <= b.n; ++i) {
    e[i] = rng.RandomTwelve();
    SetPointValue(t.EDFRe, t.EDFIm, i, e[i].p1.ed);
    SetPointValue(t.ERFRe, t.ERFIm, i, e[i].p1.er);
    SetPointValue(t.ESFRe, t.ESFIm, i, e[i].p1.es);
    // Dut {0, 1, 1, 0} is an ideal through, so the raw m11 is port 1 looking into the port-2 match
    // elf.
    const RawTwoPort r = Measure(e[i], {0, 1, 1, 0});
    SetPointValue(t.ETFRe, t.ETFIm, i, r.m21);
    SetPointValue(t.EXFRe, t.EXFIm, i, 123.0);  // stale leakage: no isolation step
    SetPointValue(b.thru11Re, b.thru11Im, i, r.m11);
  }
  ComputeBothTerms(*b.s, false, b.thru11Re, b.thru11Im);
  for (int i = 1; i <= b.n; ++i) {
    EXPECT_CNEAR(PointValue(b.thru11Re, b.thru11Im, i), e[i].elf, 1e-9) << "port-2 match";
    const RawTwoPort r = Measure(e[i], {0, 1, 1, 0});
    const Complex s11c = OnePortCorrect(t, i, r.m11);
    const Complex s21 = (r.m21 - PointValue(t.EXFRe, t.EXFIm, i)) / (1.0 + PointValue(t.ESFRe, t.ESFIm, i) * s11c) /
                        PointValue(t.ETFRe, t.ETFIm, i);
    EXPECT_CNEAR(s21, 1.0, 1e-9);
    EXPECT_EQ(PointValue(t.EXFRe, t.EXFIm, i), Complex(0, 0));
  }
}

// ---------------------------------------------------------------------------
// Twelve terms, two kits

void FillInsertable(Bench& b, Rng& rng, std::vector<TwelveTerm>& e) {
  const PortKit k1 = Port1Kit(b.s->kit), k2 = Port2Kit(b.s->kit);
  ErrorTerms& t = b.s->cal.Terms;
  // Index 0 is unused; points are 1-based like the term arrays.
  e.assign(b.n + 1, {});
  for (int i = 1; i <= b.n; ++i) {
    e[i] = rng.RandomTwelve();
    b.MeasureStandards(1, i, e[i].p1, k1);
    b.MeasureStandards(2, i, e[i].p2, k2);
    // Both boxes are joined by an ideal through for the thru step.
    b.StoreThrough(i, Measure(e[i], {0, 1, 1, 0}));
    // Load step: both ports terminated, only leakage crosses over.
    SetPointValue(t.EXFRe, t.EXFIm, i, e[i].exf);
    SetPointValue(t.EXRRe, t.EXRIm, i, e[i].exr);
  }
}

TEST(ComputeAllTerms, RecoversRandomErrorBoxesAndDevices) {
  for (bool tabledLoads : {false, true}) {
    Bench b(101);
    Rng rng(tabledLoads ? 31 : 32);
    if (tabledLoads) b.RandomLoadTables(rng);
    std::vector<TwelveTerm> e;
    FillInsertable(b, rng, e);
    b.s->cal.IsolationMethod = 0;
    ComputeAllTerms(*b.s, b.thru11Re, b.thru11Im, b.thru22Re, b.thru22Im);
    ErrorTerms& t = b.s->cal.Terms;
    // The basic method: the window clears the isolation coefficients.
    for (int i = 1; i <= b.n; ++i) {
      // With the coefficients zeroed, Correct12 takes its leakage from EXF0/EXR0 alone.
      for (PointArray* a : {&t.EXF1Re, &t.EXF1Im, &t.EXF2Re, &t.EXF2Im, &t.EXR1Re, &t.EXR1Im, &t.EXR2Re,
                            &t.EXR2Im})
        (*a)[i] = 0;
    }
    for (int i = 1; i <= b.n; ++i) {
      // The terms pass the float-stored kit and offset data, so they match to 5e-5 rather than to
      // rounding. EXF0 is checked to 1e-15 because it carries the load-step leakage unchanged.
      const double tol = 5e-5;
      EXPECT_CNEAR(PointValue(t.EDFRe, t.EDFIm, i), e[i].p1.ed, tol);
      EXPECT_CNEAR(PointValue(t.ERFRe, t.ERFIm, i), e[i].p1.er, tol);
      EXPECT_CNEAR(PointValue(t.ESFRe, t.ESFIm, i), e[i].p1.es, tol);
      EXPECT_CNEAR(PointValue(t.EDRRe, t.EDRIm, i), e[i].p2.ed, tol);
      EXPECT_CNEAR(PointValue(t.ERRRe, t.ERRIm, i), e[i].p2.er, tol);
      EXPECT_CNEAR(PointValue(t.ESRRe, t.ESRIm, i), e[i].p2.es, tol);
      EXPECT_CNEAR(PointValue(t.ELFRe, t.ELFIm, i), e[i].elf, tol);
      EXPECT_CNEAR(PointValue(t.ELRRe, t.ELRIm, i), e[i].elr, tol);
      EXPECT_CNEAR(PointValue(t.ETFRe, t.ETFIm, i), e[i].etf, tol);
      EXPECT_CNEAR(PointValue(t.ETRRe, t.ETRIm, i), e[i].etr, tol);
      EXPECT_CNEAR(PointValue(t.EXF0Re, t.EXF0Im, i), e[i].exf, 1e-15);
      for (int k = 0; k < 4; ++k) {
        // Four random devices per point; correcting what the true model measures must return each
        // device.
        const Dut d = rng.RandomDut();
        const Dut c = Correct12(t, i, Measure(e[i], d));
        EXPECT_CNEAR(c.s11, d.s11, 2e-4) << "point " << i;
        EXPECT_CNEAR(c.s21, d.s21, 2e-4);
        EXPECT_CNEAR(c.s12, d.s12, 2e-4);
        EXPECT_CNEAR(c.s22, d.s22, 2e-4);
      }
    }
    EXPECT_EQ(b.s->cal.CalPresent, kTrue);
  }
}

TEST(ComputeAllTerms, IdealInstrumentGivesIdealTerms) {
  Bench b(3, 1e9, 1e9);
  // Zero offset delays, so no rotation turns the ideal terms away from 1 and 0.
  b.s->kit.Kit1OffsetDelay = b.s->kit.Kit2OffsetDelay = 0;
  std::vector<TwelveTerm> e(b.n + 1);
  // An ideal instrument on both ports: unit tracking with no match or leakage, which is what the
  // expectations below read back.
  for (int i = 1; i <= b.n; ++i) e[i] = {{0, 1, 0}, {0, 1, 0}, 0, 1, 0, 0, 1, 0};
  const PortKit k1 = Port1Kit(b.s->kit), k2 = Port2Kit(b.s->kit);
  for (int i = 1; i <= b.n; ++i) {
    b.MeasureStandards(1, i, e[i].p1, k1);
    b.MeasureStandards(2, i, e[i].p2, k2);
    b.StoreThrough(i, Measure(e[i], {0, 1, 1, 0}));
  }
  ComputeAllTerms(*b.s, b.thru11Re, b.thru11Im, b.thru22Re, b.thru22Im);
  const ErrorTerms& t = b.s->cal.Terms;
  for (int i = 1; i <= b.n; ++i) {
    EXPECT_CNEAR(PointValue(t.EDFRe, t.EDFIm, i), 0.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ESRRe, t.ESRIm, i), 0.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ERFRe, t.ERFIm, i), 1.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ERRRe, t.ERRIm, i), 1.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ELFRe, t.ELFIm, i), 0.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ELRRe, t.ELRIm, i), 0.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ETFRe, t.ETFIm, i), 1.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ETRRe, t.ETRIm, i), 1.0, 1e-12);
  }
}

TEST(ComputeAllTerms, IsolationModelReturnsTheLeakageOfTheIsolationReads) {
  // Leakage that grows with the device's reflections: X0 + X1 a + X2 b.
  for (int method : {1, 2}) {
    Bench b(41);
    Rng rng(40 + method);
    std::vector<TwelveTerm> e;
    FillInsertable(b, rng, e);
    ErrorTerms& t = b.s->cal.Terms;
    Measurement& m = b.s->meas;
    std::vector<Complex> x1f(b.n + 1), x2f(b.n + 1), x1r(b.n + 1), x2r(b.n + 1), a(b.n + 1), bb(b.n + 1);
    for (int i = 1; i <= b.n; ++i) {
      a[i] = rng.C(0.2, 0.9), bb[i] = rng.C(0.2, 0.9);
      x1f[i] = rng.C(1e-4, 1e-3), x2f[i] = rng.C(1e-4, 1e-3);
      x1r[i] = rng.C(1e-4, 1e-3), x2r[i] = rng.C(1e-4, 1e-3);
      // Method 2 takes two isolation reads. The device is on port 1 with a matched port 2, then
      // the reverse. Each read's leakage is in EXF1/EXR1 or EXF2/EXR2, and its raw reflection is
      // in IsoRefl1 or IsoRefl2.
      if (method == 2) {
        // Device on port 1 with an ideal load on port 2, then the reverse.
        SetPointValue(t.EXF1Re, t.EXF1Im, i, e[i].exf + x1f[i] * a[i]);
        SetPointValue(t.EXR1Re, t.EXR1Im, i, e[i].exr + x1r[i] * a[i]);
        SetPointValue(m.IsoRefl1Re, m.IsoRefl1Im, i, e[i].p1.Raw(a[i]));
        SetPointValue(t.EXF2Re, t.EXF2Im, i, e[i].exf + x2f[i] * bb[i]);
        SetPointValue(t.EXR2Re, t.EXR2Im, i, e[i].exr + x2r[i] * bb[i]);
        SetPointValue(m.IsoRefl2Re, m.IsoRefl2Im, i, e[i].p2.Raw(bb[i]));
      } else {
        // Method 1 takes one read with both reflections present, so only the combined leakage is
        // stored. x1 and x2 cannot be told apart and only the model sum is checked.
        SetPointValue(t.EXF1Re, t.EXF1Im, i, e[i].exf + x1f[i] * a[i] + x2f[i] * bb[i]);
        SetPointValue(t.EXR1Re, t.EXR1Im, i, e[i].exr + x1r[i] * a[i] + x2r[i] * bb[i]);
        SetPointValue(m.IsoRefl1Re, m.IsoRefl1Im, i, e[i].p1.Raw(a[i]));
        SetPointValue(m.IsoRefl2Re, m.IsoRefl2Im, i, e[i].p2.Raw(bb[i]));
      }
    }
    b.s->cal.IsolationMethod = static_cast<std::int16_t>(method);
    ComputeAllTerms(*b.s, b.thru11Re, b.thru11Im, b.thru22Re, b.thru22Im);
    for (int i = 1; i <= b.n; ++i) {
      // The computation replaces the raw isolation reflections with their corrected values, a and
      // bb.
      EXPECT_CNEAR(PointValue(m.IsoRefl1Re, m.IsoRefl1Im, i), a[i], 1e-4);
      EXPECT_CNEAR(PointValue(m.IsoRefl2Re, m.IsoRefl2Im, i), bb[i], 1e-4);
      const Complex modelF = PointValue(t.EXF0Re, t.EXF0Im, i) + PointValue(t.EXF1Re, t.EXF1Im, i) * a[i] +
                             PointValue(t.EXF2Re, t.EXF2Im, i) * bb[i];
      const Complex modelR = PointValue(t.EXR0Re, t.EXR0Im, i) + PointValue(t.EXR1Re, t.EXR1Im, i) * a[i] +
                             PointValue(t.EXR2Re, t.EXR2Im, i) * bb[i];
      EXPECT_CNEAR(modelF, e[i].exf + x1f[i] * a[i] + x2f[i] * bb[i], 1e-7);
      EXPECT_CNEAR(modelR, e[i].exr + x1r[i] * a[i] + x2r[i] * bb[i], 1e-7);
      if (method == 2) {
        EXPECT_CNEAR(PointValue(t.EXF1Re, t.EXF1Im, i), x1f[i], 1e-6);
        EXPECT_CNEAR(PointValue(t.EXF2Re, t.EXF2Im, i), x2f[i], 1e-6);
      }
      // The load-step leakage in EXF is left exactly as measured.
      EXPECT_EQ(PointValue(t.EXFRe, t.EXFIm, i), e[i].exf) << "the load-step leakage stays";
    }
  }
}

TEST(ComputeAllTerms, SingleStepExampleSplitsTheExtraLeakageEvenly) {
  Bench b(1, 1e9, 1e6);
  b.s->kit.Kit1OffsetDelay = b.s->kit.Kit2OffsetDelay = 0;
  const PortKit k1 = Port1Kit(b.s->kit), k2 = Port2Kit(b.s->kit);
  const Box ideal{0, 1, 0};
  // Ideal boxes with zero offset make the correction the identity, so the raw IsoRefl values 0.5
  // and 0.25 are already corrected.
  b.MeasureStandards(1, 1, ideal, k1);
  b.MeasureStandards(2, 1, ideal, k2);
  ErrorTerms& t = b.s->cal.Terms;
  // EXF0 is 0.001 and the single read shows 0.003 with reflections 0.5 and 0.25, so 0.002 is
  // extra. Half of it on each port gives X1 * 0.5 = 0.001 (X1 = 0.002) and X2 * 0.25 = 0.001 (X2 =
  // 0.004). The model then gives 0.001 + 0.001 + 0.001 = 0.003.
  SetPointValue(t.EXFRe, t.EXFIm, 1, 0.001);
  SetPointValue(t.EXF1Re, t.EXF1Im, 1, 0.003);
  SetPointValue(b.s->meas.IsoRefl1Re, b.s->meas.IsoRefl1Im, 1, 0.5);
  SetPointValue(b.s->meas.IsoRefl2Re, b.s->meas.IsoRefl2Im, 1, 0.25);
  b.s->cal.IsolationMethod = 1;
  ComputeAllTerms(*b.s, b.thru11Re, b.thru11Im, b.thru22Re, b.thru22Im);
  EXPECT_NEAR(t.EXF1Re[1], 0.002, 1e-12);
  EXPECT_NEAR(t.EXF2Re[1], 0.004, 1e-12);
  EXPECT_NEAR(t.EXF0Re[1], 0.001, 1e-15);
}

TEST(ComputeAllTerms, ZeroCapacitanceKitIsFlooredAndHigherPointsKeepTheirValues) {
  Bench b(1, 1e9, 1e6);
  CalKit& k = b.s->kit;
  k.Kit1OpenC0 = k.Kit1OpenC1 = k.Kit1OpenC2 = k.Kit1OpenC3 = 0;
  const PortKit kit = Port1Kit(k);
  // All-zero capacitance is floored to 1e-20 F.
  EXPECT_EQ(OpenCapacitance(kit, 1e9, true), 1e-20);
  // To first order Γ = 1 - 2j·2πf·C·Z0 = 1 - 2j·2π·1e9·1e-20·50, giving the -6.283185e-9 imaginary
  // part.
  EXPECT_CNEAR(OpenReflection(kit, 1e9, 50, true), Complex(1, -6.283185e-9), 1e-14);
  b.MeasureStandards(1, 1, {0.02, 0.9, 0.05}, kit);
  b.MeasureStandards(2, 1, {0.02, 0.9, 0.05}, Port2Kit(k));
  ErrorTerms& t = b.s->cal.Terms;
  // Point 2 of every term array is set to 42. The plan has one point, so none of them may change.
  for (int a = 0; a < ErrorTerms::kCount; ++a) (*t.All(a))[2] = 42;
  ComputeAllTerms(*b.s, b.thru11Re, b.thru11Im, b.thru22Re, b.thru22Im);
  EXPECT_CNEAR(PointValue(t.ESFRe, t.ESFIm, 1), Complex(0.05), 1e-6);
  for (int a = 0; a < ErrorTerms::kCount; ++a) EXPECT_EQ((*t.All(a))[2], 42) << "array " << a;
  // The isolation reflections beyond the plan are left alone as well.
  EXPECT_EQ(b.s->meas.IsoRefl1Re[2], 0);
}

// ---------------------------------------------------------------------------
// Twelve terms, one kit and a characterised through

void FillThroughTable(Bench& b, Rng& rng, std::vector<Dut>& thru, bool identity) {
  // 102 entries so table row r and point r share an index; entry 0 is unused.
  thru.assign(102, {});
  for (int r = 1; r <= 101; ++r) {
    Dut d = identity ? Dut{0, 1, 1, 0} : Dut{rng.C(0, 0.2), rng.C(0.5, 1.0), rng.C(0.5, 1.0), rng.C(0, 0.2)};
    // The table holds singles: the true through is what it holds.
    auto f = [](Complex c) {
      return Complex(static_cast<float>(c.real()), static_cast<float>(c.imag()));
    };
    d = {f(d.s11), f(d.s21), f(d.s12), f(d.s22)};
    thru[r] = d;
    // Column 1 is the frequency; columns 2..9 hold real/imaginary pairs of s11, s21, s12 and s22
    // in that order. So s21 sits in columns 4 and 5, and s12 in 6 and 7.
    b.s->kit.ThruStdData(r, 1) = static_cast<float>(3e6 * r);
    const Complex v[] = {d.s11, d.s21, d.s12, d.s22};
    for (int c = 0; c < 4; ++c) {
      b.s->kit.ThruStdData(r, 2 + 2 * c) = static_cast<float>(v[c].real());
      b.s->kit.ThruStdData(r, 3 + 2 * c) = static_cast<float>(v[c].imag());
    }
  }
  b.s->kit.ThruDataPresent = kTrue;
}

void FillNonInsertable(Bench& b, Rng& rng, std::vector<TwelveTerm>& e, const std::vector<Dut>& thru) {
  const PortKit k1 = Port1Kit(b.s->kit);
  ErrorTerms& t = b.s->cal.Terms;
  e.assign(b.n + 1, {});
  for (int i = 1; i <= b.n; ++i) {
    e[i] = rng.RandomTwelve();
    b.MeasureStandards(1, i, e[i].p1, k1);
    b.MeasureStandards(2, i, e[i].p2, k1);  // port 2 is calibrated with the port-1 kit
    // Row i of the table is at F(i), so the through measured at point i is exactly what the table
    // holds there.
    b.StoreThrough(i, Measure(e[i], thru[i]));
    SetPointValue(t.EXFRe, t.EXFIm, i, e[i].exf);
    SetPointValue(t.EXRRe, t.EXRIm, i, e[i].exr);
  }
}

TEST(ComputeAllNTerms, RecoversRandomErrorBoxesWithACharacterisedThrough) {
  Bench b(101);
  Rng rng(51);
  b.RandomLoadTables(rng);
  // A port-2 kit that must not be used.
  b.s->kit.Kit2OffsetDelay = 3e-11f;
  b.s->kit.LoadStdData2.Fill(0.5f);
  std::vector<Dut> thru;
  FillThroughTable(b, rng, thru, false);
  std::vector<TwelveTerm> e;
  FillNonInsertable(b, rng, e, thru);
  ComputeAllNTerms(*b.s, b.thru11Re, b.thru11Im, b.thru22Re, b.thru22Im);
  ErrorTerms& t = b.s->cal.Terms;
  for (int i = 1; i <= b.n; ++i) {
    // Zeroed so Correct12 uses only the load-step leakage in EXF0/EXR0.
    for (PointArray* a : {&t.EXF1Re, &t.EXF1Im, &t.EXF2Re, &t.EXF2Im, &t.EXR1Re, &t.EXR1Im, &t.EXR2Re, &t.EXR2Im})
      (*a)[i] = 0;
  }
  for (int i = 1; i <= b.n; ++i) {
    const double tol = 1e-4;
    EXPECT_CNEAR(PointValue(t.ELFRe, t.ELFIm, i), e[i].elf, tol) << "point " << i;
    EXPECT_CNEAR(PointValue(t.ELRRe, t.ELRIm, i), e[i].elr, tol);
    EXPECT_CNEAR(PointValue(t.ETFRe, t.ETFIm, i), e[i].etf, tol);
    EXPECT_CNEAR(PointValue(t.ETRRe, t.ETRIm, i), e[i].etr, tol);
    EXPECT_CNEAR(PointValue(t.ESRRe, t.ESRIm, i), e[i].p2.es, tol);
    for (int k = 0; k < 4; ++k) {
      const Dut d = rng.RandomDut();
      const Dut c = Correct12(t, i, Measure(e[i], d));
      EXPECT_CNEAR(c.s11, d.s11, 3e-4);
      EXPECT_CNEAR(c.s21, d.s21, 3e-4);
      EXPECT_CNEAR(c.s12, d.s12, 3e-4);
      EXPECT_CNEAR(c.s22, d.s22, 3e-4);
    }
  }
  EXPECT_EQ(b.s->cal.CalPresent, kTrue);
}

TEST(ComputeAllNTerms, IdentityThroughTableMatchesTheDirectConnection) {
  Bench a(101), b(101);
  Rng rngA(61), rngB(61);
  std::vector<Dut> thru;
  FillThroughTable(a, rngA, thru, true);
  std::vector<TwelveTerm> e;
  FillNonInsertable(a, rngA, e, thru);
  // The same raw data for the two-kit computation with port 2 on the port-1 kit.
  *b.s = *a.s;
  b.thru11Re = a.thru11Re, b.thru11Im = a.thru11Im, b.thru22Re = a.thru22Re, b.thru22Im = a.thru22Im;
  b.s->kit.Kit2OpenC0 = b.s->kit.Kit1OpenC0, b.s->kit.Kit2OpenC1 = b.s->kit.Kit1OpenC1;
  b.s->kit.Kit2OpenC2 = b.s->kit.Kit1OpenC2, b.s->kit.Kit2OpenC3 = b.s->kit.Kit1OpenC3;
  b.s->kit.Kit2OffsetDelay = b.s->kit.Kit1OffsetDelay;
  b.s->cal.IsolationMethod = 0;
  ComputeAllNTerms(*a.s, a.thru11Re, a.thru11Im, a.thru22Re, a.thru22Im);
  ComputeAllTerms(*b.s, b.thru11Re, b.thru11Im, b.thru22Re, b.thru22Im);
  const ErrorTerms &ta = a.s->cal.Terms, &tb = b.s->cal.Terms;
  for (int i = 1; i <= a.n; ++i) {
    EXPECT_CNEAR(PointValue(ta.ELFRe, ta.ELFIm, i), PointValue(tb.ELFRe, tb.ELFIm, i), 1e-12);
    EXPECT_CNEAR(PointValue(ta.ETFRe, ta.ETFIm, i), PointValue(tb.ETFRe, tb.ETFIm, i), 1e-12);
    EXPECT_CNEAR(PointValue(ta.ELRRe, ta.ELRIm, i), PointValue(tb.ELRRe, tb.ELRIm, i), 1e-12);
    EXPECT_CNEAR(PointValue(ta.ETRRe, ta.ETRIm, i), PointValue(tb.ETRRe, tb.ETRIm, i), 1e-12);
  }
}

TEST(ComputeAllNTerms, KnownThroughAndMissingThroughData) {
  // A matched half-transmission through on an ideal instrument.
  Bench b(3, 3e6, 3e6);
  b.s->kit.Kit1OffsetDelay = 0;
  for (int r = 1; r <= 101; ++r) {
    b.s->kit.ThruStdData(r, 1) = static_cast<float>(3e6 * r);
    // Columns 4 and 6 are the real parts of s21 and s12, so the table describes a matched through
    // with transmission 0.5 both ways.
    b.s->kit.ThruStdData(r, 4) = b.s->kit.ThruStdData(r, 6) = 0.5f;
  }
  b.s->kit.ThruDataPresent = kTrue;
  const PortKit k1 = Port1Kit(b.s->kit);
  for (int i = 1; i <= b.n; ++i) {
    b.MeasureStandards(1, i, {0, 1, 0}, k1);
    b.MeasureStandards(2, i, {0, 1, 0}, k1);
    // Read through an ideal instrument, the raw through equals the table. The terms must then come
    // out as unit tracking and zero load match.
    b.StoreThrough(i, {0, 0.5, 0.5, 0});
  }
  Bench none(3, 3e6, 3e6);
  *none.s = *b.s;
  // ETF/ETR still hold the raw 0.5 copied from b. Reading zero below shows that, without through
  // data, the computation clears these four terms.
  none.s->kit.ThruDataPresent = kFalse;
  none.thru11Re = b.thru11Re, none.thru22Re = b.thru22Re;
  ComputeAllNTerms(*b.s, b.thru11Re, b.thru11Im, b.thru22Re, b.thru22Im);
  ComputeAllNTerms(*none.s, none.thru11Re, none.thru11Im, none.thru22Re, none.thru22Im);
  for (int i = 1; i <= b.n; ++i) {
    const ErrorTerms& t = b.s->cal.Terms;
    EXPECT_CNEAR(PointValue(t.ELFRe, t.ELFIm, i), 0.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ELRRe, t.ELRIm, i), 0.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ETFRe, t.ETFIm, i), 1.0, 1e-12);
    EXPECT_CNEAR(PointValue(t.ETRRe, t.ETRIm, i), 1.0, 1e-12);
    const ErrorTerms& u = none.s->cal.Terms;
    for (const Complex v : {PointValue(u.ELFRe, u.ELFIm, i), PointValue(u.ETFRe, u.ETFIm, i), PointValue(u.ELRRe, u.ELRIm, i),
                            PointValue(u.ETRRe, u.ETRIm, i)})
      EXPECT_EQ(v, Complex(0, 0)) << "without through data";
  }
}

}  // namespace
}  // namespace qv
