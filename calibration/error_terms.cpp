#include "calibration/error_terms.h"

#include <algorithm>

namespace qv {

namespace {

Complex Get(const PointArray& re, const PointArray& im, int i) { return {re[i], im[i]}; }
void Put(PointArray& re, PointArray& im, int i, Complex v) {
  re[i] = v.real();
  im[i] = v.imag();
}
// Products and quotients go through the floored helpers, as the correction
// does, so that the terms and the correction agree to the last digit.
Complex Mul(Complex a, Complex b) { return ComplexMul(a, b); }
Complex Div(Complex a, Complex b) { return ComplexDiv(a, b); }

int PointsOf(const Settings& s) { return std::clamp<int>(s.NumPoints, 0, kMaxPoints); }

double FreqOf(const Settings& s, int i) { return (i - 1) * s.FreqStep + s.StartFreq; }

Complex Rotate(const Settings& s, Complex v, float delay, int i) {
  double re, im;
  ApplyElectricalDelay(v.real(), v.imag(), delay, re, im, i, s.StartFreq, s.FreqStep);
  return {re, im};
}

// The reflection of a device corrected with one port's terms.
Complex Corrected(Complex m, Complex ed, Complex er, Complex es) {
  const Complex a = m - ed;
  return Div(a, Mul(es, a) + er);
}

void StoreForward(ErrorTerms& t, int i, const OnePortTerms& p) {
  Put(t.EDFRe, t.EDFIm, i, p.Ed);
  Put(t.ERFRe, t.ERFIm, i, p.Er);
  Put(t.ESFRe, t.ESFIm, i, p.Es);
}

void StoreReverse(ErrorTerms& t, int i, const OnePortTerms& p) {
  Put(t.EDRRe, t.EDRIm, i, p.Ed);
  Put(t.ERRRe, t.ERRIm, i, p.Er);
  Put(t.ESRRe, t.ESRIm, i, p.Es);
}

OnePortTerms Port1Solution(State& s, const PortKit& kit, LoadModel& load, int i, bool floorC) {
  const Measurement& m = s.meas;
  return PortSolution(s.settings, kit, load, i, Get(m.StdOpen1Re, m.StdOpen1Im, i),
                      Get(m.StdShort1Re, m.StdShort1Im, i), Get(m.StdLoad1Re, m.StdLoad1Im, i), floorC);
}

OnePortTerms Port2Solution(State& s, const PortKit& kit, LoadModel& load, int i) {
  const Measurement& m = s.meas;
  return PortSolution(s.settings, kit, load, i, Get(m.StdOpen2Re, m.StdOpen2Im, i),
                      Get(m.StdShort2Re, m.StdShort2Im, i), Get(m.StdLoad2Re, m.StdLoad2Im, i), true);
}

// Steps 5.2 to 5.7 of the isolation model: the leakage of the isolation reads
// over the load-step leakage, per unit of the device's corrected reflection.
void IsolationModel(State& s, int i, const OnePortTerms& p1, const OnePortTerms& p2) {
  ErrorTerms& t = s.cal.Terms;
  Measurement& m = s.meas;
  const Complex exf = Get(t.EXFRe, t.EXFIm, i);
  const Complex exr = Get(t.EXRRe, t.EXRIm, i);
  const Complex a = Corrected(Get(m.IsoRefl1Re, m.IsoRefl1Im, i), p1.Ed, p1.Er, p1.Es);
  Put(m.IsoRefl1Re, m.IsoRefl1Im, i, a);
  Put(t.EXF1Re, t.EXF1Im, i, Div(Get(t.EXF1Re, t.EXF1Im, i) - exf, a));
  const Complex b = Corrected(Get(m.IsoRefl2Re, m.IsoRefl2Im, i), p2.Ed, p2.Er, p2.Es);
  Put(m.IsoRefl2Re, m.IsoRefl2Im, i, b);
  Put(t.EXF2Re, t.EXF2Im, i, Div(Get(t.EXF2Re, t.EXF2Im, i) - exf, b));
  Put(t.EXF0Re, t.EXF0Im, i, exf);
  Put(t.EXR1Re, t.EXR1Im, i, Div(Get(t.EXR1Re, t.EXR1Im, i) - exr, a));
  Put(t.EXR2Re, t.EXR2Im, i, Div(Get(t.EXR2Re, t.EXR2Im, i) - exr, b));
  Put(t.EXR0Re, t.EXR0Im, i, exr);
}

}  // namespace

OnePortTerms SolveOnePort(Complex mO, Complex mS, Complex mL, Complex gO, Complex gL) {
  const Complex n = mO - mL - Mul(mL, gO) + Mul(mS, gO) + Mul(mO, gL) - Mul(mS, gL);
  const Complex d = Mul(mS, gL) - Mul(mL, gL) - Mul(mS, gO) + Mul(mO, gO) - Mul(Mul(mL, gL), gO) +
                    Mul(Mul(mO, gL), gO);
  const Complex es = Div(n, d);
  const Complex one(1.0, 0.0);
  const Complex er =
      Div(Mul(mL - mS, one + Mul(one - gL, es) - Mul(Mul(es, es), gL)), one + gL);
  const Complex ed = mS + Div(er, one + es);
  return {ed, er, es};
}

OnePortTerms PortSolution(const Settings& settings, const PortKit& kit, LoadModel& load, int point,
                          Complex mOpen, Complex mShort, Complex mLoad, bool floorCapacitance) {
  const double f = FreqOf(settings, point);
  const Complex gO = OpenReflection(kit, f, settings.SystemZ0, floorCapacitance);
  const Complex gL = load.At(f);
  // The solution is written for the short's -1 (ShortReflection).
  OnePortTerms t = SolveOnePort(mOpen, mShort, mLoad, gO, gL);
  // The open and short sit behind the offset: turning source match and
  // tracking back by the round trip moves the reference plane to the kit's.
  const float delay = -2 * kit.OffsetDelay;
  t.Es = Rotate(settings, t.Es, delay, point);
  t.Er = Rotate(settings, t.Er, delay, point);
  return t;
}

void ComputeOnePortTerms(State& s) {
  const PortKit kit = Port1Kit(s.kit);
  LoadModel load(kit);
  const int n = PointsOf(s.settings);
  for (int i = 1; i <= n; ++i) StoreForward(s.cal.Terms, i, Port1Solution(s, kit, load, i, false));
  s.cal.CalPresent = kTrue;
}

void ComputeS21Terms(State& s, bool isolationDone) {
  ErrorTerms& t = s.cal.Terms;
  const int n = PointsOf(s.settings);
  for (int i = 1; i <= n; ++i) {
    if (!isolationDone) Put(t.EXFRe, t.EXFIm, i, {0.0, 0.0});
    Put(t.ETFRe, t.ETFIm, i, Get(t.ETFRe, t.ETFIm, i) - Get(t.EXFRe, t.EXFIm, i));
  }
}

void ComputeBothTerms(State& s, bool isolationDone, PointArray& thruS11Re, PointArray& thruS11Im) {
  ErrorTerms& t = s.cal.Terms;
  const int n = PointsOf(s.settings);
  const Complex one(1.0, 0.0);
  for (int i = 1; i <= n; ++i) {
    if (!isolationDone) Put(t.EXFRe, t.EXFIm, i, {0.0, 0.0});
    const Complex etf = Get(t.ETFRe, t.ETFIm, i) - Get(t.EXFRe, t.EXFIm, i);
    const Complex es = Get(t.ESFRe, t.ESFIm, i);
    const Complex elf =
        Corrected(Get(thruS11Re, thruS11Im, i), Get(t.EDFRe, t.EDFIm, i), Get(t.ERFRe, t.ERFIm, i), es);
    Put(thruS11Re, thruS11Im, i, elf);
    Put(t.ETFRe, t.ETFIm, i, Div(etf, one + Mul(es, elf)));
  }
}

void ComputeAllTerms(State& s, const PointArray& thruS11Re, const PointArray& thruS11Im,
                     const PointArray& thruS22Re, const PointArray& thruS22Im) {
  const PortKit kit1 = Port1Kit(s.kit);
  const PortKit kit2 = Port2Kit(s.kit);
  LoadModel load1(kit1), load2(kit2);
  ErrorTerms& t = s.cal.Terms;
  const Complex one(1.0, 0.0);
  const int n = PointsOf(s.settings);
  for (int i = 1; i <= n; ++i) {
    const OnePortTerms p1 = Port1Solution(s, kit1, load1, i, true);
    StoreForward(t, i, p1);
    const Complex elf = Corrected(Get(thruS11Re, thruS11Im, i), p1.Ed, p1.Er, p1.Es);
    Put(t.ELFRe, t.ELFIm, i, elf);
    const Complex tf = Get(t.ETFRe, t.ETFIm, i) - Get(t.EXFRe, t.EXFIm, i);
    Put(t.ETFRe, t.ETFIm, i, Mul(tf, one - Mul(p1.Es, elf)));

    const OnePortTerms p2 = Port2Solution(s, kit2, load2, i);
    StoreReverse(t, i, p2);
    const Complex elr = Corrected(Get(thruS22Re, thruS22Im, i), p2.Ed, p2.Er, p2.Es);
    Put(t.ELRRe, t.ELRIm, i, elr);
    const Complex tr = Get(t.ETRRe, t.ETRIm, i) - Get(t.EXRRe, t.EXRIm, i);
    Put(t.ETRRe, t.ETRIm, i, Mul(tr, one - Mul(p2.Es, elr)));

    if (s.cal.IsolationMethod == 1) {
      // One read with the device on both ports: split its extra leakage
      // evenly, so the model returns that read's leakage for that device.
      const Complex x1 = Div(Get(t.EXF1Re, t.EXF1Im, i) + Get(t.EXFRe, t.EXFIm, i), {2.0, 0.0});
      const Complex r1 = Div(Get(t.EXR1Re, t.EXR1Im, i) + Get(t.EXRRe, t.EXRIm, i), {2.0, 0.0});
      Put(t.EXF1Re, t.EXF1Im, i, x1);
      Put(t.EXR1Re, t.EXR1Im, i, r1);
      Put(t.EXF2Re, t.EXF2Im, i, x1);
      Put(t.EXR2Re, t.EXR2Im, i, r1);
    }
    IsolationModel(s, i, p1, p2);
  }
  s.cal.CalPresent = kTrue;
}

void ComputeAllNTerms(State& s, const PointArray& thruS11Re, const PointArray& thruS11Im,
                      const PointArray& thruS22Re, const PointArray& thruS22Im) {
  // Both ports are calibrated with the one kit of port 1.
  const PortKit kit = Port1Kit(s.kit);
  LoadModel load(kit);
  ThroughModel thru(s.kit);
  ErrorTerms& t = s.cal.Terms;
  const Complex one(1.0, 0.0);
  const int n = PointsOf(s.settings);
  for (int i = 1; i <= n; ++i) {
    const OnePortTerms p1 = Port1Solution(s, kit, load, i, true);
    StoreForward(t, i, p1);
    const Complex tf = Get(t.ETFRe, t.ETFIm, i) - Get(t.EXFRe, t.EXFIm, i);
    const OnePortTerms p2 = Port2Solution(s, kit, load, i);
    StoreReverse(t, i, p2);
    const Complex tr = Get(t.ETRRe, t.ETRIm, i) - Get(t.EXRRe, t.EXRIm, i);
    IsolationModel(s, i, p1, p2);

    const TwoPortS th = thru.At(FreqOf(s.settings, i));

    // Forward: port-1 terms followed by the through, terminated by ELF.
    const Complex a = one - Mul(p1.Es, th.S11);
    const Complex P = Div(Mul(p1.Er, th.S11), a);
    const Complex Q = Div(th.S21, a);
    const Complex R = Div(Mul(p1.Er, th.S12), a);
    const Complex U = Div(Mul(Mul(p1.Es, th.S21), th.S12), a);
    const Complex x = Get(thruS11Re, thruS11Im, i) - (p1.Ed + P);
    const Complex elf = Div(x, Mul(U + th.S22, x) + Mul(Q, R));
    Put(t.ELFRe, t.ELFIm, i, elf);
    Put(t.ETFRe, t.ETFIm, i, Div(Mul(tf, one - Mul(elf, U + th.S22)), Q));

    // Reverse, the mirror image.
    const Complex b = one - Mul(p2.Es, th.S22);
    const Complex V = Div(Mul(Mul(p2.Es, th.S21), th.S12), b);
    const Complex W = Div(Mul(p2.Er, th.S21), b);
    const Complex Y = Div(th.S12, b);
    const Complex Z = Div(Mul(p2.Er, th.S22), b);
    const Complex y = Get(thruS22Re, thruS22Im, i) - (Z + p2.Ed);
    const Complex elr = Div(y, Mul(th.S11 + V, y) + Mul(W, Y));
    Put(t.ELRRe, t.ELRIm, i, elr);
    Put(t.ETRRe, t.ETRIm, i, Div(Mul(tr, one - Mul(elr, th.S11 + V)), Y));
  }
  s.cal.CalPresent = kTrue;
}

}  // namespace qv
