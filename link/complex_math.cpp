#include "link/complex_math.h"

#include <cmath>

namespace qv {

void ComplexDiv(double a, double b, double c, double d, double& re, double& im) {
  double m = c * c + d * d;
  if (m < 1e-11) m = 1e-11;
  re = (a * c + b * d) / m;
  im = (b * c - a * d) / m;
}

void ComplexMul(double a, double b, double c, double d, double& re, double& im) {
  re = a * c - b * d;
  im = b * c + a * d;
}

double Magnitude(double re, double im) { return std::sqrt(re * re + im * im); }

float PhaseDeg(double re, double im) {
  double x = re;
  double phi;
  if (std::fabs(x) < 1e-9) {
    // The sign of a vanishing real part is dropped on purpose: a point on the
    // imaginary axis reads +-90 by the sign of im alone.
    x = 1e-9;
    phi = std::atan(im / x);
  } else if (x < 0) {
    phi = im < 0 ? std::atan(im / x) - kPhasePi : std::atan(im / x) + kPhasePi;
  } else {
    phi = std::atan(im / x);
  }
  const float phiSingle = static_cast<float>(phi);
  return static_cast<float>(static_cast<double>(phiSingle) * 180.0 / kPhasePi);
}

double Vswr(double re, double im, double limit) {
  double g = std::sqrt(re * re + im * im);
  if (g > limit) g = limit;
  return (1 + g) / (1 - g);
}

double Log10Clamped(double& x) {
  if (x < 1e-11) x = 1e-11;
  return std::log(x) / std::log(10.0);
}

double LogMagDb(double re, double im, double floor) {
  double m = std::sqrt(re * re + im * im);
  if (m < floor) m = floor;
  return 20 * Log10Clamped(m);
}

void ApplyElectricalDelay(double re, double im, double delay, double& outRe, double& outIm, int point,
                          double startFreq, double freqStep) {
  const double f = (point - 1) * freqStep + startFreq;
  const double m = std::sqrt(re * re + im * im);
  double phi = PhaseDeg(re, im) - 360 * f * delay;
  if (phi > 360 || phi < -360) phi -= 360 * std::trunc(phi / 360);
  if (phi < -180) phi += 360;
  if (phi > 180) phi -= 360;

  // Rebuilt from magnitude and the sine of an angle folded into 0..90 degrees;
  // the real part follows from the magnitude, so |out| stays |in|.
  constexpr double k = 0.01745329;
  double ri, rr;
  if (phi >= -90 && phi <= 0) {
    ri = -m * std::sin(-phi * k);
    rr = std::sqrt(m * m - ri * ri);
  } else if (phi < -90) {
    ri = -m * std::sin((phi + 180) * k);
    rr = -std::sqrt(m * m - ri * ri);
  } else if (phi < 90) {
    ri = m * std::sin(phi * k);
    rr = std::sqrt(m * m - ri * ri);
  } else {
    ri = m * std::sin((180 - phi) * k);
    rr = -std::sqrt(m * m - ri * ri);
  }
  outRe = rr;
  outIm = ri;
}

}  // namespace qv
