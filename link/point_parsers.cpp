/*
 * Decodes the receiver words streamed during a sweep and hands each point to the display as soon
 * as its record is complete. Each Process* function runs EachPoint with its record size and its
 * progress counter in the run state. For every record that is complete but not yet counted,
 * EachPoint calls the type's decode, reports overloads, stores the parameters on all channels,
 * redraws partially and yields to the user interface. Each Decode*Point runs the same order:
 * volts, test-over-reference ratios, correction, rotation, optional de-embedding, optional
 * renormalisation. Each step reads the Meas arrays the previous step wrote. The counters carry
 * progress between calls, so every call passes the whole text received since the trigger.
 */
#include "link/point_parsers.h"

#include <algorithm>
#include <cmath>

#include "link/complex_math.h"
#include "link/deembed.h"
#include "link/engine.h"
#include "link/network_math.h"
#include "link/point_correction.h"
#include "link/point_values.h"

namespace qv {

namespace {

// The panel is repainted at once. The beep sounds only while timer 2 is not yet enabled, so
// repeated overloads beep once until that timer is switched off again.
void OverloadReport(Engine& e, bool overloaded, int port) {
  if (!overloaded) return;
  e.ui.SetStatusPanel(3, port == 2 ? "Port 2 Overload!" : "Port 1 Overload!");
  e.ui.RepaintStatusBar();
  if (!e.ui.TimerEnabled(2)) e.ui.Beep();
  e.ui.SetTimerEnabled(2, true);
}

// With every 4 and NumPoints 101, redraws happen after points 4, 8, …, 100 and 101. An every value
// of 0 or less keeps only the final redraw.
void PartialRedraw(Engine& e, int k) {
  const int every = e.s.run.RedrawEvery;
  if ((every > 0 && k % every == 0) || k == e.s.settings.NumPoints) e.ui.PartialRedraw();
}

void Store(Engine& e, const PointArray& re, const PointArray& im, int k, const char* param) {
  e.display.StorePointAllChannels(e.s, e.ui, re[k], im[k], k, param, 0);
}

// The point loop shared by every parser.
template <typename Point>
void EachPoint(Engine& e, const std::string& s, int size, std::int16_t& counter, Point point) {
  // The limit is recomputed each pass. The counter advances before the point is decoded, so a
  // redraw reading it already counts this point.
  while (RecordsAvailable(e.s, s, size) > counter) {
    const int p = counter;
    ++counter;
    // The arrays are 1-based, while records are counted from 0.
    const int k = p + 1;
    point(p, k);
    PartialRedraw(e, k);
    e.ui.DoEvents();
  }
}

// This small real value fills the unmeasured parameters passed to RenormalisePoint.
const Complex kTiny{1e-6, 0};

}  // namespace

int RecordsAvailable(const State& s, const std::string& stream, int size) {
  // Integer division drops a trailing partial record; for example, 30 bytes of 12-byte records
  // give 2. Clamping NumPoints to [0, kMaxPoints] keeps a corrupt or negative count from indexing
  // past the arrays.
  const long complete = static_cast<long>(stream.size()) / size;
  const long plan = std::clamp<long>(s.settings.NumPoints, 0, kMaxPoints);
  return static_cast<int>(std::min(complete, plan));
}

void DecodeS11Point(State& s, const std::string& stream, int p) {
  Measurement& m = s.meas;
  const Settings& set = s.settings;
  const int k = p + 1;
  const PointWords w = DecodePointWords(s, stream, 12, p, 4, {1, 3});
  const Complex raw = ComplexDiv(Complex{w.w[2], w.w[4]}, Complex{w.w[1], w.w[3]});
  SetPointValue(m.RawS11Re, m.RawS11Im, k, raw);
  SetPointValue(m.MeasS11Re, m.MeasS11Im, k, CorrectOnePortPoint(s.cal.Terms, raw, k));
  if (set.S11RefLength != 0)
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k,
        RotatePoint(set, PointValue(m.MeasS11Re, m.MeasS11Im, k), -2 * set.S11RefDelay, k));
  // The de-embedding takes the 0-based record index p, not k.
  if (IsSet(set.DeembedOn)) DeembedS11Point(s, p);
  if (RenormalisationWanted(set))
    RenormalisePoint(s, k, {PointValue(m.MeasS11Re, m.MeasS11Im, k), kTiny, kTiny, kTiny});
}

