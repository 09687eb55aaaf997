// GetData, GetMem and SaveToMem, and the formatting behind them.

#include "automation/point_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "automation/member_support.h"
#include "automation/quorlink2.h"
#include "link/complex_math.h"
#include "link/display_format.h"
#include "link/smoothing.h"
#include "link/time_domain.h"

using quorlink2::GeneralText;
using quorlink2::GeneralTextSingle;
using namespace qv;
using namespace qv::lib;

namespace qv::lib {

namespace {

// LogMagDb gets this floor, so a zero trace reads 20·log10(1e-10) = -200 dB.
constexpr double kLogMagFloor = 1e-10;
// Vswr gets this magnitude cap, so a full reflection, or a magnitude above 1, reads (1 + 0.999) /
// (1 − 0.999) = 1999.
constexpr double kSwrLimit = 0.999;

// Points at one parameter's arrays. Memory traces leave smooth, td and tdStale null, so only data
// traces are smoothed or transformed.
struct Trace {
  PointArray* re = nullptr;
  PointArray* im = nullptr;
  PointArray* smooth = nullptr;
  PointArray* gd = nullptr;
  Flag* gdStale = nullptr;
  CheckedArray<float, 1, kMaxPoints>* td = nullptr;
  Flag* tdStale = nullptr;
};

const char* const kParams[] = {"S11", "S21", "S12", "S22"};

// Keywords are compared exactly and case-sensitively. The index order matches the cases of
// DataTrace and MemoryTrace, and -1 means the parameter is unknown.
int ParamIndex(const std::string& para) {
  for (int i = 0; i < 4; ++i)
    if (para == kParams[i]) return i;
  return -1;
}

Trace DataTrace(LibraryState& st, int i) {
  Measurement& m = st.shared.meas;
  LibraryOnly& l = st.lib;
  switch (i) {
    case 0:
      return {&m.MeasS11Re,  &m.MeasS11Im,   &l.SmoothBufS11, &l.GdDataS11,
              &l.GdStaleS11, &l.TdResultS11, &l.TdStaleS11};
    case 1:
      return {&m.MeasS21Re,  &m.MeasS21Im,   &l.SmoothBufS21, &l.GdDataS21,
              &l.GdStaleS21, &l.TdResultS21, &l.TdStaleS21};
    case 2:
      return {&m.MeasS12Re,  &m.MeasS12Im,   &l.SmoothBufS12, &l.GdDataS12,
              &l.GdStaleS12, &l.TdResultS12, &l.TdStaleS12};
    default:
      return {&m.MeasS22Re,  &m.MeasS22Im,   &l.SmoothBufS22, &l.GdDataS22,
              &l.GdStaleS22, &l.TdResultS22, &l.TdStaleS22};
  }
}

Trace MemoryTrace(LibraryState& st, int i) {
  LibraryOnly& l = st.lib;
  switch (i) {
    case 0:
      return {&l.MemS11Re, &l.MemS11Im, nullptr, &l.GdMemS11, &l.GdMemStaleS11};
    case 1:
      return {&l.MemS21Re, &l.MemS21Im, nullptr, &l.GdMemS21, &l.GdMemStaleS21};
    case 2:
      return {&l.MemS12Re, &l.MemS12Im, nullptr, &l.GdMemS12, &l.GdMemStaleS12};
    default:
      return {&l.MemS22Re, &l.MemS22Im, nullptr, &l.GdMemS22, &l.GdMemStaleS22};
  }
}

// The points a query may address: the plan, never beyond the arrays.
int PointLimit(const LibraryState& st) {
  // A negative point count gives 0, so every point is then refused.
  return std::clamp<int>(st.shared.settings.NumPoints, 0, kMaxPoints);
}

// When the flag is set, the whole array is rebuilt. Point p's delay is the phase drop from p−1 to
// p, wrapped into ±180°, converted to radians and divided by 2π·step. For example, 170° followed
// by -170° gives d = 340 − 360 = -20°. Point 1 copies point 2. The flag is then cleared, so later
// queries read the cache until something marks it stale again.
double GroupDelay(const LibraryState& st, Trace& t, int pnt) {
  if (IsSet(*t.gdStale)) {
    const int n = PointLimit(st);
    const double step = st.shared.settings.FreqStep;
    float prev = PhaseDeg((*t.re)[1], (*t.im)[1]);
    for (int p = 2; p <= n; ++p) {
      const float phi = PhaseDeg((*t.re)[p], (*t.im)[p]);
      double d = double(prev) - double(phi);
      if (d > 180) d -= 360;
      if (d < -180) d += 360;
      (*t.gd)[p] = (d / 57.295775) / (step * 6.2831853);
      prev = phi;
    }
    (*t.gd)[1] = (*t.gd)[2];
    *t.gdStale = kFalse;
  }
  return (*t.gd)[pnt];
}

enum class Quantity { Real, Imag, LogMag, LinMag, Phase, Swr, Gd, Td, None };

// TD is refused for memory traces, so GetMem with "TD" gives "Error".
Quantity QuantityOf(const std::string& k, bool withTd) {
  if (k == "REAL") return Quantity::Real;
  if (k == "IMAG") return Quantity::Imag;
  if (k == "LOGMAG") return Quantity::LogMag;
  if (k == "LINMAG") return Quantity::LinMag;
  if (k == "PHASE") return Quantity::Phase;
  if (k == "SWR") return Quantity::Swr;
  if (k == "GD") return Quantity::Gd;
  if (k == "TD" && withTd) return Quantity::Td;
  return Quantity::None;
}

// The value of point p; group delay from the (current) array.
double ValueAt(const Trace& t, Quantity q, int p) {
  const double re = (*t.re)[p], im = (*t.im)[p];
  switch (q) {
    case Quantity::Real:
      return re;
    case Quantity::Imag:
      return im;
    case Quantity::LogMag:
      return LogMagDb(re, im, kLogMagFloor);
    case Quantity::LinMag:
      return std::sqrt(im * im + re * re);
    case Quantity::Phase:
      return PhaseDeg(re, im);
    case Quantity::Swr:
      return Vswr(re, im, kSwrLimit);
    default:
      return (*t.gd)[p];
  }
}

// The weighted average of the smoothing buffer around point pnt. The window
// is moved inward at the plan's ends; the weights fall from 1 to 0.2 at the
// window's edge and are never negative.
double SmoothTracePoint(const LibraryState& st, PointArray& buf, int pnt) {
  const int n = PointLimit(st);
  int w = int(std::floor(double(st.shared.settings.SmoothPercent) * n / 100));
  if (w < 1) w = 1;
  if (w > 3 && w % 2 == 0) --w;
  const int h = w / 2;
  int c = pnt;
  if (pnt <= h)
    c = h + 1;
  else if (pnt > n - h)
    c = n - h;
  if (c < 1) c = 1;
  double sum = 0;
  float weights = 0;
  for (int i = c - h; i <= c + h; ++i) {
    const float g = w <= 3 ? 1.0f : float(SmoothTaperWeight(h, std::abs(i - c)));
    sum += g * buf[i];
    weights += g;
  }
  const double result = sum / weights;
  buf[c] = result;
  buf[pnt] = result;
  return result;
}

// The buffer is refilled with ap = floor(percent·n/100) + 1 values of the asked quantity, so
// phases are averaged without unwrapping. At 3% of 101 points, ap = 4 and hf = 2, so point 50
// fills 48..52, which covers the window.
double SmoothedValue(const LibraryState& st, const Trace& t, Quantity q, int pnt) {
  const int n = PointLimit(st);
  const int ap = int(std::floor(double(st.shared.settings.SmoothPercent) * n / 100)) + 1;
  const int hf = ap / 2;
  int from, to;
  if (pnt <= hf)
    from = 1, to = ap + 1;
  else if (pnt > n - hf)
    from = n - ap, to = n;
  else
    from = pnt - hf, to = pnt - hf + ap;
  from = std::max(from, 1);
  to = std::min(to, n);
  for (int p = from; p <= to; ++p) (*t.smooth)[p] = ValueAt(t, q, p);
  return SmoothTracePoint(st, *t.smooth, pnt);
}

// The checks run in order (point, parameter, quantity), and the first that fails gives "Error". TD
// answers with a single-precision time and value. GD refreshes the cache before ValueAt reads it,
// and the memory is never smoothed.
std::string Format(Context& c, const std::string& para, const std::string& measType, std::int16_t pnt,
                   bool memory) {
  LibraryState& st = *c.state;
  if (pnt < 1 || pnt > PointLimit(st)) return "Error";
  const double freq = st.shared.settings.StartFreq + (pnt - 1) * st.shared.settings.FreqStep;
  const int i = ParamIndex(para);
  if (i < 0) return "Error";
  const Quantity q = QuantityOf(measType, !memory);
  if (q == Quantity::None) return "Error";
  Trace t = memory ? MemoryTrace(st, i) : DataTrace(st, i);
  if (q == Quantity::Td) {
    if (TimeDomainResponse(c, para) != 0) return "Error";
    const float time = float(st.shared.settings.TdT1 + (pnt - 1) * st.shared.settings.TdStep);
    return GeneralTextSingle(time) + "," + GeneralTextSingle((*t.td)[pnt]);
  }
  if (q == Quantity::Gd) GroupDelay(st, t, pnt);
  const bool smooth = !memory && IsSet(st.lib.SmoothingOn);
  const double value = smooth ? SmoothedValue(st, t, q, pnt) : ValueAt(t, q, pnt);
  return GeneralText(freq) + "," + GeneralText(value);
}

}  // namespace

// Runs the shared formatting on the measured traces, so TD and smoothing apply.
std::string FormatData(Context& c, const std::string& para, const std::string& measType, std::int16_t pnt) {
  return Format(c, para, measType, pnt, false);
}

// Runs the shared formatting on the memory traces, without TD or smoothing.
std::string FormatMemData(Context& c, const std::string& para, const std::string& measType,
                          std::int16_t pnt) {
  return Format(c, para, measType, pnt, true);
}

// Returns -1 for an unknown parameter; otherwise it rebuilds the array if the flag is set and
// reads the cache.
double GroupDelayData(Context& c, const std::string& para, int pnt) {
  const int i = ParamIndex(para);
  if (i < 0) return -1;
  Trace t = DataTrace(*c.state, i);
  return GroupDelay(*c.state, t, pnt);
}

// The other three parameters are marked stale first, so switching parameters forces a new
// transform when the query comes back. A response that is not stale is returned as ready even
// after the plan has changed. Each point gets the fixed electrical delay before the transform. The
// spline is then evaluated at TdT1 + (k−1)·TdStep, scaled by 1e-9 into seconds.
int TimeDomainResponse(Context& c, const std::string& para) {
  LibraryState& st = *c.state;
  const int i = ParamIndex(para);
  if (i < 0) return 1;
  for (int j = 0; j < 4; ++j)
    if (j != i) *DataTrace(st, j).tdStale = kTrue;
  Trace t = DataTrace(st, i);
  if (!IsSet(*t.tdStale)) return 0;
  const Settings& set = st.shared.settings;
  if (set.NumPoints != kMaxPoints) return 1;
  TimeDomain& td = c.Transform();
  for (int k = 1; k <= kMaxPoints; ++k) {
    double re, im;
    ApplyElectricalDelay((*t.re)[k], (*t.im)[k], kTdFixedDelay, re, im, k, set.StartFreq, set.FreqStep);
    td.TdInRe[k] = re;
    td.TdInIm[k] = im;
  }
  td.TimeDomainTransform(set.TdWindow, set.TdDcMode, set.TdKaiserOrder, set.TdDcResistance);
  td.SplineSetup();
  for (int k = 1; k <= kMaxPoints; ++k) {
    const float time = float(((k - 1) * set.TdStep + set.TdT1) * 1e-9);
    (*t.td)[k] = float(td.SplineEvaluate(time));
  }
  *t.tdStale = kFalse;
  return 0;
}

}  // namespace qv::lib

