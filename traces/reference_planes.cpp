/*
 * Keeps one reference-plane length and delay per S-parameter in Settings. An entry typed with a
 * unit is converted to metres, given a delay at the speed of light and stored for the parameter.
 * AutoRefLength estimates a length from the average phase step of that parameter's corrected sweep
 * and adds the length already stored.
 */
#include "traces/reference_planes.h"

#include <algorithm>
#include <cfloat>

#include "link/complex_math.h"
#include "platform/legacy_format.h"

namespace qv {

std::string ActiveParam(const State& s) {
  std::string p;
  for (int ch = 1; ch <= 4; ++ch)
    if (IsSet(s.display.Channels[ch].IsActive)) p = s.display.Channels[ch].Param;
  return p;
}

double StoredRefLength(const Settings& set, const std::string& param) {
  if (param == "S11") return set.S11RefLength;
  if (param == "S21") return set.S21RefLength;
  if (param == "S12") return set.S12RefLength;
  if (param == "S22") return set.S22RefLength;
  return 0;
}

void StoreRefPlane(Settings& set, const std::string& param, float length, float delay) {
  if (param == "S11") {
    set.S11RefLength = length;
    set.S11RefDelay = delay;
  } else if (param == "S21") {
    set.S21RefLength = length;
    set.S21RefDelay = delay;
  } else if (param == "S12") {
    set.S12RefLength = length;
    set.S12RefDelay = delay;
  } else if (param == "S22") {
    set.S22RefLength = length;
    set.S22RefDelay = delay;
  }
}

void ApplyRefPlaneEntry(Settings& set, const std::string& param, const std::string& unit,
                        const std::string& entry) {
  set.RefPlaneUnits = unit;
  // The entry is held as a Single: one beyond its range (an overflowing
  // "1e400" included) stays at the range's end rather than becoming an
  // infinity in the planes and the state file.
  const double typed = std::clamp(Val(entry), -double{FLT_MAX}, double{FLT_MAX});
  // A unit other than those below leaves the value unscaled: "25" with "cm" gives 0.25 m and a
  // delay of about 0.834 ns, and "1" with "ns" gives about 0.2998 m.
  double length = static_cast<float>(typed);
  if (length != 0) {
    if (unit == "cm") length *= 0.01;
    else if (unit == "mm") length *= 0.001;
    else if (unit == "ns") length *= kSpeedOfLight * 1e-9;
    else if (unit == "ps") length *= kSpeedOfLight * 1e-12;
  }
  set.RefPlaneLength = static_cast<float>(length);
  set.RefPlaneDelay = static_cast<float>(set.RefPlaneLength / kSpeedOfLight);
  StoreRefPlane(set, param, set.RefPlaneLength, set.RefPlaneDelay);
}

double AutoRefLength(const State& s, const std::string& param) {
  const Measurement& m = s.meas;
  // S11's arrays serve for any parameter not named below.
  const PointArray* re = &m.MeasS11Re;
  const PointArray* im = &m.MeasS11Im;
  if (param == "S21") re = &m.MeasS21Re, im = &m.MeasS21Im;
  if (param == "S12") re = &m.MeasS12Re, im = &m.MeasS12Im;
  if (param == "S22") re = &m.MeasS22Re, im = &m.MeasS22Im;
  const int n = s.settings.NumPoints;
  if (n < 2 || s.settings.FreqStep == 0) return 0;  // no slope to measure
  double sum = 0, first = 0;
  float previous = PhaseDeg((*re)[1], (*im)[1]);
  for (int i = 2; i <= n; ++i) {
    const float phase = PhaseDeg((*re)[i], (*im)[i]);
    // Each step is wrapped into ±180 degrees, turned into radians and divided by 2π times the
    // frequency step, giving a delay per step.
    double d = previous - phase;
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    d = d / 57.295775 / (s.settings.FreqStep * 6.2831853);
    if (i == 2) first = d;
    sum += d;
    previous = phase;
  }
  // The first step counts twice so that NumPoints delays are averaged.
  const double tau = (sum + first) / n;
  double length = tau * kSpeedOfLight + StoredRefLength(s.settings, param);
  // The stored length is added before halving, so it is halved too; a 1 ns delay on S11 with
  // nothing stored gives about 0.15 m.
  if (param == "S11" || param == "S22") length /= 2;
  return length;
}

}  // namespace qv
