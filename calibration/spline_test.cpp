/*
 * Tests CSplineObject through its public calls: values at chosen points against hand-worked
 * answers and against an independent full-matrix solve, empty results before DoCoeffs or after new
 * points, single-precision storage, the 1024-point limit, and the single message and empty values
 * of a fit through equal abscissae. Fit builds a spline from a point list and runs DoCoeffs once.
 */
#include "calibration/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/messages.h"

namespace qv {
namespace {

CSplineObject Fit(const std::vector<std::pair<double, double>>& pts) {
  CSplineObject s;
  for (auto [x, y] : pts) s.XYAdd(x, y);
  s.DoCoeffs();
  return s;
}

// Worked case: through (0,0), (1,1), (2,0) the solve gives sig 0.5, p 2, u -3, so the middle
// second derivative is -3; at 0.5, a = b = 0.5 gives 0.5 + (-0.375 * -3) / 6 = 0.6875, and
// symmetry gives the same at 1.5.
TEST(CSplineObject, KnownValues) {
  struct Case {
    std::vector<std::pair<double, double>> pts;
    double x, y;
  } cases[] = {
      {{{0, 0}, {1, 1}, {2, 0}}, 0.5, 0.6875},
      {{{0, 0}, {1, 1}, {2, 0}}, 1.0, 1.0},
      {{{0, 0}, {1, 1}, {2, 0}}, 1.5, 0.6875},
      {{{1, 10}, {3, 30}}, 2.0, 20.0},
      {{{1, 10}, {3, 30}}, 4.0, 40.0},   // straight-line extrapolation
      {{{1, 10}, {3, 30}}, -1.0, -10.0},
      // A straight line is reproduced exactly by a natural spline, inside
      // and beyond the points.
      {{{0, 1}, {0.5, 2}, {2, 5}, {3, 7}}, 2.5, 6.0},
      {{{0, 1}, {0.5, 2}, {2, 5}, {3, 7}}, 4.0, 9.0},
  };
  for (const Case& c : cases) {
    CSplineObject s = Fit(c.pts);
    ASSERT_TRUE(s.GetY(c.x).has_value());
    EXPECT_NEAR(*s.GetY(c.x), c.y, 1e-12) << "x = " << c.x;
  }
}

// The natural spline solved independently: the full tridiagonal system for
// the second derivatives by Gaussian elimination.
std::vector<double> NaturalSecondDerivs(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  // Natural end conditions: rows 0 and n-1 pin the end second derivatives to zero; each inner row
  // is the slope-continuity equation at an inner point.
  a[0][0] = 1, a[n - 1][n - 1] = 1;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    a[i][i - 1] = (x[i] - x[i - 1]) / 6;
    a[i][i] = (x[i + 1] - x[i - 1]) / 3;
    a[i][i + 1] = (x[i + 1] - x[i]) / 6;
    a[i][n] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
  }
  // No pivoting is needed: each inner row's diagonal, a third of its span, outweighs its two
  // neighbours, which sum to a sixth.
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  std::vector<double> m(n);
  for (std::size_t r = n; r-- > 0;) {
    double v = a[r][n];
    for (std::size_t k = r + 1; k < n; ++k) v -= a[r][k] * m[k];
    m[r] = v / a[r][r];
  }
  return m;
}

TEST(CSplineObject, AgreesWithAnIndependentSolveOnUnevenPoints) {
  std::vector<double> x, y;
  double xv = 0;
  for (int i = 0; i < 40; ++i) {
    // (i * 7) % 5 runs 0, 2, 4, 1, 3, so the steps cycle 0.1, 0.2, 0.3, 0.15, 0.25.
    xv += 0.1 + 0.05 * ((i * 7) % 5);  // uneven steps
    // Rounded to singles first, so the independent solve sees exactly the abscissae and values
    // CSplineObject stores.
    x.push_back(static_cast<float>(xv));
    y.push_back(static_cast<float>(std::sin(xv) + 0.3 * xv));
  }
  const std::vector<double> m = NaturalSecondDerivs(x, y);
  CSplineObject s;
  for (std::size_t i = 0; i < x.size(); ++i) s.XYAdd(x[i], y[i]);
  s.DoCoeffs();
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    for (double t : {0.0, 0.25, 0.5, 0.9}) {
      const double h = x[i + 1] - x[i];
      const double xe = x[i] + t * h;
      const double a = (x[i + 1] - xe) / h, b = (xe - x[i]) / h;
      const double expect =
          a * y[i] + b * y[i + 1] + ((a * a * a - a) * m[i] + (b * b * b - b) * m[i + 1]) * h * h / 6;
      EXPECT_NEAR(*s.GetY(xe), expect, 1e-12) << "interval " << i << " t " << t;
    }
  }
  // And it follows a smooth function closely between the points.
  EXPECT_NEAR(*s.GetY(2.0), std::sin(2.0) + 0.6, 1e-3);
}

