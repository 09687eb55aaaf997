#include "link/complex_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qv {
namespace {

TEST(ComplexMath, DivisionAndProduct) {
  struct Case {
    double a, b, c, d;
    double re, im;
  };
  // (1 + 2j) / (3 + 4j) = (11 + 2j) / 25. A divisor below the floor is
  // taken as numerator * conj(divisor) / 1e-11: 1 / 1e-6 gives 1e5, a large
  // finite value, and a zero divisor gives 0 (which is what makes the T
  // matrix of a network without transmission all zero).
  const Case divs[] = {
      {1, 2, 3, 4, 0.44, 0.08},
      {1, 0, 1e-6, 0, 1e5, 0},
      {0, 1, 0, 1e-6, 1e5, 0},
      {0, 1, 0, 2, 0.5, 0},
      {1, 0, 0, 0, 0, 0},
      {-3, 2, 0, 0, 0, 0},
  };
  for (const Case& c : divs) {
    double re = 7, im = 7;
    ComplexDiv(c.a, c.b, c.c, c.d, re, im);
    EXPECT_NEAR(re, c.re, 1e-12 * std::max(1.0, std::fabs(c.re))) << c.a << "," << c.b << " / " << c.c << "," << c.d;
    EXPECT_NEAR(im, c.im, 1e-12 * std::max(1.0, std::fabs(c.re)));
  }
  double re, im;
  ComplexMul(1, 2, 3, 4, re, im);
  EXPECT_DOUBLE_EQ(re, -5);
  EXPECT_DOUBLE_EQ(im, 10);
  EXPECT_EQ(ComplexMul(Complex(0, 1), Complex(0, 1)), Complex(-1, 0));
  const Complex q = ComplexDiv(Complex(2, 0), Complex(0, 1e-6));
  EXPECT_EQ(q.real(), 0);
  EXPECT_NEAR(q.imag(), -2e5, 1e-9);
  EXPECT_DOUBLE_EQ(Magnitude(3, -4), 5);
}

TEST(ComplexMath, PhaseInDegrees) {
  struct Case {
    double re, im;
    float deg;
    float tol;
  };
  const Case cases[] = {
      {-1, 0, 180, 0},          // negative real axis: +180, exactly
      {-1, -1e-12, -180, 1e-4}, // just below it: close to -180
      {0, 1, 90, 1e-4},
      {0, -1, -90, 1e-4},
      {0, 0, 0, 0},
      {-5e-10, 1, 90, 1e-4},    // tiny negative real part counts as positive
      {-5e-10, -1, -90, 1e-4},
      {1, 1, 45, 1e-4},
      {-1, 1, 135, 1e-4},
      {-1, -1, -135, 1e-4},
      {1, -std::sqrt(3.0), -60, 1e-4},
  };
  for (const Case& c : cases) {
    const float got = PhaseDeg(c.re, c.im);
    if (c.tol == 0)
      EXPECT_FLOAT_EQ(got, c.deg) << c.re << "," << c.im;
    else
      EXPECT_NEAR(got, c.deg, c.tol) << c.re << "," << c.im;
  }
}

TEST(ComplexMath, SwrAndDecibelFloors) {
  struct Case {
    double re, im, swr, db;
  };
  const Case cases[] = {
      {1, 0, 199, 0},         // full reflection: |gamma| limited to 0.99
      {0, -0.995, 199, 20 * std::log10(0.995)},
      {0.5, 0, 3, 20 * std::log10(0.5)},
      {0.6, 0.8, 199, 0},
      {0.1, 0, 11.0 / 9.0, -20},
      {0, 0, 1, -220},        // lowest displayable level
      {1e-12, 0, 1, -220},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Vswr(c.re, c.im), c.swr, 1e-9) << c.re << "," << c.im;
    EXPECT_NEAR(LogMagDb(c.re, c.im), c.db, 1e-9) << c.re << "," << c.im;
  }

  struct LogCase {
    double x, log, after;
  };
  const LogCase logs[] = {{1000, 3, 1000}, {0, -11, 1e-11}, {-5, -11, 1e-11}, {1e-11, -11, 1e-11}};
  for (const LogCase& c : logs) {
    double x = c.x;
    EXPECT_NEAR(Log10Clamped(x), c.log, 1e-12) << c.x;
    EXPECT_EQ(x, c.after) << "floored argument is written back";
  }
}

TEST(ComplexMath, ElectricalDelayRotatesByFrequencyTimesDelay) {
  // Expected: the input turned by -360 f delay degrees, magnitude kept.
  struct Case {
    double re, im;
    double startFreq, freqStep;
    int point;
    double delay;
  };
  const Case cases[] = {
      {1, 0, 1e9, 3e6, 1, 0.25e-9},            // -90 degrees: (0, -1)
      {1, 0, 3e6, 3e6, 333, 0.25e-9},          // same frequency from point 333
      {1, 0, 1e9, 0, 1, 725.0 / 360 * 1e-9},   // -725 wraps to -5
      {0.5, 0.5, 1e9, 0, 1, 0.1e-9},           // 45 - 36 = 9
      {-0.3, 0.4, 2e9, 0, 1, 0.2e-9},          // 126.87 - 144: just below 0
      {0.2, -0.7, 1e9, 0, 1, -0.6e-9},         // -74.05 + 216 = 141.95
      {-0.8, -0.1, 1e9, 0, 1, -0.05e-9},       // -172.9 + 18 = -154.9
      {0.7, 0, 1e9, 0, 1, -0.5e-9},            // +180
      {0.3, 0.1, 1e9, 0, 1, 3.7e-9},           // several turns
      {0, 0, 1e9, 0, 1, 1e-9},                 // nothing to turn
  };
  for (const Case& c : cases) {
    const double f = c.startFreq + (c.point - 1) * c.freqStep;
    const Complex expected =
        Complex(c.re, c.im) * std::polar(1.0, -2 * std::numbers::pi * f * c.delay);
    double re = 9, im = 9;
    ApplyElectricalDelay(c.re, c.im, c.delay, re, im, c.point, c.startFreq, c.freqStep);
    EXPECT_NEAR(re, expected.real(), 2e-6) << c.re << "," << c.im << " delay " << c.delay;
    EXPECT_NEAR(im, expected.imag(), 2e-6) << c.re << "," << c.im << " delay " << c.delay;
    EXPECT_NEAR(std::hypot(re, im), std::hypot(c.re, c.im), 1e-12);
  }
}

}  // namespace
}  // namespace qv
