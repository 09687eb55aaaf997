// Measure: the conversation of each sweep type, its failures, the overload
// threshold and the accuracy of the correction against the emulator.

#include "automation/measurement.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "automation/quorlink2_c.h"
#include "emulator/eeprom_image.h"
#include "emulator/error_model.h"
#include "emulator/faults.h"
#include "emulator/late_threads.h"
#include "emulator/readings.h"
#include "link/engine.h"
#include "link/point_parsers.h"
#include "link/serial_link.h"
#include "tests/twelve_term_model.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
// Volts per converter step as this test converts voltages to words and sizes its tolerances.
constexpr double kLsb = 4.999924 / 65535;

// Arrays are read with k = p + 1, where p is the emulator's 0-based point.
C Get(const PointArray& re, const PointArray& im, int k) { return {re[k], im[k]}; }

// The library's driver table written out again, with the calibration flag and the point counter,
// so the texts and triggers are checked independently.
struct SweepType {
  const char* name;
  Flag CalData::*flag;
  const char* trigger;
  int bytesPerPoint;
  std::int16_t RunState::*counter;
  const char* noCalibration;
  const char* noResponse;
};

// The 12-term row asks for "S22", since Measure accepts that text only under Cal12TermOn.
const SweepType kTypes[] = {
    {"S11", &CalData::CalS11On, "M", 12, &RunState::PointsDoneS11, "No Calibration (Measure S11)",
     "No Response (measure S11)"},
    {"S21", &CalData::CalS21On, "S", 12, &RunState::PointsDoneS21, "No Calibration (measure S21)",
     "No Response (measure S21)"},
    {"S11+S21", &CalData::CalS11S21On, "YO", 18, &RunState::PointsDoneAll, "No Calibration (Measure All)",
     "No Response (measure all)"},
    {"S22", &CalData::Cal12TermOn, "A", 36, &RunState::PointsDoneAll, "No Calibration (Measure All)",
     "No Response (measure all)"},
};

class MeasurementTest : public LibraryTest {
 protected:
  // Each test starts from a 101-point plan. Waiting for idle before clearing the transcript keeps
  // the setup's commands out of it.
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    ASSERT_EQ(q->SetFreqPlan(3, 29.97, std::int16_t(101), std::int16_t(0)), "OK");
    // An instrument found by FND is sent the averaging and dwell before its
    // first sweep; a client that set them has sent them already.
    ASSERT_EQ(q->SetEnhance("AVER", 1), "OK");
    ASSERT_EQ(q->SetEnhance("DWEL", 0.5), "OK");
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
  }
  // The applied calibration of one type with ideal terms.
  void Apply(const SweepType& t) {
    // Clears all four type flags first so only one is applied. Only the real parts of the four
    // tracking arrays are set; every other term keeps its value.
    CalData& cal = st().shared.cal;
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.*t.flag = kTrue;
    cal.CalPresent = kTrue;
    ErrorTerms& e = cal.Terms;
    for (PointArray* a : {&e.ERFRe, &e.ETFRe, &e.ERRRe, &e.ETRRe}) a->Fill(1.0);
  }
  // Cleared before a Measure, so AllStale afterwards proves the call marked them itself.
  void ClearStale() {
    LibraryOnly& l = st().lib;
    for (Flag* f : {&l.GdStaleS11, &l.GdStaleS21, &l.GdStaleS12, &l.GdStaleS22, &l.TdStaleS11, &l.TdStaleS21,
                    &l.TdStaleS12, &l.TdStaleS22})
      *f = kFalse;
  }
  bool AllStale() {
    LibraryOnly& l = st().lib;
    for (Flag f : {l.GdStaleS11, l.GdStaleS21, l.GdStaleS12, l.GdStaleS22, l.TdStaleS11, l.TdStaleS21,
                   l.TdStaleS12, l.TdStaleS22})
      if (!IsSet(f)) return false;
    return true;
  }
  // The three fields that RunDriver sets on every way out of a sweep.
  void ExpectIdle() {
    const RunState& run = st().shared.run;
    EXPECT_TRUE(IsSet(run.SweepIdle));
    EXPECT_FALSE(IsSet(run.SweepOn));
    EXPECT_EQ(run.SweepStatusText, "Sweep Off");
  }
};