TEST(CSplineObject, EmptyUntilCoefficientsAreReady) {
  CSplineObject s;
  EXPECT_FALSE(s.GetY(0).has_value()) << "new object";
  s.XYAdd(1, 5);
  s.DoCoeffs();
  // With one point DoCoeffs returns before marking the coefficients ready, so GetY stays empty.
  EXPECT_FALSE(s.GetY(1).has_value()) << "one point: DoCoeffs does nothing";
  s.XYAdd(2, 7);
  EXPECT_FALSE(s.GetY(1.5).has_value()) << "before DoCoeffs";
  s.DoCoeffs();
  EXPECT_NEAR(*s.GetY(1.5), 6, 1e-12);
  s.XYAdd(3, 7);
  EXPECT_FALSE(s.GetY(1.5).has_value()) << "a point added after DoCoeffs";
  EXPECT_EQ(SplineValue(s, 1.5), 0.0);
  s.DoCoeffs();
  EXPECT_TRUE(s.GetY(1.5).has_value());
  s.init();
  EXPECT_EQ(s.PointCount(), 0);
  EXPECT_FALSE(s.GetY(1.5).has_value());
}

TEST(CSplineObject, PointsAreHeldAsSingles) {
  CSplineObject s;
  s.XYAdd(0, 0.1);
  s.XYAdd(1, 0.1);
  s.DoCoeffs();
  // The line is flat, so the value is the stored single widened to double, not the double 0.1.
  EXPECT_EQ(*s.GetY(0.5), static_cast<double>(0.1f));
}

TEST(CSplineObject, The1025thPointIsRefused) {
  CSplineObject s;
  for (int i = 1; i <= 1024; ++i) s.XYAdd(i, 2 * i);
  // The range check runs before any write, so the refused point leaves the count and arrays as
  // they were.
  EXPECT_THROW(s.XYAdd(1025, 0), SubscriptError);
  EXPECT_EQ(s.PointCount(), 1024);
  s.DoCoeffs();
  EXPECT_NEAR(*s.GetY(1024), 2048, 1e-9) << "the points held are unchanged";
}

TEST(CSplineObject, CoincidentAbscissaeReportOnceAndGiveEmptyValues) {
  ScopedScriptedDialogs dialogs;
  {
    // 3000000100 and 3000000000 are the same single.
    CSplineObject s;
    s.XYAdd(3000000000.0, 0);
    s.XYAdd(3000000100.0, 1);
    s.DoCoeffs();
    // With two points DoCoeffs only marks the fit degenerate and skips the solve; evaluations
    // inside and outside the points are both refused.
    EXPECT_FALSE(s.GetY(3e9).has_value());
    EXPECT_FALSE(s.GetY(2e9).has_value());
  }
  // Two refused evaluations, one message: the report flag stays set for the rest of the fit.
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].text, "Cubic Spline Data Error");
  EXPECT_EQ(dialogs->log[0].title, "CS Computation");
  EXPECT_EQ(dialogs->log[0].style, MsgStyle::Information);
  EXPECT_EQ(dialogs->log[0].buttons, MsgButtons::OK);

  // With more points the solve would divide by zero and spread NaN over
  // every point: every evaluation is refused instead.
  CSplineObject s = Fit({{0, 0}, {1, 1}, {1, 2}, {2, 0}});
  for (double x : {-1.0, 0.5, 1.0, 1.5, 3.0}) {
    EXPECT_FALSE(s.GetY(x).has_value());
    EXPECT_EQ(SplineValue(s, x), 0.0);
  }
  // The second fit adds exactly one message for its five refused evaluations.
  EXPECT_EQ(dialogs->log.size(), 2u);
}

}  // namespace
}  // namespace qv
