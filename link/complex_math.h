#pragma once
// Small numerical helpers shared by the correction, the display formats, the
// graph readouts, the calibration and the automation library. Their floors and
// clamps are part of what the user sees (the -220 dB bottom of a LogMag trace,
// the SWR ceiling of 199), so they must not be "improved".

#include <complex>

namespace qv {

using Complex = std::complex<double>;

// pi as the program has always used it in the phase and the delay rotation.
inline constexpr double kPhasePi = 3.14159265;

// (a + jb) / (c + jd). The squared magnitude of the divisor is raised to
// 1e-11, so dividing by zero gives a large finite value instead of a fault.
void ComplexDiv(double a, double b, double c, double d, double& re, double& im);
// (a + jb) * (c + jd).
void ComplexMul(double a, double b, double c, double d, double& re, double& im);

// The same operations on complex values, with the same arithmetic; std::complex
// operators are not used for products and quotients so that the floor and the
// order of operations stay those above.
inline Complex ComplexDiv(Complex n, Complex d) {
  double re, im;
  ComplexDiv(n.real(), n.imag(), d.real(), d.imag(), re, im);
  return {re, im};
}
inline Complex ComplexMul(Complex a, Complex b) {
  double re, im;
  ComplexMul(a.real(), a.imag(), b.real(), b.imag(), re, im);
  return {re, im};
}

double Magnitude(double re, double im);

// Phase in degrees, (-180, 180], computed and returned in single precision.
// A real part smaller than 1e-9 in size counts as +1e-9.
float PhaseDeg(double re, double im);

// Standing-wave ratio with |gamma| limited to `limit`: 0.99 in the program
// (so at most 199), 0.999 in the automation library (at most 1999).
double Vswr(double re, double im, double limit = 0.99);

// Base-10 logarithm with x raised to 1e-11 first; the raised value is written
// back to the caller's variable.
double Log10Clamped(double& x);

// 20 log10 |re + j im| with the magnitude raised to `floor` first: never
// below -220 dB in the program, -200 dB (floor 1e-10) in the automation library.
double LogMagDb(double re, double im, double floor = 1e-11);

// Rotates (re, im) by an electrical delay (seconds) at the frequency of sweep
// point `point` (counted from 1) of the plan startFreq + (point - 1) * freqStep.
// A negative delay moves the reference plane away from the instrument.
void ApplyElectricalDelay(double re, double im, double delay, double& outRe, double& outIm, int point,
                          double startFreq, double freqStep);

}  // namespace qv
