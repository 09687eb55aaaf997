#pragma once
// The twelve-term error model the calibration tests measure through: one
// error box per port, the forward and reverse load match, tracking and
// leakage, and the raw readings a two-port gives through them; and the
// emulator's own terms copied into the program's term arrays, for the tests
// that correct through a known calibration.

#include <complex>

#include "emulator/emulator.h"
#include "emulator/error_model.h"
#include "link/point_values.h"
#include "link/state.h"

namespace qv::twelve_term {

using Complex = std::complex<double>;

// One port's error box at the connector.
struct Box {
  Complex ed, er, es;
  Complex Raw(Complex g) const { return ed + er * g / (1.0 - es * g); }
};

// The full forward and reverse model.
struct TwelveTerm {
  Box p1, p2;
  Complex elf, etf, exf, elr, etr, exr;
};

struct Dut {
  Complex s11, s21, s12, s22;
};

struct RawTwoPort {
  Complex m11, m21, m12, m22;
};

// The two-port seen through the twelve-term model (leakage added as is).
inline RawTwoPort Measure(const TwelveTerm& e, const Dut& d) {
  RawTwoPort r;
  const Complex gin = d.s11 + d.s21 * d.s12 * e.elf / (1.0 - d.s22 * e.elf);
  r.m11 = e.p1.Raw(gin);
  r.m21 = e.exf + e.etf * d.s21 /
                      ((1.0 - e.p1.es * d.s11) * (1.0 - e.elf * d.s22) - e.p1.es * e.elf * d.s21 * d.s12);
  const Complex gout = d.s22 + d.s12 * d.s21 * e.elr / (1.0 - d.s11 * e.elr);
  r.m22 = e.p2.Raw(gout);
  r.m12 = e.exr + e.etr * d.s12 /
                      ((1.0 - e.p2.es * d.s22) * (1.0 - e.elr * d.s11) - e.p2.es * e.elr * d.s21 * d.s12);
  return r;
}

// The emulator's terms at the frequency it sweeps at each of the first
// `points` points into the program's 36 arrays (points 1..points). EXF and
// EXR are nought, or with `deviceLeakage` the leakage the device connected
// now actually sees, which the response types correct with.
inline void CopyEmulatorTerms(const emu::Emulator& emu, int points, bool deviceLeakage, ErrorTerms& a) {
  for (int p = 0; p < points; ++p) {
    const int k = p + 1;
    const double f = emu.decodedPoint(p).freqHz;
    const emu::ErrorTerms t = emu.errorTerms(f);
    SetPointValue(a.EDFRe, a.EDFIm, k, t.fwd.ed);
    SetPointValue(a.ESFRe, a.ESFIm, k, t.fwd.es);
    SetPointValue(a.ERFRe, a.ERFIm, k, t.fwd.er);
    SetPointValue(a.ETFRe, a.ETFIm, k, t.fwd.et);
    SetPointValue(a.ELFRe, a.ELFIm, k, t.fwd.el);
    SetPointValue(a.EXF0Re, a.EXF0Im, k, t.fwd.ex);
    SetPointValue(a.EXF1Re, a.EXF1Im, k, t.fwd.ex1);
    SetPointValue(a.EXF2Re, a.EXF2Im, k, t.fwd.ex2);
    SetPointValue(a.EDRRe, a.EDRIm, k, t.rev.ed);
    SetPointValue(a.ESRRe, a.ESRIm, k, t.rev.es);
    SetPointValue(a.ERRRe, a.ERRIm, k, t.rev.er);
    SetPointValue(a.ETRRe, a.ETRIm, k, t.rev.et);
    SetPointValue(a.ELRRe, a.ELRIm, k, t.rev.el);
    SetPointValue(a.EXR0Re, a.EXR0Im, k, t.rev.ex);
    SetPointValue(a.EXR1Re, a.EXR1Im, k, t.rev.ex1);
    SetPointValue(a.EXR2Re, a.EXR2Im, k, t.rev.ex2);
    const emu::RawRatios raw = emu::applyErrorTerms(t, emu.deviceAt(f));
    SetPointValue(a.EXFRe, a.EXFIm, k, deviceLeakage ? raw.exf : Complex{});
    SetPointValue(a.EXRRe, a.EXRIm, k, deviceLeakage ? raw.exr : Complex{});
  }
}

// A full ("All") 12-term calibration made of the emulator's own terms for
// the plan in force, recorded as a calibration of that plan.
inline void ApplyEmulatorCalibration(const emu::Emulator& emu, const Settings& set, CalData& cal) {
  cal.Cal12TermOn = cal.CalPresent = kTrue;
  cal.CalTypeName = "All";
  cal.CalStartFreq = set.StartFreq;
  cal.CalFreqStep = set.FreqStep;
  cal.CalNumPoints = set.NumPoints;
  cal.CalStopFreq = set.StartFreq + set.FreqStep * (set.NumPoints - 1);
  CopyEmulatorTerms(emu, set.NumPoints, false, cal.Terms);
}

}  // namespace qv::twelve_term
