#include "link/time_domain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <string>

namespace qv {
namespace {

std::unique_ptr<TimeDomain> Make() { return std::make_unique<TimeDomain>(); }

int PeakIndex(const TimeDomain& td) {
  int best = 0;
  for (int n = 1; n < kTdSamples; ++n)
    if (std::fabs(td.TdImpulse[n]) > std::fabs(td.TdImpulse[best])) best = n;
  return best;
}

TEST(TimeDomain, FactorialAndBessel) {
  struct F {
    int n;
    double value;
  };
  for (const F& f : {F{0, 1}, F{1, 1}, F{2, 2}, F{5, 120}, F{10, 3628800}, F{20, 2432902008176640000.0}})
    EXPECT_EQ(Factorial(f.n), f.value) << f.n;
  // The truncated series against the library's Bessel function over the
  // Kaiser orders the window offers.
  for (double x : {0.0, 0.5, 1.0, 2.5, 5.0, 7.5, 10.0})
    EXPECT_NEAR(BesselI0(x), std::cyl_bessel_i(0.0, x), 1e-12 * std::cyl_bessel_i(0.0, x)) << x;
}

TEST(TimeDomain, WorkedExamples) {
  // "Open" dc on an empty spectrum with no window: the dc term alone, 1 scaled
  // by 1/1024 and halved, is 1/2048 in every sample, and the step rises linearly.
  {
    auto td = Make();
    td->TimeDomainTransform("Rect", "Open", 1, 0);
    for (int n : {0, 1, 700, 2047}) {
      EXPECT_DOUBLE_EQ(td->TdImpulse[n], 1.0 / 2048) << n;
      EXPECT_NEAR(td->TdStepResp[n], (n + 1) / 2048.0, 1e-14) << n;
    }
  }

  // Dc extrapolated from bins 1 to 3 and limited to -1..1.
  struct Extra {
    double x1, x2, x3, dc;
  };
  for (const Extra& e : {Extra{0.5, 0.4, 0.3, 0.6}, Extra{0.9, 0.5, 0.2, 1}, Extra{-0.9, -0.5, -0.2, -1},
                         Extra{0.1, 0.1, 0.1, 0.1}}) {
    auto td = Make();
    td->TdWorkRe[1] = e.x1, td->TdWorkRe[2] = e.x2, td->TdWorkRe[3] = e.x3;
    td->DcExtrapolate();
    EXPECT_NEAR(td->TdWorkRe[0], e.dc, 1e-15) << e.x1 << " " << e.x2 << " " << e.x3;
  }

  // Each dc mode through the transform; with no window the dc bin ends up
  // scaled by 1/1024 and halved.
  struct Dc {
    const char* mode;
    double resistance;
    double dc;
  };
  for (const Dc& d : {Dc{"Auto", 0, 0.6}, Dc{"Open", 0, 1}, Dc{"Short", 0, -1}, Dc{"Res", 50, 0},
                      Dc{"Res", 0, -1}, Dc{"Res", 150, 0.5}}) {
    auto td = Make();
    td->TdInRe[1] = 0.5, td->TdInRe[2] = 0.4, td->TdInRe[3] = 0.3;
    td->TimeDomainTransform("Rect", d.mode, 1, d.resistance);
    EXPECT_NEAR(td->TdWorkRe[0], d.dc / 2048, 1e-16) << d.mode << " " << d.resistance;
    EXPECT_EQ(td->TdWorkIm[0], 0);
  }
  // An unknown dc mode keeps what the dc bin held after the previous transform.
  {
    auto td = Make();
    td->TimeDomainTransform("Rect", "Open", 1, 0);
    td->TimeDomainTransform("Rect", "Other", 1, 0);
    EXPECT_DOUBLE_EQ(td->TdWorkRe[0], 1.0 / 2048 / 2048);
  }

  // Window weights: Kaiser-Bessel of order 5 falls to 1 / I0(5) ~ 0.0367 at
  // bin 1024; the raised cosine only to 0.5 + 0.5 cos(pi / 4) ~ 0.854.
  {
    auto td = Make();
    for (int i = 1; i <= kTdBins; ++i) td->TdInRe[i] = 1;
    td->TimeDomainTransform("KaiserB", "Open", 5, 0);
    EXPECT_NEAR(td->TdKaiserWeight[1024], 0.0367, 1e-4);
    EXPECT_NEAR(td->TdKaiserWeight[1024], 1 / std::cyl_bessel_i(0.0, 5.0), 1e-12);
    EXPECT_DOUBLE_EQ(td->TdKaiserWeight[0], 1);
    EXPECT_DOUBLE_EQ(td->TdKaiserArg[0], 5);
    EXPECT_DOUBLE_EQ(td->TdKaiserArg[1024], 0);
    EXPECT_NEAR(td->TdKaiserArg[512], 5 * std::sqrt(0.75), 1e-14);
    EXPECT_NEAR(td->TdKaiserWeight[512], std::cyl_bessel_i(0.0, 5 * std::sqrt(0.75)) / std::cyl_bessel_i(0.0, 5.0),
                1e-12);
    EXPECT_NEAR(td->TdWorkRe[1024], td->TdKaiserWeight[1024] / 2048, 1e-16);
    // Another order replaces the weights.
    td->TimeDomainTransform("KaiserB", "Open", 2, 0);
    EXPECT_NEAR(td->TdKaiserWeight[1024], 1 / std::cyl_bessel_i(0.0, 2.0), 1e-12);

    td->TimeDomainTransform("RaisedCos", "Open", 5, 0);
    EXPECT_NEAR(td->TdWorkRe[1024] * 2048, 0.5 + 0.5 * std::cos(std::numbers::pi / 4), 1e-8);
    EXPECT_NEAR(td->TdWorkRe[1024] * 2048, 0.854, 1e-3);
    EXPECT_NEAR(td->TdWorkRe[512] * 1024, 0.5 + 0.5 * std::cos(std::numbers::pi / 8), 1e-8);
    EXPECT_DOUBLE_EQ(td->TdWorkRe[0] * 2048, 1);
  }
}

TEST(TimeDomain, TransformIsTheInverseTransformOfTheWindowedSpectrum) {
  std::mt19937 gen(4242);
  std::uniform_real_distribution<double> u(-1, 1);
  auto td = Make();
  for (int i = 1; i <= kTdBins; ++i) td->TdInRe[i] = u(gen), td->TdInIm[i] = u(gen);

  for (const char* window : {"Rect", "RaisedCos", "KaiserB"}) {
    SCOPED_TRACE(window);
    td->TimeDomainTransform(window, "Auto", 6, 0);
    // The sum as written, sample by sample, in long double.
    double maxDiff = 0;
    for (int n = 0; n < kTdSamples; n += 7) {
      long double sum = 0;
      for (int k = 0; k <= kTdBins; ++k) {
        const long double theta = 6.2831853L * k * n / 2048;
        sum += std::cos(theta) * td->TdWorkRe[k] + std::sin(theta) * td->TdWorkIm[k];
      }
      maxDiff = std::max(maxDiff, std::fabs(static_cast<double>(sum) - td->TdImpulse[n]));
    }
    // The sum's 6.2831853 falls 7e-9 short of 2 pi; over k * n of up to 2e6
    // that turns the last samples by up to 7e-6 rad, a few 1e-7 here.
    EXPECT_LT(maxDiff, 1e-6);
    for (int n : {0, 1, 1000, 2047}) {
      double sum = td->TdImpulse[0];
      for (int m = 1; m <= n; ++m) sum += td->TdImpulse[m];
      EXPECT_NEAR(td->TdStepResp[n], sum, 1e-12);
    }
  }
  // An unknown window weights nothing, as "Rect".
  td->TimeDomainTransform("Rect", "Open", 6, 0);
  const double rect = td->TdImpulse[123];
  td->TimeDomainTransform("Hann", "Open", 6, 0);
  EXPECT_EQ(td->TdImpulse[123], rect);
}

TEST(TimeDomain, DelayLinePeaksAtItsDelayInEveryWindow) {
  // A lossless line of exactly 100 samples' delay (100 / (2048 * 3 MHz)).
  constexpr int kDelay = 100;
  auto td = Make();
  for (int i = 1; i <= kTdBins; ++i) {
    const std::complex<double> h = std::polar(1.0, -2 * std::numbers::pi * i * kDelay / 2048);
    td->TdInRe[i] = h.real(), td->TdInIm[i] = h.imag();
  }
  for (const char* window : {"Rect", "RaisedCos", "KaiserB"}) {
    for (int order : {1, 6, 10}) {
      td->TimeDomainTransform(window, "Open", order, 0);
      EXPECT_EQ(PeakIndex(*td), kDelay) << window << " " << order;
      EXPECT_GT(td->TdImpulse[kDelay], 0) << window;
      // Lossless: the step settles at 1 well after the delay, 0 well before.
      EXPECT_NEAR(td->TdStepResp[kDelay + 400], 1, 0.01) << window;
      EXPECT_NEAR(td->TdStepResp[kDelay - 60], 0, 0.01) << window;
    }
  }
  // Without a window the impulse is one sample (to the few 1e-10 that the
  // transform's 6.2831853 for 2 pi leaves).
  td->TimeDomainTransform("Rect", "Open", 1, 0);
  for (int n = 0; n < kTdSamples; ++n) ASSERT_NEAR(td->TdImpulse[n], n == kDelay ? 1 : 0, 1e-8) << n;

  // A short (-1 everywhere, "Short" dc) gives -1 at once and stays there.
  for (int i = 1; i <= kTdBins; ++i) td->TdInRe[i] = -1, td->TdInIm[i] = 0;
  td->TimeDomainTransform("Rect", "Short", 1, 0);
  for (int n : {0, 1, 500, 2047}) EXPECT_NEAR(td->TdStepResp[n], -1, 1e-7) << n;
}

TEST(TimeDomain, SplineThroughTheStepResponse) {
  auto td = Make();
  const double h = kTdNodeStep;
  EXPECT_DOUBLE_EQ(td->NodeTime(1), -5e-9);
  EXPECT_NEAR(td->NodeTime(2027), 325.07e-9, 0.01e-9);
  EXPECT_NEAR(td->NodeTime(2047), 328.33e-9, 0.01e-9);

  // A parabola over the node numbers: its second derivative, 2 / h^2 per
  // second squared, is recovered away from the natural (zero) ends.
  for (int m = 1; m <= kTdSplineNodes; ++m) td->TdStepResp[m] = double(m - 1) * (m - 1);
  td->SplineSetup();
  EXPECT_EQ(td->SplineY2[1], 0);
  EXPECT_EQ(td->SplineY2[2027], 0);
  EXPECT_NEAR(td->SplineY2[1000], 2 / (h * h), 1e-9 * 2 / (h * h));
  for (int m = 2028; m <= 2047; ++m) EXPECT_EQ(td->SplineY2[m], 0) << m;

  // A slow sine: exact at the nodes, very close between them, and straight
  // between the unfitted nodes 2027..2047.
  const double w = 2 * std::numbers::pi / (200 * h);
  auto f = [&](double t) { return std::sin(w * t); };
  for (int m = 1; m <= kTdSplineNodes; ++m) td->TdStepResp[m] = f(td->NodeTime(m));
  td->SplineSetup();
  for (int m : {1, 2, 3, 500, 1024, 2026, 2027, 2030, 2046, 2047})
    EXPECT_DOUBLE_EQ(td->SplineEvaluate(td->NodeTime(m)), td->TdStepResp[m]) << m;
  for (int m : {10, 777, 1500}) {
    const double t = td->NodeTime(m) + 0.37 * h;
    EXPECT_NEAR(td->SplineEvaluate(t), f(t), 1e-7) << m;
  }
  const double mid = (td->NodeTime(2035) + td->NodeTime(2036)) / 2;
  EXPECT_NEAR(td->SplineEvaluate(mid), (td->TdStepResp[2035] + td->TdStepResp[2036]) / 2, 1e-14);
}

}  // namespace
}  // namespace qv
