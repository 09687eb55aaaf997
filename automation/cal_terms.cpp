#include "automation/cal_terms.h"

#include <algorithm>

#include "calibration/cal_kit.h"
#include "calibration/error_terms.h"
#include "link/complex_math.h"
#include "link/point_values.h"

namespace qv::lib {

namespace {

Complex Mul(Complex a, Complex b) { return ComplexMul(a, b); }
Complex Div(Complex a, Complex b) { return ComplexDiv(a, b); }

// One port's three standards solved against the kit: the open at 50 ohms with
// the capacitance floor, short -1, load ideal or from the table. With
// `rotate` the source match and tracking are turned back by the kit's offset
// (the delay carried as a single, as the kit holds it). The rotation rebuilds
// a value from its magnitude and the sine of a folded angle with a seven-digit
// degree factor, which alone moves a term by about 1e-7; a kit without offset
// therefore skips it and keeps its terms exact.
OnePortTerms Solve(const Settings& st, const PortKit& kit, LoadModel& load, int i, Complex mO, Complex mS,
                   Complex mL, bool rotate) {
  const double f = PlanFrequency(st, i);
  OnePortTerms t = SolveOnePort(mO, mS, mL, OpenReflection(kit, f, kLibraryOpenZ0, true), load.At(f));
  const float delay = -2 * kit.OffsetDelay;
  if (rotate && delay != 0) {
    double re, im;
    ApplyElectricalDelay(t.Es.real(), t.Es.imag(), delay, re, im, i, st.StartFreq, st.FreqStep);
    t.Es = {re, im};
    ApplyElectricalDelay(t.Er.real(), t.Er.imag(), delay, re, im, i, st.StartFreq, st.FreqStep);
    t.Er = {re, im};
  }
  return t;
}

OnePortTerms Port1(State& s, const PortKit& kit, LoadModel& load, int i, bool rotate) {
  const Measurement& m = s.meas;
  return Solve(s.settings, kit, load, i, PointValue(m.StdOpen1Re, m.StdOpen1Im, i), PointValue(m.StdShort1Re, m.StdShort1Im, i),
               PointValue(m.StdLoad1Re, m.StdLoad1Im, i), rotate);
}

OnePortTerms Port2(State& s, const PortKit& kit, LoadModel& load, int i) {
  const Measurement& m = s.meas;
  return Solve(s.settings, kit, load, i, PointValue(m.StdOpen2Re, m.StdOpen2Im, i), PointValue(m.StdShort2Re, m.StdShort2Im, i),
               PointValue(m.StdLoad2Re, m.StdLoad2Im, i), true);
}

void StoreForward(ErrorTerms& t, int i, const OnePortTerms& p) {
  SetPointValue(t.EDFRe, t.EDFIm, i, p.Ed);
  SetPointValue(t.ERFRe, t.ERFIm, i, p.Er);
  SetPointValue(t.ESFRe, t.ESFIm, i, p.Es);
}

void StoreReverse(ErrorTerms& t, int i, const OnePortTerms& p) {
  SetPointValue(t.EDRRe, t.EDRIm, i, p.Ed);
  SetPointValue(t.ERRRe, t.ERRIm, i, p.Er);
  SetPointValue(t.ESRRe, t.ESRIm, i, p.Es);
}

// A reading corrected with one port's terms: (M - D) / (S (M - D) + R).
Complex Corrected(Complex m, const OnePortTerms& p) {
  const Complex a = m - p.Ed;
  return Div(a, Mul(p.Es, a) + p.Er);
}

}  // namespace

void LibComputeOnePortTerms(State& s) {
  const PortKit kit = Port1Kit(s.kit);
  LoadModel load(kit);
  const int n = PlanPoints(s.settings);
  for (int i = 1; i <= n; ++i) StoreForward(s.cal.Terms, i, Port1(s, kit, load, i, false));
  s.cal.CalPresent = kTrue;
}

void LibComputeS21Terms(State& s, bool isolationDone) {
  ComputeS21Terms(s, isolationDone);
  s.cal.CalPresent = kTrue;
}

void LibComputeBothTerms(State& s, bool isolationDone, ThroughReflections& thru) {
  ComputeBothTerms(s, isolationDone, thru.ThruS11Re, thru.ThruS11Im);
  s.cal.CalPresent = kTrue;
}

void LibComputeAllTerms(State& s, const ThroughReflections& thru) {
  const PortKit kit1 = Port1Kit(s.kit);
  const PortKit kit2 = Port2Kit(s.kit);
  LoadModel load1(kit1), load2(kit2);
  ErrorTerms& t = s.cal.Terms;
  Measurement& m = s.meas;
  const Complex one(1.0, 0.0);
  const int n = PlanPoints(s.settings);
  for (int i = 1; i <= n; ++i) {
    const OnePortTerms p1 = Port1(s, kit1, load1, i, true);
    StoreForward(t, i, p1);
    const Complex elf = Corrected(PointValue(thru.ThruS11Re, thru.ThruS11Im, i), p1);
    SetPointValue(t.ELFRe, t.ELFIm, i, elf);
    const Complex exf = PointValue(t.EXFRe, t.EXFIm, i);
    SetPointValue(t.ETFRe, t.ETFIm, i, Mul(PointValue(t.ETFRe, t.ETFIm, i) - exf, one - Mul(p1.Es, elf)));

    const OnePortTerms p2 = Port2(s, kit2, load2, i);
    StoreReverse(t, i, p2);
    const Complex elr = Corrected(PointValue(thru.ThruS22Re, thru.ThruS22Im, i), p2);
    SetPointValue(t.ELRRe, t.ELRIm, i, elr);
    const Complex exr = PointValue(t.EXRRe, t.EXRIm, i);
    SetPointValue(t.ETRRe, t.ETRIm, i, Mul(PointValue(t.ETRRe, t.ETRIm, i) - exr, one - Mul(p2.Es, elr)));

    if (s.cal.IsolationMethod == 1) {
      // One read with the device on both ports: half of its extra leakage
      // goes to each port's reflection.
      const Complex x1 = Div(exf + PointValue(t.EXF1Re, t.EXF1Im, i), {2.0, 0.0});
      const Complex r1 = Div(exr + PointValue(t.EXR1Re, t.EXR1Im, i), {2.0, 0.0});
      SetPointValue(t.EXF1Re, t.EXF1Im, i, x1);
      SetPointValue(t.EXR1Re, t.EXR1Im, i, r1);
      SetPointValue(t.EXF2Re, t.EXF2Im, i, x1);
      SetPointValue(t.EXR2Re, t.EXR2Im, i, r1);
    }
    const Complex g1 = Corrected(PointValue(m.IsoRefl1Re, m.IsoRefl1Im, i), p1);
    SetPointValue(m.IsoRefl1Re, m.IsoRefl1Im, i, g1);
    SetPointValue(t.EXF1Re, t.EXF1Im, i, Div(PointValue(t.EXF1Re, t.EXF1Im, i) - exf, g1));
    const Complex g2 = Corrected(PointValue(m.IsoRefl2Re, m.IsoRefl2Im, i), p2);
    SetPointValue(m.IsoRefl2Re, m.IsoRefl2Im, i, g2);
    SetPointValue(t.EXF2Re, t.EXF2Im, i, Div(PointValue(t.EXF2Re, t.EXF2Im, i) - exf, g2));
    SetPointValue(t.EXF0Re, t.EXF0Im, i, exf);
    SetPointValue(t.EXR1Re, t.EXR1Im, i, Div(PointValue(t.EXR1Re, t.EXR1Im, i) - exr, g1));
    SetPointValue(t.EXR2Re, t.EXR2Im, i, Div(PointValue(t.EXR2Re, t.EXR2Im, i) - exr, g2));
    SetPointValue(t.EXR0Re, t.EXR0Im, i, exr);
  }
  s.cal.CalPresent = kTrue;
}

void LibComputeAllNTerms(State& s, const ThroughReflections& thru) {
  // Both ports are calibrated with the port-1 kit.
  const PortKit kit = Port1Kit(s.kit);
  LoadModel load(kit);
  ThroughModel through(s.kit);
  ErrorTerms& t = s.cal.Terms;
  const Complex one(1.0, 0.0);
  const int n = PlanPoints(s.settings);
  for (int i = 1; i <= n; ++i) {
    const OnePortTerms p1 = Port1(s, kit, load, i, true);
    StoreForward(t, i, p1);
    const OnePortTerms p2 = Port2(s, kit, load, i);
    StoreReverse(t, i, p2);
    const Complex exf = PointValue(t.EXFRe, t.EXFIm, i);
    const Complex exr = PointValue(t.EXRRe, t.EXRIm, i);
    SetPointValue(t.EXF0Re, t.EXF0Im, i, exf);
    SetPointValue(t.EXR0Re, t.EXR0Im, i, exr);

    const TwoPortS T = through.At(PlanFrequency(s.settings, i));
    // Port-1 error box followed by the through.
    const Complex b1 = one - Mul(p1.Es, T.S11);
    const Complex s11c = p1.Ed + Div(Mul(p1.Er, T.S11), b1);
    const Complex s21c = Div(T.S21, b1);
    const Complex s12c = Div(Mul(p1.Er, T.S12), b1);
    const Complex s22c = Div(Mul(Mul(p1.Es, T.S21), T.S12), b1) + T.S22;
    // The through followed by the port-2 error box.
    const Complex b2 = one - Mul(p2.Es, T.S22);
    const Complex s11d = T.S11 + Div(Mul(Mul(p2.Es, T.S21), T.S12), b2);
    const Complex s21d = Div(Mul(p2.Er, T.S21), b2);
    const Complex s12d = Div(T.S12, b2);
    const Complex s22d = Div(Mul(p2.Er, T.S22), b2) + p2.Ed;

    const Complex u = PointValue(thru.ThruS11Re, thru.ThruS11Im, i) - s11c;
    const Complex elf = Div(u, Mul(s22c, u) + Mul(s21c, s12c));
    SetPointValue(t.ELFRe, t.ELFIm, i, elf);
    const Complex v = PointValue(thru.ThruS22Re, thru.ThruS22Im, i) - s22d;
    const Complex elr = Div(v, Mul(s11d, v) + Mul(s21d, s12d));
    SetPointValue(t.ELRRe, t.ELRIm, i, elr);
    SetPointValue(t.ETFRe, t.ETFIm, i, Div(Mul(PointValue(t.ETFRe, t.ETFIm, i) - exf, one - Mul(elf, s22c)), s21c));
    SetPointValue(t.ETRRe, t.ETRIm, i, Div(Mul(PointValue(t.ETRRe, t.ETRIm, i) - exr, one - Mul(elr, s11d)), s12d));
  }
  s.cal.CalPresent = kTrue;
}

}  // namespace qv::lib