// The keywords are upper-cased here, so lower-case input is accepted even though the formatting
// compares exactly.
Quorlink_02::Text Quorlink_02::GetData(const Variant& para, const Variant& MeasType, const Variant& Pnt) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member(
      [&] { return FormatData(c, Upper(para.ToText()), Upper(MeasType.ToText()), Pnt.ToInteger()); });
}

Quorlink_02::Text Quorlink_02::GetMem(const Variant& para, const Variant& MeasType, const Variant& Pnt) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member(
      [&] { return FormatMemData(c, Upper(para.ToText()), Upper(MeasType.ToText()), Pnt.ToInteger()); });
}

// Copies only the plan's points and marks the memory's group delay stale, so the next GetMem with
// "GD" rebuilds it from the new copy.
Quorlink_02::Text Quorlink_02::SaveToMem(const Variant& para) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member([&]() -> std::string {
    const int i = ParamIndex(Upper(para.ToText()));
    LibraryState& st = *c.state;
    // Any parameter, also one it does not know, marks the memory valid.
    st.shared.display.MemoryValid = kTrue;
    if (i < 0) return "Error";
    const Trace data = DataTrace(st, i);
    const Trace mem = MemoryTrace(st, i);
    for (int p = 1; p <= PointLimit(st); ++p) {
      (*mem.re)[p] = (*data.re)[p];
      (*mem.im)[p] = (*data.im)[p];
    }
    *mem.gdStale = kTrue;
    return "OK";
  });
}
