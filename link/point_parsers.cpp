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

void OverloadReport(Engine& e, double i, double q, int port) {
  if (!ReceiverOverloaded(i, q)) return;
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
    const PointWords w = DecodePointWords(e.s, stream, 12, p, 4, {1, 3});
    const Complex raw = ComplexDiv(Complex{w.w[2], w.w[4]}, Complex{w.w[1], w.w[3]});
    SetPointValue(m.RawS11Re, m.RawS11Im, k, raw);
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k, CorrectOnePortPoint(e.s.cal.Terms, raw, k));
    if (set.S11RefLength != 0)
      SetPointValue(m.MeasS11Re, m.MeasS11Im, k,
          RotatePoint(set, PointValue(m.MeasS11Re, m.MeasS11Im, k), -2 * set.S11RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS11Point(e.s, p);
    if (RenormalisationWanted(set))
      RenormalisePoint(e.s, k, {PointValue(m.MeasS11Re, m.MeasS11Im, k), kTiny, kTiny, kTiny});
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
  });
}

void ProcessS21Data(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  const Settings& set = e.s.settings;
  EachPoint(e, stream, 12, e.s.run.PointsDoneS21, [&](int p, int k) {
    const PointWords w = DecodePointWords(e.s, stream, 12, p, 4, {1, 3});
    OverloadReport(e, w.w[2], w.w[4], 2);
    const Complex raw = ComplexDiv(Complex{w.w[2], w.w[4]}, Complex{w.w[1], w.w[3]});
    SetPointValue(m.RawS21Re, m.RawS21Im, k, raw);
    SetPointValue(m.MeasS21Re, m.MeasS21Im, k, CorrectResponsePoint(e.s.cal.Terms, raw, k));
    if (set.S21RefLength != 0)
      SetPointValue(m.MeasS21Re, m.MeasS21Im, k,
          RotatePoint(set, PointValue(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS21Point(e.s, p);
    if (RenormalisationWanted(set))
      RenormalisePoint(e.s, k, {kTiny, Complex{1e-6, 1e-6}, PointValue(m.MeasS21Re, m.MeasS21Im, k), kTiny});
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
  });
}

void ProcessS11S21Data(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  const Settings& set = e.s.settings;
  const ErrorTerms& t = e.s.cal.Terms;
  EachPoint(e, stream, 18, e.s.run.PointsDoneAll, [&](int p, int k) {
    const PointWords w = DecodePointWords(e.s, stream, 18, p, 6, {1, 4});
    const Complex ref{w.w[1], w.w[4]};
    const Complex raw11 = ComplexDiv(Complex{w.w[3], w.w[6]}, ref);
    SetPointValue(m.RawS11Re, m.RawS11Im, k, raw11);
    const Complex s11c = CorrectOnePortPoint(t, raw11, k);
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k, s11c);
    if (set.S11RefLength != 0)
      SetPointValue(m.MeasS11Re, m.MeasS11Im, k, RotatePoint(set, s11c, -2 * set.S11RefDelay, k));
    OverloadReport(e, w.w[2], w.w[5], 2);
    const Complex raw21 = ComplexDiv(Complex{w.w[2], w.w[5]}, ref);
    SetPointValue(m.RawS21Re, m.RawS21Im, k, raw21);
    SetPointValue(m.MeasS21Re, m.MeasS21Im, k, CorrectEnhancedResponsePoint(t, raw21, s11c, k));
    if (set.S21RefLength != 0)
      SetPointValue(m.MeasS21Re, m.MeasS21Im, k,
          RotatePoint(set, PointValue(m.MeasS21Re, m.MeasS21Im, k), -set.S21RefDelay, k));
    if (IsSet(set.DeembedOn)) DeembedS11S21Point(e.s, p);
    if (RenormalisationWanted(set))
      RenormalisePoint(e.s, k,
                       {PointValue(m.MeasS11Re, m.MeasS11Im, k), kTiny, PointValue(m.MeasS21Re, m.MeasS21Im, k), kTiny});
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
  });
}

void ProcessAllData(Engine& e, const std::string& stream) {
  Measurement& m = e.s.meas;
  const Settings& set = e.s.settings;
  EachPoint(e, stream, 36, e.s.run.PointsDoneAll, [&](int p, int k) {
    const PointWords w = DecodePointWords(e.s, stream, 36, p, 12, {1, 4, 7, 10});
    const Complex refF{w.w[1], w.w[4]};
    const Complex raw21 = ComplexDiv(Complex{w.w[2], w.w[5]}, refF);
    const Complex raw11 = ComplexDiv(Complex{w.w[3], w.w[6]}, refF);
    SetPointValue(m.RawS21Re, m.RawS21Im, k, raw21);
    SetPointValue(m.RawS11Re, m.RawS11Im, k, raw11);
    OverloadReport(e, w.w[2], w.w[5], 2);
    const Complex refR{w.w[7], w.w[10]};
    const Complex raw12 = ComplexDiv(Complex{w.w[9], w.w[12]}, refR);
    const Complex raw22 = ComplexDiv(Complex{w.w[8], w.w[11]}, refR);
    SetPointValue(m.RawS12Re, m.RawS12Im, k, raw12);
    SetPointValue(m.RawS22Re, m.RawS22Im, k, raw22);
    OverloadReport(e, w.w[9], w.w[12], 1);

    const FourParams s = CorrectFullPoint(e.s.cal.Terms, raw11, raw21, raw12, raw22, k);
    SetPointValue(m.MeasS11Re, m.MeasS11Im, k, s.s11);
    SetPointValue(m.MeasS12Re, m.MeasS12Im, k, s.s12);
    SetPointValue(m.MeasS21Re, m.MeasS21Im, k, s.s21);
    SetPointValue(m.MeasS22Re, m.MeasS22Im, k, s.s22);
    RotateFullPoint(e.s, k);
    if (IsSet(set.DeembedOn)) DeembedAllPoint(e.s, p);
    if (RenormalisationWanted(set))
      RenormalisePoint(e.s, k,
                       {PointValue(m.MeasS11Re, m.MeasS11Im, k), PointValue(m.MeasS12Re, m.MeasS12Im, k),
                        PointValue(m.MeasS21Re, m.MeasS21Im, k), PointValue(m.MeasS22Re, m.MeasS22Im, k)});
    Store(e, m.MeasS21Re, m.MeasS21Im, k, "S21");
    Store(e, m.MeasS12Re, m.MeasS12Im, k, "S12");
    Store(e, m.MeasS11Re, m.MeasS11Im, k, "S11");
    Store(e, m.MeasS22Re, m.MeasS22Im, k, "S22");
  });
}

}  // namespace qv
