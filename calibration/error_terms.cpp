/*
 * Computes the calibration error terms point by point, from the standards' reads held in State and
 * from the kit models. SolveOnePort solves the three one-port terms from open, short and load
 * reads. PortSolution feeds it the kit's open and load reflections and moves the reference plane
 * past the offset. The Compute functions loop over points 1 to n and store the results in
 * s.cal.Terms. Through and isolation reads already in the term arrays are turned into terms in
 * place, and corrected reflections are written back over their reads, so each Compute call must
 * run only once on a given set of reads.
 */
#include "calibration/error_terms.h"

#include <algorithm>

#include "link/point_values.h"

namespace qv {

namespace {

// Products and quotients go through the floored helpers, as the correction
// does, so that the terms and the correction agree to the last digit.
Complex Mul(Complex a, Complex b) { return ComplexMul(a, b); }
Complex Div(Complex a, Complex b) { return ComplexDiv(a, b); }

// The delay for point i depends on that point's frequency, which follows from the plan's start and
// step.
Complex Rotate(const Settings& s, Complex v, float delay, int i) {
  double re, im;
  ApplyElectricalDelay(v.real(), v.imag(), delay, re, im, i, s.StartFreq, s.FreqStep);
  return {re, im};
}

// The reflection of a device corrected with one port's terms.
Complex Corrected(Complex m, Complex ed, Complex er, Complex es) {
  // Inverts the one-port model: with ed = 0, er = 1 and es = 0 the read comes back unchanged.
  const Complex a = m - ed;
  return Div(a, Mul(es, a) + er);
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

OnePortTerms Port1Solution(State& s, const PortKit& kit, LoadModel& load, int i, bool floorC, bool rotate,
                           const TermModel& model) {
  const Measurement& m = s.meas;
  return PortSolution(s.settings, kit, load, i, PointValue(m.StdOpen1Re, m.StdOpen1Im, i),
                      PointValue(m.StdShort1Re, m.StdShort1Im, i), PointValue(m.StdLoad1Re, m.StdLoad1Im, i), floorC,
                      rotate, model);
}

// Port 2 always floors the open's capacitance and rotates, whatever the model's reflection fields
// say; port 1 leaves both choices to its caller.
OnePortTerms Port2Solution(State& s, const PortKit& kit, LoadModel& load, int i, const TermModel& model) {
  const Measurement& m = s.meas;
  return PortSolution(s.settings, kit, load, i, PointValue(m.StdOpen2Re, m.StdOpen2Im, i),
                      PointValue(m.StdShort2Re, m.StdShort2Im, i), PointValue(m.StdLoad2Re, m.StdLoad2Im, i), true,
                      true, model);
}

// Steps 5.2 to 5.7 of the isolation model: the leakage of the isolation reads
// over the load-step leakage, per unit of the device's corrected reflection.
void IsolationModel(State& s, int i, const OnePortTerms& p1, const OnePortTerms& p2) {
  ErrorTerms& t = s.cal.Terms;
  Measurement& m = s.meas;
  const Complex exf = PointValue(t.EXFRe, t.EXFIm, i);
  const Complex exr = PointValue(t.EXRRe, t.EXRIm, i);
  // The corrected reflections replace the isolation reads in Measurement, so a second run would
  // correct them twice.
  const Complex a = Corrected(PointValue(m.IsoRefl1Re, m.IsoRefl1Im, i), p1.Ed, p1.Er, p1.Es);
  SetPointValue(m.IsoRefl1Re, m.IsoRefl1Im, i, a);
  // A read of 0.003 over a load-step leakage of 0.001, with a = 0.5, stores (0.003 - 0.001) / 0.5
  // = 0.004.
  SetPointValue(t.EXF1Re, t.EXF1Im, i, Div(PointValue(t.EXF1Re, t.EXF1Im, i) - exf, a));
  const Complex b = Corrected(PointValue(m.IsoRefl2Re, m.IsoRefl2Im, i), p2.Ed, p2.Er, p2.Es);
  SetPointValue(m.IsoRefl2Re, m.IsoRefl2Im, i, b);
  SetPointValue(t.EXF2Re, t.EXF2Im, i, Div(PointValue(t.EXF2Re, t.EXF2Im, i) - exf, b));
  SetPointValue(t.EXF0Re, t.EXF0Im, i, exf);
  SetPointValue(t.EXR1Re, t.EXR1Im, i, Div(PointValue(t.EXR1Re, t.EXR1Im, i) - exr, a));
  SetPointValue(t.EXR2Re, t.EXR2Im, i, Div(PointValue(t.EXR2Re, t.EXR2Im, i) - exr, b));
  SetPointValue(t.EXR0Re, t.EXR0Im, i, exr);
}

}  // namespace

// With ideal standards on a perfect system (mO = 1, mS = -1, mL = 0, gO = 1, gL = 0), n = 0 and d
// = 2, so es = 0, er = 1 and ed = 0. With gL = 0, ed always reduces to mL.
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
                          Complex mOpen, Complex mShort, Complex mLoad, bool floorCapacitance, bool rotate,
                          const TermModel& model) {
  const double f = PlanFrequency(settings, point);
  // A non-zero OpenZ0 in the term model overrides the system impedance for the open model.
  const float z0 = model.OpenZ0 != 0 ? model.OpenZ0 : settings.SystemZ0;
  const Complex gO = OpenReflection(kit, f, z0, floorCapacitance);
  const Complex gL = load.At(f);
  // The solution is written for the short's -1 (ShortReflection).
  OnePortTerms t = SolveOnePort(mOpen, mShort, mLoad, gO, gL);
  // The open and short sit behind the offset: turning source match and
  // tracking back by the round trip moves the reference plane to the kit's.
  const float delay = -2 * kit.OffsetDelay;
  // Rotation is skipped when the caller turns it off, or when the kit has no offset and the model
  // does not ask for rotation anyway; directivity is never rotated.
  if (!rotate || (delay == 0 && !model.RotateWithoutOffset)) return t;
  t.Es = Rotate(settings, t.Es, delay, point);
  t.Er = Rotate(settings, t.Er, delay, point);
  return t;
}

void ComputeOnePortTerms(State& s, const TermModel& model) {
  const PortKit kit = Port1Kit(s.kit);
  LoadModel load(kit);
  const int n = PlanPoints(s.settings);
  for (int i = 1; i <= n; ++i) {
    StoreForward(s.cal.Terms, i,
                 Port1Solution(s, kit, load, i, model.ReflectionFloorsCapacitance, model.ReflectionRotates, model));
  }
  s.cal.CalPresent = kTrue;
}

// Without an isolation measurement EXF is zeroed first, so ETF keeps its read. Neither this nor
// ComputeBothTerms sets CalPresent.
void ComputeS21Terms(State& s, bool isolationDone) {
  ErrorTerms& t = s.cal.Terms;
  const int n = PlanPoints(s.settings);
  for (int i = 1; i <= n; ++i) {
    if (!isolationDone) SetPointValue(t.EXFRe, t.EXFIm, i, {0.0, 0.0});
    SetPointValue(t.ETFRe, t.ETFIm, i, PointValue(t.ETFRe, t.ETFIm, i) - PointValue(t.EXFRe, t.EXFIm, i));
  }
}

// Relies on the forward one-port terms already being in the arrays. The corrected through
// reflection is written back into the caller's arrays, and the tracking becomes (ETF - EXF) / (1 +
// ES·ELF).
void ComputeBothTerms(State& s, bool isolationDone, PointArray& thruS11Re, PointArray& thruS11Im) {
  ErrorTerms& t = s.cal.Terms;
  const int n = PlanPoints(s.settings);
  const Complex one(1.0, 0.0);
  for (int i = 1; i <= n; ++i) {
    if (!isolationDone) SetPointValue(t.EXFRe, t.EXFIm, i, {0.0, 0.0});
    const Complex etf = PointValue(t.ETFRe, t.ETFIm, i) - PointValue(t.EXFRe, t.EXFIm, i);
    const Complex es = PointValue(t.ESFRe, t.ESFIm, i);
    const Complex elf =
        Corrected(PointValue(thruS11Re, thruS11Im, i), PointValue(t.EDFRe, t.EDFIm, i), PointValue(t.ERFRe, t.ERFIm, i), es);
    SetPointValue(thruS11Re, thruS11Im, i, elf);
    SetPointValue(t.ETFRe, t.ETFIm, i, Div(etf, one + Mul(es, elf)));
  }
}

void ComputeAllTerms(State& s, const PointArray& thruS11Re, const PointArray& thruS11Im,
                     const PointArray& thruS22Re, const PointArray& thruS22Im, const TermModel& model) {
  const PortKit kit1 = Port1Kit(s.kit);
  const PortKit kit2 = Port2Kit(s.kit);
  LoadModel load1(kit1), load2(kit2);
  ErrorTerms& t = s.cal.Terms;
  const Complex one(1.0, 0.0);
  const int n = PlanPoints(s.settings);
  for (int i = 1; i <= n; ++i) {
    const OnePortTerms p1 = Port1Solution(s, kit1, load1, i, true, true, model);
    StoreForward(t, i, p1);
    const Complex elf = Corrected(PointValue(thruS11Re, thruS11Im, i), p1.Ed, p1.Er, p1.Es);
    SetPointValue(t.ELFRe, t.ELFIm, i, elf);
    const Complex tf = PointValue(t.ETFRe, t.ETFIm, i) - PointValue(t.EXFRe, t.EXFIm, i);
    SetPointValue(t.ETFRe, t.ETFIm, i, Mul(tf, one - Mul(p1.Es, elf)));

    const OnePortTerms p2 = Port2Solution(s, kit2, load2, i, model);
    StoreReverse(t, i, p2);
    const Complex elr = Corrected(PointValue(thruS22Re, thruS22Im, i), p2.Ed, p2.Er, p2.Es);
    SetPointValue(t.ELRRe, t.ELRIm, i, elr);
    const Complex tr = PointValue(t.ETRRe, t.ETRIm, i) - PointValue(t.EXRRe, t.EXRIm, i);
    SetPointValue(t.ETRRe, t.ETRIm, i, Mul(tr, one - Mul(p2.Es, elr)));

    // With EXF1 = 0.003 and EXF = 0.001, both EXF1 and EXF2 become 0.002, which IsolationModel
    // then reduces to 0.001 / a.
    if (s.cal.IsolationMethod == 1) {
      // One read with the device on both ports: split its extra leakage
      // evenly, so the model returns that read's leakage for that device.
      const Complex x1 = Div(PointValue(t.EXF1Re, t.EXF1Im, i) + PointValue(t.EXFRe, t.EXFIm, i), {2.0, 0.0});
      const Complex r1 = Div(PointValue(t.EXR1Re, t.EXR1Im, i) + PointValue(t.EXRRe, t.EXRIm, i), {2.0, 0.0});
      SetPointValue(t.EXF1Re, t.EXF1Im, i, x1);
      SetPointValue(t.EXR1Re, t.EXR1Im, i, r1);
      SetPointValue(t.EXF2Re, t.EXF2Im, i, x1);
      SetPointValue(t.EXR2Re, t.EXR2Im, i, r1);
    }
    // Runs for every isolation method, after any averaging, because it reads the EXF1/EXF2 values
    // just set.
    IsolationModel(s, i, p1, p2);
  }
  s.cal.CalPresent = kTrue;
}

void ComputeAllNTerms(State& s, const PointArray& thruS11Re, const PointArray& thruS11Im,
                      const PointArray& thruS22Re, const PointArray& thruS22Im, const TermModel& model) {
  // Both ports are calibrated with the one kit of port 1.
  const PortKit kit = Port1Kit(s.kit);
  LoadModel load(kit);
  ThroughModel thru(s.kit);
  ErrorTerms& t = s.cal.Terms;
  const Complex one(1.0, 0.0);
  const int n = PlanPoints(s.settings);
  for (int i = 1; i <= n; ++i) {
    const OnePortTerms p1 = Port1Solution(s, kit, load, i, true, true, model);
    StoreForward(t, i, p1);
    const Complex tf = PointValue(t.ETFRe, t.ETFIm, i) - PointValue(t.EXFRe, t.EXFIm, i);
    const OnePortTerms p2 = Port2Solution(s, kit, load, i, model);
    StoreReverse(t, i, p2);
    const Complex tr = PointValue(t.ETRRe, t.ETRIm, i) - PointValue(t.EXRRe, t.EXRIm, i);
    // Without the one-kit isolation model only the load-step leakage is kept, in EXF0/EXR0, and
    // EXF1/EXF2 and the isolation reads stay as read.
    if (model.OneKitIsolationModel) {
      IsolationModel(s, i, p1, p2);
    } else {
      SetPointValue(t.EXF0Re, t.EXF0Im, i, PointValue(t.EXFRe, t.EXFIm, i));
      SetPointValue(t.EXR0Re, t.EXR0Im, i, PointValue(t.EXRRe, t.EXRIm, i));
    }

    const TwoPortS th = thru.At(PlanFrequency(s.settings, i));

    // Forward: port-1 terms followed by the through, terminated by ELF.
    const Complex a = one - Mul(p1.Es, th.S11);
    const Complex P = Div(Mul(p1.Er, th.S11), a);
    const Complex Q = Div(th.S21, a);
    const Complex R = Div(Mul(p1.Er, th.S12), a);
    const Complex U = Div(Mul(Mul(p1.Es, th.S21), th.S12), a);
    const Complex x = PointValue(thruS11Re, thruS11Im, i) - (p1.Ed + P);
    const Complex elf = Div(x, Mul(U + th.S22, x) + Mul(Q, R));
    SetPointValue(t.ELFRe, t.ELFIm, i, elf);
    SetPointValue(t.ETFRe, t.ETFIm, i, Div(Mul(tf, one - Mul(elf, U + th.S22)), Q));

    // Reverse, the mirror image.
    const Complex b = one - Mul(p2.Es, th.S22);
    const Complex V = Div(Mul(Mul(p2.Es, th.S21), th.S12), b);
    const Complex W = Div(Mul(p2.Er, th.S21), b);
    const Complex Y = Div(th.S12, b);
    const Complex Z = Div(Mul(p2.Er, th.S22), b);
    const Complex y = PointValue(thruS22Re, thruS22Im, i) - (Z + p2.Ed);
    const Complex elr = Div(y, Mul(th.S11 + V, y) + Mul(W, Y));
    SetPointValue(t.ELRRe, t.ELRIm, i, elr);
    SetPointValue(t.ETRRe, t.ETRIm, i, Div(Mul(tr, one - Mul(elr, th.S11 + V)), Y));
  }
  s.cal.CalPresent = kTrue;
}

}  // namespace qv
