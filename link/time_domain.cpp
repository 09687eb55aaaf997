#include "link/time_domain.h"

#include <cmath>

namespace qv {

namespace {
// The program's 2 pi and pi for the transform and the raised-cosine window.
constexpr double kTwoPi = 6.2831853;
constexpr double kPi = 3.14159265;
constexpr int kLog2Samples = 11;
static_assert(1 << kLog2Samples == kTdSamples);
}  // namespace

double Factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

double BesselI0(double x) {
  double sum = 0;
  for (int k = 0; k <= 20; ++k) {
    const double f = Factorial(k);
    sum += std::pow(x / 2, 2 * k) / (f * f);
  }
  return sum;
}

TimeDomain::TimeDomain() {
  for (int m = 0; m < kTdSamples / 2; ++m) {
    const double theta = kTwoPi * m / kTdSamples;
    twCos_[m] = std::cos(theta);
    twSin_[m] = std::sin(theta);
  }
  for (int n = 0; n < kTdSamples; ++n) {
    int r = 0;
    for (int b = 0; b < kLog2Samples; ++b)
      if (n & (1 << b)) r |= 1 << (kLog2Samples - 1 - b);
    bitReverse_[n] = static_cast<std::uint16_t>(r);
  }
  // Falls only to 0.854 at bin 1024 (the argument reaches pi/4): the program's
  // gentle taper, kept as users know it.
  for (int i = 0; i <= kTdBins; ++i) raisedCos_[i] = 0.5 * std::cos(i * kPi / 2048 / 2) + 0.5;
  for (int m = 1; m <= kTdSplineNodes; ++m) nodeTime_[m] = (m - 1) * kTdNodeStep + kTdNodeStart;
}

void TimeDomain::DcExtrapolate() {
  const double x1 = TdWorkRe[1], x2 = TdWorkRe[2], x3 = TdWorkRe[3];
  double x0 = 3 * x1 + x3 - 3 * x2;
  if (x0 < -1) x0 = -1;
  if (x0 > 1) x0 = 1;
  TdWorkRe[0] = x0;
}

void TimeDomain::SetKaiserWeights(int order) {
  if (order == kaiserOrder_) return;
  const double beta = order;
  const double i0Beta = BesselI0(beta);
  for (int i = 0; i <= kTdBins; ++i) {
    const double r = static_cast<double>(i) / kTdBins;
    TdKaiserArg[i] = beta * std::sqrt(1 - r * r);
    TdKaiserWeight[i] = BesselI0(TdKaiserArg[i]) / i0Beta;
  }
  kaiserOrder_ = order;
}

void TimeDomain::TimeDomainTransform(std::string_view window, std::string_view dcMode, int kaiserOrder,
                                     double dcResistance) {
  double* wr = TdWorkRe.data();
  double* wi = TdWorkIm.data();
  const double* inRe = TdInRe.data();
  const double* inIm = TdInIm.data();

  for (int i = 1; i <= kTdBins; ++i) {
    wr[i] = inRe[i];
    wi[i] = inIm[i];
  }
  wi[0] = 0;

  if (dcMode == "Auto") {
    DcExtrapolate();
  } else if (dcMode == "Short") {
    wr[0] = -1;
  } else if (dcMode == "Open") {
    wr[0] = 1;
  } else if (dcMode == "Res") {
    wr[0] = (dcResistance - 50) / (dcResistance + 50);
  }

  if (window == "RaisedCos") {
    for (int i = 0; i <= kTdBins; ++i) {
      wr[i] *= raisedCos_[i];
      wi[i] *= raisedCos_[i];
    }
  } else if (window == "KaiserB") {
    SetKaiserWeights(kaiserOrder);
    const double* w = TdKaiserWeight.data();
    for (int i = 0; i <= kTdBins; ++i) {
      wr[i] *= w[i];
      wi[i] *= w[i];
    }
  }

  // Scaling and conjugation make the sum below the real inverse transform of
  // the spectrum extended to negative frequencies by its conjugate; dc and
  // the last bin appear only once in that extension, hence the halving.
  for (int i = 0; i <= kTdBins; ++i) {
    wr[i] = wr[i] / 1024;
    wi[i] = -wi[i] / 1024;
  }
  wr[0] /= 2;
  wr[kTdBins] /= 2;

  InverseTransform();

  double* imp = TdImpulse.data();
  double* step = TdStepResp.data();
  step[0] = imp[0];
  for (int n = 1; n < kTdSamples; ++n) step[n] = step[n - 1] + imp[n];
}

// TdImpulse(n) = sum over k = 0..1024 of cos(theta) * TdWorkRe(k) + sin(theta) * TdWorkIm(k),
// theta = 2 pi k n / 2048: the real part of the forward transform of
// TdWorkRe + j TdWorkIm, bins above 1024 being zero. A radix-2 transform with
// the twiddles of the constructor gives it in 11 x 1024 butterflies instead of
// 1025 x 2048 sine and cosine pairs.
void TimeDomain::InverseTransform() {
  double* re = fftRe_.data();
  double* im = fftIm_.data();
  const double* wr = TdWorkRe.data();
  const double* wi = TdWorkIm.data();
  for (int n = 0; n < kTdSamples; ++n) {
    const int k = bitReverse_[n];
    if (k <= kTdBins) {
      re[n] = wr[k];
      im[n] = wi[k];
    } else {
      re[n] = 0;
      im[n] = 0;
    }
  }
  for (int len = 2; len <= kTdSamples; len <<= 1) {
    const int half = len / 2;
    const int stride = kTdSamples / len;
    for (int base = 0; base < kTdSamples; base += len) {
      for (int j = 0; j < half; ++j) {
        const double c = twCos_[j * stride];
        const double s = twSin_[j * stride];
        const int a = base + j, b = a + half;
        // (re + j im) * (c - j s)
        const double vr = re[b] * c + im[b] * s;
        const double vi = im[b] * c - re[b] * s;
        re[b] = re[a] - vr;
        im[b] = im[a] - vi;
        re[a] += vr;
        im[a] += vi;
      }
    }
  }
  double* imp = TdImpulse.data();
  for (int n = 0; n < kTdSamples; ++n) imp[n] = re[n];
}

void TimeDomain::SplineSetup() {
  constexpr int n = kTdSplineFitNodes;
  const double* x = nodeTime_.data();
  const double* yAll = TdStepResp.data();  // node m carries TdStepResp(m)
  auto y = [yAll](int m) { return yAll[m]; };
  double* y2Base = SplineY2.data();  // element 0 is SplineY2(1)
  auto y2 = [y2Base](int m) -> double& { return y2Base[m - 1]; };
  double* u = splineU_.data();

  y2(1) = 0;
  u[1] = 0;
  for (int m = 2; m <= n - 1; ++m) {
    const double sig = (x[m] - x[m - 1]) / (x[m + 1] - x[m - 1]);
    const double p = sig * y2(m - 1) + 2;
    y2(m) = (sig - 1) / p;
    double um = (y(m + 1) - y(m)) / (x[m + 1] - x[m]) - (y(m) - y(m - 1)) / (x[m] - x[m - 1]);
    um = (6 * um / (x[m + 1] - x[m - 1]) - sig * u[m - 1]) / p;
    u[m] = um;
  }
  y2(n) = 0;
  for (int m = n - 1; m >= 1; --m) y2(m) = y2(m) * y2(m + 1) + u[m];
  // Nodes 2028..2047 keep their zero second derivative: the curve is straight
  // between them.
}

double TimeDomain::SplineEvaluate(double t) const {
  const double* x = nodeTime_.data();
  int lo = 1, hi = kTdSplineNodes;
  while (hi - lo > 1) {
    // Midpoint rounded half to even, as the program's integer conversion does.
    const int sum = hi + lo;
    int k = sum / 2;
    if (sum % 2 != 0 && k % 2 != 0) ++k;
    if (x[k] > t)
      hi = k;
    else
      lo = k;
  }
  const double h = x[hi] - x[lo];
  const double a = (x[hi] - t) / h;
  const double b = (t - x[lo]) / h;
  return a * TdStepResp[lo] + b * TdStepResp[hi] +
         ((a * a * a - a) * SplineY2[lo] + (b * b * b - b) * SplineY2[hi]) * (h * h) / 6;
}

}  // namespace qv
