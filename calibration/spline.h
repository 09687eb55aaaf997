#pragma once
// Natural cubic spline through up to 1024 points. The calibration carries the
// kit's 101-row load and through tables onto the sweep frequencies with it,
// and moves a set of error terms from one frequency plan onto another.
//
// Points are kept as 32-bit floats (the precision the tables and the
// calibration files carry); all arithmetic on them is 64-bit. Abscissae must
// be added in strictly rising order: nothing sorts or checks them on entry.

#include <array>
#include <cstdint>
#include <optional>

#include "link/state.h"

namespace qv {

// The message of a fit through two equal abscissae.
inline constexpr const char* kSplineDataError = "Cubic Spline Data Error";
inline constexpr const char* kSplineDataErrorTitle = "CS Computation";

class CSplineObject {
 public:
  static constexpr int kMaxSplinePoints = 1024;

  CSplineObject();

  // Empties the point list; the coefficients are no longer valid.
  void init();
  // Appends (x, y), each rounded to a 32-bit float. A 1025th point throws
  // SubscriptError and leaves the points held unchanged.
  void XYAdd(double x, double y);
  // Computes the second derivatives when they are stale and at least two
  // points are held; otherwise does nothing.
  void DoCoeffs();
  // The spline's value at x, extrapolating the end cubics beyond the first
  // and last point. Empty until DoCoeffs has run on the points now held, and
  // empty after "Cubic Spline Data Error" (two equal abscissae); callers read
  // an empty value as 0.
  std::optional<double> GetY(double x);

  std::int16_t PointCount() const { return PointCount_; }

 private:
  void SolveSecondDerivatives();
  std::optional<double> Interpolate(double x);

  std::int16_t PointCount_ = 0;
  std::array<double, kMaxSplinePoints + 1> SecondDerivs_{};  // 1-based
  std::array<float, kMaxSplinePoints + 1> XValues_{};
  std::array<float, kMaxSplinePoints + 1> YValues_{};
  Flag CoeffsReady_ = kFalse;
  // Set by DoCoeffs when two neighbouring abscissae coincide: no spline
  // exists through such points, so every evaluation is refused.
  bool degenerate_ = false;
  bool degenerateReported_ = false;
};

// GetY with the empty value read as 0, as every numeric caller does.
inline double SplineValue(CSplineObject& s, double x) { return s.GetY(x).value_or(0.0); }

}  // namespace qv
