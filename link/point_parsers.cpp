#include "link/point_parsers.h"

#include <algorithm>
#include <cmath>

#include "link/complex_math.h"
#include "link/deembed.h"
#include "link/engine.h"
#include "link/network_math.h"

namespace qv {

namespace {

// Receiver words of one record in volts, offsets removed.
struct Words {
  double w[13];  // 1-based
};

Words Decode(const Engine& e, const std::string& s, int size, int p, int count, std::initializer_list<int> refWords) {
  Words out{};
  const int n = e.s.settings.NumAverages;
  const double offA = e.s.instrument.RxOffsetA, offB = e.s.instrument.RxOffsetB;
  for (int i = 1; i <= count; ++i) {
    const size_t at = static_cast<size_t>(size) * p + 3 * (i - 1);
    const double v = AdcToVolts(static_cast<unsigned char>(s[at]), static_cast<unsigned char>(s[at + 1]),
                                static_cast<unsigned char>(s[at + 2]), n);
    const bool ref = std::find(refWords.begin(), refWords.end(), i) != refWords.end();
    out.w[i] = v - (ref ? offA : offB);
  }
  return out;
}

void OverloadReport(Engine& e, double i, double q, int port) {
  if (std::sqrt(i * i + q * q) <= kOverloadVolts) return;
  e.ui.SetStatusPanel(3, port == 2 ? "Port 2 Overload!" : "Port 1 Overload!");
  e.ui.RepaintStatusBar();
  if (!e.ui.TimerEnabled(2)) e.ui.Beep();
  e.ui.SetTimerEnabled(2, true);
}

void PartialRedraw(Engine& e, int k) {
  const int every = e.s.run.RedrawEvery;
  if ((every > 0 && k % every == 0) || k == e.s.settings.NumPoints) e.ui.PartialRedraw();
}

// Records of the current sweep that may be processed: complete, and within
// the plan (never beyond the arrays).
int Available(const Engine& e, const std::string& s, int size) {
  const long complete = static_cast<long>(s.size()) / size;
  const long plan = std::clamp<long>(e.s.settings.NumPoints, 0, kMaxPoints);
  return static_cast<int>(std::min(complete, plan));
}

Complex Get(const PointArray& re, const PointArray& im, int k) { return {re[k], im[k]}; }
void Put(PointArray& re, PointArray& im, int k, Complex v) { re[k] = v.real(), im[k] = v.imag(); }

Complex Rotate(const Engine& e, Complex v, double delay, int k) {
  double re, im;
  ApplyElectricalDelay(v.real(), v.imag(), delay, re, im, k, e.s.settings.StartFreq, e.s.settings.FreqStep);
  return {re, im};
}

Complex OnePort(const ErrorTerms& t, Complex raw, int k) {
  const Complex d = raw - Get(t.EDFRe, t.EDFIm, k);
  Complex tt = ComplexMul(Get(t.ESFRe, t.ESFIm, k), d);
  tt += Get(t.ERFRe, t.ERFIm, k);
  return ComplexDiv(d, tt);
}

void Renormalise(Engine& e, int k, Complex s11, Complex s12, Complex s21, Complex s22) {
  Measurement& m = e.s.meas;
  const TwoPort out = RenormaliseS(50.0f, e.s.settings.SystemZ0, TwoPort{s11, s12, s21, s22});
  Put(m.MeasS11Re, m.MeasS11Im, k, out.p11);
  Put(m.MeasS12Re, m.MeasS12Im, k, out.p12);
  Put(m.MeasS21Re, m.MeasS21Im, k, out.p21);
  Put(m.MeasS22Re, m.MeasS22Im, k, out.p22);
}

bool RenormWanted(const Engine& e) {
  return IsSet(e.s.settings.RenormOn) && !IsSet(e.s.settings.RenormInhibit);
}

void Store(Engine& e, const PointArray& re, const PointArray& im, int k, const char* param) {
  e.display.StorePointAllChannels(e.s, e.ui, re[k], im[k], k, param, 0);
}

// The point loop shared by every parser.
template <typename Point>
void EachPoint(Engine& e, const std::string& s, int size, std::int16_t& counter, Point point) {
  while (Available(e, s, size) > counter) {
    const int p = counter;
    ++counter;
    const int k = p + 1;
    point(p, k);
    PartialRedraw(e, k);
    e.ui.DoEvents();
  }
}

const Complex kTiny{1e-6, 0};

}  // namespace

void ProcessS11Data(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  const Settings& set = e.s.settings;
  EachPoint(e, stream, 12, e.s.run.PointsDoneS11, [&](int p, int k) {
    const Words w = Decode(e, stream, 12, p, 4, {1, 3});
    const Complex raw = ComplexDiv(Complex{w.w[2], w.w[4]}, Complex{w.w[1], w.w[3]});
    Put(m.RawS11Re, m.RawS11Im, k, raw);
    Put(m.MeasS11Re, m.MeasS11Im, k, OnePort(e.s.cal.Terms, raw, k));
    if (set.S11RefLength != 0)
      Put(m.MeasS11Re, m.MeasS11Im, k, Rotate(e, Get(m.MeasS11Re, m.MeasS11Im, k), -2 * set.S11RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS11Point(e.s, p);
    if (RenormWanted(e)) Renormalise(e, k, Get(m.MeasS11Re, m.MeasS11Im, k), kTiny, kTiny, kTiny);
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
  });
}

void ProcessS21Data(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  const Settings& set = e.s.settings;
  const ErrorTerms& t = e.s.cal.Terms;
  EachPoint(e, stream, 12, e.s.run.PointsDoneS21, [&](int p, int k) {
    const Words w = Decode(e, stream, 12, p, 4, {1, 3});
    OverloadReport(e, w.w[2], w.w[4], 2);
    const Complex raw = ComplexDiv(Complex{w.w[2], w.w[4]}, Complex{w.w[1], w.w[3]});
    Put(m.RawS21Re, m.RawS21Im, k, raw);
    Put(m.MeasS21Re, m.MeasS21Im, k, ComplexDiv(raw - Get(t.EXFRe, t.EXFIm, k), Get(t.ETFRe, t.ETFIm, k)));
    if (set.S21RefLength != 0)
      Put(m.MeasS21Re, m.MeasS21Im, k, Rotate(e, Get(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS21Point(e.s, p);
    if (RenormWanted(e))
      Renormalise(e, k, kTiny, Complex{1e-6, 1e-6}, Get(m.MeasS21Re, m.MeasS21Im, k), kTiny);
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
  });
}

void ProcessS11S21Data(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  const Settings& set = e.s.settings;
  const ErrorTerms& t = e.s.cal.Terms;
  EachPoint(e, stream, 18, e.s.run.PointsDoneAll, [&](int p, int k) {
    const Words w = Decode(e, stream, 18, p, 6, {1, 4});
    const Complex ref{w.w[1], w.w[4]};
    const Complex raw11 = ComplexDiv(Complex{w.w[3], w.w[6]}, ref);
    Put(m.RawS11Re, m.RawS11Im, k, raw11);
    const Complex s11c = OnePort(t, raw11, k);
    Put(m.MeasS11Re, m.MeasS11Im, k, s11c);
    if (set.S11RefLength != 0) Put(m.MeasS11Re, m.MeasS11Im, k, Rotate(e, s11c, -2 * set.S11RefDelay, k));
    OverloadReport(e, w.w[2], w.w[5], 2);
    const Complex raw21 = ComplexDiv(Complex{w.w[2], w.w[5]}, ref);
    Put(m.RawS21Re, m.RawS21Im, k, raw21);
    const Complex n = raw21 - Get(t.EXFRe, t.EXFIm, k);
    Complex mm = ComplexMul(s11c, Get(t.ESFRe, t.ESFIm, k));
    mm += 1.0;
    const Complex q = ComplexDiv(n, mm);
    Put(m.MeasS21Re, m.MeasS21Im, k, ComplexDiv(q, Get(t.ETFRe, t.ETFIm, k)));
    if (set.S21RefLength != 0)
      Put(m.MeasS21Re, m.MeasS21Im, k, Rotate(e, Get(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS11S21Point(e.s, p);
    if (RenormWanted(e))
      Renormalise(e, k, Get(m.MeasS11Re, m.MeasS11Im, k), kTiny, Get(m.MeasS21Re, m.MeasS21Im, k), kTiny);
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
  });
}

void ProcessAllData(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  const Settings& set = e.s.settings;
  ErrorTerms& t = e.s.cal.Terms;
  EachPoint(e, stream, 36, e.s.run.PointsDoneAll, [&](int p, int k) {
    const Words w = Decode(e, stream, 36, p, 12, {1, 4, 7, 10});
    const Complex refF{w.w[1], w.w[4]};
    const Complex raw21 = ComplexDiv(Complex{w.w[2], w.w[5]}, refF);
    const Complex raw11 = ComplexDiv(Complex{w.w[3], w.w[6]}, refF);
    Put(m.RawS21Re, m.RawS21Im, k, raw21);
    Put(m.RawS11Re, m.RawS11Im, k, raw11);
    OverloadReport(e, w.w[2], w.w[5], 2);
    const Complex refR{w.w[7], w.w[10]};
    const Complex raw12 = ComplexDiv(Complex{w.w[9], w.w[12]}, refR);
    const Complex raw22 = ComplexDiv(Complex{w.w[8], w.w[11]}, refR);
    Put(m.RawS12Re, m.RawS12Im, k, raw12);
    Put(m.RawS22Re, m.RawS22Im, k, raw22);
    OverloadReport(e, w.w[9], w.w[12], 1);

    auto T = [&](const PointArray& re, const PointArray& im) { return Get(re, im, k); };
    const Complex edf = T(t.EDFRe, t.EDFIm), esf = T(t.ESFRe, t.ESFIm), erf = T(t.ERFRe, t.ERFIm);
    const Complex etf = T(t.ETFRe, t.ETFIm), elf = T(t.ELFRe, t.ELFIm);
    const Complex edr = T(t.EDRRe, t.EDRIm), esr = T(t.ESRRe, t.ESRIm), err = T(t.ERRRe, t.ERRIm);
    const Complex etr = T(t.ETRRe, t.ETRIm), elr = T(t.ELRRe, t.ELRIm);

    // Leakage of this point from the isolation model and the device's own
    // port reflections.
    const Complex d1 = raw11 - edf;
    const Complex s11c = ComplexDiv(d1, ComplexMul(esf, d1) + erf);
    const Complex d2 = raw22 - edr;
    const Complex s22c = ComplexDiv(d2, ComplexMul(esr, d2) + err);
    const Complex exf = (ComplexMul(T(t.EXF1Re, t.EXF1Im), s11c) + T(t.EXF0Re, t.EXF0Im)) +
                        ComplexMul(T(t.EXF2Re, t.EXF2Im), s22c);
    const Complex exr = (ComplexMul(T(t.EXR1Re, t.EXR1Im), s11c) + T(t.EXR0Re, t.EXR0Im)) +
                        ComplexMul(T(t.EXR2Re, t.EXR2Im), s22c);
    Put(t.EXFRe, t.EXFIm, k, exf);
    Put(t.EXRRe, t.EXRIm, k, exr);

    const Complex a = ComplexDiv(raw11 - edf, erf);
    const Complex b = ComplexDiv(raw22 - edr, err);
    const Complex c = ComplexDiv(raw21 - exf, etf);
    const Complex d = ComplexDiv(raw12 - exr, etr);
    Complex ca = ComplexMul(a, esf);
    ca += 1.0;
    Complex cb = ComplexMul(b, esr);
    cb += 1.0;
    const Complex den = ComplexMul(ca, cb) - ComplexMul(ComplexMul(ComplexMul(c, elf), elr), d);

    Complex f = ComplexMul(b, esr - elf);
    f += 1.0;
    Put(m.MeasS21Re, m.MeasS21Im, k, ComplexDiv(ComplexMul(c, f), den));
    Complex g = ComplexMul(b, esr);
    g += 1.0;
    Put(m.MeasS11Re, m.MeasS11Im, k, ComplexDiv(ComplexMul(a, g) - ComplexMul(ComplexMul(c, elf), d), den));
    Complex h = ComplexMul(a, esf - elr);
    h += 1.0;
    Put(m.MeasS12Re, m.MeasS12Im, k, ComplexDiv(ComplexMul(d, h), den));
    Complex j = ComplexMul(a, esf);
    j += 1.0;
    Put(m.MeasS22Re, m.MeasS22Im, k, ComplexDiv(ComplexMul(b, j) - ComplexMul(ComplexMul(c, elr), d), den));

    if (set.S21RefLength != 0)
      Put(m.MeasS21Re, m.MeasS21Im, k, Rotate(e, Get(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
    if (set.S12RefLength != 0)
      Put(m.MeasS12Re, m.MeasS12Im, k, Rotate(e, Get(m.MeasS12Re, m.MeasS12Im, k), -set.S12RefDelay, k));
    if (set.S11RefLength != 0)
      Put(m.MeasS11Re, m.MeasS11Im, k, Rotate(e, Get(m.MeasS11Re, m.MeasS11Im, k), -2 * set.S11RefDelay, k));
    if (set.S22RefLength != 0)
      Put(m.MeasS22Re, m.MeasS22Im, k, Rotate(e, Get(m.MeasS22Re, m.MeasS22Im, k), -2 * set.S22RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedAllPoint(e.s, p);
    if (RenormWanted(e))
      Renormalise(e, k, Get(m.MeasS11Re, m.MeasS11Im, k), Get(m.MeasS12Re, m.MeasS12Im, k),
                  Get(m.MeasS21Re, m.MeasS21Im, k), Get(m.MeasS22Re, m.MeasS22Im, k));
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
    Store(e, m.MeasS12Re, m.MeasS12Im, k, "S12");
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
    Store(e, m.MeasS22Re, m.MeasS22Im, k, "S22");
  });
}

}  // namespace qv