// A count of 101 shows every point was decoded. No bytes waiting shows the whole reply was read,
// for example 101 × 36 bytes for "A".
TEST_F(MeasurementTest, EachTypeSendsItsTriggerAndDecodesTheWholeReply) {
  for (const SweepType& t : kTypes) {
    SCOPED_TRACE(t.name);
    Apply(t);
    emu.clearTranscript();
    ClearStale();
    EXPECT_EQ(q->Measure(t.name), "OK");
    // The combined trigger goes out as one command, not "Y" and "O" apart;
    // the closing probe shows the reply whole.
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q", t.trigger, "Q"}));
    EXPECT_EQ(st().shared.run.*t.counter, 101);
    EXPECT_EQ(q->context().Port().BytesWaiting(), 0) << "the reply was " << 101 * t.bytesPerPoint << " bytes";
    EXPECT_TRUE(AllStale());
    ExpectIdle();
  }
}

// Both the 12-term and S11 flags are set; S11 is tested first in dispatch. "S11" passes the
// validity check because CalS21On is off.
TEST_F(MeasurementTest, TheFirstAppliedTypeInDispatchOrderIsSwept) {
  Apply(kTypes[3]);
  st().shared.cal.CalS11On = kTrue;
  EXPECT_EQ(q->Measure("S11"), "OK");
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q", "M", "Q"}));
}

// Each row trips Measure's validity check, except the last, which reaches dispatch with no type
// applied. Lower- and mixed-case texts exercise the upper-casing.
TEST_F(MeasurementTest, RefusalsBeforeAnythingIsSent) {
  const struct {
    const char* para;
    Flag CalData::*flag;  // nullptr: no calibration applied
    const char* want;
  } rows[] = {
      {"S11", &CalData::CalS21On, "No valid cal"},
      {"s21", &CalData::CalS11On, "No valid cal"},
      {"S11+S21", &CalData::CalS11On, "No valid cal"},
      {"S11+S21", &CalData::CalS21On, "No valid cal"},
      {"S12", &CalData::CalS11S21On, "No valid cal"},
      {"s22", &CalData::CalS11On, "No valid cal"},
      {"ALL", &CalData::CalS11On, "No valid cal"},
      {"all", &CalData::CalS21On, "No valid cal"},
      {"All", &CalData::CalS11S21On, "No valid cal"},
      {"S11", nullptr, "No cal"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.para) + " -> " + r.want);
    CalData& cal = st().shared.cal;
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.CalPresent = kTrue;
    if (r.flag) cal.*r.flag = kTrue;
    emu.clearTranscript();
    EXPECT_EQ(q->Measure(r.para), r.want);
    EXPECT_TRUE(Transcript().empty());
    ExpectIdle();
  }
}

// With CalPresent off, each driver answers its own text and sends nothing. Staleness is still
// marked, because dispatch marks it before choosing the driver.
TEST_F(MeasurementTest, WithoutCalibrationDataEachDriverAnswersItsOwnText) {
  for (const SweepType& t : kTypes) {
    SCOPED_TRACE(t.name);
    Apply(t);
    st().shared.cal.CalPresent = kFalse;
    emu.clearTranscript();
    ClearStale();
    EXPECT_EQ(q->Measure(t.name), t.noCalibration);
    EXPECT_TRUE(Transcript().empty());
    EXPECT_TRUE(AllStale());
    ExpectIdle();
  }
}

// A fresh object after the context reset is not connected, so Measure answers "Error" before
// looking at the calibration.
TEST_F(MeasurementTest, WithoutAnInstrumentMeasureIsAnError) {
  ResetThreadContext();
  Quorlink_02 other;
  other.context().state->shared.cal.CalS11On = kTrue;
  EXPECT_EQ(other.Measure("S11"), "Error");
}

