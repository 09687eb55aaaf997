// Error correction end to end: the emulated analyser measures a device
// through its error model, the program holds the emulator's own error terms
// and corrects the streamed points, and the result must be the device within
// what the receivers' converters can resolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/readings.h"
#include "link/engine.h"
#include "link/point_parsers.h"
#include "link/serial_link.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/instrument_tables.h"
#include "platform/messages.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "tests/twelve_term_model.h"

namespace qv {
namespace {

using C = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// One converter step in volts. A corrected word is off by at most one step:
// half a step from rounding the sample and half from rounding the offset
// reading it is reduced by.
constexpr double kLsb = 4.999924 / 65535;

// The default instrument errors plus a leakage of about -40 dB that depends
// on the reflections at both ports, so that a wrong or missing leakage term
// shows well above the converter's resolution. Without load match the S11+S21
// type, which never measures it, is exact for a matched device and shows its
// own formula's difference alone on a mismatched one.
emu::ErrorModel LeakyModel(bool loadMatch = true) {
  const emu::ErrorModel base = emu::defaultErrorModel();
  return [base, loadMatch](double f) {
    emu::ErrorTerms t = base(f);
    const double turn = -2 * kPi * f * 2.2e-9;
    t.fwd.ex = std::polar(0.010, 0.4 + turn);
    t.fwd.ex1 = std::polar(0.006, 1.3 + turn);
    t.fwd.ex2 = std::polar(0.004, -0.8 + turn);
    t.rev.ex = std::polar(0.008, -1.1 + turn);
    t.rev.ex1 = std::polar(0.005, 2.2 + turn);
    t.rev.ex2 = std::polar(0.007, 0.3 + turn);
    if (!loadMatch) t.fwd.el = t.rev.el = 0;
    return t;
  };
}

struct Type {
  const char* name;
  const char* mode;
  const char* trigger;
  int recordSize;
  void (*parse)(Engine&, const std::string&);
  std::int16_t RunState::*counter;
  Flag CalData::*flag;
};

const Type kS11Type{"S11", "YF", "M", 12, ProcessS11Data, &RunState::PointsDoneS11, &CalData::CalS11On};
const Type kS21Type{"S21", "YE", "S", 12, ProcessS21Data, &RunState::PointsDoneS21, &CalData::CalS21On};
const Type kS11S21Type{"S11+S21", "YP", "YO", 18, ProcessS11S21Data, &RunState::PointsDoneAll,
                       &CalData::CalS11S21On};
const Type kFullType{"12-term", "YG", "A", 36, ProcessAllData, &RunState::PointsDoneAll, &CalData::Cal12TermOn};

C Get(const PointArray& re, const PointArray& im, int k) { return {re[k], im[k]}; }

class Correction : public testing::EmulatorFixture<> {
 protected:
  void LoadPlan(int points, double start, double stop) {
    SetPlan(points, start, stop);
    LoadFreqSweep(engine);
    ASSERT_TRUE(IsSet(state->run.SweepLoaded));
  }

  // The frequency the instrument actually sweeps at point p.
  double FreqAt(int p) const { return emu.decodedPoint(p).freqHz; }

  // The emulator's terms at every point into the program's 36 arrays. With
  // deviceLeakage the response types' EXF and EXR are the leakage that the
  // connected device actually sees.
  void CopyTerms(bool deviceLeakage) {
    twelve_term::CopyEmulatorTerms(emu, state->settings.NumPoints, deviceLeakage, state->cal.Terms);
  }

