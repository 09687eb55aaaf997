/*
 * Converts corrected complex sweep points into the values each display channel plots and hands
 * them to the frontend. The layout names a range of channels, and a point or trace reaches only
 * those whose Param matches it. Convert handles one point: optional memory maths in "Memory+"
 * mode, conversion by the channel's Format into TraceVal (and TraceIm for Smith), then smoothing
 * or a direct store. StoreWholeTrace does the same arithmetic for a whole trace in one loop and
 * one store when the format needs no earlier point and no smoothing. Group Delay keeps the
 * previous phase per channel, and TD collects delayed points until point kTdBins triggers the
 * transform.
 */
#include "link/display_format.h"

#include <cmath>

#include "link/complex_math.h"
#include "link/smoothing.h"

namespace qv {

namespace {

// Only these four names are converted. Any other param is dropped by RouteToChannel and by the
// trace entry points.
bool IsReflection(std::string_view p) { return p == "S11" || p == "S22"; }
bool IsTransmission(std::string_view p) { return p == "S21" || p == "S12"; }

// Value in the "mU" unit or unchanged.
double MilliUnits(std::string_view units, double v) { return units == "mU" ? v / 0.001 : v; }

// The channels a layout shows, first..last; none for an empty or unknown layout.
void LayoutChannels(std::string_view layout, int& first, int& last) {
  // first > last makes every caller's channel loop run zero times.
  first = 0, last = -1;
  if (layout == "one") {
    first = last = 1;
  } else if (layout == "one-two") {
    first = 1, last = 2;
  } else if (layout == "three-four") {
    first = 3, last = 4;
  } else if (layout == "all") {
    first = 1, last = 4;
  }
}

// What Convert does to each point with the channel's memory before the
// format: decided once for a whole trace.
enum class MemoryMaths { kNone, kPlus, kSubtract, kDivide };

MemoryMaths MemoryMathsOf(const State& st, const DisplayChannel& ch) {
  // Returns kNone unless the mode is "Memory+" with memory stored. An unknown MemoryOp also gives
  // kNone, because Convert then leaves the point as it is.
  if (st.display.DisplayMode != "Memory+" || !IsSet(ch.MemoryStored)) return MemoryMaths::kNone;
  const std::string_view op = st.display.MemoryOp;
  if (op == "Plus") return MemoryMaths::kPlus;
  if (op == "Subtract") return MemoryMaths::kSubtract;
  if (op == "Divide") return MemoryMaths::kDivide;
  return MemoryMaths::kNone;
}

// The formats whose points are stored as they are converted, each once and
// never changed by a later point, so that a whole trace can be converted in
// one loop and handed over afterwards.
enum class WholeFormat { kNone, kLogMag, kPhase, kSmith, kSwr, kLinMag, kReal, kImag };

// Group Delay and TD never take this path: the first depends on the previous point's phase, and
// the second collects the sweep before a transform. Transmission with "Smith" or "SWR" gives
// kNone, and Convert then stores nothing for it either.
WholeFormat WholeFormatOf(std::string_view f, bool reflection, bool smoothing) {
  // "Smith" is never smoothed: the chart needs the complex point itself.
  if (f == "Smith" && reflection) return WholeFormat::kSmith;
  if (smoothing) return WholeFormat::kNone;
  if (f == "LogMag") return WholeFormat::kLogMag;
  if (f == "Phase") return WholeFormat::kPhase;
  if (f == "SWR" && reflection) return WholeFormat::kSwr;
  if (f == "LinMag") return WholeFormat::kLinMag;
  if (f == "Real") return WholeFormat::kReal;
  if (f == "Imag") return WholeFormat::kImag;
  return WholeFormat::kNone;
}

// Calls f(k, re, im) for k = 0..points-1 with point k + 1 of re and im
// (element 0 being point 1) after the memory maths, in the very operations
// and order Convert uses for one point.
template <MemoryMaths Op, class F>
void EachOperand(const double* re, const double* im, const double* mr, const double* mi, int points, F f) {
  // Op is a template argument, so the memory branch is chosen at compile time rather than per
  // point.
  for (int k = 0; k < points; ++k) {
    double r = re[k], m = im[k];
    if constexpr (Op == MemoryMaths::kPlus) {
      r = r + mr[k];
      m = m + mi[k];
    } else if constexpr (Op == MemoryMaths::kSubtract) {
      r = r - mr[k];
      m = m - mi[k];
    } else if constexpr (Op == MemoryMaths::kDivide) {
      // The call has the same shape as the one in Convert, so both paths give bit-identical
      // results. A zero memory point yields 0 through the floor of ComplexDiv.
      ComplexDiv(r, m, mr[k], mi[k], r, m);
    }
    f(k, r, m);
  }
}

template <class F>
void EachOperand(MemoryMaths op, const double* re, const double* im, const double* mr, const double* mi,
                 int points, F f) {
  // Turns the runtime choice into one template instance per operation.
  switch (op) {
    case MemoryMaths::kNone:
      return EachOperand<MemoryMaths::kNone>(re, im, mr, mi, points, f);
    case MemoryMaths::kPlus:
      return EachOperand<MemoryMaths::kPlus>(re, im, mr, mi, points, f);
    case MemoryMaths::kSubtract:
      return EachOperand<MemoryMaths::kSubtract>(re, im, mr, mi, points, f);
    case MemoryMaths::kDivide:
      return EachOperand<MemoryMaths::kDivide>(re, im, mr, mi, points, f);
  }
}

}  // namespace

bool DisplayConverter::StoreWholeTrace(State& st, Frontend& fe, const double* re, const double* im,
                                       int points, bool reflection, bool smoothing, int slot, int channel) {
  DisplayChannel& ch = st.display.Channels[channel];
  const WholeFormat format = WholeFormatOf(ch.Format, reflection, smoothing);
  // Returning false sends the caller to the per-point Convert loop. Point counts outside
  // 1..kMaxPoints do the same.
  if (format == WholeFormat::kNone || points < 1 || points > kMaxPoints) return false;
  const MemoryMaths op = MemoryMathsOf(st, ch);
  const bool milli = ch.Units == "mU";
  // Element 0 is point 1 in each.
  const double *mr = ch.MemVal.data() + 1, *mi = ch.MemIm.data() + 1;
  double *val = ch.TraceVal.data() + 1, *valIm = ch.TraceIm.data() + 1;
  switch (format) {
    case WholeFormat::kLogMag:
      EachOperand(op, re, im, mr, mi, points, [val](int k, double r, double m) { val[k] = LogMagDb(r, m); });
      break;
    case WholeFormat::kPhase:
      EachOperand(op, re, im, mr, mi, points, [val](int k, double r, double m) { val[k] = PhaseDeg(r, m); });
      break;
    case WholeFormat::kSmith:
      EachOperand(op, re, im, mr, mi, points, [val, valIm](int k, double r, double m) {
        val[k] = r;
        valIm[k] = m;
      });
      break;
    case WholeFormat::kSwr:
      EachOperand(op, re, im, mr, mi, points, [val, milli](int k, double r, double m) {
        // Computed in float, as Convert does. Clamping |gamma| to 0.99 caps SWR at 1.99 / 0.01 =
        // 199, and |gamma| = 0.5 gives 1.5 / 0.5 = 3.
        float g = static_cast<float>(std::sqrt(r * r + m * m));
        if (g > 0.99) g = 0.99f;
        const float v = (1 + g) / (1 - g);
        val[k] = milli ? v / 0.001 : v;
      });
      break;
    case WholeFormat::kLinMag:
      EachOperand(op, re, im, mr, mi, points, [val, milli](int k, double r, double m) {
        const double v = std::sqrt(r * r + m * m);
        val[k] = milli ? v / 0.001 : v;
      });
      break;
    case WholeFormat::kReal:
      EachOperand(op, re, im, mr, mi, points,
                  [val, milli](int k, double r, double) { val[k] = milli ? r / 0.001 : r; });
      break;
    case WholeFormat::kImag:
      EachOperand(op, re, im, mr, mi, points,
                  [val, milli](int k, double, double m) { val[k] = milli ? m / 0.001 : m; });
      break;
    case WholeFormat::kNone:
      break;
  }
  // One call hands all points to graph channel - 1. TraceIm goes along only for Smith.
  fe.StoreTracePoints(points, channel - 1, slot, ch.TraceVal.data(),
                      format == WholeFormat::kSmith ? ch.TraceIm.data() : nullptr);
  return true;
}

void DisplayConverter::StorePointAllChannels(State& st, Frontend& fe, double re, double im, int point,
                                             std::string_view param, int slot) {
  // Routes the same point to each channel of the layout. RouteToChannel skips channels that show
  // another parameter.
  int first = 0, last = -1;
  LayoutChannels(st.display.ChannelLayout, first, last);
  for (int channel = first; channel <= last; ++channel)
    RouteToChannel(st, fe, re, im, point, param, slot, channel);
}

void DisplayConverter::StoreTraceAllChannels(State& st, Frontend& fe, const PointArray& re,
                                             const PointArray& im, int points, std::string_view param,
                                             int slot) {
  int first = 0, last = -1;
  LayoutChannels(st.display.ChannelLayout, first, last);
  const bool reflection = IsReflection(param);
  if (!reflection && !IsTransmission(param)) return;
  // Smoothing is decided once for the whole trace, from the percentage and the frontend's switch.
  const bool smoothing = st.settings.SmoothPercent > 0 && fe.SmoothOnSelected();
  for (int channel = first; channel <= last; ++channel) {
    const DisplayChannel& ch = st.display.Channels[channel];
    if (param != ch.Param) continue;
    // The whole-trace path is tried first. When it declines, each point goes through Convert in
    // order, which Group Delay needs.
    if (StoreWholeTrace(st, fe, re.data(), im.data(), points, reflection, smoothing, slot, channel)) continue;
    for (int i = 1; i <= points; ++i) Convert(st, fe, reflection, re[i], im[i], i, channel, ch.Format, slot);
  }
}

void DisplayConverter::StoreTraceChannel(State& st, Frontend& fe, const TraceArray& re, const TraceArray& im,
                                         int points, std::string_view param, int slot, int channel) {
  const DisplayChannel& ch = st.display.Channels[channel];
  if (param != ch.Param) return;
  const bool reflection = IsReflection(param);
  if (!reflection && !IsTransmission(param)) return;
  const bool smoothing = st.settings.SmoothPercent > 0 && fe.SmoothOnSelected();
  // Element 0 of a TraceArray is skipped here, so that element 0 of what StoreWholeTrace receives
  // is point 1.
  if (StoreWholeTrace(st, fe, re.data() + 1, im.data() + 1, points, reflection, smoothing, slot, channel))
    return;
  for (int i = 1; i <= points; ++i) Convert(st, fe, reflection, re[i], im[i], i, channel, ch.Format, slot);
}

void DisplayConverter::StorePointChannel(State& st, Frontend& fe, double re, double im, int point,
                                         std::string_view param, int slot, int channel) {
  RouteToChannel(st, fe, re, im, point, param, slot, channel);
}

void DisplayConverter::RouteToChannel(State& st, Frontend& fe, double re, double im, int point,
                                      std::string_view param, int slot, int channel) {
  const DisplayChannel& ch = st.display.Channels[channel];
  if (param != ch.Param) return;
  if (IsReflection(param))
    ConvertReflectionPoint(st, fe, re, im, point, channel, ch.Format, slot);
  else if (IsTransmission(param))
    ConvertTransmissionPoint(st, fe, re, im, point, channel, ch.Format, slot);
}

void DisplayConverter::ConvertReflectionPoint(State& st, Frontend& fe, double re, double im, int point,
                                              int channel, std::string_view format, int slot) {
  Convert(st, fe, true, re, im, point, channel, format, slot);
}

void DisplayConverter::ConvertTransmissionPoint(State& st, Frontend& fe, double re, double im, int point,
                                                int channel, std::string_view format, int slot) {
  Convert(st, fe, false, re, im, point, channel, format, slot);
}

// re and im are copies: the memory maths below must never reach the corrected
// arrays the parsers pass them from.
void DisplayConverter::Convert(State& st, Frontend& fe, bool reflection, double re, double im, int point,
                               int channel, std::string_view format, int slot) {
  DisplayChannel& ch = st.display.Channels[channel];
  const std::string_view units = ch.Units;
  const int graph = channel - 1;

  // These are the same operations, in the same order, as in EachOperand, so the two paths agree
  // exactly.
  if (st.display.DisplayMode == "Memory+" && IsSet(ch.MemoryStored)) {
    const double mr = ch.MemVal[point], mi = ch.MemIm[point];
    const std::string_view op = st.display.MemoryOp;
    if (op == "Plus") {
      re = re + mr;
      im = im + mi;
    } else if (op == "Subtract") {
      re = re - mr;
      im = im - mi;
    } else if (op == "Divide") {
      // With a memory point of 0, the floor of ComplexDiv gives 0 rather than an infinite value.
      ComplexDiv(re, im, mr, mi, re, im);
    }
  }

  if (format == "LogMag") {
    ch.TraceVal[point] = LogMagDb(re, im);
  } else if (format == "Phase") {
    ch.TraceVal[point] = PhaseDeg(re, im);
  } else if (format == "Smith" && reflection) {
    ch.TraceVal[point] = re;
    ch.TraceIm[point] = im;
    // Never smoothed: the chart needs the complex point itself.
    fe.StoreTracePoint(point, graph, slot, ch.TraceVal[point], ch.TraceIm[point]);
    return;
  } else if (format == "SWR" && reflection) {
    float g = static_cast<float>(std::sqrt(re * re + im * im));
    if (g > 0.99) g = 0.99f;
    const float v = (1 + g) / (1 - g);
    ch.TraceVal[point] = MilliUnits(units, v);
  } else if (format == "Group Delay") {
    // One stored phase is kept per channel, apart for reflection and transmission. Point 1 of each
    // sweep resets it.
    float& prev = reflection ? PrevPhaseRefl[channel] : PrevPhaseTrans[channel];
    const float phi = PhaseDeg(re, im);
    if (point <= 1) {
      // No difference yet; the hand-over repeats what point 1 already shows.
      prev = phi;
    } else {
      // This is the phase drop since the previous point, wrapped into -180..180. For example, prev
      // = -170 and phi = 175 give -345, which wraps to +15.
      double v = static_cast<float>(prev - phi);
      prev = phi;
      if (v > 180) v = v - 360;
      if (v < -180) v = v + 360;
      // Converts degrees to radians, then divides by 2 pi times the step, giving delay =
      // -d(phase)/d(omega). A 36 degree drop over a 1e6 step gives 0.628 rad / 6.28e6 = 1e-7 s,
      // shown as 100 in "ns".
      v = v / 57.295775;
      v = v / (st.settings.FreqStep * 6.2831853);  // seconds, over one frequency step
      if (units == "ps")
        v = v / 1e-12;
      else if (units == "ns")
        v = v / 1e-9;
      else if (units == "us")
        v = v / 1e-6;
      ch.TraceVal[point] = v;
      // Point 1 has no difference of its own; it shows that of point 2.
      ch.TraceVal[1] = ch.TraceVal[2];
    }
  } else if (format == "LinMag") {
    ch.TraceVal[point] = MilliUnits(units, std::sqrt(re * re + im * im));
  } else if (format == "Real") {
    ch.TraceVal[point] = MilliUnits(units, re);
  } else if (format == "Imag") {
    ch.TraceVal[point] = MilliUnits(units, im);
  } else if (format == "TD") {
    ConvertTimeDomain(st, fe, re, im, point, channel, slot);
    return;
  } else {
    return;
  }

  // The point is smoothed when both the percentage and the frontend's switch are on. Otherwise it
  // is stored with an imaginary part of 0.
  if (st.settings.SmoothPercent > 0 && fe.SmoothOnSelected())
    SmoothTracePoint(st, fe, channel, point, slot);
  else
    fe.StoreTracePoint(point, graph, slot, ch.TraceVal[point], 0);
}

void DisplayConverter::ConvertTimeDomain(State& st, Frontend& fe, double re, double im, int point, int channel,
                                         int slot) {
  const Settings& set = st.settings;
  TdSweep& sweep = TdSweeps[channel];
  // Each point is turned by the fixed delay at its frequency and kept in this channel's sweep at
  // its point index.
  ApplyElectricalDelay(re, im, kTdFixedDelay, sweep.Re[point], sweep.Im[point], point, set.StartFreq,
                       set.FreqStep);
  // The transform needs the whole 1024-point sweep; with fewer points a "TD"
  // channel is never updated.
  if (point != kTdBins) return;

  // Status panel 6 shows the work in progress and gets the sweep status back once the trace is
  // stored.
  fe.SetStatusPanel(6, "Computing TD");
  for (int i = 1; i <= kTdBins; ++i) {
    Td.TdInRe[i] = sweep.Re[i];
    Td.TdInIm[i] = sweep.Im[i];
  }
  // The transform reads bins 1..kTdBins copied just above, along with the window, DC mode, Kaiser
  // order and DC resistance from the settings.
  Td.TimeDomainTransform(set.TdWindow, set.TdDcMode, set.TdKaiserOrder, set.TdDcResistance);

  DisplayChannel& ch = st.display.Channels[channel];
  // Any unit other than "U" or "mU" gives scale 0, so every plotted value is 0.
  const double scale = ch.Units == "U" ? 1 : ch.Units == "mU" ? 1000 : 0;
  // SplineSetup runs once, before any SplineEvaluate call in the loop below.
  Td.SplineSetup();
  for (int i = 1; i <= kTdBins; ++i) {
    // TdT1 and TdStep are in ns. TdT1 = 0 and TdStep = 0.1 put point 11 at 1 ns, which is 1e-9 s.
    const float t = static_cast<float>(((i - 1) * set.TdStep + set.TdT1) * 1e-9);
    ch.TraceVal[i] = scale * Td.SplineEvaluate(t);
    fe.StoreTracePoint(i, channel - 1, slot, ch.TraceVal[i], 0);
  }
  fe.SetStatusPanel(6, st.run.SweepStatusText);
}

}  // namespace qv
