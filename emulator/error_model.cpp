#include "emulator/error_model.h"

#include <cmath>

namespace qv::emu {

namespace {

constexpr double kPi = 3.14159265358979323846;

cplx polar(double magDb, double phaseRad) { return std::polar(std::pow(10.0, magDb / 20.0), phaseRad); }

// Phase of a delay in seconds at f.
double delayPhase(double f, double seconds) { return -2.0 * kPi * f * seconds; }

// One direction of the default model; the constants differ per direction so
// a mix-up of forward and reverse terms shows.
DirectionTerms defaultDirection(double f, bool forward) {
  const double g = f / 1e9;  // GHz
  const double s = forward ? 1.0 : -1.0;
  const double cable = forward ? 1.10e-9 : 1.30e-9;       // one-way test-cable delay
  const double other = forward ? 1.30e-9 : 1.10e-9;       // the other port's cable
  DirectionTerms t;
  t.ed = polar(-36.0 + 3.0 * std::sin(2 * kPi * g / 0.7 + 0.4 * s) + 1.5 * g,
               (forward ? 0.7 : -1.9) + delayPhase(f, forward ? 0.35e-9 : 0.42e-9));
  t.es = polar(-21.0 + 2.5 * std::cos(2 * kPi * g / 0.9 + 0.3 * s) + 1.0 * g,
               (forward ? 2.0 : 0.6) + delayPhase(f, 2 * (forward ? 0.31e-9 : 0.27e-9)));
  // Trackings fall from about +1 dB at low frequency to -5.5 dB at 3 GHz
  // (receiver and cable roll-off) and carry the cable delay.
  const double rollOff = 1.0 - 2.367 * g + 0.0667 * g * g;
  t.er = polar(rollOff + (forward ? 0.0 : -0.3) + 0.2 * std::sin(2 * kPi * g / 1.3),
               (forward ? -0.4 : 0.25) + delayPhase(f, 2 * cable));
  t.et = polar(rollOff + (forward ? -0.2 : -0.4) + 0.15 * std::cos(2 * kPi * g / 1.1),
               (forward ? 0.1 : -0.2) + delayPhase(f, cable + other));
  t.el = polar(-22.0 + 2.0 * std::sin(2 * kPi * g / 0.8 + 1.0 * s) + 0.8 * g,
               (forward ? -1.1 : 2.4) + delayPhase(f, 2 * (forward ? 0.45e-9 : 0.5e-9)));
  t.ex = polar(-100.0 + 14.0 * g / 3.08, (forward ? 0.9 : -2.2) + delayPhase(f, 3.0e-9));
  return t;
}

}  // namespace

ErrorModel idealErrorModel() {
  return [](double) { return ErrorTerms{}; };
}

ErrorModel defaultErrorModel() {
  return [](double f) {
    ErrorTerms e;
    e.fwd = defaultDirection(f, true);
    e.rev = defaultDirection(f, false);
    return e;
  };
}

RawRatios applyErrorTerms(const ErrorTerms& e, const SParams& s) {
  const cplx ds = s.s11 * s.s22 - s.s12 * s.s21;
  const DirectionTerms& F = e.fwd;
  const DirectionTerms& R = e.rev;
  RawRatios r;
  // Forward: port 2 is terminated by the load match ELF.
  const cplx denF = 1.0 - F.es * s.s11 - F.el * s.s22 + F.es * F.el * ds;
  r.gammaIn1 = (s.s11 - F.el * ds) / (1.0 - F.el * s.s22);
  // Reverse: port 1 is terminated by ELR.
  const cplx denR = 1.0 - R.es * s.s22 - R.el * s.s11 + R.es * R.el * ds;
  r.gammaIn2 = (s.s22 - R.el * ds) / (1.0 - R.el * s.s11);

  r.exf = F.ex + F.ex1 * r.gammaIn1 + F.ex2 * r.gammaIn2;
  r.exr = R.ex + R.ex1 * r.gammaIn1 + R.ex2 * r.gammaIn2;

  r.s11 = F.ed + F.er * (s.s11 - F.el * ds) / denF;
  r.s21 = r.exf + F.et * s.s21 / denF;
  r.s22 = R.ed + R.er * (s.s22 - R.el * ds) / denR;
  r.s12 = r.exr + R.et * s.s12 / denR;
  return r;
}

}  // namespace qv::emu
