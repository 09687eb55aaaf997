// The S11, S21 and S11+S21 decoders after the correction: the reference-plane
// rotation and the renormalisation to the system impedance, checked against
// an independent rotation and an independent renormalisation through the
// impedance matrix.

#include <array>
#include <cmath>
#include <complex>
#include <random>

#include "automation/library_test_support.h"
#include "automation/measurement.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;
using Matrix = std::array<std::array<C, 2>, 2>;
// kPi enters the rotation phases 2*pi*f*delay below.
constexpr double kPi = 3.14159265358979323846;
// kPoints sets the plan length in SetUp and the number of words each Reply holds.
constexpr int kPoints = 21;
// kTiny fills the unmeasured S12 and S22 entries, and S21 for the S11 decoder, in the matrix the
// expected renormalisation starts from.
const C kTiny{1e-6, 0};

// Times is the ordinary 2x2 complex matrix product.
Matrix Times(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
  return c;
}

// Inverse divides the adjugate by the determinant, so the matrix passed in must not be singular.
Matrix Inverse(const Matrix& a) {
  const C det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  return {{{a[1][1] / det, -a[0][1] / det}, {-a[1][0] / det, a[0][0] / det}}};
}

// PlusDiagonal returns a + d*I.
Matrix PlusDiagonal(const Matrix& a, C d) {
  Matrix b = a;
  b[0][0] += d, b[1][1] += d;
  return b;
}

// S referred to z0 -> Z -> S referred to z1.
Matrix Renormalised(const Matrix& s, double z0, double z1) {
  // The normalised impedance matrix is (I + S)(I - S)^-1; the negated S plus the identity gives I
  // - S.
  const Matrix z = Times(PlusDiagonal(s, 1.0),
                         Inverse(PlusDiagonal(Matrix{{{-s[0][0], -s[0][1]}, {-s[1][0], -s[1][1]}}}, 1.0)));
  // Scaling by z0 turns the normalised impedances into ohms before they are referred to z1.
  Matrix zz = z;
  for (auto& row : zz)
    for (C& v : row) v *= z0;
  // The new matrix is (Z - z1 I)(Z + z1 I)^-1. For example, a 50 ohm match (S = 0, Z = 50)
  // referred to 75 ohm gives (50 - 75)/(50 + 75) = -0.2.
  return Times(PlusDiagonal(zz, -z1), Inverse(PlusDiagonal(zz, z1)));
}

// A reply whose words lie well inside the converters' range, so every
// reference reading is far from 0 and no test reading overloads.
std::string Reply(int size, std::uint64_t seed) {
  // The fixed seed makes the same reply bytes for the plain decode and the set-up decode.
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> word(36000, 52000);
  std::string out;
  // Each point has `size` bytes and each word has 3, so S11 (size 12) gives 21 * 12 / 3 = 84
  // words. Every word is at most 52000 and fits in 16 bits, so its first byte is always 0.
  for (int i = 0; i < kPoints * size / 3; ++i) {
    const int w = word(rng);
    out += char(w >> 16), out += char((w >> 8) & 255), out += char(w & 255);
  }
  return out;
}

C Get(const PointArray& re, const PointArray& im, int k) { return {re[k], im[k]}; }
void Put(PointArray& re, PointArray& im, int k, C v) { re[k] = v.real(), im[k] = v.imag(); }

class SweepDecodingTest : public LibraryTest {
 protected:
  // The plan runs 21 points from 100 MHz in 50 MHz steps, to 1.1 GHz. The seeded terms keep EDF
  // and ESF within 0.1 and EXF within 0.01, while ERF and ETF stay close to fixed values near unit
  // magnitude.
  void SetUp() override {
    LibraryTest::SetUp();
    Settings& set = st().shared.settings;
    set.NumPoints = kPoints, set.StartFreq = 100e6, set.FreqStep = 50e6, set.NumAverages = 1;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    ErrorTerms& t = st().shared.cal.Terms;
    for (int k = 1; k <= kPoints; ++k) {
      Put(t.EDFRe, t.EDFIm, k, 0.1 * C(u(rng), u(rng)));
      Put(t.ESFRe, t.ESFIm, k, 0.1 * C(u(rng), u(rng)));
      Put(t.EXFRe, t.EXFIm, k, 0.01 * C(u(rng), u(rng)));
      Put(t.ERFRe, t.ERFIm, k, C(0.9, 0.2) + 0.1 * C(u(rng), u(rng)));
      Put(t.ETFRe, t.ETFIm, k, C(0.8, -0.3) + 0.1 * C(u(rng), u(rng)));
    }
  }
  // Freq follows SetUp's plan: point 21 is 100e6 + 20 * 50e6 = 1.1e9.
  double Freq(int k) const { return 100e6 + (k - 1) * 50e6; }
  // Every corrected array at a value of its own, S11 as an earlier sweep left it.
  void Prefill() {
    Measurement& m = st().shared.meas;
    for (int k = 1; k <= kPoints; ++k) {
      Put(m.MeasS11Re, m.MeasS11Im, k, Earlier(k));
      Put(m.MeasS21Re, m.MeasS21Im, k, {0.7, 0.7});
      Put(m.MeasS12Re, m.MeasS12Im, k, {0.6, 0.6});
      Put(m.MeasS22Re, m.MeasS22Im, k, {0.5, 0.5});
    }
  }
  // Earlier has magnitude 0.4 and a phase of 0.1*k radians, so every point differs.
  static C Earlier(int k) { return std::polar(0.4, 0.1 * k); }
};