// Arrays are filled with 0.25 so an overwrite would show. A reply of 50 points' bytes out of 101
// sets NoResponse, the decoder is skipped, and every point keeps its value.
TEST_F(MeasurementTest, AReplyCutShortKeepsThePreviousSweep) {
  for (const SweepType& t : kTypes) {
    SCOPED_TRACE(t.name);
    Apply(t);
    Measurement& m = st().shared.meas;
    for (PointArray* a : {&m.MeasS11Re, &m.MeasS21Re, &m.MeasS12Re, &m.MeasS22Re, &m.RawS11Re, &m.RawS21Re})
      a->Fill(0.25);
    const Measurement before = m;
    emu.addFault(emu::Fault::shortReply(t.trigger, std::size_t(50 * t.bytesPerPoint), 1));
    ClearStale();
    EXPECT_EQ(q->Measure(t.name), t.noResponse);
    EXPECT_TRUE(IsSet(st().lib.CommError));
    EXPECT_TRUE(IsSet(st().shared.link.NoResponse));
    EXPECT_TRUE(AllStale());
    for (int k = 1; k <= 101; ++k) {
      ASSERT_EQ(m.MeasS11Re[k], before.MeasS11Re[k]);
      ASSERT_EQ(m.MeasS21Re[k], before.MeasS21Re[k]);
      ASSERT_EQ(m.MeasS12Re[k], before.MeasS12Re[k]);
      ASSERT_EQ(m.MeasS22Re[k], before.MeasS22Re[k]);
      ASSERT_EQ(m.RawS11Re[k], before.RawS11Re[k]);
      ASSERT_EQ(m.RawS21Re[k], before.RawS21Re[k]);
    }
    // The second Measure succeeds only because the failed one left SweepIdle set.
    ExpectIdle();
    // Idle again: the next call probes and sweeps.
    EXPECT_EQ(q->Measure(t.name), "OK");
  }
}

// The transcript holds only the probe: no trigger goes out after an "E".
TEST_F(MeasurementTest, AnUnansweredProbeLeavesTheLibraryIdle) {
  Apply(kTypes[1]);
  emu.addFault(emu::Fault::noReply("Q", 1));
  EXPECT_EQ(q->Measure("S21"), "No Response (measure S21)");
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q"}));
  ExpectIdle();
  EXPECT_EQ(q->Measure("S21"), "OK");
}

// Ten averages allow 200 ms of silence. A reply 250 ms late times out, and one 150 ms late arrives
// in time.
TEST_F(MeasurementTest, TheAllowedSilenceIsTwentyMillisecondsPerAverage) {
  Apply(kTypes[0]);
  st().shared.settings.NumAverages = 10;
  SetAverages(q->context());
  const struct {
    double gapMs;
    const char* want;
  } rows[] = {{250, "No Response (measure S11)"}, {150, "OK"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.gapMs);
    // Either row is 50 ms from the 200 ms allowed: a thread later than
    // that may have broken the rule, not the driver.
    emu::testing::HoldsUnlessLate(emu, 50, [&] {
      emu.addFault(emu::Fault::delayedReply("M", r.gapMs, 1));
      EXPECT_EQ(q->Measure("S11"), r.want);
      ExpectIdle();
      // What is left of a late reply is not taken for the next one.
      emu.waitUntilIdle(5000);
      // Drains the rest of a late reply, which would otherwise be read as the start of the next
      // row's reply.
      q->context().Port().ReadAll();
    });
  }
}

