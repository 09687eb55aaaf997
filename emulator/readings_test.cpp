/*
 * Drives the emulator over its terminal path as the program would, then decodes the replies
 * independently. The fixture loads a sweep plan, sets averaging with "Y8", measures the dc offsets
 * with "C", triggers a sweep and splits the reply into fixed-size records. decode subtracts the
 * offsets and forms receiver ratios, which are compared with a textbook twelve-term model or with
 * the emulator's own device and terms, within an error bound set by the ADC step. Each test starts
 * its own emulator in SetUp, so settings never carry over between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/test_support.h"

namespace qv::emu {
namespace {

using Bytes = PtyClient::Bytes;
using testing::wordVolts;
// One ADC step in volts, about 7.63e-5 V.
constexpr double kLsb = 4.999924 / 65535.0;

// Textbook signal-flow form of the twelve-term model, written apart from the
// emulator's own form.
struct Expected {
  cplx s11, s21, s12, s22;
};

Expected textbook(const ErrorTerms& e, const SParams& s) {
  const DirectionTerms& f = e.fwd;
  const DirectionTerms& r = e.rev;
  // Input reflection at port 1 with port 2 terminated by the load match; gin2 mirrors it for the
  // reverse direction.
  const cplx gin1 = s.s11 + s.s12 * s.s21 * f.el / (1.0 - s.s22 * f.el);
  const cplx gin2 = s.s22 + s.s21 * s.s12 * r.el / (1.0 - s.s11 * r.el);
  const cplx exf = f.ex + f.ex1 * gin1 + f.ex2 * gin2;
  const cplx exr = r.ex + r.ex1 * gin1 + r.ex2 * gin2;
  Expected x;
  x.s11 = f.ed + f.er * gin1 / (1.0 - f.es * gin1);
  x.s21 = exf + f.et * s.s21 / ((1.0 - f.es * gin1) * (1.0 - s.s22 * f.el));
  x.s22 = r.ed + r.er * gin2 / (1.0 - r.es * gin2);
  x.s12 = exr + r.et * s.s12 / ((1.0 - r.es * gin2) * (1.0 - s.s11 * r.el));
  return x;
}

// A record decoded as the program decodes it.
struct Decoded {
  cplx ref, s11, s21, refRev, s12, s22;
  double port2Magnitude = 0.0, port1RevMagnitude = 0.0;
};

cplx ratio(double ti, double tq, double ri, double rq) { return cplx(ti, tq) / cplx(ri, rq); }

Decoded decode(const std::string& kind, const Bytes& rec, int n, const testing::Offsets& o, bool test2 = true) {
  // Every word is converted with the same averaging count n and the offset of its own receiver
  // type.
  auto v = [&](std::size_t w, bool ref) { return wordVolts(rec, w, n) - (ref ? o.ref : o.test); };
  Decoded d;
  if (kind == "M" || kind == "S" || kind == "YJ") {
    const double ri = v(0, true), ti = v(1, false), rq = v(2, true), tq = v(3, false);
    d.ref = cplx(ri, rq);
    ((kind == "M" || !test2) ? d.s11 : d.s21) = ratio(ti, tq, ri, rq);
    d.port2Magnitude = std::hypot(ti, tq);
    return d;
  }
  const double ri = v(0, true), p2i = v(1, false), p1i = v(2, false), rq = v(3, true), p2q = v(4, false),
               p1q = v(5, false);
  d.ref = cplx(ri, rq);
  d.s21 = ratio(p2i, p2q, ri, rq);
  d.s11 = ratio(p1i, p1q, ri, rq);
  d.port2Magnitude = std::hypot(p2i, p2q);
  if (kind == "A") {
    // Words 6 to 11 are the reverse sweep in the forward layout; port 1 now carries S12 and port 2
    // carries S22.
    const double ri2 = v(6, true), p2i2 = v(7, false), p1i2 = v(8, false), rq2 = v(9, true), p2q2 = v(10, false),
                 p1q2 = v(11, false);
    d.refRev = cplx(ri2, rq2);
    d.s12 = ratio(p1i2, p1q2, ri2, rq2);
    d.s22 = ratio(p2i2, p2q2, ri2, rq2);
    d.port1RevMagnitude = std::hypot(p1i2, p1q2);
  }
  return d;
}

// Bound of a ratio's error from one ADC step on each word and the offsets.
double bound(cplx ref, cplx value) { return 4.0 * kLsb * (1.0 + std::abs(value)) / std::abs(ref); }

ErrorModel constantTerms() {
  // The terms do not depend on frequency, so the test can build its expectation once from the
  // value at 0 Hz.
  return [](double) {
    ErrorTerms e;
    e.fwd = {cplx(0.02, -0.011), cplx(0.08, 0.05), cplx(0.93, -0.2), cplx(0.88, 0.31), cplx(-0.06, 0.09),
             cplx(2e-4, -1e-4), cplx(1e-3, 5e-4), cplx(-4e-4, 2e-4)};
    e.rev = {cplx(-0.015, 0.02), cplx(-0.07, 0.04), cplx(0.9, 0.25), cplx(0.85, -0.35), cplx(0.05, -0.07),
             cplx(-1e-4, 3e-4), cplx(2e-4, 1e-4), cplx(6e-4, -3e-4)};
    return e;
  };
}

class Readings : public ::testing::Test {
 protected:
  void SetUp() override { port = std::make_unique<PtyClient>(emu.start()); }
  void plan(int n, double start, double step, double level = 0.0) {
    ASSERT_TRUE(testing::loadPlan(*port, emu.eeprom(), start, step, n, level));
  }
  void averages(int n) {
    port->send(Bytes{'Y', '8', std::uint8_t(n)});
    ASSERT_TRUE(port->probe());
  }
  testing::Offsets offsets() { return testing::offsetsFromReply(port->ask("C", 6)); }
  std::vector<Bytes> sweep(const std::string& trigger, int points) {
    // Bytes per point: 18 for "YO", 36 for "A", 12 for the other triggers. The loop below drops
    // any trailing partial record.
    const std::size_t size = trigger == "YO" ? 18 : trigger == "A" ? 36 : 12;
    const Bytes all = port->ask(trigger, size * std::size_t(points), 1000);
    EXPECT_EQ(all.size(), size * std::size_t(points));
    std::vector<Bytes> recs;
    for (std::size_t at = 0; at + size <= all.size(); at += size)
      recs.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
    return recs;
  }
  Emulator emu;
  std::unique_ptr<PtyClient> port;
};

TEST_F(Readings, EveryRecordKindDecodesToTheDeviceThroughTheErrorModel) {
  const SParams dut{cplx(0.3, -0.2), cplx(0.05, 0.02), cplx(0.6, 0.45), cplx(-0.25, 0.1)};
  emu.setErrorModel(constantTerms());
  emu.connect(TwoPort("fixed", [dut](double, double) { return dut; }));
  emu.setReceiverOffsets(0.013, -0.021);
  const ErrorTerms e = constantTerms()(0.0);
  const Expected x = textbook(e, dut);
  const int n = 5;
  // The points are 300, 900, 1500, 2100 and 2700 MHz, so band 1 (below 800 MHz), band 2 (up to 1.6
  // GHz) and band 3 are all decoded.
  plan(n, 300e6, 600e6);  // bands 1, 2 and 3
  // A count of 37 checks that sums are divided correctly for averages that are not powers of two.
  for (int avg : {1, 37}) {
    SCOPED_TRACE(avg);
    averages(avg);
    // The offsets are re-measured after each change of averaging, before any record is decoded.
    const testing::Offsets o = offsets();
    for (const std::string kind : {"M", "S", "YO", "A"}) {
      SCOPED_TRACE(kind);
      for (const Bytes& rec : sweep(kind, n)) {
        const Decoded d = decode(kind, rec, avg, o);
        EXPECT_NEAR(std::abs(d.ref), kReferenceVoltsAt0dBm, 0.01);
        // "S" records carry only the transmission ratio and "M" records only the reflection ratio,
        // so each skips the other check.
        if (kind != "S") {
          EXPECT_LT(std::abs(d.s11 - x.s11), bound(d.ref, x.s11));
        }
        if (kind != "M") {
          EXPECT_LT(std::abs(d.s21 - x.s21), bound(d.ref, x.s21));
        }
        if (kind == "A") {
          EXPECT_LT(std::abs(d.s12 - x.s12), bound(d.refRev, x.s12));
          EXPECT_LT(std::abs(d.s22 - x.s22), bound(d.refRev, x.s22));
        }
      }
    }
    // "YJ" measures the selected point once, with port 2 as the test
    // receiver unless the S11 mode is set.
    port->send(Bytes{'Y', 'I', 0, 3});
    ASSERT_TRUE(port->probe());
    Decoded d = decode("YJ", port->ask("YJ", 12), avg, o);
    EXPECT_LT(std::abs(d.s21 - x.s21), bound(d.ref, x.s21));
    port->send("YF");
    d = decode("YJ", port->ask("YJ", 12), avg, o, false);
    EXPECT_LT(std::abs(d.s11 - x.s11), bound(d.ref, x.s11));
    port->send("YE");
  }
}

TEST_F(Readings, SingleChannelReadsFollowTheCwPoint) {
  emu.setErrorModel(idealErrorModel());
  emu.connect(devices::through(0.0, 6.0));
  plan(2, 1e9, 1e9, -4.0);
  averages(128);
  const testing::Offsets o = offsets();
  port->send(Bytes{'Z', 0});
  double v[4];
  for (int c = 0; c < 4; ++c) {
    const Bytes r = port->ask(Bytes{'Y', std::uint8_t('0' + c)}, 3);
    ASSERT_EQ(r.size(), 3u);
    // Channels 0 and 1 are reference words, so they take the reference offset; 2 and 3 take the
    // test offset.
    v[c] = testing::adcToVolts(r[0], r[1], r[2], 128) - (c < 2 ? o.ref : o.test);
  }
  const cplx ref(v[0], v[1]), test(v[2], v[3]);
  // The point is driven at -4 dBm, so the reference must sit 4 dB below its 0 dBm voltage.
  EXPECT_NEAR(20 * std::log10(std::abs(ref)), 20 * std::log10(kReferenceVoltsAt0dBm) - 4.0, 0.01);
  EXPECT_NEAR(std::abs(test / ref), std::pow(10.0, -6.0 / 20.0), 1e-3);
  EXPECT_EQ(port->ask("Y9", 1), Bytes{1});
}

TEST_F(Readings, PortOneLevelComesFromTheLevelTables) {
  emu.setErrorModel(idealErrorModel());
  emu.connect(devices::through());
  const int n = 3;
  plan(n, 50e6, 1e9, 0.0);
  const testing::Offsets o = offsets();
  std::vector<double> at0;
  for (const Bytes& rec : sweep("S", n)) at0.push_back(std::abs(decode("S", rec, 1, o).ref));
  plan(n, 50e6, 1e9, -13.0);
  int p = 0;
  for (const Bytes& rec : sweep("S", n)) {
    const Decoded d = decode("S", rec, 1, o);
    // Comparing each point with itself at 0 dBm cancels the frequency-dependent reference path,
    // leaving only the level-table step.
    EXPECT_NEAR(20 * std::log10(std::abs(d.ref) / at0[size_t(p)]), -13.0, 0.01) << p;
    EXPECT_NEAR(std::abs(d.s21), 1.0, bound(d.ref, 1.0)) << p;
    ++p;
  }
}

TEST_F(Readings, AnAmplifierCompressesAndOverloadsThePortTwoReceiver) {
  emu.setErrorModel(idealErrorModel());
  emu.connect(devices::amplifier(20.0, 15.0));
  plan(3, 900e6, 10e6);
  const testing::Offsets o = offsets();
  // The level sweep of the compression test: level code of point 1 by "YK",
  // select, measure.
  const EepromImage e = emu.eeprom();
  double previousGain = 0.0;
  for (int level = -20; level <= 0; ++level) {
    SCOPED_TRACE(level);
    const testing::Codes c = testing::selectLevelCodes(e, 910e6, level);
    port->send(Bytes{'Y', 'K', 0, 1, std::uint8_t(c.level1)});
    port->send(Bytes{'Y', 'I', 0, 1});
    ASSERT_TRUE(port->probe());
    const Decoded d = decode("YJ", port->ask("YJ", 12), 1, o);
    const double expectedGain = std::abs(emu.deviceAt(910e6, level).s21);
    // Samples clip at 0 and 65535, about ±2.5 V around the offset, so a test magnitude above 2.4 V
    // marks a clipped reading whose ratio cannot be trusted.
    const bool clipped = d.port2Magnitude > 2.4;
    if (!clipped) {
      EXPECT_NEAR(std::abs(d.s21), expectedGain, bound(d.ref, expectedGain));
    }
    if (level > -20 && !clipped) {
      // Under compression the gain must not rise as the drive level goes up.
      EXPECT_LE(std::abs(d.s21), previousGain + bound(d.ref, previousGain));
    }
    previousGain = std::abs(d.s21);
    // 20 dB of gain at 0 dBm drive: the receiver overloads near the top.
    if (level >= -10) {
      EXPECT_GT(d.port2Magnitude, 2.49);
    }
    if (level <= -16) {
      EXPECT_LT(d.port2Magnitude, 2.49);
    }
  }
  // Compression: 1 dB below small-signal gain at about P1dB - gain + 1 input.
  EXPECT_NEAR(20 * std::log10(std::abs(emu.deviceAt(900e6, 15.0 - 20.0 + 1.0).s21)), 19.0, 0.01);
}

TEST_F(Readings, APointWithAWrongRecordGivesNoSignal) {
  plan(3, 100e6, 100e6);
  // Record 1 (200 MHz) is band 1. ORing 96 sets both band bits, which the decoder reads as band 2,
  // so the band-fit or cross-check rules fail. Both level bytes are changed, so their band bits
  // still match each other.
  emu.writeSweepMemory(2 + 22 * 1 + 14, {std::uint8_t(emu.sweepRecord(1)[14] | 96)});  // wrong band
  emu.writeSweepMemory(2 + 22 * 1 + 21, {std::uint8_t(emu.sweepRecord(1)[21] | 96)});
  EXPECT_FALSE(emu.pointStimulus(1).locked);
  const testing::Offsets o = offsets();
  const auto recs = sweep("M", 3);
  EXPECT_GT(std::abs(decode("M", recs[0], 1, o).ref), 0.5);
  // With no signal only the offsets remain, which decode removes, leaving under two ADC steps.
  EXPECT_LT(std::abs(decode("M", recs[1], 1, o).ref), 2 * kLsb);
  EXPECT_GT(std::abs(decode("M", recs[2], 1, o).ref), 0.5);
}

TEST_F(Readings, SeededNoiseRepeatsAndHasTheGivenSpread) {
  emu.setErrorModel(idealErrorModel());
  emu.setPort(1, devices::load());
  plan(200, 100e6, 1e6);
  emu.setNoise(2e-3, 42);
  // 200 points × 12 bytes = 2400.
  const Bytes a = port->ask("M", 2400);
  emu.setNoise(2e-3, 42);
  const Bytes b = port->ask("M", 2400);
  emu.setNoise(2e-3, 43);
  const Bytes c = port->ask("M", 2400);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The test receiver sees only noise around the offset with a load.
  const testing::Offsets o{emu.receiver().refOffsetVolts, emu.receiver().testOffsetVolts};
  double sum2 = 0.0;
  for (int p = 0; p < 200; ++p) {
    const Bytes rec(a.begin() + 12 * p, a.begin() + 12 * p + 12);
    sum2 += std::pow(wordVolts(rec, 1, 1) - o.test, 2) + std::pow(wordVolts(rec, 3, 1) - o.test, 2);
  }
  EXPECT_NEAR(std::sqrt(sum2 / 400.0), 2e-3, 0.4e-3);
}

// The end-to-end check used by the calibration work: correcting the raw
// ratios of a full sweep with the exact error terms of the emulator's model
// (the program's twelve-term solution) recovers the device.
TEST_F(Readings, CorrectionWithTheModelTermsRecoversTheDevice) {
  emu.connect(devices::bandPassFilter(1e9, 200e6));
  const int n = 201;
  // 201 points from 3 MHz to 3 GHz, a step of about 14.985 MHz.
  const double start = 3e6, step = (3.0e9 - 3e6) / (n - 1);
  plan(n, start, step, 0.0);
  averages(4);
  const testing::Offsets o = offsets();
  const auto recs = sweep("A", n);
  ASSERT_EQ(int(recs.size()), n);
  double worst = 0.0;
  for (int p = 0; p < n; ++p) {
    const double f = start + p * step;
    const Decoded d = decode("A", recs[size_t(p)], 4, o);
    const ErrorTerms e = emu.errorTerms(f);
    const DirectionTerms& F = e.fwd;
    const DirectionTerms& R = e.rev;
    // Inverting the one-port model returns exactly the gin1 (and gin2) of the forward model, so
    // the crosstalk terms built from them match what was added.
    const cplx s11c = (d.s11 - F.ed) / (F.es * (d.s11 - F.ed) + F.er);
    const cplx s22c = (d.s22 - R.ed) / (R.es * (d.s22 - R.ed) + R.er);
    const cplx exf = F.ex1 * s11c + F.ex + F.ex2 * s22c;
    const cplx exr = R.ex1 * s11c + R.ex + R.ex2 * s22c;
    const cplx a = (d.s11 - F.ed) / F.er, b = (d.s22 - R.ed) / R.er;
    const cplx c = (d.s21 - exf) / F.et, dd = (d.s12 - exr) / R.et;
    // Solves the two directions together: each measured transmission also depends on the other
    // port's reflection through the load matches.
    const cplx den = (1.0 + a * F.es) * (1.0 + b * R.es) - c * F.el * R.el * dd;
    const cplx s21 = c * (1.0 + b * (R.es - F.el)) / den;
    const cplx s11 = (a * (1.0 + b * R.es) - c * F.el * dd) / den;
    const cplx s12 = dd * (1.0 + a * (F.es - R.el)) / den;
    const cplx s22 = (b * (1.0 + a * F.es) - c * R.el * dd) / den;
    const SParams truth = emu.deviceAt(f, 0.0);
    worst = std::max({worst, std::abs(s11 - truth.s11), std::abs(s21 - truth.s21), std::abs(s12 - truth.s12),
                      std::abs(s22 - truth.s22)});
  }
  // About 2e-4 from the 16-bit steps; a wrong term would show far above.
  EXPECT_LT(worst, 1e-3);
}

// A healthy default instrument passes the go/no-go limits of the hardware
// diagnostics: receiver levels with a through at 0 dBm, crosstalk with open
// ports, dc offsets within 35 mV.
TEST_F(Readings, DefaultInstrumentPassesTheDiagnosticLimits) {
  const testing::Offsets o = offsets();
  EXPECT_LE(std::fabs(o.ref), 0.035);
  EXPECT_LE(std::fabs(o.test), 0.035);
  averages(128);
  auto levelsAt = [&](double f) {
    // The diagnostics write the record to address 2, then ask for CW there.
    const testing::Record r = testing::computeSynthWords(f, testing::selectLevelCodes(emu.eeprom(), f, 0.0));
    Bytes cmd{'W', 22, 0, 2};
    cmd.insert(cmd.end(), r.begin(), r.end());
    port->send(cmd);
    EXPECT_TRUE(port->probe());
    port->send(Bytes{'Z', 0});
    EXPECT_EQ(port->ask("Y9", 1), Bytes{1});
    double v[4];
    for (int c = 0; c < 4; ++c) {
      const Bytes w = port->ask(Bytes{'Y', std::uint8_t('0' + c)}, 3);
      v[c] = testing::adcToVolts(w[0], w[1], w[2], 128) - (c < 2 ? o.ref : o.test);
    }
    // Returns the test level first and the reference level second, both in dB of volts.
    return std::pair<double, double>(20 * std::log10(std::hypot(v[2], v[3])), 20 * std::log10(std::hypot(v[0], v[1])));
  };
  struct Limit {
    double f, expected, crosstalk;
  };
  const Limit limits[] = {{3e6, 0.0, -70.0}, {1e9, -2.3, -67.0}, {3e9, -6.5, -65.0}};
  emu.connect(devices::through());
  for (const Limit& l : limits) {
    const auto [test, ref] = levelsAt(l.f);
    // The test receiver must be within 4 dB of the expected level; the reference gets a 12 dB
    // window.
    EXPECT_LE(std::fabs(test - l.expected), 4.0) << l.f;
    EXPECT_LE(std::fabs(ref - l.expected), 12.0) << l.f;
  }
  emu.disconnectAll();
  // With both ports open, the test receiver sees only leakage, which must stay below each
  // frequency's crosstalk limit.
  for (const Limit& l : limits) EXPECT_LE(levelsAt(l.f).first, l.crosstalk) << l.f;
}

TEST(ErrorModel, DefaultTermsLookLikeARealInstrument) {
  const ErrorModel m = defaultErrorModel();
  // Steps of 50 MHz from 3 MHz cover the whole span up to 3.08 GHz.
  for (double f = 3e6; f <= 3.08e9; f += 50e6) {
    SCOPED_TRACE(f);
    const ErrorTerms e = m(f);
    for (const DirectionTerms* t : {&e.fwd, &e.rev}) {
      const double ed = 20 * std::log10(std::abs(t->ed)), es = 20 * std::log10(std::abs(t->es)),
                   el = 20 * std::log10(std::abs(t->el)), ex = 20 * std::log10(std::abs(t->ex));
      EXPECT_GT(ed, -42.0);
      EXPECT_LT(ed, -28.0);
      EXPECT_GT(es, -26.0);
      EXPECT_LT(es, -15.0);
      EXPECT_GT(el, -26.0);
      EXPECT_LT(el, -17.0);
      EXPECT_LT(ex, -80.0);
      EXPECT_GT(std::abs(t->er), 0.4);
      EXPECT_LT(std::abs(t->er), 1.2);
    }
    EXPECT_NE(e.fwd.ed, e.rev.ed);
  }
  // The trackings carry the cable delay: their phase keeps turning.
  const double dphi = std::arg(m(1.001e9).fwd.et / m(1e9).fwd.et);
  // A 1 MHz step with 2.4 ns of delay turns the phase by -2π × 1e6 × 2.4e-9 ≈ -0.0151 rad.
  EXPECT_NEAR(dphi, -2 * 3.14159265 * 1e6 * 2.4e-9, 1e-3);
}

}  // namespace
}  // namespace qv::emu
