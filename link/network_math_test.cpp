#include "link/network_math.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <random>

namespace qv {
namespace {

// Independent references, written with std::complex operators and the usual
// textbook formulas rather than the routines under test.
using M2 = TwoPort;

M2 Identity() { return {1.0, 0.0, 0.0, 1.0}; }
M2 Add(const M2& a, const M2& b) { return {a.p11 + b.p11, a.p12 + b.p12, a.p21 + b.p21, a.p22 + b.p22}; }
M2 Sub(const M2& a, const M2& b) { return {a.p11 - b.p11, a.p12 - b.p12, a.p21 - b.p21, a.p22 - b.p22}; }
M2 Scale(const M2& a, Complex k) { return {k * a.p11, k * a.p12, k * a.p21, k * a.p22}; }
M2 Mul(const M2& a, const M2& b) {
  return {a.p11 * b.p11 + a.p12 * b.p21, a.p11 * b.p12 + a.p12 * b.p22, a.p21 * b.p11 + a.p22 * b.p21,
          a.p21 * b.p12 + a.p22 * b.p22};
}
M2 Inv(const M2& a) {
  const Complex det = a.p11 * a.p22 - a.p12 * a.p21;
  return {a.p22 / det, -a.p12 / det, -a.p21 / det, a.p11 / det};
}
// Z = z0 (I + S)(I - S)^-1 and its inverse S = (Z - z0)(Z + z0)^-1.
M2 RefSToZ(double z0, const M2& s) { return Scale(Mul(Add(Identity(), s), Inv(Sub(Identity(), s))), z0); }
M2 RefZToS(double z0, const M2& z) {
  const M2 zi = Scale(Identity(), z0);
  return Mul(Sub(z, zi), Inv(Add(z, zi)));
}
// Port 2 of a joined to port 1 of b, by following the waves.
M2 Cascade(const M2& a, const M2& b) {
  const Complex loop = 1.0 - a.p22 * b.p11;
  return {a.p11 + a.p12 * a.p21 * b.p11 / loop, a.p12 * b.p12 / loop, a.p21 * b.p21 / loop,
          b.p22 + b.p21 * b.p12 * a.p22 / loop};
}

void ExpectNear(const M2& got, const M2& want, double tol, const char* what) {
  const Complex g[] = {got.p11, got.p12, got.p21, got.p22};
  const Complex w[] = {want.p11, want.p12, want.p21, want.p22};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(g[i].real(), w[i].real(), tol) << what << " element " << i;
    EXPECT_NEAR(g[i].imag(), w[i].imag(), tol) << what << " element " << i;
  }
}

// Random two-ports whose S-parameters stay well inside the unit circle (so
// I - S is well conditioned) and whose S21 is far from the division floor.
class RandomTwoPorts {
 public:
  explicit RandomTwoPorts(unsigned seed) : gen_(seed) {}
  Complex Value(double minMag, double maxMag) {
    std::uniform_real_distribution<double> mag(minMag, maxMag), ang(-std::numbers::pi, std::numbers::pi);
    return std::polar(mag(gen_), ang(gen_));
  }
  M2 Next() { return {Value(0, 0.45), Value(0, 0.45), Value(0.05, 0.45), Value(0, 0.45)}; }

 private:
  std::mt19937 gen_;
};

TEST(NetworkMath, WorkedExamples) {
  const M2 thru{0.0, 1.0, 1.0, 0.0};
  const M2 zero{0.0, 0.0, 0.0, 0.0};
  const M2 a{{1, 2}, {3, -1}, {0.5, 0.5}, {-2, 0}};

  ExpectNear(SToT(thru), Identity(), 0, "thru gives identity T");
  ExpectNear(InvertT(Identity()), Identity(), 0, "inverse of identity");
  ExpectNear(MatMul2x2(Identity(), a), a, 0, "I * A");
  ExpectNear(MatMul2x2(a, Identity()), a, 0, "A * I");

  // Zero transmission: every quotient is its numerator times 0 / 1e-11.
  ExpectNear(SToT({0.3, 0.2, 0.0, -0.1}), zero, 0, "S21 = 0 gives zero T");
  ExpectNear(TToS(zero), zero, 0, "zero T gives zero S");
  ExpectNear(InvertT({1.0, 2.0, 2.0, 4.0}), zero, 0, "singular matrix gives zero inverse");

  // A matched network without transmission is 50 ohm at each port.
  const M2 z = SToZ(50, zero);
  ExpectNear(z, {50.0, 0.0, 0.0, 50.0}, 1e-12, "Z of S = 0");
  ExpectNear(ZToS(50, z), zero, 1e-12, "back to S = 0");

  // A 50 ohm termination seen in a 75 ohm system: (50 - 75) / (50 + 75).
  ExpectNear(RenormaliseS(50, 75, zero), {-0.2, 0.0, 0.0, -0.2}, 1e-12, "50 to 75 ohm");

  // A 25 ohm shunt to ground has Z = 25 everywhere; by hand, with
  // delta = 75 * 75 - 625 = 5000: S11 = S22 = (-25 * 75 - 625) / 5000 = -0.5
  // and S12 = S21 = 2 * 50 * 25 / 5000 = 0.5.
  ExpectNear(ZToS(50, {25.0, 25.0, 25.0, 25.0}), {-0.5, 0.5, 0.5, -0.5}, 1e-12, "shunt 25 ohm");
}

TEST(NetworkMath, IdentitiesOnRandomTwoPorts) {
  RandomTwoPorts rnd(20240501);
  for (int trial = 0; trial < 200; ++trial) {
    const M2 s = rnd.Next();
    const M2 s2 = rnd.Next();
    SCOPED_TRACE(trial);

    ExpectNear(TToS(SToT(s)), s, 1e-12, "S -> T -> S");
    // Cascading is the product of the T matrices in order.
    ExpectNear(TToS(MatMul2x2(SToT(s), SToT(s2))), Cascade(s, s2), 1e-11, "cascade through T");
    const M2 t = SToT(s);
    ExpectNear(MatMul2x2(InvertT(t), t), Identity(), 1e-11, "inv(T) * T");
    ExpectNear(MatMul2x2(t, InvertT(t)), Identity(), 1e-11, "T * inv(T)");

    ExpectNear(SToZ(50, s), RefSToZ(50, s), 1e-9, "S -> Z");
    ExpectNear(SToZ(75, s), RefSToZ(75, s), 1e-9, "S -> Z at 75 ohm");
    ExpectNear(ZToS(50, SToZ(50, s)), s, 1e-12, "S -> Z -> S");
    ExpectNear(ZToS(75, RefSToZ(50, s)), RefZToS(75, RefSToZ(50, s)), 1e-12, "Z -> S at 75 ohm");

    ExpectNear(RenormaliseS(50, 50, s), s, 1e-12, "50 -> 50 ohm");
    ExpectNear(RenormaliseS(50, 75, s), RefZToS(75, RefSToZ(50, s)), 1e-12, "50 -> 75 ohm");
    ExpectNear(RenormaliseS(75, 50, RenormaliseS(50, 75, s)), s, 1e-12, "50 -> 75 -> 50 ohm");
    // Reference impedances are single precision: 37.3 becomes 37.299999...
    ExpectNear(RenormaliseS(50, 37.3f, s), RefZToS(37.3f, RefSToZ(50, s)), 1e-12, "single-precision Zref");
  }
}

}  // namespace
}  // namespace qv