// The callback replaces the Qt fallback. Both nested calls are refused with "" while dispatch sees
// the sweep running, and they add nothing to the transcript.
TEST_F(MeasurementTest, AMeasureWhileADecoderYieldsAnswersEmpty) {
  Apply(kTypes[1]);
  std::vector<std::string> inner;
  q->context().pointYield = [&] {
    if (inner.size() < 2) inner.push_back(q->Measure("S21"));
  };
  EXPECT_EQ(q->Measure("S21"), "OK");
  EXPECT_EQ(inner, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q", "S", "Q"}));
  ExpectIdle();
}

// With DeembedOn and both fixtures as the startup throughs, the corrected S11 and S21 must match
// the plain sweep within 1e-9.
TEST_F(MeasurementTest, IdealThroughNetworksLeaveTheResultUnchanged) {
  // The networks after start-up are perfect throughs. The device transmits,
  // since the cascade form cannot carry a reflection over a vanishing S21.
  emu.connect(emu::devices::through(100e-12, 3));
  for (const SweepType& t : kTypes) {
    SCOPED_TRACE(t.name);
    Apply(t);
    ASSERT_EQ(q->SetEnhance("APPLYDEM", "off"), "OK");
    ASSERT_EQ(q->Measure(t.name), "OK");
    const Measurement plain = st().shared.meas;
    ASSERT_EQ(q->SetEnhance("APPLYDEM", "on"), "OK");
    ASSERT_TRUE(IsSet(st().shared.settings.DeembedOn));
    st().shared.settings.Fixture1On = st().shared.settings.Fixture2On = kTrue;
    ASSERT_EQ(q->Measure(t.name), "OK");
    const Measurement& m = st().shared.meas;
    for (int k = 1; k <= 101; ++k) {
      EXPECT_NEAR(m.MeasS11Re[k], plain.MeasS11Re[k], 1e-9);
      EXPECT_NEAR(m.MeasS11Im[k], plain.MeasS11Im[k], 1e-9);
      EXPECT_NEAR(m.MeasS21Re[k], plain.MeasS21Re[k], 1e-9);
      EXPECT_NEAR(m.MeasS21Im[k], plain.MeasS21Im[k], 1e-9);
    }
    // A 6 dB pad as network 2 shows in the transmission.
    if (t.bytesPerPoint != 12 || std::string(t.trigger) == "S") {
      st().shared.meas.Fixture2S21Re.Fill(0.5);
      st().shared.meas.Fixture2S12Re.Fill(0.5);
      ASSERT_EQ(q->Measure(t.name), "OK");
      for (int k = 1; k <= 101; ++k) EXPECT_NEAR(m.MeasS21Re[k], 2 * plain.MeasS21Re[k], 1e-9);
      // Restored to 1.0 so the next type starts from throughs again.
      st().shared.meas.Fixture2S21Re.Fill(1.0);
      st().shared.meas.Fixture2S12Re.Fill(1.0);
    }
    ASSERT_EQ(q->SetEnhance("APPLYDEM", "yes"), "OK");
    // "yes" is not taken as on: de-embedding ends up off.
    EXPECT_FALSE(IsSet(st().shared.settings.DeembedOn));
  }
}

// The C interface: the callback runs once per decoded point, 101 calls, and its one nested Measure
// gets "".
TEST_F(MeasurementTest, AClientCallbackRunsAfterEachPointAndCannotStartASweep) {
  Apply(kTypes[3]);
  struct Seen {
    ql2_object* object;
    int calls = 0;
    std::vector<std::string> inner;
  } seen{ql2_create(), 0, {}};
  ql2_set_point_yield(
      seen.object,
      [](void* user) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        if (s->inner.empty()) {
          char* r = nullptr;
          ql2_Measure(s->object, ql2_text("S21"), &r);
          s->inner.push_back(r);
          ql2_free(r);
        }
      },
      &seen);
  char* r = nullptr;
  ASSERT_EQ(ql2_Measure(seen.object, ql2_text("S22"), &r), 0);
  EXPECT_STREQ(r, "OK");
  ql2_free(r);
  EXPECT_EQ(seen.calls, 101);
  EXPECT_EQ(seen.inner, (std::vector<std::string>{""}));
  // With the callback removed, a second sweep adds no calls.
  ql2_set_point_yield(seen.object, nullptr, nullptr);
  ASSERT_EQ(ql2_Measure(seen.object, ql2_text("S22"), &r), 0);
  ql2_free(r);
  EXPECT_EQ(seen.calls, 101);
  ql2_destroy(seen.object);
}

// A reply of identical points whose test readings have the magnitude
// `volts`: the reference reads 1 V, the test receivers' offset is placed so
// that both test words come to volts / sqrt(2) after it is removed.
struct Reply {
  // The same offset has to go into RxOffsetB for the decoders to reach `magnitude`.
  std::string bytes;
  double offsetB;
  double magnitude;  // as the decoders compute it
};

// The test words start from 60000 split into three bytes. The offset begins at the exact value and
// then moves by one ulp at a time, at most 200 times, until sqrt(x² + x²) equals `volts` exactly.
// That keeps rounding away from the 2.49 threshold comparisons.
Reply ReplyWithTestMagnitude(int size, std::initializer_list<int> refWords, std::initializer_list<int> loud,
                             double volts, int points) {
  const int word = 60000;
  const double v = qv::AdcToVolts(word >> 16, (word >> 8) & 255, word & 255, 1);
  // The offset that makes the magnitude come out exactly, the way the
  // decoders compute it.
  double off = v - volts / std::sqrt(2.0);
  for (int i = 0; i < 200; ++i) {
    const double x = v - off;
    const double m = std::sqrt(x * x + x * x);
    if (m == volts) break;
    // A magnitude too large raises the offset, which shrinks x; one too small lowers it.
    off = std::nextafter(off, m > volts ? 1e9 : -1e9);
  }
  const double x = v - off;
  // A quiet test word lands close to the offset.
  const int quiet = int(std::lround((off + 2.5) / kLsb));
  const int ref = int(std::lround((1.0 + 2.5) / kLsb));
  std::string point;
  // Words are numbered from 1, three big-endian bytes each; a 12-byte point has words 1 to 4.
  for (int w = 1; w <= size / 3; ++w) {
    const bool isRef = std::find(refWords.begin(), refWords.end(), w) != refWords.end();
    const bool isLoud = std::find(loud.begin(), loud.end(), w) != loud.end();
    const int value = isRef ? ref : isLoud ? word : quiet;
    point += char(value >> 16);
    point += char((value >> 8) & 255);
    point += char(value & 255);
  }
  std::string out;
  for (int p = 0; p < points; ++p) out += point;
  return {out, off, std::sqrt(x * x + x * x)};
}

