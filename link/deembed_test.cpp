/*
 * Checks the four de-embedding routines against embedded measurements built by an independent
 * wave-following cascade. Rig owns a State on the heap, writes fixture and measured parameters at
 * one array index and reads the point back. Random draws from a fixed seed, so every trial repeats
 * exactly. The tests cover the thru and no-network cases, recovery of random devices, floored
 * divisions and dead networks. They also check that each routine writes only its own parameters at
 * index p + 1 and throws SubscriptError past the last point.
 */
#include "link/deembed.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <numbers>
#include <random>

#include "link/network_math.h"

namespace qv {
namespace {

// Port 2 of a joined to port 1 of b, by following the waves (independent of
// the T-matrix route under test).
TwoPort Cascade(const TwoPort& a, const TwoPort& b) {
  // loop sums the waves bouncing between port 2 of a and port 1 of b as a geometric series. With
  // a.p22 = b.p11 = 0 it is 1 and the result is plain products, so two thrus give a thru.
  const Complex loop = 1.0 - a.p22 * b.p11;
  return {a.p11 + a.p12 * a.p21 * b.p11 / loop, a.p12 * b.p12 / loop, a.p21 * b.p21 / loop,
          b.p22 + b.p21 * b.p12 * a.p22 / loop};
}
// Reflection seen through network f terminated by gamma.
Complex SeenThrough(const TwoPort& f, Complex gamma) {
  // The same multiple-reflection sum for a one-port load. With f a thru (p11 = p22 = 0, p12 = p21
  // = 1) it returns gamma unchanged.
  return f.p11 + f.p12 * f.p21 * gamma / (1.0 - f.p22 * gamma);
}

struct Rig {
  std::unique_ptr<State> st = std::make_unique<State>();
  // m must follow st, because members initialise in declaration order and m binds to st->meas.
  Measurement& m = st->meas;

  void SetFixture1(int k, const TwoPort& f) {
    m.Fixture1S11Re[k] = f.p11.real(), m.Fixture1S11Im[k] = f.p11.imag();
    m.Fixture1S12Re[k] = f.p12.real(), m.Fixture1S12Im[k] = f.p12.imag();
    m.Fixture1S21Re[k] = f.p21.real(), m.Fixture1S21Im[k] = f.p21.imag();
    m.Fixture1S22Re[k] = f.p22.real(), m.Fixture1S22Im[k] = f.p22.imag();
  }
  void SetFixture2(int k, const TwoPort& f) {
    m.Fixture2S11Re[k] = f.p11.real(), m.Fixture2S11Im[k] = f.p11.imag();
    m.Fixture2S12Re[k] = f.p12.real(), m.Fixture2S12Im[k] = f.p12.imag();
    m.Fixture2S21Re[k] = f.p21.real(), m.Fixture2S21Im[k] = f.p21.imag();
    m.Fixture2S22Re[k] = f.p22.real(), m.Fixture2S22Im[k] = f.p22.imag();
  }
  void SetMeas(int k, const TwoPort& s) {
    m.MeasS11Re[k] = s.p11.real(), m.MeasS11Im[k] = s.p11.imag();
    m.MeasS12Re[k] = s.p12.real(), m.MeasS12Im[k] = s.p12.imag();
    m.MeasS21Re[k] = s.p21.real(), m.MeasS21Im[k] = s.p21.imag();
    m.MeasS22Re[k] = s.p22.real(), m.MeasS22Im[k] = s.p22.imag();
  }
  TwoPort Meas(int k) const {
    return {{m.MeasS11Re[k], m.MeasS11Im[k]},
            {m.MeasS12Re[k], m.MeasS12Im[k]},
            {m.MeasS21Re[k], m.MeasS21Im[k]},
            {m.MeasS22Re[k], m.MeasS22Im[k]}};
  }
  void Networks(bool one, bool two) {
    st->settings.Fixture1On = ToFlag(one);
    st->settings.Fixture2On = ToFlag(two);
  }
};

// Real and imaginary parts are checked separately, so tol bounds each part, not the modulus of the
// error.
void ExpectNear(Complex got, Complex want, double tol, const char* what) {
  EXPECT_NEAR(got.real(), want.real(), tol) << what;
  EXPECT_NEAR(got.imag(), want.imag(), tol) << what;
}

class Random {
 public:
  explicit Random(unsigned seed) : gen_(seed) {}
  Complex Value(double lo, double hi) {
    std::uniform_real_distribution<double> mag(lo, hi), ang(-std::numbers::pi, std::numbers::pi);
    return std::polar(mag(gen_), ang(gen_));
  }
  // Fixture reflections stay below 0.3 and device reflections below 0.9, so every loop term in
  // Cascade and SeenThrough is at least 1 - 0.27 = 0.73. Transmissions of at least 0.01 keep every
  // division well above the floor of ComplexDiv.
  TwoPort Fixture() { return {Value(0, 0.3), Value(0.3, 1), Value(0.3, 1), Value(0, 0.3)}; }
  TwoPort Device() { return {Value(0, 0.9), Value(0.01, 1), Value(0.01, 1), Value(0, 0.9)}; }

