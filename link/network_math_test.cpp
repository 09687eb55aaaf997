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
// Product and inverse of any 2 x 2 complex matrix type, double or long double.
template <typename M>
M Mul(const M& a, const M& b) {
  return {a.p11 * b.p11 + a.p12 * b.p21, a.p11 * b.p12 + a.p12 * b.p22, a.p21 * b.p11 + a.p22 * b.p21,
          a.p21 * b.p12 + a.p22 * b.p22};
}
template <typename M>
M Inv(const M& a) {
  const auto det = a.p11 * a.p22 - a.p12 * a.p21;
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

// Renormalisation the long way, in long double: Z = z0 (I + S)(I - S)^-1,
// then S' = (Z - zref I)(Z + zref I)^-1, with std::complex operators.
using CL = std::complex<long double>;
struct ML {
  CL p11, p12, p21, p22;
};
M2 RefRenormalise(float z0, float zref, const M2& s) {
  const CL s11(s.p11), s12(s.p12), s21(s.p21), s22(s.p22);
  const long double z0l = z0, r = zref;
  const ML z = Mul<ML>({(1.0L + s11) * z0l, s12 * z0l, s21 * z0l, (1.0L + s22) * z0l},
                       Inv<ML>({1.0L - s11, -s12, -s21, 1.0L - s22}));
  const ML out = Mul<ML>({z.p11 - r, z.p12, z.p21, z.p22 - r}, Inv<ML>({z.p11 + r, z.p12, z.p21, z.p22 + r}));
  auto d = [](CL v) { return Complex(double(v.real()), double(v.imag())); };
  return {d(out.p11), d(out.p12), d(out.p21), d(out.p22)};
}

// A random passive two-port whose largest gain (spectral norm) is `gain`,
// so every |Sij| is at most `gain`. With `nearOpen` ports it is normal with
// that many eigenvalues close to +gain: a nearly lossless network close to
// an open circuit at one or both ports, where I - S is nearly singular.
M2 PassiveTwoPort(std::mt19937& gen, double gain, int nearOpen) {
  std::normal_distribution<double> n;
  M2 m{{n(gen), n(gen)}, {n(gen), n(gen)}, {n(gen), n(gen)}, {n(gen), n(gen)}};
  if (nearOpen == 0) {
    // Largest eigenvalue of m^H m.
    const double h11 = std::norm(m.p11) + std::norm(m.p21), h22 = std::norm(m.p12) + std::norm(m.p22);
    const Complex h12 = std::conj(m.p11) * m.p12 + std::conj(m.p21) * m.p22;
    const double largest = (h11 + h22) / 2 + std::sqrt((h11 - h22) * (h11 - h22) / 4 + std::norm(h12));
    return Scale(m, gain / std::sqrt(largest));
  }
  // U diag(e1, e2) U^H with U the unitary from the columns of m (Gram-Schmidt).
  const double c1 = std::sqrt(std::norm(m.p11) + std::norm(m.p21));
  const Complex u11 = m.p11 / c1, u21 = m.p21 / c1;
  const Complex u12 = -std::conj(u21), u22 = std::conj(u11);
  std::uniform_real_distribution<double> u(-1, 1);
  const Complex e1 = std::polar(gain, 1e-4 * u(gen));
  const Complex e2 = nearOpen == 2 ? std::polar(gain * (1 - 1e-3 * std::abs(u(gen))), 1e-4 * u(gen))
                                   : std::polar(gain * (0.5 + 0.5 * u(gen)), 3 * u(gen));
  const M2 uu{u11, u12, u21, u22}, uh{std::conj(u11), std::conj(u21), std::conj(u12), std::conj(u22)};
  return Mul(Mul(uu, {e1, 0.0, 0.0, e2}), uh);
}

// Networks close to |S| = 1 (near-open, nearly lossless) keep their accuracy
// through a change of reference impedance.
TEST(NetworkMath, RenormalisationStaysAccurateUpToNearlyLosslessNetworks) {
  // The near-open pair by hand: Z = 50 (1 + S) / (1 - S) seen at 75 ohm.
  for (double g : {0.999, 0.9999, 0.99999}) {
    SCOPED_TRACE(g);
    const double z = 50 * (1 + g) / (1 - g), want = (z - 75) / (z + 75);
    ExpectNear(RenormaliseS(50, 75, {g, 0.0, 0.0, g}), {want, 0.0, 0.0, want}, 1e-9, "near-open pair");
  }
  struct Refs {
    float z0, zref;
  };
  const Refs refs[] = {{50, 75}, {75, 50}, {50, 25}, {50, 37.3f}, {50, 300}, {50, 2}, {600, 50}, {50, 5000}};
  const double gains[] = {0.3, 0.9, 0.999, 0.9999, 0.99999};
  std::mt19937 gen(20261215);
  for (const Refs& r : refs) {
    for (double gain : gains) {
      for (int trial = 0; trial < 60; ++trial) {
        const int nearOpen = trial % 3;
        SCOPED_TRACE(::testing::Message() << r.z0 << " -> " << r.zref << " ohm, gain " << gain << ", trial " << trial);
        const M2 s = PassiveTwoPort(gen, gain, nearOpen);
        ExpectNear(RenormaliseS(r.z0, r.zref, s), RefRenormalise(r.z0, r.zref, s), 1e-9, "renormalised");
      }
    }
  }
}

}  // namespace
}  // namespace qv
