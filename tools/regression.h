#pragma once
// Least-squares polynomial fit (degree 0 to 4) from running power sums. The
// power tests fit a few points at a time, so nothing is allocated per point
// and each solve is at most a 5-by-5 system.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qv {

// An invalid Degree: number 6000, source "RegressionObject".
class RegressionError : public std::runtime_error {
 public:
  explicit RegressionError(const std::string& description) : std::runtime_error(description) {}
  int Number() const { return 6000; }
  const char* Source() const { return "RegressionObject"; }
};

class RegressionObject {
 public:
  static constexpr int kMaxDegree = 4;

  RegressionObject();

  void init();
  // Coefficient of x^|exponent|; 0 above the working degree. OverflowError for
  // the most negative exponent, whose magnitude has no 32-bit form.
  double Coeff(std::int32_t exponent);
  std::int32_t Degree() const { return degree_; }
  // Discards all points; RegressionError outside 0..4, nothing changed then.
  void SetDegree(std::int32_t newVal);
  std::int32_t XYCount() const;
  void XYAdd(double newX, double newY);
  double RegVal(double xval);

 private:
  // Degree, or fewer when there are not enough points; -1 without points.
  int WorkingDegree() const;
  bool GaussSolve(int n);
  void BuildMatrix(int m);
  void Solve();

  std::int32_t degree_ = 2;
  bool solved_ = false;
  std::array<double, 9> sumX_{};
  std::array<double, 5> sumXY_{};
  std::array<std::array<double, 6>, 5> normalMatrix_{};
  std::array<double, 5> coefs_{};
};

}  // namespace qv
