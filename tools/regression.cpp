#include "tools/regression.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/legacy_format.h"

namespace qv {

RegressionObject::RegressionObject() {
  init();
  degree_ = 2;
}

void RegressionObject::init() {
  solved_ = false;
  sumX_.fill(0);
  sumXY_.fill(0);
  coefs_.fill(0);
}

void RegressionObject::SetDegree(std::int32_t newVal) {
  if (newVal < 0 || newVal > kMaxDegree) {
    throw RegressionError(std::to_string(newVal) +
                          " is an invalid property value! Use 0<= Degree <= " +
                          std::to_string(kMaxDegree));
  }
  init();
  degree_ = newVal;
}

std::int32_t RegressionObject::XYCount() const {
  return static_cast<std::int32_t>(std::lround(sumX_[0]));
}

int RegressionObject::WorkingDegree() const {
  const int count = XYCount();
  return count <= degree_ ? count - 1 : degree_;
}

void RegressionObject::XYAdd(double newX, double newY) {
  solved_ = false;
  sumX_[0] += 1;
  sumXY_[0] += newY;
  double t = 1;
  for (int i = 1; i <= degree_; ++i) {
    t *= newX;
    sumX_[i] += t;
    sumXY_[i] += t * newY;
  }
  for (int i = degree_ + 1; i <= 2 * degree_; ++i) {
    t *= newX;
    sumX_[i] += t;
  }
}

void RegressionObject::BuildMatrix(int m) {
  for (int i = 0; i <= m; ++i) {
    for (int j = 0; j <= m; ++j) normalMatrix_[i][j] = sumX_[i + j];
    normalMatrix_[i][m + 1] = sumXY_[i];
  }
}

// False on a zero pivot or a result that is not finite (the arithmetic
// failures the fit has to contain).
bool RegressionObject::GaussSolve(int n) {
  auto& a = normalMatrix_;
  for (int k = 0; k <= n; ++k) {
    int p = k;
    double best = std::fabs(a[k][k]);
    for (int i = k + 1; i <= n; ++i) {
      if (std::fabs(a[i][k]) > best) {
        best = std::fabs(a[i][k]);
        p = i;
      }
    }
    if (p > k) {
      for (int j = k; j <= n + 1; ++j) std::swap(a[k][j], a[p][j]);
    }
    if (a[k][k] == 0) return false;
    for (int i = k + 1; i <= n; ++i) {
      const double f = a[i][k] / a[k][k];
      a[i][k] = 0;
      for (int j = k + 1; j <= n + 1; ++j) a[i][j] -= f * a[k][j];
    }
  }
  for (int i = n; i >= 0; --i) {
    double s = a[i][n + 1];
    for (int j = i + 1; j <= n; ++j) s -= a[i][j] * coefs_[j];
    coefs_[i] = s / a[i][i];
    if (!std::isfinite(coefs_[i])) return false;
  }
  return true;
}

// A singular system (all x equal, say) falls back to the next lower degree,
// solved afresh from the sums, down to the mean of the y values. The dropped
// coefficients are cleared so a failed attempt leaves nothing behind. A fit
// that fails at every degree reads as all zeros and stays unsolved.
void RegressionObject::Solve() {
  for (int m = WorkingDegree(); m >= 0; --m) {
    coefs_.fill(0);
    BuildMatrix(m);
    if (GaussSolve(m)) {
      solved_ = true;
      return;
    }
  }
  coefs_.fill(0);
}

double RegressionObject::Coeff(std::int32_t exponent) {
  if (exponent == std::numeric_limits<std::int32_t>::min()) throw OverflowError();
  if (!solved_) Solve();
  const int e = exponent < 0 ? -exponent : exponent;
  return e <= WorkingDegree() ? coefs_[e] : 0.0;
}

double RegressionObject::RegVal(double xval) {
  if (!solved_) Solve();
  double sum = 0;
  double power = 1;
  for (int i = 0; i <= WorkingDegree(); ++i) {
    sum += coefs_[i] * power;
    power *= xval;
  }
  return sum;
}

}  // namespace qv
