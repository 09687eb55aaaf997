#pragma once
// The state keeps each complex trace or term as two point arrays (real and
// imaginary parts, points 1..NumPoints); these read and write one point of
// such a pair, and give the plan's point count and frequencies.

#include <algorithm>

#include "link/complex_math.h"
#include "link/state.h"

namespace qv {

inline Complex PointValue(const PointArray& re, const PointArray& im, int k) { return {re[k], im[k]}; }

inline void SetPointValue(PointArray& re, PointArray& im, int k, Complex v) {
  re[k] = v.real();
  im[k] = v.imag();
}

// The plan's point count, bounded to what the arrays hold.
inline int PlanPoints(const Settings& s) { return std::clamp<int>(s.NumPoints, 0, kMaxPoints); }

// The frequency of plan point i (1-based), in Hz.
inline double PlanFrequency(const Settings& s, int i) { return (i - 1) * s.FreqStep + s.StartFreq; }

}  // namespace qv
