// AppMemMath, SetRef "AUTO", SetSysZo and ZConversion.

#include "automation/trace_maths.h"

#include <algorithm>
#include <cfloat>
#include <cfenv>
#include <cmath>

#include "automation/member_support.h"
#include "automation/quorlink2.h"
#include "link/complex_math.h"
#include "link/network_math.h"

using quorlink2::GeneralText;
using quorlink2::GeneralTextSingle;
using namespace qv;
using namespace qv::lib;

namespace qv::lib {

namespace {

// In metres per second; used to turn the fitted delay into a length and the length back into a
// delay.
constexpr double kSpeedOfLight = 299792458;

// Pointers to one parameter's measured trace, memory trace, single undo copy and flags, so the
// maths writes the stored arrays themselves.
struct MathArrays {
  PointArray *re, *im, *memRe, *memIm, *bakRe, *bakIm;
  Flag *bakValid, *gdStale, *tdStale;
};

// Fills a only for the exact names S11, S21, S12 and S22. Any other text, lower case included,
// returns false and leaves a as it was.
bool Select(LibraryState& st, const std::string& para, MathArrays& a) {
  Measurement& m = st.shared.meas;
  LibraryOnly& l = st.lib;
  if (para == "S11")
    a = {&m.MeasS11Re,    &m.MeasS11Im,       &l.MemS11Re,   &l.MemS11Im,  &l.MathBakS11Re,
         &l.MathBakS11Im, &l.MathBakValidS11, &l.GdStaleS11, &l.TdStaleS11};
  else if (para == "S21")
    a = {&m.MeasS21Re,    &m.MeasS21Im,       &l.MemS21Re,   &l.MemS21Im,  &l.MathBakS21Re,
         &l.MathBakS21Im, &l.MathBakValidS21, &l.GdStaleS21, &l.TdStaleS21};
  else if (para == "S12")
    a = {&m.MeasS12Re,    &m.MeasS12Im,       &l.MemS12Re,   &l.MemS12Im,  &l.MathBakS12Re,
         &l.MathBakS12Im, &l.MathBakValidS12, &l.GdStaleS12, &l.TdStaleS12};
  else if (para == "S22")
    a = {&m.MeasS22Re,    &m.MeasS22Im,       &l.MemS22Re,   &l.MemS22Im,  &l.MathBakS22Re,
         &l.MathBakS22Im, &l.MathBakValidS22, &l.GdStaleS22, &l.TdStaleS22};
  else
    return false;
  return true;
}

// Point arrays are used from index 1 up to this count. Clamping keeps a bad NumPoints from running
// outside them, and 0 means no point is touched.
int Points(const LibraryState& st) { return std::clamp<int>(st.shared.settings.NumPoints, 0, kMaxPoints); }

// True if any of the four calibration kinds is switched on; AutoRefPlane refuses to fit without
// one.
bool AnyCalApplied(const CalData& cal) {
  return IsSet(cal.CalS11On) || IsSet(cal.CalS21On) || IsSet(cal.CalS11S21On) || IsSet(cal.Cal12TermOn);
}

// Converts every stored point from impedance `from` to `to`; `measuredOnly`
// feeds the parameters the applied type does not measure as 1e-6.
void ConvertStored(LibraryState& st, float from, float to, bool measuredOnly) {
  Measurement& m = st.shared.meas;
  const CalData& cal = st.shared.cal;
  bool use11 = true, use21 = true, use12 = true, use22 = true;
  // With S11 calibration only S11 keeps its data, with S21 only S21, and with S11+S21 those two.
  // Otherwise (12-term or none) all four are used.
  if (measuredOnly) {
    if (IsSet(cal.CalS11On))
      use21 = use12 = use22 = false;
    else if (IsSet(cal.CalS21On))
      use11 = use12 = use22 = false;
    else if (IsSet(cal.CalS11S21On))
      use12 = use22 = false;
  }
  // All four converted results are written back, so a parameter fed this value ends up holding
  // what the renormalisation makes of 1e-6.
  const Complex tiny{1e-6, 0};
  for (int p = 1; p <= Points(st); ++p) {
    const TwoPort in{use11 ? Complex{m.MeasS11Re[p], m.MeasS11Im[p]} : tiny,
                     use12 ? Complex{m.MeasS12Re[p], m.MeasS12Im[p]} : tiny,
                     use21 ? Complex{m.MeasS21Re[p], m.MeasS21Im[p]} : tiny,
                     use22 ? Complex{m.MeasS22Re[p], m.MeasS22Im[p]} : tiny};
    const TwoPort out = RenormaliseS(from, to, in);
    m.MeasS11Re[p] = out.p11.real(), m.MeasS11Im[p] = out.p11.imag();
    m.MeasS12Re[p] = out.p12.real(), m.MeasS12Im[p] = out.p12.imag();
    m.MeasS21Re[p] = out.p21.real(), m.MeasS21Im[p] = out.p21.imag();
    m.MeasS22Re[p] = out.p22.real(), m.MeasS22Im[p] = out.p22.imag();
  }
  // Every parameter's derived results follow the converted data.
  LibraryOnly& l = st.lib;
  for (Flag* f : {&l.GdStaleS11, &l.GdStaleS21, &l.GdStaleS12, &l.GdStaleS22, &l.TdStaleS11, &l.TdStaleS21,
                  &l.TdStaleS12, &l.TdStaleS22})
    *f = kTrue;
}

}  // namespace

// One level of undo: each +, - or / first copies the trace into the backup point by point, then
// combines it with memory in place. RESTORE copies the backup back and leaves it valid, so two
// RESTOREs in a row give the same trace. Only the chosen parameter's arrays and stale flags
// change.
std::string MemoryMath(Context& c, const std::string& para, const std::string& func) {
  LibraryState& st = *c.state;
  // func must be exactly one of these in upper case; AppMemMath upper-cases it before calling.
  if (func != "/" && func != "+" && func != "-" && func != "RESTORE") return "Error";
  MathArrays a{};
  if (!Select(st, para, a)) return "Error";
  // Without a kept trace there is nothing to go back to: the trace stays.
  if (func == "RESTORE" && !IsSet(*a.bakValid)) return "OK";
  for (int p = 1; p <= Points(st); ++p) {
    if (func == "RESTORE") {
      (*a.re)[p] = (*a.bakRe)[p];
      (*a.im)[p] = (*a.bakIm)[p];
      continue;
    }
    (*a.bakRe)[p] = (*a.re)[p];
    (*a.bakIm)[p] = (*a.im)[p];
    if (func == "/") {
      // The trace divided by memory, written over the trace: (0.4 + 0.2j) / (0.2 + 0.1j) gives 2.
      ComplexDiv((*a.re)[p], (*a.im)[p], (*a.memRe)[p], (*a.memIm)[p], (*a.re)[p], (*a.im)[p]);
    } else {
      const double sign = func == "+" ? 1 : -1;
      (*a.re)[p] += sign * (*a.memRe)[p];
      (*a.im)[p] += sign * (*a.memIm)[p];
    }
  }
  // Set only once a backup really holds data, so a RESTORE before any operation keeps returning
  // early.
  if (func != "RESTORE") *a.bakValid = kTrue;
  *a.gdStale = kTrue;
  *a.tdStale = kTrue;
  return "OK";
}

// Fits a constant delay to the phase slope of the parameter's trace and adds its length to the
// plane already set. It needs a calibration switched on (else "No Cal") and an exact S-parameter
// name after upper-casing.
std::string AutoRefPlane(Context& c, const std::string& paraIn) {
  LibraryState& st = *c.state;
  Settings& set = st.shared.settings;
  const std::string para = Upper(paraIn);
  if (!AnyCalApplied(st.shared.cal)) return "No Cal";
  MathArrays a{};
  if (!Select(st, para, a)) return "Error";
  const bool reflection = para == "S11" || para == "S22";
  const double l0 = para == "S11"   ? set.S11RefLength
                    : para == "S22" ? set.S22RefLength
                    : para == "S21" ? set.S21RefLength
                                    : set.S12RefLength;
  const int n = Points(st);
  double sum = 0, first = 0;
  // Phase differences are taken between neighbouring points, starting from point 1.
  float prev = PhaseDeg((*a.re)[1], (*a.im)[1]);
  for (int p = 2; p <= n; ++p) {
    const float phi = PhaseDeg((*a.re)[p], (*a.im)[p]);
    double d = double(prev) - double(phi);
    prev = phi;
    // Wrapping into ±180 degrees keeps a jump across the phase cut from reading as nearly a full
    // turn: 170 followed by −170 gives 340, which wraps to −20.
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    // Degrees to radians, divided by 2π × step in Hz, gives seconds of delay. A phase falling 36
    // degrees per 1 MHz step gives 36 / 57.295775 / 6.2831853e6 ≈ 100 ns.
    d = d / 57.295775 / (6.2831853 * set.FreqStep);
    if (p == 2) first = d;
    sum += d;
  }
  // The first difference counts twice, making n terms out of n − 1 differences: with 101 points at
  // 100 ns each, 100 × 100 ns plus the first, over 101, gives 100 ns. Fewer than two points fit no
  // delay.
  const double tau = n >= 2 ? (sum + first) / n : 0;
  // A reflection's delay covers the path there and back; the plane already
  // present stays, the fitted remainder is added to it.
  const double length = reflection ? l0 + kSpeedOfLight * tau / 2 : l0 + kSpeedOfLight * tau;
  // A plane that is no number (a plan without a step, values that are none)
  // would turn every later sweep into NaN: it is refused and none is stored.
  if (!std::isfinite(length) || std::fabs(length) > FLT_MAX) return "Error";
  // The common plane and its delay are stored, then copied to the chosen parameter only; 100 ns on
  // S21 gives about 29.98 m, and on S11 about 14.99 m.
  set.RefPlaneLength = static_cast<float>(length);
  set.RefPlaneDelay = static_cast<float>(set.RefPlaneLength / kSpeedOfLight);
  if (para == "S11") set.S11RefLength = set.RefPlaneLength, set.S11RefDelay = set.RefPlaneDelay;
  if (para == "S22") set.S22RefLength = set.RefPlaneLength, set.S22RefDelay = set.RefPlaneDelay;
  if (para == "S21") set.S21RefLength = set.RefPlaneLength, set.S21RefDelay = set.RefPlaneDelay;
  if (para == "S12") set.S12RefLength = set.RefPlaneLength, set.S12RefDelay = set.RefPlaneDelay;
  // The reply is the new total length in single-precision general text.
  return GeneralTextSingle(set.RefPlaneLength);
}

// Keeps track of which impedance the stored data are actually at. exMatch or 50 ohms brings the
// data back to 50 ohms and only records sysZo; RenormInhibit then makes the next call treat the
// data as 50 ohms. Otherwise the data are converted from where they are to sysZo, so a second call
// with the same value converts nothing.
std::string SetSystemZ0(Context& c, std::int16_t sysZo, bool exMatch) {
  LibraryState& st = *c.state;
  Settings& set = st.shared.settings;
  // The impedance the stored data are referred to: 50 ohms unless the sweeps
  // renormalise.
  const float stored = IsSet(set.RenormOn) && !IsSet(set.RenormInhibit) ? set.SystemZ0 : 50.0f;
  if (sysZo == 50 || exMatch) {
    if (stored != 50.0f) ConvertStored(st, stored, 50.0f, false);
    set.RenormOn = sysZo == 50 ? kFalse : kTrue;
    set.SystemZ0 = sysZo;
    set.RenormInhibit = sysZo == 50 ? kFalse : kTrue;
    return "OK";
  }
  // Only the parameters the applied calibration measures are carried into the new impedance; the
  // others enter as 1e-6.
  if (float(sysZo) != stored) ConvertStored(st, stored, float(sysZo), true);
  set.RenormInhibit = kFalse;
  set.RenormOn = kTrue;
  set.SystemZ0 = sysZo;
  return "OK";
}

}  // namespace qv::lib

