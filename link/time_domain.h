#pragma once
// Time-domain transform of the "TD" display format. The 1024-point plan from
// 3 MHz in 3 MHz steps puts sweep point i at i * 3 MHz, so the sweep is bins
// 1..1024 of a 2048-point discrete Fourier transform. The transform adds the
// dc bin, applies the window, computes the impulse response and its running
// sum (the step response) on 2048 samples, and a natural cubic spline through
// the step response gives the value at any display time.
//
// One TimeDomain object holds the arrays of one engine (the program and the
// automation library each own theirs). It is large (a few hundred KB): keep it
// on the heap. Twiddles, the raised-cosine weights, the spline node times and
// all working storage are set up once in the constructor, so a transform
// allocates nothing.

#include <array>
#include <cstdint>
#include <string_view>

#include "link/checked_array.h"

namespace qv {

inline constexpr int kTdBins = 1024;            // sweep bins 1..1024; bin 0 is dc
inline constexpr int kTdSamples = 2048;         // time samples of one transform
inline constexpr int kTdSplineNodes = 2047;     // nodes searched by SplineEvaluate
inline constexpr int kTdSplineFitNodes = 2027;  // nodes the spline is fitted on
// Spline node m (from 1) lies at (m - 1) * kTdNodeStep + kTdNodeStart seconds
// and carries TdStepResp(m). The step is the program's constant, not
// 1 / (2048 * 3 MHz); display times depend on it.
inline constexpr double kTdNodeStep = 1.629194e-10;
inline constexpr double kTdNodeStart = -5e-9;

// n! in double precision; 0! = 1.
double Factorial(int n);
// Zero-order modified Bessel function of the first kind, by its power series
// truncated after 21 terms (ample for Kaiser orders up to 10).
double BesselI0(double x);

class TimeDomain {
 public:
  TimeDomain();

  // Spectrum from the sweep: element i = sweep point i (1..1024).
  CheckedArray<double, 0, kTdBins> TdInRe, TdInIm;
  // Working spectrum: dc .. bin 1024, windowed and scaled.
  CheckedArray<double, 0, kTdBins> TdWorkRe, TdWorkIm;
  // Arguments and weights of the last "KaiserB" window.
  CheckedArray<double, 0, kTdBins> TdKaiserArg, TdKaiserWeight;
  CheckedArray<double, 0, kTdSamples - 1> TdImpulse, TdStepResp;
  CheckedArray<double, 1, kTdSplineNodes> SplineY2;

  // window: "Rect", "RaisedCos", "KaiserB" (any other text: no weighting).
  // dcMode: "Auto", "Open", "Short", "Res"; any other text keeps whatever the
  // dc bin held after the previous transform.
  void TimeDomainTransform(std::string_view window, std::string_view dcMode, int kaiserOrder,
                           double dcResistance);
  // Dc bin from bins 1..3 by quadratic extrapolation, limited to -1..1.
  void DcExtrapolate();
  // Natural cubic spline through the step response (nodes 1..2027).
  void SplineSetup();
  // Spline value at time t (seconds).
  double SplineEvaluate(double t) const;

  // Time of spline node m (1..2047), seconds.
  double NodeTime(int m) const { return nodeTime_[static_cast<std::size_t>(m)]; }

 private:
  void InverseTransform();
  void SetKaiserWeights(int order);

  // cos and sin of 6.2831853 * m / 2048, m = 0..1023.
  std::array<double, kTdSamples / 2> twCos_{}, twSin_{};
  std::array<std::uint16_t, kTdSamples> bitReverse_{};
  std::array<double, kTdSamples> fftRe_{}, fftIm_{};
  std::array<double, kTdBins + 1> raisedCos_{};
  std::array<double, kTdSplineNodes + 1> nodeTime_{};  // index 1..2047
  std::array<double, kTdSplineFitNodes + 1> splineU_{};
  int kaiserOrder_ = -1;  // order the Kaiser arrays hold, -1 for none
};

}  // namespace qv