TEST_F(MeasurementTest, OverloadIsAMagnitudeStrictlyAboveTheThreshold) {
  using Decoder = std::string (*)(Context&, const std::string&);
  const struct {
    const char* name;
    Decoder decode;
    int size;
    std::initializer_list<int> refs;
    std::initializer_list<int> loud;
    double volts;
    const char* want;
  } rows[] = {
      {"S21", ProcessS21Data, 12, {1, 3}, {2, 4}, 2.49, "OK"},
      {"S21", ProcessS21Data, 12, {1, 3}, {2, 4}, 2.4901, "Port 2 overload"},
      {"S11+S21 port 2", ProcessS11S21Data, 18, {1, 4}, {2, 5}, 2.49, "OK"},
      {"S11+S21 port 2", ProcessS11S21Data, 18, {1, 4}, {2, 5}, 2.4901, "Port 2 overload"},
      // The reflection receiver of the combined sweep is not tested.
      {"S11+S21 port 1", ProcessS11S21Data, 18, {1, 4}, {3, 6}, 2.4901, "OK"},
      {"full forward", ProcessAllData, 36, {1, 4, 7, 10}, {2, 5}, 2.49, "OK"},
      {"full forward", ProcessAllData, 36, {1, 4, 7, 10}, {2, 5}, 2.4901, "Port 2 Overload!"},
      {"full reverse", ProcessAllData, 36, {1, 4, 7, 10}, {9, 12}, 2.49, "OK"},
      {"full reverse", ProcessAllData, 36, {1, 4, 7, 10}, {9, 12}, 2.4901, "Port 1 Overload!"},
      {"full both", ProcessAllData, 36, {1, 4, 7, 10}, {2, 5, 9, 12}, 2.4901, "Port 1 Overload!"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.volts));
    const Reply reply = ReplyWithTestMagnitude(r.size, r.refs, r.loud, r.volts, 101);
    ASSERT_EQ(reply.magnitude, r.volts);
    st().shared.settings.NumAverages = 1;
    st().shared.instrument.RxOffsetA = 0;
    st().shared.instrument.RxOffsetB = reply.offsetB;
    Apply(kTypes[3]);
    EXPECT_EQ(r.decode(q->context(), reply.bytes), r.want);
    // An overload does not stop the decoding.
    EXPECT_EQ(st().shared.run.PointsDoneS21 + st().shared.run.PointsDoneAll, 101);
    st().shared.run.PointsDoneS21 = st().shared.run.PointsDoneAll = 0;
  }
}

// With NumPoints 3, five points plus trailing bytes decode as three. Index 3 changes while index 4
// keeps 7.0. With 1030 points the decode stops at 1024.
TEST_F(MeasurementTest, DecodersWriteNoMoreThanThePlansPoints) {
  st().shared.settings.NumPoints = 3;
  Apply(kTypes[0]);
  Measurement& m = st().shared.meas;
  m.RawS11Re.Fill(7.0);
  const Reply reply = ReplyWithTestMagnitude(12, {1, 3}, {2, 4}, 1.0, 5);
  st().shared.instrument.RxOffsetB = reply.offsetB;
  EXPECT_EQ(ProcessS11Data(q->context(), reply.bytes + "extra"), "OK");
  EXPECT_EQ(st().shared.run.PointsDoneS11, 3);
  EXPECT_NE(m.RawS11Re[3], 7.0);
  EXPECT_EQ(m.RawS11Re[4], 7.0);
  // A reply longer than the arrays never reaches past point 1024.
  st().shared.settings.NumPoints = 1024;
  const Reply big = ReplyWithTestMagnitude(36, {1, 4, 7, 10}, {2, 5}, 1.0, 1030);
  EXPECT_EQ(ProcessAllData(q->context(), big.bytes), "OK");
  EXPECT_EQ(st().shared.run.PointsDoneAll, 1024);
}