 private:
  std::mt19937 gen_;
};

using Routine = void (*)(State&, int);

TEST(Deembed, PerfectThruOrNoNetworkLeavesPointsUnchanged) {
  // A thru transmits fully and reflects nothing, so removing it must give the device back. With
  // the flags off no network is applied at all. Both cases must match to 1e-14 for every routine.
  const TwoPort thru{0.0, 1.0, 1.0, 0.0};
  const TwoPort dut{{0.3, -0.2}, {0.05, 0.01}, {-0.6, 0.4}, {0.1, 0.7}};
  const Routine routines[] = {DeembedS11Point, DeembedS21Point, DeembedS11S21Point, DeembedAllPoint};
  for (Routine r : routines) {
    for (bool networksOn : {false, true}) {
      Rig rig;
      rig.Networks(networksOn, networksOn);
      rig.SetFixture1(10, thru);
      rig.SetFixture2(10, thru);
      rig.SetMeas(10, dut);
      r(*rig.st, 9);
      const TwoPort got = rig.Meas(10);
      ExpectNear(got.p11, dut.p11, 1e-14, "S11");
      ExpectNear(got.p12, dut.p12, 1e-14, "S12");
      ExpectNear(got.p21, dut.p21, 1e-14, "S21");
      ExpectNear(got.p22, dut.p22, 1e-14, "S22");
    }
  }
}

TEST(Deembed, RecoversRandomDevicesFromEmbeddedMeasurements) {
  Random rnd(77);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    const TwoPort f1 = rnd.Fixture(), f2 = rnd.Fixture(), dut = rnd.Device();
    const int p = trial * 10;  // spread over the arrays, 0 .. 990
    const int k = p + 1;

    // Full two-port, each network alone and both.
    for (int which = 1; which <= 3; ++which) {
      Rig rig;
      // Bit 1 switches network 1 and bit 2 network 2. Value 0 is left out because the thru test
      // covers it.
      const bool one = which & 1, two = which & 2;
      rig.Networks(one, two);
      rig.SetFixture1(k, f1);
      rig.SetFixture2(k, f2);
      TwoPort seen = dut;
      // Network 1 comes before the device and network 2 after it, the order in which the routines
      // remove them.
      if (one) seen = Cascade(f1, seen);
      if (two) seen = Cascade(seen, f2);
      rig.SetMeas(k, seen);
      DeembedAllPoint(*rig.st, p);
      const TwoPort got = rig.Meas(k);
      ExpectNear(got.p11, dut.p11, 1e-10, "S11");
      ExpectNear(got.p12, dut.p12, 1e-10, "S12");
      ExpectNear(got.p21, dut.p21, 1e-10, "S21");
      ExpectNear(got.p22, dut.p22, 1e-10, "S22");
    }

    // Reflection only: network 1 removed from a one-port; network 2 plays no part.
    for (bool two : {false, true}) {
      Rig rig;
      rig.Networks(true, two);
      rig.SetFixture1(k, f1);
      rig.SetFixture2(k, f2);
      // Only S11 is measured. Fixture 2 is filled in so that two = true would show if it leaked
      // into the result.
      rig.SetMeas(k, {SeenThrough(f1, dut.p11), 0.0, 0.0, 0.0});
      DeembedS11Point(*rig.st, p);
      ExpectNear(rig.Meas(k).p11, dut.p11, 1e-10, "one-port S11");
    }

    // Reflection and transmission of a device that sends nothing back
    // (S12 = S22 = 0): S11 is recovered through network 1 whatever network 2
    // is; with matched networks the transmission is recovered too.
    {
      const TwoPort oneWay{dut.p11, 0.0, dut.p21, 0.0};
      Rig rig;
      rig.Networks(true, true);
      rig.SetFixture1(k, f1);
      rig.SetFixture2(k, f2);
      // The measured S21 here is dut.p21 as it stands, not embedded, so only S11 is checked from
      // this rig.
      rig.SetMeas(k, {SeenThrough(f1, dut.p11), 0.0, dut.p21, 0.0});
      DeembedS11S21Point(*rig.st, p);
      ExpectNear(rig.Meas(k).p11, dut.p11, 1e-10, "S11 with both networks");

      // Networks with no reflection cause no multiple reflections, so this cascade matches the
      // routine's one-way model exactly and both S11 and S21 must come back.
      const TwoPort m1{0.0, f1.p12, f1.p21, 0.0}, m2{0.0, f2.p12, f2.p21, 0.0};
      const TwoPort seen = Cascade(Cascade(m1, oneWay), m2);
      Rig matched;
      matched.Networks(true, true);
      matched.SetFixture1(k, m1);
      matched.SetFixture2(k, m2);
      matched.SetMeas(k, seen);
      DeembedS11S21Point(*matched.st, p);
      ExpectNear(matched.Meas(k).p11, dut.p11, 1e-10, "S11 through matched networks");
      ExpectNear(matched.Meas(k).p21, dut.p21, 1e-10, "S21 through matched networks");

      matched.SetMeas(k, seen);
      DeembedS21Point(*matched.st, p);
      ExpectNear(matched.Meas(k).p21, dut.p21, 1e-10, "S21 only through matched networks");
    }
  }
}

TEST(Deembed, FlooredDivisionsAndDeadNetworks) {
  // |S21| = 1e-6 (-120 dB) is below the floor of the divisions: with no
  // network on, S21 comes back with magnitude 1e-11 / |S21| and its phase,
  // and the full two-port scales S12 by |S21|^2 / 1e-11.
  const Complex weak = std::polar(1e-6, 0.7);
  // 1e-11 / 1e-6 = 1e-5, so a -120 dB transmission comes back at -100 dB.
  const Complex floored = std::polar(1e-11 / 1e-6, 0.7);
  {
    Rig rig;
    rig.SetMeas(1, {0.0, 0.0, weak, 0.0});
    DeembedS21Point(*rig.st, 0);
    ExpectNear(rig.Meas(1).p21, floored, 1e-18, "S21 only");
  }
  {
    Rig rig;
    rig.SetMeas(1, {{0.2, 0.1}, 0.0, weak, 0.0});
    DeembedS11S21Point(*rig.st, 0);
    ExpectNear(rig.Meas(1).p21, floored, 1e-18, "S11+S21: S21");
    ExpectNear(rig.Meas(1).p11, {0.2, 0.1}, 1e-12, "S11+S21: S11");
  }
  {
    Rig rig;
    const TwoPort s{{0.2, 0.1}, {0.3, -0.4}, weak, {-0.5, 0.05}};
    rig.SetMeas(1, s);
    DeembedAllPoint(*rig.st, 0);
    const TwoPort got = rig.Meas(1);
    ExpectNear(got.p21, floored, 1e-18, "all: S21");
    // |S21|^2 / 1e-11 = 1e-12 / 1e-11 = 0.1, the factor applied to S12.
    ExpectNear(got.p12, s.p12 * (1e-12 / 1e-11), 1e-11, "all: S12");
    ExpectNear(got.p11, s.p11, 1e-12, "all: S11");
    ExpectNear(got.p22, s.p22, 1e-12, "all: S22");
  }

  // A network that transmits nothing at a point zeroes everything written.
  const TwoPort dead{{0.1, 0.0}, 0.0, 0.0, {0.2, 0.0}};
  const TwoPort dut{{0.3, 0.1}, {0.2, 0.2}, {0.5, -0.1}, {0.4, 0.0}};
  const Routine routines[] = {DeembedS11Point, DeembedS21Point, DeembedS11S21Point, DeembedAllPoint};
  for (Routine r : routines) {
    Rig rig;
    // Only network 1 is on, so DeembedS11Point, which needs Fixture1On, runs as well.
    rig.Networks(true, false);
    rig.SetFixture1(5, dead);
    rig.SetMeas(5, dut);
    r(*rig.st, 4);
    const TwoPort got = rig.Meas(5);
    // S11 is written by all but the S21 routine, S21 by all but the S11 routine, and S12 and S22
    // only by the full two-port. A tolerance of 0 demands exact zeros.
    const bool s11 = r != DeembedS21Point, s21 = r != DeembedS11Point, both = r == DeembedAllPoint;
    if (s11) ExpectNear(got.p11, 0.0, 0, "S11");
    if (s21) ExpectNear(got.p21, 0.0, 0, "S21");
    if (both) ExpectNear(got.p12, 0.0, 0, "S12");
    if (both) ExpectNear(got.p22, 0.0, 0, "S22");
  }
}

TEST(Deembed, WritesOnlyItsOwnArraysAtItsOwnPoint) {
  // f is not a thru, so every parameter a routine writes changes, and the != tests below can tell
  // written from untouched.
  const TwoPort f{{0.1, 0.05}, {0.9, 0.1}, {0.9, 0.1}, {0.05, -0.1}};
  const TwoPort dut{{0.3, 0.1}, {0.2, 0.2}, {0.5, -0.1}, {0.4, 0.0}};
  struct Case {
    Routine r;
    bool s11, s12, s21, s22;
  };
  const Case cases[] = {
      {DeembedS11Point, true, false, false, false},
      {DeembedS21Point, false, false, true, false},
      {DeembedS11S21Point, true, false, true, false},
      {DeembedAllPoint, true, true, true, true},
  };
  for (const Case& c : cases) {
    for (int p : {0, 1023}) {
      Rig rig;
      rig.Networks(true, true);
      for (int k : {p, p + 1, p + 2}) {
        // Only indices 1 to 1024 are points, so p = 0 has no neighbour at 0 and p = 1023 none at
        // 1025.
        if (k < 1 || k > 1024) continue;
        rig.SetFixture1(k, f);
        rig.SetFixture2(k, f);
        rig.SetMeas(k, dut);
      }
      c.r(*rig.st, p);
      const TwoPort got = rig.Meas(p + 1);
      // These are exact comparisons: a written parameter must differ from the device, and an
      // unwritten one must be bit-identical.
      EXPECT_EQ(got.p11 != dut.p11, c.s11);
      EXPECT_EQ(got.p12 != dut.p12, c.s12);
      EXPECT_EQ(got.p21 != dut.p21, c.s21);
      EXPECT_EQ(got.p22 != dut.p22, c.s22);
      for (int k : {p, p + 2}) {
        if (k < 1 || k > 1024) continue;
        const TwoPort other = rig.Meas(k);
        EXPECT_TRUE(other.p11 == dut.p11 && other.p12 == dut.p12 && other.p21 == dut.p21 &&
                    other.p22 == dut.p22);
      }
    }
    // Beyond the last point there is no array element: refused, nothing written.
    Rig rig;
    rig.Networks(true, true);
    EXPECT_THROW(c.r(*rig.st, 1024), SubscriptError);
  }
  // Reflection only with network 1 off: untouched whatever network 2 is.
  Rig rig;
  // DeembedS11Point returns at once when Fixture1On is unset, so network 2 makes no difference
  // here.
  rig.Networks(false, true);
  rig.SetFixture2(3, f);
  rig.SetMeas(3, dut);
  DeembedS11Point(*rig.st, 2);
  EXPECT_EQ(rig.Meas(3).p11, dut.p11);
}

}  // namespace
}  // namespace qv