TEST_F(SweepDecodingTest, PlanesAndRenormalisationFollowTheCorrection) {
  using Decoder = std::string (*)(Context&, const std::string&);
  // size is the decoder's bytes per point. The two flags say whether it writes S11 and S21;
  // otherwise the expectation keeps the prefilled values.
  const struct {
    const char* name;
    Decoder decode;
    int size;
    bool reflection, transmission;
  } decoders[] = {
      {"S11", ProcessS11Data, 12, true, false},
      {"S21", ProcessS21Data, 12, false, true},
      {"S11+S21", ProcessS11S21Data, 18, true, true},
  };
  const struct {
    const char* name;
    double s11Length, s11Delay;
    float s21Length, s21Delay;
    bool renormOn, inhibit;
    float z0;
  } setups[] = {
      // The delays differ from the lengths over the speed of light: the
      // rotation takes the delay, the length only switches it on.
      {"planes", 0.03, 0.13e-9, 0.05f, 0.31e-9f, false, false, 50},
      {"planes of no length", 0, 0.13e-9, 0, 0.31e-9f, false, false, 50},
      {"renormalised to 75 ohm", 0, 0, 0, 0, true, false, 75},
      {"renormalisation inhibited", 0, 0, 0, 0, true, true, 75},
      {"planes, then renormalised to 25 ohm", -0.02, -0.07e-9, 0.04f, 0.22e-9f, true, false, 25},
  };
  for (const auto& d : decoders) {
    for (const auto& u : setups) {
      SCOPED_TRACE(std::string(d.name) + ", " + u.name);
      // The reply is the same for every case, so the set-up decode differs from the baseline only
      // through the settings.
      const std::string reply = Reply(d.size, 7);
      Settings& set = st().shared.settings;
      // The baseline decode runs with no reference planes and no renormalisation.
      set.S11RefLength = set.S11RefDelay = 0, set.S21RefLength = set.S21RefDelay = 0;
      set.RenormOn = set.RenormInhibit = kFalse;
      Prefill();
      ASSERT_EQ(d.decode(q->context(), reply), "OK");
      const Measurement plain = st().shared.meas;

      set.S11RefLength = u.s11Length, set.S11RefDelay = u.s11Delay;
      set.S21RefLength = u.s21Length, set.S21RefDelay = u.s21Delay;
      set.RenormOn = ToFlag(u.renormOn), set.RenormInhibit = ToFlag(u.inhibit), set.SystemZ0 = u.z0;
      // Prefilling again removes the baseline decode's output from the arrays the decoder does not
      // write.
      Prefill();
      ASSERT_EQ(d.decode(q->context(), reply), "OK");
      const Measurement& m = st().shared.meas;
      for (int k = 1; k <= kPoints; ++k) {
        SCOPED_TRACE(k);
        const double f = Freq(k);
        // An S11 the decoder does not measure must still hold the earlier sweep's value.
        C s11 = d.reflection ? Get(plain.MeasS11Re, plain.MeasS11Im, k) : Earlier(k);
        // Reflection turns through twice the delay. At 100 MHz with 0.13 ns this is 2*pi * 100e6 *
        // 0.26e-9, about 0.163 rad. The length only decides whether the rotation is applied.
        if (d.reflection && u.s11Length != 0) s11 *= std::polar(1.0, 2 * kPi * f * 2 * u.s11Delay);
        C s21 = d.transmission ? Get(plain.MeasS21Re, plain.MeasS21Im, k) : kTiny;
        // Transmission turns through the delay once.
        if (d.transmission && u.s21Length != 0) s21 *= std::polar(1.0, 2 * kPi * f * double(u.s21Delay));
        C s12 = {0.6, 0.6}, s22 = {0.5, 0.5};
        // Without renormalisation, the S11 decoder leaves S21 at its prefilled 0.7.
        if (!d.transmission && !(u.renormOn && !u.inhibit)) s21 = {0.7, 0.7};
        // Renormalisation runs only when it is on and not inhibited. It takes the already rotated
        // S11 and S21, so the planes come first, and it replaces all four expected values.
        if (u.renormOn && !u.inhibit) {
          const Matrix r = Renormalised({{{s11, kTiny}, {s21, kTiny}}}, 50, u.z0);
          s11 = r[0][0], s12 = r[0][1], s21 = r[1][0], s22 = r[1][1];
        }
        EXPECT_LT(std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - s11), 1e-6);
        EXPECT_LT(std::abs(Get(m.MeasS21Re, m.MeasS21Im, k) - s21), 1e-6);
        EXPECT_LT(std::abs(Get(m.MeasS12Re, m.MeasS12Im, k) - s12), 1e-6);
        EXPECT_LT(std::abs(Get(m.MeasS22Re, m.MeasS22Im, k) - s22), 1e-6);
        // The raw ratios are those of the reply, whatever follows the correction.
        EXPECT_EQ(m.RawS11Re[k], plain.RawS11Re[k]);
        EXPECT_EQ(m.RawS21Im[k], plain.RawS21Im[k]);
      }
    }
  }
}

}  // namespace
}  // namespace qv::lib::testing