// --- accuracy ---

// The instrument's errors with a leakage of about -40 dB that depends on the
// reflections at both ports, so a wrong leakage term shows. The response
// types know no load match, so their instrument has none.
emu::ErrorModel LeakyModel(bool loadMatch) {
  // The six leakage terms share a phase turn of a 2.2 ns delay on top of their own phases. Without
  // load match, el is zeroed in both directions.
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

// A two-port that is neither matched nor reciprocal nor symmetric.
emu::TwoPort Lopsided() {
  // The reflections turn through twice the delay of the transmissions.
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

class MeasurementAccuracyTest : public MeasurementTest {
 protected:
  // A corrected point as a client reads it.
  C Queried(const char* para, int k) {
    // Parses the text after the first comma of GetData's answer. Without a comma, find gives npos,
    // npos + 1 wraps to 0, and the whole text is parsed.
    auto value = [&](const char* type) {
      const std::string r = q->GetData(para, type, std::int16_t(k));
      return std::atof(r.substr(r.find(',') + 1).c_str());
    };
    return {value("REAL"), value("IMAG")};
  }
  double FreqAt(int p) const { return emu.decodedPoint(p).freqHz; }
  // The emulator's own terms into the applied calibration; with
  // deviceLeakage EXF/EXR are the leakage the connected device sees.
  void CopyTerms(bool deviceLeakage) {
    twelve_term::CopyEmulatorTerms(emu, 101, deviceLeakage, st().shared.cal.Terms);
  }
  void ApplyOnly(Flag CalData::*flag) {
    CalData& cal = st().shared.cal;
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.*flag = kTrue;
    cal.CalPresent = kTrue;
  }
  // What the converters resolve in a raw ratio of point p: both readings off
  // by up to one step in I and Q, the test reading |raw| times the reference.
  double RawResolution(int p, C raw) const {
    // The reference voltage at point p scales with the stimulus level. At |raw| = 1 the bound is
    // 2·√2·kLsb / ref.
    const double ref = emu::kReferenceVoltsAt0dBm * std::pow(10.0, emu.pointStimulus(p).levelDbm / 20);
    return std::sqrt(2.0) * kLsb * (1 + std::abs(raw)) / ref;
  }
};

TEST_F(MeasurementAccuracyTest, OnePortTypeReturnsTheDevice) {
  emu.setErrorModel(LeakyModel(true));
  emu.setPort(1, emu::devices::reflection(std::polar(0.5, 2.0)));
  CopyTerms(false);
  ApplyOnly(&CalData::CalS11On);
  ASSERT_EQ(q->Measure("S11"), "OK");
  const Measurement& m = st().shared.meas;
  for (int p = 0; p < 101; ++p) {
    const int k = p + 1;
    const emu::ErrorTerms t = emu.errorTerms(FreqAt(p));
    const C s = emu.deviceAt(FreqAt(p)).s11;
    // The raw resolution grows by |1 − es·s|² / |er| through the one-port correction, with a 10%
    // margin.
    const double tol = 1.1 * RawResolution(p, Get(m.RawS11Re, m.RawS11Im, k)) *
                       std::norm(1.0 - t.fwd.es * s) / std::abs(t.fwd.er);
    EXPECT_LE(std::abs(Queried("S11", k) - s), tol) << "point " << p;
  }
}

TEST_F(MeasurementAccuracyTest, ResponseTypesReturnAMatchedDevice) {
  // Without load match, to suit the response types; with device leakage, so EXF reflects the
  // through.
  emu.setErrorModel(LeakyModel(false));
  emu.connect(emu::devices::through(80e-12, 6));
  CopyTerms(true);
  for (Flag CalData::*flag : {&CalData::CalS21On, &CalData::CalS11S21On}) {
    ApplyOnly(flag);
    ASSERT_EQ(q->Measure("S21"), "OK");
    const Measurement& m = st().shared.meas;
    for (int p = 0; p < 101; ++p) {
      const int k = p + 1;
      const double f = FreqAt(p);
      // Only the forward transmission tracking scales the raw resolution here.
      const double tol =
          1.1 * RawResolution(p, Get(m.RawS21Re, m.RawS21Im, k)) / std::abs(emu.errorTerms(f).fwd.et);
      EXPECT_LE(std::abs(Queried("S21", k) - emu.deviceAt(f).s21), tol) << "point " << p;
    }
  }
}

TEST_F(MeasurementAccuracyTest, FullTwoPortReturnsTheDeviceAndMatchesTheProgramsCorrection) {
  emu.setErrorModel(LeakyModel(true));
  emu.connect(Lopsided());
  CopyTerms(false);
  ApplyOnly(&CalData::Cal12TermOn);
  // A 1 cm reference length removes a round trip. The expected S11 is therefore turned forward by
  // 2πf·2·0.01/c.
  st().shared.settings.S11RefLength = 0.01;
  st().shared.settings.S11RefDelay = 0.01 / 299792458.0;
  st().shared.settings.RenormOn = kTrue;
  st().shared.settings.SystemZ0 = 50.0f;
  const State before = st().shared;
  ASSERT_EQ(q->Measure("S22"), "OK");
  const Measurement& m = st().shared.meas;
  for (int p = 0; p < 101; ++p) {
    const int k = p + 1;
    const double f = FreqAt(p);
    emu::SParams dev = emu.deviceAt(f);
    dev.s11 *= std::polar(1.0, 2 * kPi * f * 2 * 0.01 / 299792458.0);
    double raw = 0;
    for (C r : {Get(m.RawS11Re, m.RawS11Im, k), Get(m.RawS21Re, m.RawS21Im, k),
                Get(m.RawS12Re, m.RawS12Im, k), Get(m.RawS22Re, m.RawS22Im, k)})
      raw = std::max(raw, RawResolution(p, r));
    // Every corrected value moves by up to a few times the raw resolution
    // over the smallest tracking.
    const emu::ErrorTerms t = emu.errorTerms(f);
    // Twelve times the worst raw resolution of the four ratios, over the smallest of the four
    // trackings.
    const double tol =
        12 * raw / std::min({std::abs(t.fwd.er), std::abs(t.rev.er), std::abs(t.fwd.et), std::abs(t.rev.et)});
    EXPECT_LE(std::abs(Queried("S11", k) - dev.s11), tol) << "point " << p;
    EXPECT_LE(std::abs(Queried("S21", k) - dev.s21), tol) << "point " << p;
    EXPECT_LE(std::abs(Queried("S12", k) - dev.s12), tol) << "point " << p;
    EXPECT_LE(std::abs(Queried("S22", k) - dev.s22), tol) << "point " << p;
  }

  // The same bytes through the program's own parser.
  SendString(q->context(), "A");
  const std::string bytes = ReadReply(q->context(), 101 * 36, 2000);
  ASSERT_EQ(bytes.size(), 101u * 36);
  State program = before;
  Frontend ui;
  SerialLink link(q->context().Port(), program.link);
  DisplayConverter display;
  Engine engine{program, link, ui, display};
  program.run.PointsDoneAll = 0;
  qv::ProcessAllData(engine, bytes);
  // The library's decode runs on the same terms the program's copy started from.
  st().shared.cal.Terms = before.cal.Terms;
  ASSERT_EQ(ProcessAllData(q->context(), bytes), "OK");
  const Measurement& pm = program.meas;
  for (int k = 1; k <= 101; ++k) {
    EXPECT_NEAR(m.MeasS11Re[k], pm.MeasS11Re[k], 1e-12);
    EXPECT_NEAR(m.MeasS11Im[k], pm.MeasS11Im[k], 1e-12);
    EXPECT_NEAR(m.MeasS21Re[k], pm.MeasS21Re[k], 1e-12);
    EXPECT_NEAR(m.MeasS21Im[k], pm.MeasS21Im[k], 1e-12);
    EXPECT_NEAR(m.MeasS12Re[k], pm.MeasS12Re[k], 1e-12);
    EXPECT_NEAR(m.MeasS12Im[k], pm.MeasS12Im[k], 1e-12);
    EXPECT_NEAR(m.MeasS22Re[k], pm.MeasS22Re[k], 1e-12);
    EXPECT_NEAR(m.MeasS22Im[k], pm.MeasS22Im[k], 1e-12);
  }
}

}  // namespace
}  // namespace qv::lib::testing