// Answers "No Memory" before looking at its arguments when no memory trace is kept. Both texts are
// upper-cased, so "s21" and "restore" are accepted here, though MemoryMath itself takes only upper
// case.
Quorlink_02::Text Quorlink_02::AppMemMath(const Variant& para, const Variant& Func) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member([&]() -> std::string {
    if (!IsSet(c.state->shared.display.MemoryValid)) return "No Memory";
    return MemoryMath(c, Upper(para.ToText()), Upper(Func.ToText()));
  });
}

// Renormalises one set of S-parameters supplied by the caller and touches no stored data. The
// reply gives real and imaginary parts in argument order (11, 21, 12, 22), eight numbers joined by
// commas, not in TwoPort's field order.
Quorlink_02::Text Quorlink_02::ZConversion(const Variant& ZoOld, const Variant& ZoNew, const Variant& A11R,
                                           Variant& A11I, Variant& A21R, Variant& A21I, Variant& A12R,
                                           double& A12I, double& A22R, double& A22I) {
  RefuseOtherThreads();
  return Trapped([&]() -> std::string {
    const float from = static_cast<float>(Finite(ZoOld.ToSingle()));
    const float to = static_cast<float>(Finite(ZoNew.ToSingle()));
    const TwoPort in{{WithinSingle(A11R.ToDouble()), WithinSingle(A11I.ToDouble())},
                     {WithinSingle(A12R.ToDouble()), WithinSingle(A12I)},
                     {WithinSingle(A21R.ToDouble()), WithinSingle(A21I.ToDouble())},
                     {WithinSingle(A22R), WithinSingle(A22I)}};
    // Even parts and impedances within range can overflow on the way (the
    // denominator's square): the answer would then be zeros, not an error.
    std::feclearexcept(FE_OVERFLOW);
    const TwoPort out = RenormaliseS(from, to, in);
    // An overflow flagged anywhere in the renormalisation turns the reply into "Error" instead of
    // a row of numbers.
    if (std::fetestexcept(FE_OVERFLOW)) return "Error";
    std::string r;
    for (const Complex& v : {out.p11, out.p21, out.p12, out.p22})
      r += (r.empty() ? "" : ",") + GeneralText(Finite(v.real())) + "," + GeneralText(Finite(v.imag()));
    return r;
  });
}
