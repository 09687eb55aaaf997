#include "tools/regression.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/legacy_format.h"

namespace qv {
namespace {

TEST(RegressionObject, SmallPointSetsLowerTheDegree) {
  RegressionObject fit;
  EXPECT_EQ(fit.Degree(), 2);
  EXPECT_EQ(fit.XYCount(), 0);
  for (int k = 0; k <= 4; ++k) EXPECT_EQ(fit.Coeff(k), 0.0);
  EXPECT_EQ(fit.RegVal(3), 0.0);

  fit.XYAdd(2, 5);
  EXPECT_EQ(fit.XYCount(), 1);
  EXPECT_DOUBLE_EQ(fit.Coeff(0), 5);
  EXPECT_EQ(fit.Coeff(1), 0.0);
  EXPECT_EQ(fit.Coeff(2), 0.0);
  EXPECT_DOUBLE_EQ(fit.RegVal(-7), 5);

  fit.init();
  fit.SetDegree(2);
  fit.XYAdd(0, 1);
  fit.XYAdd(1, 3);
  EXPECT_NEAR(fit.Coeff(0), 1, 1e-12);
  EXPECT_NEAR(fit.Coeff(1), 2, 1e-12);
  EXPECT_EQ(fit.Coeff(2), 0.0);
}

TEST(RegressionObject, QuadraticThroughThreePoints) {
  RegressionObject fit;
  fit.init();
  fit.SetDegree(2);
  for (double x : {0.0, 1.0, 2.0}) fit.XYAdd(x, 1 + 2 * x + 3 * x * x);
  EXPECT_NEAR(fit.Coeff(0), 1, 1e-9);
  EXPECT_NEAR(fit.Coeff(1), 2, 1e-9);
  EXPECT_NEAR(fit.Coeff(2), 3, 1e-9);
  EXPECT_NEAR(fit.RegVal(3), 34, 1e-9);
  EXPECT_EQ(fit.Coeff(-1), fit.Coeff(1));
  EXPECT_EQ(fit.Coeff(3), 0.0);
  EXPECT_THROW(fit.Coeff(std::numeric_limits<std::int32_t>::min()), OverflowError);

  // A later point makes the next query solve again: least squares of 4 points.
  fit.XYAdd(3, 40);
  // The excess 6 at x = 3 splits along the cubic residual (-1, 3, -3, 1)/20.
  EXPECT_NEAR(fit.RegVal(3), 39.7, 1e-9);
  EXPECT_NEAR(fit.RegVal(0), 1.3, 1e-9);
}

TEST(RegressionObject, LeastSquaresOfNoisyLine) {
  // y = 2x + 1 with residuals +1, -1, -1, +1 (orthogonal to 1 and x):
  // the straight-line fit recovers slope and intercept exactly.
  RegressionObject fit;
  fit.SetDegree(1);
  const double xs[] = {0, 1, 2, 3}, rs[] = {1, -1, -1, 1};
  for (int i = 0; i < 4; ++i) fit.XYAdd(xs[i], 2 * xs[i] + 1 + rs[i]);
  EXPECT_NEAR(fit.Coeff(0), 1, 1e-12);
  EXPECT_NEAR(fit.Coeff(1), 2, 1e-12);

  fit.SetDegree(0);
  for (double y : {1.0, 2.0, 6.0}) fit.XYAdd(10, y);
  EXPECT_NEAR(fit.Coeff(0), 3, 1e-12);
}

TEST(RegressionObject, InvalidDegreeKeepsEverything) {
  RegressionObject fit;
  fit.XYAdd(1, 1);
  fit.XYAdd(2, 4);
  fit.XYAdd(3, 9);
  for (int bad : {5, -1, 7}) {
    try {
      fit.SetDegree(bad);
      FAIL() << bad;
    } catch (const RegressionError& e) {
      EXPECT_EQ(e.Number(), 6000);
      EXPECT_STREQ(e.Source(), "RegressionObject");
      EXPECT_EQ(std::string(e.what()),
                std::to_string(bad) + " is an invalid property value! Use 0<= Degree <= 4");
    }
  }
  EXPECT_EQ(fit.Degree(), 2);
  EXPECT_EQ(fit.XYCount(), 3);
  EXPECT_NEAR(fit.Coeff(2), 1, 1e-9);

  fit.SetDegree(2);  // a set discards the points
  EXPECT_EQ(fit.XYCount(), 0);
}

TEST(RegressionObject, SingularFitFallsBackToLowerDegree) {
  // All x equal: no line or parabola exists; the mean remains.
  RegressionObject fit;
  for (double y : {2.0, 4.0, 6.0}) fit.XYAdd(5, y);
  EXPECT_NEAR(fit.Coeff(0), 4, 1e-9);
  EXPECT_EQ(fit.Coeff(1), 0.0);
  EXPECT_EQ(fit.Coeff(2), 0.0);
  EXPECT_NEAR(fit.RegVal(123), 4, 1e-9);
}

}  // namespace
}  // namespace qv
