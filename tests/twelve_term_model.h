#pragma once
// The twelve-term error model the calibration tests measure through: one
// error box per port, the forward and reverse load match, tracking and
// leakage, and the raw readings a two-port gives through them.

#include <complex>

namespace qv::twelve_term {

using Complex = std::complex<double>;

// One port's error box at the connector.
struct Box {
  Complex ed, er, es;
  Complex Raw(Complex g) const { return ed + er * g / (1.0 - es * g); }
};

// The full forward and reverse model.
struct TwelveTerm {
  Box p1, p2;
  Complex elf, etf, exf, elr, etr, exr;
};

struct Dut {
  Complex s11, s21, s12, s22;
};

struct RawTwoPort {
  Complex m11, m21, m12, m22;
};

// The two-port seen through the twelve-term model (leakage added as is).
inline RawTwoPort Measure(const TwelveTerm& e, const Dut& d) {
  RawTwoPort r;
  const Complex gin = d.s11 + d.s21 * d.s12 * e.elf / (1.0 - d.s22 * e.elf);
  r.m11 = e.p1.Raw(gin);
  r.m21 = e.exf + e.etf * d.s21 /
                      ((1.0 - e.p1.es * d.s11) * (1.0 - e.elf * d.s22) - e.p1.es * e.elf * d.s21 * d.s12);
  const Complex gout = d.s22 + d.s12 * d.s21 * e.elr / (1.0 - d.s11 * e.elr);
  r.m22 = e.p2.Raw(gout);
  r.m12 = e.exr + e.etr * d.s12 /
                      ((1.0 - e.p2.es * d.s22) * (1.0 - e.elr * d.s11) - e.p2.es * e.elr * d.s21 * d.s12);
  return r;
}

}  // namespace qv::twelve_term