  // One sweep the way the calibration window drives one: mode, trigger, then
  // the records as they arrive, each new complete one handed to the parser.
  void Sweep(const Type& type) {
    state->cal.CalS11On = state->cal.CalS21On = state->cal.CalS11S21On = state->cal.Cal12TermOn = kFalse;
    state->cal.*type.flag = kTrue;
    MeasureRxOffset(engine);
    ASSERT_TRUE(testing::NoMessages(*dialogs));
    link.CheckReady();
    ASSERT_FALSE(link.NoResponse());
    link.SendString(type.mode);
    link.CheckReady();
    ASSERT_FALSE(link.NoResponse());
    link.SendString(type.trigger);
    std::int16_t& counter = state->run.*type.counter;
    counter = 0;
    const size_t expected = static_cast<size_t>(state->settings.NumPoints) * type.recordSize;
    std::string text;
    SerialPort& port = link.Port();
    double giveUp = NowMs() + 2000;
    while (text.size() < expected) {
      if (port.AppendAll(text) > 0) giveUp = NowMs() + 2000;
      ASSERT_LT(NowMs(), giveUp) << text.size() << " of " << expected << " bytes";
      if (static_cast<int>(text.size()) / type.recordSize > counter) type.parse(engine, text);
      port.WaitForBytes(50);
    }
    ASSERT_EQ(text.size(), expected);
    ASSERT_EQ(counter, state->settings.NumPoints);
  }

  // What the converters can resolve in a raw ratio of point p: both readings
  // off by up to one step in I and in Q, the test reading as large as |raw|
  // times the reference.
  double RawResolution(int p, C raw) const {
    const double ref = emu::kReferenceVoltsAt0dBm * std::pow(10.0, emu.pointStimulus(p).levelDbm / 20);
    return std::sqrt(2.0) * kLsb * (1 + std::abs(raw)) / ref;
  }

};

TEST_F(Correction, OnePortOfTheS11Type) {
  emu.setErrorModel(LeakyModel());
  LoadPlan(101, 3e6, 3e9);
  CopyTerms(false);
  const emu::OnePort devices[] = {emu::devices::shortCircuit(30e-12), emu::devices::open(),
                                  emu::devices::load({0.04, -0.02}), emu::devices::reflection(std::polar(0.5, 2.0))};
  const Measurement& m = state->meas;
  for (const emu::OnePort& d : devices) {
    SCOPED_TRACE(d.name());
    emu.setPort(1, d);
    Sweep(kS11Type);
    double worst = 0;
    for (int p = 0; p < 101; ++p) {
      const int k = p + 1;
      const double f = FreqAt(p);
      const emu::ErrorTerms t = emu.errorTerms(f);
      const C s = d.gamma(f);
      // dS/dGamma of the one-port correction is (1 - ES S)^2 / ER.
      const C raw = Get(m.RawS11Re, m.RawS11Im, k);
      const double tol = 1.1 * RawResolution(p, raw) * std::norm(1.0 - t.fwd.es * s) / std::abs(t.fwd.er);
      const double err = std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - s);
      EXPECT_LE(err, tol) << "point " << p;
      worst = std::max(worst, err / tol);
    }
    std::printf("%s: worst S11 error %.2f of the converter limit\n", d.name().c_str(), worst);
  }
}


// A two-port that is neither matched nor reciprocal nor symmetric, so a mixed
// up direction or parameter shows.
emu::TwoPort Lopsided() {
  return emu::TwoPort("lopsided", [](double f, double) {
    const double turn = -2 * kPi * f * 150e-12;
    emu::SParams s;
    s.s11 = std::polar(0.30, 0.5 + 2 * turn);
    s.s21 = std::polar(0.70, -0.2 + turn);
    s.s12 = std::polar(0.20, 1.1 + turn);
    s.s22 = std::polar(0.45, -1.4 + 2 * turn);
    return s;
  });
}

TEST_F(Correction, ResponseOfTheS21Type) {
  // The response types know neither the source nor the load match, so the
  // instrument here has no load match and the devices are matched.
  emu.setErrorModel(LeakyModel(false));
  LoadPlan(101, 3e6, 3e9);
  const Measurement& m = state->meas;
  // Lines without any reflection: a through and a 6 dB loss.
  for (const emu::TwoPort& d : {emu::devices::through(200e-12), emu::devices::through(80e-12, 6)}) {
    SCOPED_TRACE(d.name());
    emu.connect(d);
    CopyTerms(true);
    Sweep(kS21Type);
    double worst = 0;
    for (int p = 0; p < 101; ++p) {
      const int k = p + 1;
      const double f = FreqAt(p);
      const C raw = Get(m.RawS21Re, m.RawS21Im, k);
      const double tol = 1.1 * RawResolution(p, raw) / std::abs(emu.errorTerms(f).fwd.et);
      const double err = std::abs(Get(m.MeasS21Re, m.MeasS21Im, k) - emu.deviceAt(f).s21);
      EXPECT_LE(err, tol) << "point " << p;
      worst = std::max(worst, err / tol);
    }
    std::printf("%s: worst S21 error %.2f of the converter limit\n", d.name().c_str(), worst);
  }
}

TEST_F(Correction, EnhancedResponseOfTheS11S21TypeOnAWellMatchedDevice) {
  // The attenuator reflects 1 %: the source match is corrected to first
  // order, and what is left is far below the converters' limit.
  emu.setErrorModel(LeakyModel(false));
  LoadPlan(101, 3e6, 3e9);
  emu.connect(emu::devices::attenuator(10));
  CopyTerms(true);
  Sweep(kS11S21Type);
  const Measurement& m = state->meas;
  double worst11 = 0, worst21 = 0;
  for (int p = 0; p < 101; ++p) {
    const int k = p + 1;
    const double f = FreqAt(p);
    const emu::ErrorTerms t = emu.errorTerms(f);
    const emu::SParams dev = emu.deviceAt(f);
    const double tol11 = 1.1 * RawResolution(p, Get(m.RawS11Re, m.RawS11Im, k)) / std::abs(t.fwd.er);
    const double tol21 = 1.1 * RawResolution(p, Get(m.RawS21Re, m.RawS21Im, k)) / std::abs(t.fwd.et) +
                         std::abs(dev.s21 * t.fwd.es) * tol11;
    const double err11 = std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - dev.s11);
    const double err21 = std::abs(Get(m.MeasS21Re, m.MeasS21Im, k) - dev.s21);
    EXPECT_LE(err11, tol11) << "point " << p;
    EXPECT_LE(err21, tol21) << "point " << p;
    worst11 = std::max(worst11, err11 / tol11);
    worst21 = std::max(worst21, err21 / tol21);
  }
  std::printf("attenuator: worst S11 %.2f, S21 %.2f of the converter limit\n", worst11, worst21);
}

