/*
 * Models each port's calibration standards from the kit. Port1Kit and Port2Kit copy one port's
 * open coefficients, offset delay and load table into a PortKit. The open's reflection comes from
 * a capacitance that is cubic in frequency, and the short is an ideal -1. BehindOffset rotates a
 * reflection by the offset's round trip. LoadModel and ThroughModel fit splines over a 101-row
 * table when the kit marks that data present, and otherwise return zero.
 */
#include "calibration/cal_kit.h"

#include <cmath>

namespace qv {

namespace {
// 2 pi as the program has always written it for the open's reactance.
constexpr double kTwoPiOpen = 6.283185307;
}  // namespace

PortKit Port1Kit(const CalKit& kit) {
  PortKit k;
  k.C0 = kit.Kit1OpenC0, k.C1 = kit.Kit1OpenC1, k.C2 = kit.Kit1OpenC2, k.C3 = kit.Kit1OpenC3;
  k.OffsetDelay = kit.Kit1OffsetDelay;
  k.LoadDataPresent = IsSet(kit.LoadDataPresent1);
  k.LoadStdData = &kit.LoadStdData1;
  return k;
}

PortKit Port2Kit(const CalKit& kit) {
  PortKit k;
  k.C0 = kit.Kit2OpenC0, k.C1 = kit.Kit2OpenC1, k.C2 = kit.Kit2OpenC2, k.C3 = kit.Kit2OpenC3;
  k.OffsetDelay = kit.Kit2OffsetDelay;
  k.LoadDataPresent = IsSet(kit.LoadDataPresent2);
  k.LoadStdData = &kit.LoadStdData2;
  return k;
}

// The polynomial is C0 + C1 f + C2 f² + C3 f³. The floor is applied only when the caller asks for
// it, so a negative fit can pass through unfloored.
double OpenCapacitance(const PortKit& k, double f, bool floorCapacitance) {
  double c = k.C0 + k.C1 * f + k.C2 * f * f + k.C3 * f * f * f;
  if (floorCapacitance && c < kMinOpenCapacitance) c = kMinOpenCapacitance;
  return c;
}

Complex OpenReflection(const PortKit& k, double f, float z0, bool floorCapacitance) {
  const double c = OpenCapacitance(k, f, floorCapacitance);
  // This is the open's reactance x = -1/(ωC), and gamma = (-z0 + jx)/(z0 + jx) always has
  // magnitude 1. For example, if x equals -z0, gamma is (-1-j)/(1-j) = -j.
  const double wc = c * (f * kTwoPiOpen);
  // No capacitance (a kit of zero coefficients, unfloored) means an infinite
  // reactance: take the model's limit, a perfect open, rather than let NaN
  // into every term of the calibration.
  if (wc == 0) return {1.0, 0.0};
  const double x = -1 / wc;
  const double z = z0;
  return ComplexDiv(Complex(-z, x), Complex(z, x));
}

Complex ShortReflection() { return {-1.0, 0.0}; }

Complex BehindOffset(Complex gamma, double f, double delay) {
  // The delay is doubled because the signal crosses the offset twice, out and back.
  return gamma * std::polar(1.0, -2 * kPhasePi * f * 2 * delay);
}

LoadModel::LoadModel(const PortKit& k) {
  if (!k.LoadDataPresent || k.LoadStdData == nullptr) return;
  fromTable_ = true;
  re_ = std::make_unique<CSplineObject>();
  im_ = std::make_unique<CSplineObject>();
  const LoadTable& t = *k.LoadStdData;
  // Column 1 of each row holds the frequency, column 2 the real part and column 3 the imaginary
  // part.
  for (int r = 1; r <= 101; ++r) {
    re_->XYAdd(t(r, 1), t(r, 2));
    im_->XYAdd(t(r, 1), t(r, 3));
  }
  re_->DoCoeffs();
  im_->DoCoeffs();
}

Complex LoadModel::At(double f) {
  // Without a table the load is taken as a perfect match.
  if (!fromTable_) return {0.0, 0.0};
  return {SplineValue(*re_, f), SplineValue(*im_, f)};
}

ThroughModel::ThroughModel(const CalKit& kit) {
  if (!IsSet(kit.ThruDataPresent)) return;
  present_ = true;
  for (int c = 0; c < 8; ++c) {
    col_[c] = std::make_unique<CSplineObject>();
    // Column 1 holds the frequency. Columns 2 to 9 hold four complex parameters as real/imaginary
    // pairs, which At rebuilds from column pairs 0-1, 2-3, 4-5 and 6-7.
    for (int r = 1; r <= 101; ++r) col_[c]->XYAdd(kit.ThruStdData(r, 1), kit.ThruStdData(r, c + 2));
    col_[c]->DoCoeffs();
  }
}

TwoPortS ThroughModel::At(double f) {
  if (!present_) return {};
  auto v = [&](int c) { return Complex(SplineValue(*col_[c], f), SplineValue(*col_[c + 1], f)); };
  return {v(0), v(2), v(4), v(6)};
}

}  // namespace qv
