// Measure: dispatch by the applied calibration type, the four sweep drivers
// and their decoders.

#include "automation/measurement.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "automation/engine.h"
#include "automation/member_support.h"
#include "automation/quorlink2.h"
#include "link/deembed.h"
#include "link/point_correction.h"
#include "link/point_values.h"

using namespace qv;
using namespace qv::lib;

namespace qv::lib {

namespace {

const Complex kTiny{1e-6, 0};

void YieldAfterPoint(Context& c) {
  if (c.pointYield) {
    c.pointYield();
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (app && app->thread() == QThread::currentThread()) QCoreApplication::processEvents();
}

// The points of the reply that are decoded: complete ones, never more than
// the plan or the arrays hold.
int PointsInReply(const LibraryState& st, const std::string& reply, int size) {
  const long complete = static_cast<long>(reply.size()) / size;
  const long plan = std::clamp<long>(st.shared.settings.NumPoints, 0, kMaxPoints);
  return static_cast<int>(std::min(complete, plan));
}

template <typename Point>
void EachPoint(Context& c, const std::string& reply, int size, std::int16_t& counter, bool yields,
               Point point) {
  const int n = PointsInReply(*c.state, reply, size);
  counter = 0;
  while (counter < n) {
    const int p = counter;
    ++counter;
    point(p, p + 1);
    if (yields) YieldAfterPoint(c);
  }
}

struct Driver {
  const char* trigger;
  int bytesPerPoint;
  std::string (*decode)(Context&, const std::string&);
  const char* noCalibration;
  const char* noResponse;
};

const Driver kS11Driver{"M", 12, ProcessS11Data, "No Calibration (Measure S11)", "No Response (measure S11)"};
const Driver kS21Driver{"S", 12, ProcessS21Data, "No Calibration (measure S21)", "No Response (measure S21)"};
const Driver kS11S21Driver{"YO", 18, ProcessS11S21Data, "No Calibration (Measure All)",
                           "No Response (measure all)"};
const Driver kAllDriver{"A", 36, ProcessAllData, "No Calibration (Measure All)", "No Response (measure all)"};

std::string RunDriver(Context& c, const Driver& d) {
  State& s = c.state->shared;
  RunState& run = s.run;
  if (!IsSet(s.cal.CalPresent)) {
    run.SweepIdle = kTrue;
    return d.noCalibration;
  }
  if (CheckReady(c) == "E") {
    run.SweepIdle = kTrue;
    return d.noResponse;
  }
  run.SweepOn = kTrue;
  run.SweepStatusText = "SWEEP ON";
  SendString(c, d.trigger);
  const std::int32_t count = std::int32_t(s.settings.NumPoints) * d.bytesPerPoint;
  const std::string reply = ReadReply(c, count, std::int32_t(s.settings.NumAverages) * 20);
  const std::string result = IsSet(s.link.NoResponse) ? std::string(d.noResponse) : d.decode(c, reply);
  run.SweepIdle = kTrue;
  run.SweepOn = kFalse;
  run.SweepStatusText = "Sweep Off";
  return result;
}

}  // namespace

void MarkDerivedStale(LibraryState& st) {
  LibraryOnly& l = st.lib;
  for (Flag* f : {&l.GdStaleS11, &l.GdStaleS21, &l.GdStaleS12, &l.GdStaleS22, &l.TdStaleS11, &l.TdStaleS21,
                  &l.TdStaleS12, &l.TdStaleS22})
    *f = kTrue;
}

std::string MeasureDispatch(Context& c) {
  State& s = c.state->shared;
  if (!IsSet(s.run.SweepIdle) || IsSet(s.run.SweepOn)) return {};
  MarkDerivedStale(*c.state);
  const CalData& cal = s.cal;
  const Driver* d = IsSet(cal.CalS11On)      ? &kS11Driver
                    : IsSet(cal.CalS21On)    ? &kS21Driver
                    : IsSet(cal.CalS11S21On) ? &kS11S21Driver
                    : IsSet(cal.Cal12TermOn) ? &kAllDriver
                                             : nullptr;
  if (!d) return "No cal";
  s.run.SweepIdle = kFalse;
  return RunDriver(c, *d);
}

std::string ProcessS11Data(Context& c, const std::string& reply) {
  State& s = c.state->shared;
  Measurement& m = s.meas;
  const Settings& set = s.settings;
  EachPoint(c, reply, 12, s.run.PointsDoneS11, false, [&](int p, int k) {
    const PointWords w = DecodePointWords(s, reply, 12, p, 4, {1, 3});
    const Complex raw = ComplexDiv(Complex{w.w[2], w.w[4]}, Complex{w.w[1], w.w[3]});
    SetPointValue(m.RawS11Re, m.RawS11Im, k, raw);
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k, CorrectOnePortPoint(s.cal.Terms, raw, k));
    if (set.S11RefLength != 0)
      SetPointValue(m.MeasS11Re, m.MeasS11Im, k,
          RotatePoint(set, PointValue(m.MeasS11Re, m.MeasS11Im, k), -2 * set.S11RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS11Point(s, p);
    if (RenormalisationWanted(set))
      RenormalisePoint(s, k, {PointValue(m.MeasS11Re, m.MeasS11Im, k), kTiny, kTiny, kTiny});
  });
  return "OK";
}

std::string ProcessS21Data(Context& c, const std::string& reply) {
  State& s = c.state->shared;
  Measurement& m = s.meas;
  const Settings& set = s.settings;
  std::string result = "OK";
  EachPoint(c, reply, 12, s.run.PointsDoneS21, true, [&](int p, int k) {
    const PointWords w = DecodePointWords(s, reply, 12, p, 4, {1, 3});
    if (ReceiverOverloaded(w.w[2], w.w[4])) result = "Port 2 overload";
    const Complex raw = ComplexDiv(Complex{w.w[2], w.w[4]}, Complex{w.w[1], w.w[3]});
    SetPointValue(m.RawS21Re, m.RawS21Im, k, raw);
    SetPointValue(m.MeasS21Re, m.MeasS21Im, k, CorrectResponsePoint(s.cal.Terms, raw, k));
    if (set.S21RefLength != 0)
      SetPointValue(m.MeasS21Re, m.MeasS21Im, k,
          RotatePoint(set, PointValue(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS21Point(s, p);
    // The reflection of earlier sweeps goes into the renormalisation as it is.
    if (RenormalisationWanted(set))
      RenormalisePoint(s, k,
                       {PointValue(m.MeasS11Re, m.MeasS11Im, k), kTiny, PointValue(m.MeasS21Re, m.MeasS21Im, k), kTiny});
  });
  return result;
}

std::string ProcessS11S21Data(Context& c, const std::string& reply) {
  State& s = c.state->shared;
  Measurement& m = s.meas;
  const Settings& set = s.settings;
  const ErrorTerms& t = s.cal.Terms;
  std::string result = "OK";
  EachPoint(c, reply, 18, s.run.PointsDoneAll, true, [&](int p, int k) {
    const PointWords w = DecodePointWords(s, reply, 18, p, 6, {1, 4});
    const Complex ref{w.w[1], w.w[4]};
    const Complex raw11 = ComplexDiv(Complex{w.w[3], w.w[6]}, ref);
    SetPointValue(m.RawS11Re, m.RawS11Im, k, raw11);
    const Complex s11c = CorrectOnePortPoint(t, raw11, k);
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k, s11c);
    if (set.S11RefLength != 0)
      SetPointValue(m.MeasS11Re, m.MeasS11Im, k, RotatePoint(set, s11c, -2 * set.S11RefDelay, k));
    if (ReceiverOverloaded(w.w[2], w.w[5])) result = "Port 2 overload";
    const Complex raw21 = ComplexDiv(Complex{w.w[2], w.w[5]}, ref);
    SetPointValue(m.RawS21Re, m.RawS21Im, k, raw21);
    SetPointValue(m.MeasS21Re, m.MeasS21Im, k, CorrectEnhancedResponsePoint(t, raw21, s11c, k));
    if (set.S21RefLength != 0)
      SetPointValue(m.MeasS21Re, m.MeasS21Im, k,
          RotatePoint(set, PointValue(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS11S21Point(s, p);
    if (RenormalisationWanted(set))
      RenormalisePoint(s, k,
                       {PointValue(m.MeasS11Re, m.MeasS11Im, k), kTiny, PointValue(m.MeasS21Re, m.MeasS21Im, k), kTiny});
  });
  return result;
}

std::string ProcessAllData(Context& c, const std::string& reply) {
  State& s = c.state->shared;
  Measurement& m = s.meas;
  const Settings& set = s.settings;
  std::string result = "OK";
  EachPoint(c, reply, 36, s.run.PointsDoneAll, true, [&](int p, int k) {
    const PointWords w = DecodePointWords(s, reply, 36, p, 12, {1, 4, 7, 10});
    const Complex refF{w.w[1], w.w[4]};
    const Complex raw21 = ComplexDiv(Complex{w.w[2], w.w[5]}, refF);
    const Complex raw11 = ComplexDiv(Complex{w.w[3], w.w[6]}, refF);
    SetPointValue(m.RawS21Re, m.RawS21Im, k, raw21);
    SetPointValue(m.RawS11Re, m.RawS11Im, k, raw11);
    if (ReceiverOverloaded(w.w[2], w.w[5])) result = "Port 2 Overload!";
    const Complex refR{w.w[7], w.w[10]};
    const Complex raw12 = ComplexDiv(Complex{w.w[9], w.w[12]}, refR);
    const Complex raw22 = ComplexDiv(Complex{w.w[8], w.w[11]}, refR);
    SetPointValue(m.RawS12Re, m.RawS12Im, k, raw12);
    SetPointValue(m.RawS22Re, m.RawS22Im, k, raw22);
    if (ReceiverOverloaded(w.w[9], w.w[12])) result = "Port 1 Overload!";
    const FourParams v = CorrectFullPoint(s.cal.Terms, raw11, raw21, raw12, raw22, k);
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k, v.s11);
    SetPointValue(m.MeasS12Re, m.MeasS12Im, k, v.s12);
    SetPointValue(m.MeasS21Re, m.MeasS21Im, k, v.s21);
    SetPointValue(m.MeasS22Re, m.MeasS22Im, k, v.s22);
    RotateFullPoint(s, k);
    if (IsSet(set.DeembedOn)) DeembedAllPoint(s, p);
    if (RenormalisationWanted(set))
      RenormalisePoint(s, k,
                       {PointValue(m.MeasS11Re, m.MeasS11Im, k), PointValue(m.MeasS12Re, m.MeasS12Im, k),
                        PointValue(m.MeasS21Re, m.MeasS21Im, k), PointValue(m.MeasS22Re, m.MeasS22Im, k)});
  });
  return result;
}

}  // namespace qv::lib

Quorlink_02::Text Quorlink_02::Measure(const Variant& para) {
  Context& c = *context_;
  return Member([&]() -> std::string {
    if (!Connected(c)) return "Error";
    const std::string p = Upper(para.ToText());
    const CalData& cal = c.state->shared.cal;
    const bool noValid = (p == "S11" && IsSet(cal.CalS21On)) || (p == "S21" && IsSet(cal.CalS11On)) ||
                         (p == "S11+S21" && (IsSet(cal.CalS11On) || IsSet(cal.CalS21On))) ||
                         ((p == "S12" || p == "S22" || p == "ALL") && !IsSet(cal.Cal12TermOn));
    if (noValid) return "No valid cal";
    return MeasureDispatch(c);
  });
}