// The S11+S21 type divides the response by (1 + ESF S11) where the model of a
// source mismatch multiplies by (1 - ESF S11). The two agree to first order;
// on a mismatched device the corrected S21 is the device's S21 times
// 1 / (1 - (ESF S11)^2), a second-order difference this test pins down.
TEST_F(Correction, EnhancedResponseOfTheS11S21TypeOnAMismatchedDevice) {
  emu.setErrorModel(LeakyModel(false));
  LoadPlan(201, 3e6, 3e9);
  emu.connect(emu::devices::bandPassFilter(1e9, 200e6));
  CopyTerms(true);
  Sweep(kS11S21Type);
  const Measurement& m = state->meas;
  double worstAbs = 0, worstRel = 0, worstDb = 0;
  for (int p = 0; p < 201; ++p) {
    const int k = p + 1;
    const double f = FreqAt(p);
    const emu::ErrorTerms t = emu.errorTerms(f);
    const emu::SParams dev = emu.deviceAt(f);
    const C es = t.fwd.es;
    const double tol11 = 1.1 * RawResolution(p, Get(m.RawS11Re, m.RawS11Im, k)) *
                         std::norm(1.0 - es * dev.s11) / std::abs(t.fwd.er);
    const double tol21 = 1.1 * RawResolution(p, Get(m.RawS21Re, m.RawS21Im, k)) /
                             std::abs(t.fwd.et * (1.0 + es * dev.s11)) +
                         std::abs(dev.s21 * es) * tol11 / std::norm(1.0 + es * dev.s11);
    const C s21 = Get(m.MeasS21Re, m.MeasS21Im, k);
    EXPECT_LE(std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - dev.s11), tol11) << "point " << p;
    const C x = es * dev.s11;
    EXPECT_LE(std::abs(s21 - dev.s21 / (1.0 - x * x)), tol21) << "point " << p;
    // The difference from the device is bounded by |ESF S11|^2 |S21| / (1 - |ESF S11|^2).
    const double diff = std::abs(s21 - dev.s21);
    const double bound = std::norm(x) * std::abs(dev.s21) / (1 - std::norm(x)) + tol21;
    EXPECT_LE(diff, bound) << "point " << p;
    worstAbs = std::max(worstAbs, diff);
    if (std::abs(dev.s21) > 0.1) {
      worstRel = std::max(worstRel, std::abs(s21 / dev.s21 - 1.0));
      worstDb = std::max(worstDb, std::fabs(20 * std::log10(std::abs(s21) / std::abs(dev.s21))));
    }
  }
  // The size, for this instrument (|ESF| up to about -15 dB) and a filter
  // that reflects almost everything outside its band: up to about 5e-3 of
  // S21, or 1.6 % (0.14 dB) on the skirts where |S21| is still above -20 dB.
  // That is well above the converters' limit, so it is the formula's own
  // difference that is measured here.
  EXPECT_GT(worstAbs, 2e-3);
  EXPECT_LT(worstAbs, 8e-3);
  EXPECT_LT(worstDb, 0.25);
  std::printf("band-pass filter: S21 differs by at most %.2e, %.2f %% or %.3f dB where |S21| > -20 dB\n",
              worstAbs, 100 * worstRel, worstDb);
}

