#include "calibration/spline.h"

#include <cmath>

#include "platform/messages.h"

namespace qv {

CSplineObject::CSplineObject() { init(); }

void CSplineObject::init() {
  PointCount_ = 0;
  CoeffsReady_ = kFalse;
  XValues_.fill(0.0f);
  YValues_.fill(0.0f);
  degenerate_ = false;
  degenerateReported_ = false;
}

void CSplineObject::XYAdd(double x, double y) {
  const int next = PointCount_ + 1;
  if (next > kMaxSplinePoints) ThrowSubscript(next, 1, kMaxSplinePoints);
  XValues_[next] = static_cast<float>(x);
  YValues_[next] = static_cast<float>(y);
  PointCount_ = static_cast<std::int16_t>(next);
  CoeffsReady_ = kFalse;
}

void CSplineObject::DoCoeffs() {
  if (IsSet(CoeffsReady_) || PointCount_ < 2) return;
  // Two neighbouring abscissae that coincide (frequencies closer than the
  // single precision resolves, or a repeated table row) admit no spline: the
  // solve would divide by zero and spread NaN over every point. Mark the fit
  // so that every evaluation is refused instead.
  degenerate_ = false;
  degenerateReported_ = false;
  for (int i = 2; i <= PointCount_; ++i)
    if (XValues_[i] == XValues_[i - 1]) degenerate_ = true;
  if (!degenerate_) SolveSecondDerivatives();
  CoeffsReady_ = kTrue;
}

std::optional<double> CSplineObject::GetY(double x) {
  if (!IsSet(CoeffsReady_)) return std::nullopt;
  return Interpolate(x);
}

void CSplineObject::SolveSecondDerivatives() {
  const int n = PointCount_;
  std::array<double, kMaxSplinePoints + 1> u{};
  auto X = [&](int k) { return static_cast<double>(XValues_[k]); };
  auto Y = [&](int k) { return static_cast<double>(YValues_[k]); };
  double* y2 = SecondDerivs_.data();
  y2[1] = 0;
  u[1] = 0;
  for (int i = 2; i <= n - 1; ++i) {
    const double sig = (X(i) - X(i - 1)) / (X(i + 1) - X(i - 1));
    const double p = sig * y2[i - 1] + 2;
    y2[i] = (sig - 1) / p;
    u[i] = (6 * ((Y(i + 1) - Y(i)) / (X(i + 1) - X(i)) - (Y(i) - Y(i - 1)) / (X(i) - X(i - 1))) /
                (X(i + 1) - X(i - 1)) -
            sig * u[i - 1]) /
           p;
  }
  y2[n] = 0;
  for (int k = n - 1; k >= 1; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

std::optional<double> CSplineObject::Interpolate(double x) {
  const int n = PointCount_;
  auto X = [&](int k) { return static_cast<double>(XValues_[k]); };
  auto Y = [&](int k) { return static_cast<double>(YValues_[k]); };
  int klo = 1, khi = n;
  while (khi - klo > 1) {
    // (khi + klo) / 2 rounded half to even.
    const int sum = khi + klo;
    int k = sum / 2;
    if (sum % 2 != 0 && k % 2 != 0) ++k;
    if (X(k) <= x)
      klo = k;
    else
      khi = k;
  }
  const double h = X(khi) - X(klo);
  if (h == 0 || degenerate_) {
    // One message per fit: a plan re-interpolation evaluates a fit hundreds
    // of times, and the user needs to hear about a bad grid only once.
    if (!degenerateReported_) {
      degenerateReported_ = true;
      MsgBox(kSplineDataError, MsgButtons::OK, MsgStyle::Information, kSplineDataErrorTitle);
    }
    return std::nullopt;
  }
  const double a = (X(khi) - x) / h;
  const double b = (x - X(klo)) / h;
  return a * Y(klo) + b * Y(khi) +
         ((a * a * a - a) * SecondDerivs_[klo] + (b * b * b - b) * SecondDerivs_[khi]) * (h * h) / 6;
}

}  // namespace qv
