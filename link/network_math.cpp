#include "link/network_math.h"

namespace qv {

namespace {
const Complex kOne{1.0, 0.0};
}  // namespace

TwoPort SToT(const TwoPort& s) {
  const Complex p = ComplexMul(s.p11, s.p22);
  const Complex q = ComplexMul(s.p12, s.p21);
  const Complex deltaS = p - q;
  TwoPort t;
  t.p11 = ComplexDiv(-deltaS, s.p21);
  t.p12 = ComplexDiv(s.p11, s.p21);
  t.p21 = ComplexDiv(-s.p22, s.p21);
  t.p22 = ComplexDiv(kOne, s.p21);
  return t;
}

TwoPort TToS(const TwoPort& t) {
  TwoPort s;
  s.p11 = ComplexDiv(t.p12, t.p22);
  const Complex deltaT = ComplexMul(t.p11, t.p22) - ComplexMul(t.p12, t.p21);
  s.p12 = ComplexDiv(deltaT, t.p22);
  s.p21 = ComplexDiv(kOne, t.p22);
  s.p22 = ComplexDiv(-t.p21, t.p22);
  return s;
}

TwoPort MatMul2x2(const TwoPort& a, const TwoPort& b) {
  TwoPort c;
  c.p11 = ComplexMul(a.p11, b.p11) + ComplexMul(a.p12, b.p21);
  c.p12 = ComplexMul(a.p11, b.p12) + ComplexMul(a.p12, b.p22);
  c.p21 = ComplexMul(a.p21, b.p11) + ComplexMul(a.p22, b.p21);
  c.p22 = ComplexMul(a.p21, b.p12) + ComplexMul(a.p22, b.p22);
  return c;
}

TwoPort InvertT(const TwoPort& m) {
  const Complex delta = ComplexMul(m.p11, m.p22) - ComplexMul(m.p12, m.p21);
  const Complex x = ComplexDiv(kOne, delta);
  TwoPort n;
  n.p11 = ComplexMul(x, m.p22);
  n.p12 = ComplexMul(x, -m.p12);
  n.p21 = ComplexMul(x, -m.p21);
  n.p22 = ComplexMul(x, m.p11);
  return n;
}

TwoPort SToZ(float z0, const TwoPort& s) {
  const Complex oneMinus11 = kOne - s.p11;
  const Complex oneMinus22 = kOne - s.p22;
  const Complex onePlus11 = kOne + s.p11;
  const Complex onePlus22 = kOne + s.p22;
  const Complex s12s21 = ComplexMul(s.p12, s.p21);
  const Complex d = ComplexMul(oneMinus11, oneMinus22) - s12s21;

  // Normalised impedances first, then scaled by the reference.
  const Complex z11 = ComplexDiv(ComplexMul(onePlus11, oneMinus22) + s12s21, d);
  const Complex z12 = ComplexDiv(2.0 * s.p12, d);
  const Complex z21 = ComplexDiv(2.0 * s.p21, d);
  const Complex z22 = ComplexDiv(ComplexMul(oneMinus11, onePlus22) + s12s21, d);
  const double r = z0;
  return {r * z11, r * z12, r * z21, r * z22};
}

TwoPort ZToS(float zr, const TwoPort& z) {
  const double r = zr;
  const Complex z11p = z.p11 + r, z22p = z.p22 + r;
  const Complex z11m = z.p11 - r, z22m = z.p22 - r;
  const Complex z12z21 = ComplexMul(z.p12, z.p21);
  const Complex delta = ComplexMul(z11p, z22p) - z12z21;
  TwoPort s;
  s.p11 = ComplexDiv(ComplexMul(z11m, z22p) - z12z21, delta);
  s.p12 = ComplexDiv(2.0 * r * z.p12, delta);
  s.p21 = ComplexDiv(2.0 * r * z.p21, delta);
  s.p22 = ComplexDiv(ComplexMul(z11p, z22m) - z12z21, delta);
  return s;
}

// Straight from S to S through the reflection coefficient G = a / b of the
// new reference seen from the old, a = zref - z0 and b = zref + z0:
//   S' = (S - G I)(I - G S)^-1,
// multiplied through by b^2 so that no reference pair needs a division of
// its own. The detour through Z divides by (1 - S11)(1 - S22) - S12 S21,
// which vanishes as |S| nears 1 and drowns a near-open network in rounding
// or in the division floor; det(I - G S) here stays well away from zero for
// any passive network while |G| < 1 (both references positive).
TwoPort RenormaliseS(float z0, float zref, const TwoPort& s) {
  const double a = double(zref) - double(z0), b = double(zref) + double(z0);
  const Complex q = ComplexMul(s.p12, s.p21);
  const Complex m11 = b - a * s.p11, m22 = b - a * s.p22;
  const Complex den = ComplexMul(m11, m22) - a * a * q;
  // 1 / den; only a denominator that is truly zero (both references zero,
  // say) takes the division floor.
  const double n2 = den.real() * den.real() + den.imag() * den.imag();
  const Complex inv = n2 > 0 ? Complex{den.real() / n2, -den.imag() / n2} : ComplexDiv(kOne, den);
  const double through = b * b - a * a;  // 4 z0 zref
  TwoPort out;
  out.p11 = ComplexMul(ComplexMul(b * s.p11 - a, m22) + a * b * q, inv);
  out.p12 = ComplexMul(through * s.p12, inv);
  out.p21 = ComplexMul(through * s.p21, inv);
  out.p22 = ComplexMul(ComplexMul(b * s.p22 - a, m11) + a * b * q, inv);
  return out;
}

}  // namespace qv
