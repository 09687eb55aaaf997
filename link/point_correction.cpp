/*
 * Turns receiver words into corrected, rotated and renormalised S-parameters at one 1-based point
 * k. DecodePointWords yields volts with the receiver offsets removed. Each Correct* function
 * applies one calibration type's error model to that point's raw ratios, and RotatePoint,
 * RotateFullPoint and RenormalisePoint then move the corrected values to the reference planes and
 * the system impedance. Every function touches only index k of the PointArray pairs, so a caller
 * can run the chain as each record arrives. CorrectFullPoint is the only function that writes
 * error terms: it refreshes EXF and EXR of point k before solving.
 */
#include "link/point_correction.h"

#include <algorithm>
#include <cmath>

#include "link/network_math.h"
#include "link/point_parsers.h"
#include "link/point_values.h"
#include "link/serial_link.h"

namespace qv {

// Word i of record p starts at byte size*p + 3(i-1); for size 36, p 2 and i 4 that is byte 81. The
// caller must supply at least size*(p+1) bytes and a count of at most 12. w[0] and any words above
// count stay 0.
PointWords DecodePointWords(const State& st, const std::string& s, int size, int p, int count,
                            std::initializer_list<int> refWords) {
  PointWords out{};
  const int n = st.settings.NumAverages;
  const double offA = st.instrument.RxOffsetA, offB = st.instrument.RxOffsetB;
  for (int i = 1; i <= count; ++i) {
    const size_t at = static_cast<size_t>(size) * p + 3 * (i - 1);
    // The bytes are cast to unsigned char because std::string may hold signed chars, which would
    // corrupt the word.
    const double v = AdcToVolts(static_cast<unsigned char>(s[at]), static_cast<unsigned char>(s[at + 1]),
                                static_cast<unsigned char>(s[at + 2]), n);
    const bool ref = std::find(refWords.begin(), refWords.end(), i) != refWords.end();
    out.w[i] = v - (ref ? offA : offB);
  }
  return out;
}

// The comparison is strict, so a reading of exactly kOverloadVolts is not an overload.
bool ReceiverOverloaded(double i, double q) { return std::sqrt(i * i + q * q) > kOverloadVolts; }

// With EDF 0, ESF 0 and ERF 1 the raw ratio comes back unchanged.
Complex CorrectOnePortPoint(const ErrorTerms& t, Complex raw, int k) {
  const Complex d = raw - PointValue(t.EDFRe, t.EDFIm, k);
  Complex tt = ComplexMul(PointValue(t.ESFRe, t.ESFIm, k), d);
  tt += PointValue(t.ERFRe, t.ERFIm, k);
  return ComplexDiv(d, tt);
}

// For example, raw 0.5, EXF 0.1 and ETF 0.8 give (0.5 - 0.1) / 0.8 = 0.5.
Complex CorrectResponsePoint(const ErrorTerms& t, Complex raw21, int k) {
  return ComplexDiv(raw21 - PointValue(t.EXFRe, t.EXFIm, k), PointValue(t.ETFRe, t.ETFIm, k));
}

// With ESF 0 the divisor mm is 1, so the result equals CorrectResponsePoint.
Complex CorrectEnhancedResponsePoint(const ErrorTerms& t, Complex raw21, Complex s11c, int k) {
  const Complex n = raw21 - PointValue(t.EXFRe, t.EXFIm, k);
  Complex mm = ComplexMul(s11c, PointValue(t.ESFRe, t.ESFIm, k));
  mm += 1.0;
  const Complex q = ComplexDiv(n, mm);
  return ComplexDiv(q, PointValue(t.ETFRe, t.ETFIm, k));
}

FourParams CorrectFullPoint(ErrorTerms& t, Complex raw11, Complex raw21, Complex raw12, Complex raw22,
                            int k) {
  // The lambda captures k, so every term below is read at the same point.
  auto T = [&](const PointArray& re, const PointArray& im) { return PointValue(re, im, k); };
  const Complex edf = T(t.EDFRe, t.EDFIm), esf = T(t.ESFRe, t.ESFIm), erf = T(t.ERFRe, t.ERFIm);
  const Complex etf = T(t.ETFRe, t.ETFIm), elf = T(t.ELFRe, t.ELFIm);
  const Complex edr = T(t.EDRRe, t.EDRIm), esr = T(t.ESRRe, t.ESRIm), err = T(t.ERRRe, t.ERRIm);
  const Complex etr = T(t.ETRRe, t.ETRIm), elr = T(t.ELRRe, t.ELRIm);

  // Leakage of this point from the isolation model and the device's own
  // port reflections.
  const Complex d1 = raw11 - edf;
  // The one-port estimates serve only to weight the isolation model. They use the same form as
  // CorrectOnePortPoint.
  const Complex s11c = ComplexDiv(d1, ComplexMul(esf, d1) + erf);
  const Complex d2 = raw22 - edr;
  const Complex s22c = ComplexDiv(d2, ComplexMul(esr, d2) + err);
  // exf = EXF0 + EXF1 s11c + EXF2 s22c. With only EXF0 set, every point's leakage is that
  // constant.
  const Complex exf = (ComplexMul(T(t.EXF1Re, t.EXF1Im), s11c) + T(t.EXF0Re, t.EXF0Im)) +
                      ComplexMul(T(t.EXF2Re, t.EXF2Im), s22c);
  const Complex exr = (ComplexMul(T(t.EXR1Re, t.EXR1Im), s11c) + T(t.EXR0Re, t.EXR0Im)) +
                      ComplexMul(T(t.EXR2Re, t.EXR2Im), s22c);
  // Point k's EXF and EXR are overwritten with the leakage used below.
  SetPointValue(t.EXFRe, t.EXFIm, k, exf);
  SetPointValue(t.EXRRe, t.EXRIm, k, exr);

  // a and b are reflections with directivity removed, divided by reflection tracking. c and d are
  // transmissions with leakage removed, divided by transmission tracking.
  const Complex a = ComplexDiv(raw11 - edf, erf);
  const Complex b = ComplexDiv(raw22 - edr, err);
  const Complex c = ComplexDiv(raw21 - exf, etf);
  const Complex d = ComplexDiv(raw12 - exr, etr);
  Complex ca = ComplexMul(a, esf);
  ca += 1.0;
  Complex cb = ComplexMul(b, esr);
  cb += 1.0;
  // With ESF, ESR, ELF and ELR all 0, den is 1 and the outputs reduce to s11 = a, s21 = c, s12 = d
  // and s22 = b.
  const Complex den = ComplexMul(ca, cb) - ComplexMul(ComplexMul(ComplexMul(c, elf), elr), d);

  FourParams out;
  Complex f = ComplexMul(b, esr - elf);
  f += 1.0;
  out.s21 = ComplexDiv(ComplexMul(c, f), den);
  Complex g = ComplexMul(b, esr);
  g += 1.0;
  out.s11 = ComplexDiv(ComplexMul(a, g) - ComplexMul(ComplexMul(c, elf), d), den);
  Complex h = ComplexMul(a, esf - elr);
  h += 1.0;
  out.s12 = ComplexDiv(ComplexMul(d, h), den);
  Complex j = ComplexMul(a, esf);
  j += 1.0;
  out.s22 = ComplexDiv(ComplexMul(b, j) - ComplexMul(ComplexMul(c, elr), d), den);
  return out;
}

Complex RotatePoint(const Settings& set, Complex v, double delay, int k) {
  double re, im;
  ApplyElectricalDelay(v.real(), v.imag(), delay, re, im, k, set.StartFreq, set.FreqStep);
  return {re, im};
}

bool RenormalisationWanted(const Settings& set) { return IsSet(set.RenormOn) && !IsSet(set.RenormInhibit); }

// The conversion is always from a fixed 50 ohm. All four Meas arrays at k are overwritten,
// including whatever values the caller passed for parameters it did not measure.
void RenormalisePoint(State& st, int k, const FourParams& s) {
  Measurement& m = st.meas;
  const TwoPort out = RenormaliseS(50.0f, st.settings.SystemZ0, TwoPort{s.s11, s.s12, s.s21, s.s22});
  SetPointValue(m.MeasS11Re, m.MeasS11Im, k, out.p11);
  SetPointValue(m.MeasS12Re, m.MeasS12Im, k, out.p12);
  SetPointValue(m.MeasS21Re, m.MeasS21Im, k, out.p21);
  SetPointValue(m.MeasS22Re, m.MeasS22Im, k, out.p22);
}

// Reflections get twice the delay because they cross the extension both ways. A delay with a zero
// length leaves its parameter untouched.
void RotateFullPoint(State& st, int k) {
  Measurement& m = st.meas;
  const Settings& set = st.settings;
  if (set.S21RefLength != 0)
    SetPointValue(m.MeasS21Re, m.MeasS21Im, k, RotatePoint(set, PointValue(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
  if (set.S12RefLength != 0)
    SetPointValue(m.MeasS12Re, m.MeasS12Im, k, RotatePoint(set, PointValue(m.MeasS12Re, m.MeasS12Im, k), -set.S12RefDelay, k));
  if (set.S11RefLength != 0)
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k,
        RotatePoint(set, PointValue(m.MeasS11Re, m.MeasS11Im, k), -2 * set.S11RefDelay, k));
  if (set.S22RefLength != 0)
    SetPointValue(m.MeasS22Re, m.MeasS22Im, k,
        RotatePoint(set, PointValue(m.MeasS22Re, m.MeasS22Im, k), -2 * set.S22RefDelay, k));
}

}  // namespace qv