// Overload is judged on the test receiver's volts before the division by the reference.
PointOverload DecodeS21Point(State& s, const std::string& stream, int p, bool keepEarlierS11) {
  Measurement& m = s.meas;
  const Settings& set = s.settings;
  const int k = p + 1;
  const PointWords w = DecodePointWords(s, stream, 12, p, 4, {1, 3});
  PointOverload o;
  o.port2 = ReceiverOverloaded(w.w[2], w.w[4]);
  const Complex raw = ComplexDiv(Complex{w.w[2], w.w[4]}, Complex{w.w[1], w.w[3]});
  SetPointValue(m.RawS21Re, m.RawS21Im, k, raw);
  SetPointValue(m.MeasS21Re, m.MeasS21Im, k, CorrectResponsePoint(s.cal.Terms, raw, k));
  if (set.S21RefLength != 0)
    SetPointValue(m.MeasS21Re, m.MeasS21Im, k,
        RotatePoint(set, PointValue(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
  if (IsSet(set.DeembedOn)) DeembedS21Point(s, p);
  if (RenormalisationWanted(set)) {
    const Complex s11 = keepEarlierS11 ? PointValue(m.MeasS11Re, m.MeasS11Im, k) : kTiny;
    const Complex s12 = keepEarlierS11 ? kTiny : Complex{1e-6, 1e-6};
    RenormalisePoint(s, k, {s11, s12, PointValue(m.MeasS21Re, m.MeasS21Im, k), kTiny});
  }
  return o;
}

PointOverload DecodeS11S21Point(State& s, const std::string& stream, int p) {
  Measurement& m = s.meas;
  const Settings& set = s.settings;
  const ErrorTerms& t = s.cal.Terms;
  const int k = p + 1;
  const PointWords w = DecodePointWords(s, stream, 18, p, 6, {1, 4});
  const Complex ref{w.w[1], w.w[4]};
  const Complex raw11 = ComplexDiv(Complex{w.w[3], w.w[6]}, ref);
  SetPointValue(m.RawS11Re, m.RawS11Im, k, raw11);
  // s11c stays unrotated because the enhanced response below needs the unrotated reflection.
  const Complex s11c = CorrectOnePortPoint(t, raw11, k);
  SetPointValue(m.MeasS11Re, m.MeasS11Im, k, s11c);
  if (set.S11RefLength != 0)
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k, RotatePoint(set, s11c, -2 * set.S11RefDelay, k));
  PointOverload o;
  // Only the port 2 receiver is checked in this type.
  o.port2 = ReceiverOverloaded(w.w[2], w.w[5]);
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
  return o;
}

PointOverload DecodeAllPoint(State& s, const std::string& stream, int p) {
  Measurement& m = s.meas;
  const Settings& set = s.settings;
  const int k = p + 1;
  // The reverse half, words 7 to 12, has the forward layout: reference at 7 and 10, port 2 at 8
  // and 11 (giving raw22), and port 1 at 9 and 12 (giving raw12).
  const PointWords w = DecodePointWords(s, stream, 36, p, 12, {1, 4, 7, 10});
  const Complex refF{w.w[1], w.w[4]};
  const Complex raw21 = ComplexDiv(Complex{w.w[2], w.w[5]}, refF);
  const Complex raw11 = ComplexDiv(Complex{w.w[3], w.w[6]}, refF);
  SetPointValue(m.RawS21Re, m.RawS21Im, k, raw21);
  SetPointValue(m.RawS11Re, m.RawS11Im, k, raw11);
  PointOverload o;
  o.port2 = ReceiverOverloaded(w.w[2], w.w[5]);
  const Complex refR{w.w[7], w.w[10]};
  const Complex raw12 = ComplexDiv(Complex{w.w[9], w.w[12]}, refR);
  const Complex raw22 = ComplexDiv(Complex{w.w[8], w.w[11]}, refR);
  SetPointValue(m.RawS12Re, m.RawS12Im, k, raw12);
  SetPointValue(m.RawS22Re, m.RawS22Im, k, raw22);
  o.port1 = ReceiverOverloaded(w.w[9], w.w[12]);

  const FourParams v = CorrectFullPoint(s.cal.Terms, raw11, raw21, raw12, raw22, k);
  SetPointValue(m.MeasS11Re, m.MeasS11Im, k, v.s11);
  SetPointValue(m.MeasS12Re, m.MeasS12Im, k, v.s12);
  SetPointValue(m.MeasS21Re, m.MeasS21Im, k, v.s21);
  SetPointValue(m.MeasS22Re, m.MeasS22Im, k, v.s22);
  // The rotation must follow the four stores because RotateFullPoint reads the Meas arrays.
  RotateFullPoint(s, k);
  if (IsSet(set.DeembedOn)) DeembedAllPoint(s, p);
  if (RenormalisationWanted(set))
    RenormalisePoint(s, k,
                     {PointValue(m.MeasS11Re, m.MeasS11Im, k), PointValue(m.MeasS12Re, m.MeasS12Im, k),
                      PointValue(m.MeasS21Re, m.MeasS21Im, k), PointValue(m.MeasS22Re, m.MeasS22Im, k)});
  return o;
}

void ProcessS11Data(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  // The S11 type has no test-port receiver to report, so no overload is shown.
  EachPoint(e, stream, 12, e.s.run.PointsDoneS11, [&](int p, int k) {
    DecodeS11Point(e.s, stream, p);
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
  });
}

void ProcessS21Data(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  EachPoint(e, stream, 12, e.s.run.PointsDoneS21, [&](int p, int k) {
    OverloadReport(e, DecodeS21Point(e.s, stream, p, false).port2, 2);
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
  });
}

void ProcessS11S21Data(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  // This parser shares PointsDoneAll with the 12-term parser.
  EachPoint(e, stream, 18, e.s.run.PointsDoneAll, [&](int p, int k) {
    OverloadReport(e, DecodeS11S21Point(e.s, stream, p).port2, 2);
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
  });
}

void ProcessAllData(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  EachPoint(e, stream, 36, e.s.run.PointsDoneAll, [&](int p, int k) {
    const PointOverload o = DecodeAllPoint(e.s, stream, p);
    OverloadReport(e, o.port2, 2);
    OverloadReport(e, o.port1, 1);
    // The parameters are stored in the order S21, S12, S11, S22.
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
    Store(e, m.MeasS12Re, m.MeasS12Im, k, "S12");
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
    Store(e, m.MeasS22Re, m.MeasS22Im, k, "S22");
  });
}

}  // namespace qv