TEST_F(Correction, FullTwoPortOfThe12TermType) {
  emu.setErrorModel(LeakyModel());
  LoadPlan(101, 3e6, 3e9);
  CopyTerms(false);
  const Measurement& m = state->meas;
  const ErrorTerms& terms = state->cal.Terms;
  for (const emu::TwoPort& d :
       {emu::devices::bandPassFilter(1e9, 200e6), Lopsided(), emu::devices::attenuator(20)}) {
    SCOPED_TRACE(d.name());
    emu.connect(d);
    Sweep(kFullType);
    double worst = 0;
    for (int p = 0; p < 101; ++p) {
      const int k = p + 1;
      const double f = FreqAt(p);
      const emu::ErrorTerms t = emu.errorTerms(f);
      const emu::SParams dev = emu.deviceAt(f);
      double raw = 0;
      for (C r : {Get(m.RawS11Re, m.RawS11Im, k), Get(m.RawS21Re, m.RawS21Im, k), Get(m.RawS12Re, m.RawS12Im, k),
                  Get(m.RawS22Re, m.RawS22Im, k)})
        raw = std::max(raw, RawResolution(p, r));
      const double track = std::min({std::abs(t.fwd.er), std::abs(t.rev.er), std::abs(t.fwd.et), std::abs(t.rev.et)});
      const double tol = 2 * raw / track;
      const C got[4] = {Get(m.MeasS11Re, m.MeasS11Im, k), Get(m.MeasS21Re, m.MeasS21Im, k),
                        Get(m.MeasS12Re, m.MeasS12Im, k), Get(m.MeasS22Re, m.MeasS22Im, k)};
      const C want[4] = {dev.s11, dev.s21, dev.s12, dev.s22};
      for (int i = 0; i < 4; ++i) {
        const double err = std::abs(got[i] - want[i]);
        EXPECT_LE(err, tol) << "point " << p << " parameter " << i;
        worst = std::max(worst, err / tol);
      }
      // The leakage written for the point is the one the device saw.
      const emu::RawRatios r = emu::applyErrorTerms(t, dev);
      EXPECT_LE(std::abs(Get(terms.EXFRe, terms.EXFIm, k) - r.exf), 1e-5) << "point " << p;
      EXPECT_LE(std::abs(Get(terms.EXRRe, terms.EXRIm, k) - r.exr), 1e-5) << "point " << p;
    }
    std::printf("%s: worst error %.2f of the converter limit\n", d.name().c_str(), worst);
  }
}

}  // namespace
}  // namespace qv
