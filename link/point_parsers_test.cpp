// Point parsers on hand-made sweep streams: how they consume the stream, the
// word-to-parameter assignment, the overload report, the impedance conversion
// inputs and the partial redraw. Physical correctness against a device seen
// through a full error model is checked end to end in
// tests/correction_scenario_test.cpp.
#include "link/point_parsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "link/engine.h"
#include "tests/fake_serial_port.h"

namespace qv {
namespace {

using C = std::complex<double>;

// --- stream building -------------------------------------------------------

// The ADC word for a voltage with n averages (the sum of n equal samples).
long Word(double volts, int n) {
  const long sample = std::lround((volts + 2.5) / 4.999924 * 65535.0);
  return sample * n;
}

// What a word means, from the documented conversion.
double Volts(long word, int n) { return (static_cast<double>(word) / n) / 65535.0 * 4.999924 - 2.5; }

std::string Bytes(const std::vector<long>& words) {
  std::string s;
  for (long w : words) {
    s += static_cast<char>((w >> 16) & 0xFF);
    s += static_cast<char>((w >> 8) & 0xFF);
    s += static_cast<char>(w & 0xFF);
  }
  return s;
}

// --- a front end that records what the parsers do to the windows ----------

class Recorder : public Frontend {
 public:
  void SetStatusPanel(int panel, const std::string& text) override {
    if (panel == 3) panel3.push_back(text);
  }
  void RepaintStatusBar() override { ++repaints; }
  void SetTimerEnabled(int timer, bool on) override {
    if (timer == 2) timer2 = on;
  }
  bool TimerEnabled(int timer) const override { return timer == 2 && timer2; }
  void Beep() override { ++beeps; }
  void DoEvents() override { ++doEvents; }
  void PartialRedraw() override { redrawnAfter.push_back(counter ? *counter : -1); }
  void StoreTracePoint(int point, int graph, int slot, double value, double im) override {
    stores.push_back({point, graph, slot, value, im});
  }

  struct Store {
    int point, graph, slot;
    double value, im;
  };
  const std::int16_t* counter = nullptr;  // the parser's counter, read at each redraw
  std::vector<std::string> panel3;
  int repaints = 0, beeps = 0, doEvents = 0;
  bool timer2 = false;
  std::vector<int> redrawnAfter;
  std::vector<Store> stores;
};

// --- the four parsers ------------------------------------------------------

struct Parser {
  const char* name;
  void (*parse)(Engine&, const std::string&);
  int size;
  std::int16_t RunState::*counter;
};

const Parser kS11{"S11", ProcessS11Data, 12, &RunState::PointsDoneS11};
const Parser kS21{"S21", ProcessS21Data, 12, &RunState::PointsDoneS21};
const Parser kS11S21{"S11+S21", ProcessS11S21Data, 18, &RunState::PointsDoneAll};
const Parser kAll{"12-term", ProcessAllData, 36, &RunState::PointsDoneAll};
const Parser kParsers[] = {kS11, kS21, kS11S21, kAll};

// The receiver voltages of one point: reference and the two port receivers
// for the forward direction, and the same for the reverse one.
struct PointVolts {
  C ref{0.6, -0.25}, port1{0.21, 0.13}, port2{-0.08, 0.17};
  C refR{-0.3, 0.55}, port1R{0.05, -0.19}, port2R{0.31, 0.02};
};

// A record of the parser's kind, in the word order the instrument uses. The
// 12-byte record's test receiver is port 1 for the S11 type and port 2 for
// the S21 type.
std::vector<long> RecordWords(const Parser& p, const PointVolts& v, int n) {
  auto w = [n](double x) { return Word(x, n); };
  if (p.size == 12) {
    const C test = p.parse == ProcessS11Data ? v.port1 : v.port2;
    return {w(v.ref.real()), w(test.real()), w(v.ref.imag()), w(test.imag())};
  }
  std::vector<long> words = {w(v.ref.real()),  w(v.port2.real()), w(v.port1.real()),
                             w(v.ref.imag()),  w(v.port2.imag()), w(v.port1.imag())};
  if (p.size == 36) {
    const std::vector<long> rev = {w(v.refR.real()),  w(v.port2R.real()), w(v.port1R.real()),
                                   w(v.refR.imag()),  w(v.port2R.imag()), w(v.port1R.imag())};
    words.insert(words.end(), rev.begin(), rev.end());
  }
  return words;
}

// Distinct readings for every point, so a point processed twice or out of
// place shows.
PointVolts VoltsOfPoint(int p) {
  PointVolts v;
  const double t = 0.01 * p;
  v.port1 += C(t, -t / 2);
  v.port2 += C(-t / 3, t);
  v.port1R += C(t / 2, t / 4);
  v.port2R += C(-t, t / 5);
  return v;
}

std::string Stream(const Parser& p, int points, int n = 1) {
  std::string s;
  for (int i = 0; i < points; ++i) s += Bytes(RecordWords(p, VoltsOfPoint(i), n));
  return s;
}

class Parsers : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings& set = s->settings;
    set.NumPoints = 101;
    set.NumAverages = 1;
    set.StartFreq = 3e6;
    set.FreqStep = 29.97e6;
    set.SystemZ0 = 50;
    s->run.RedrawEvery = 4;
    ErrorTerms& t = s->cal.Terms;
    for (PointArray* a : {&t.ERFRe, &t.ETFRe, &t.ERRRe, &t.ETRRe}) a->Fill(1.0);
    ui.counter = nullptr;
  }
  std::int16_t& Counter(const Parser& p) { return s->run.*p.counter; }
  void Run(const Parser& p, const std::string& stream) {
    ui.counter = &Counter(p);
    p.parse(e, stream);
  }

  std::unique_ptr<State> s = std::make_unique<State>();
  testing::FakeSerialPort port;
  SerialLink link{port, s->link};
  Recorder ui;
  DisplayConverter display;
  Engine e{*s, link, ui, display};
};

// The corrected parameters each parser writes, as (re, im) array pairs.
std::vector<std::pair<PointArray*, PointArray*>> Written(const Parser& p, Measurement& m) {
  if (p.parse == ProcessS11Data) return {{&m.MeasS11Re, &m.MeasS11Im}};
  if (p.parse == ProcessS21Data) return {{&m.MeasS21Re, &m.MeasS21Im}};
  if (p.parse == ProcessS11S21Data) return {{&m.MeasS11Re, &m.MeasS11Im}, {&m.MeasS21Re, &m.MeasS21Im}};
  return {{&m.MeasS11Re, &m.MeasS11Im},
          {&m.MeasS21Re, &m.MeasS21Im},
          {&m.MeasS12Re, &m.MeasS12Im},
          {&m.MeasS22Re, &m.MeasS22Im}};
}

constexpr double kSentinel = 42.0;

TEST_F(Parsers, ConsumeWholeRecordsAndLeaveTheRestForTheNextCall) {
  for (const Parser& p : kParsers) {
    SCOPED_TRACE(p.name);
    Counter(p) = 0;
    ui.doEvents = 0;
    const std::string three = Stream(p, 3);

    Run(p, three.substr(0, static_cast<size_t>(p.size - 1)));
    EXPECT_EQ(Counter(p), 0) << "less than one record";
    EXPECT_EQ(ui.doEvents, 0);

    const std::string twoAndAHalf = three.substr(0, static_cast<size_t>(p.size * 5 / 2));
    Run(p, twoAndAHalf);
    EXPECT_EQ(Counter(p), 2);
    EXPECT_EQ(ui.doEvents, 2);

    // Mark what was written: a call with the same text must not touch it.
    for (auto [re, im] : Written(p, s->meas))
      for (int k = 1; k <= 3; ++k) (*re)[k] = (*im)[k] = kSentinel;
    Run(p, twoAndAHalf);
    EXPECT_EQ(Counter(p), 2) << "the same text twice";
    EXPECT_EQ(ui.doEvents, 2);

    // The rest of the third record arrives: only point 3 is processed.
    Run(p, three);
    EXPECT_EQ(Counter(p), 3);
    EXPECT_EQ(ui.doEvents, 3);
    for (auto [re, im] : Written(p, s->meas)) {
      EXPECT_EQ((*re)[1], kSentinel);
      EXPECT_EQ((*re)[2], kSentinel);
      EXPECT_NE((*re)[3], kSentinel);
      EXPECT_NE((*im)[3], kSentinel);
    }
  }
}

TEST_F(Parsers, IgnoreRecordsBeyondThePlanAndNeverLeaveTheArrays) {
  struct Case {
    int numPoints, records, processed;
  };
  const Case cases[] = {
      {3, 5, 3},          // a stream longer than the plan
      {1024, 1030, 1024}, // the largest plan, with stray records behind it
      {2000, 1030, 1024}, // a corrupt point count cannot reach beyond the arrays
      {0, 4, 0},
  };
  for (const Parser& p : kParsers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " NumPoints " + std::to_string(c.numPoints));
      s->settings.NumPoints = static_cast<std::int16_t>(c.numPoints);
      Counter(p) = 0;
      s->meas.RawS11Re.Fill(kSentinel);
      s->meas.RawS21Re.Fill(kSentinel);
      const std::string stream = Stream(p, c.records);
      EXPECT_NO_THROW(Run(p, stream));
      EXPECT_EQ(Counter(p), c.processed);
      const PointArray& raw = p.parse == ProcessS21Data ? s->meas.RawS21Re : s->meas.RawS11Re;
      if (c.processed > 0) {
        EXPECT_NE(raw[c.processed], kSentinel);
      }
      if (c.processed < kMaxPoints) {
        EXPECT_EQ(raw[c.processed + 1], kSentinel);
      }
      // A later call with the same stream stays put.
      EXPECT_NO_THROW(Run(p, stream));
      EXPECT_EQ(Counter(p), c.processed);
    }
  }
}

// The raw ratios from the words, by hand: offsets subtracted (reference words
// by the reference offset, all others by the test offset), then test over
// reference.
struct Expected {
  C s11, s21, s12, s22;
};

Expected RawByHand(const Parser& p, const PointVolts& v, int n, double offA, double offB) {
  auto dec = [&](C x, bool ref) {
    const double off = ref ? offA : offB;
    return C(Volts(Word(x.real(), n), n) - off, Volts(Word(x.imag(), n), n) - off);
  };
  Expected out;
  const C ref = dec(v.ref, true);
  out.s11 = dec(v.port1, false) / ref;
  out.s21 = dec(v.port2, false) / ref;
  if (p.size == 36) {
    const C refR = dec(v.refR, true);
    out.s12 = dec(v.port1R, false) / refR;
    out.s22 = dec(v.port2R, false) / refR;
  }
  return out;
}

void ExpectNear(C actual, C expected, double tol, const char* what) {
  EXPECT_NEAR(actual.real(), expected.real(), tol) << what;
  EXPECT_NEAR(actual.imag(), expected.imag(), tol) << what;
}

C At(const PointArray& re, const PointArray& im, int k) { return {re[k], im[k]}; }

TEST_F(Parsers, IdealTermsGiveTheRawRatios) {
  // Three averages and non-zero offsets, so the division by the count and
  // the choice of offset per word both show.
  const int n = 3;
  s->settings.NumAverages = n;
  s->instrument.RxOffsetA = 0.013;
  s->instrument.RxOffsetB = -0.021;
  ErrorTerms& t = s->cal.Terms;
  const Measurement& m = s->meas;
  for (const Parser& p : kParsers) {
    SCOPED_TRACE(p.name);
    // The 12-term type writes the leakage arrays; the others only read them.
    t.EXFRe.Fill(p.size == 36 ? kSentinel : 0);
    t.EXRIm.Fill(p.size == 36 ? kSentinel : 0);
    Counter(p) = 0;
    Run(p, Stream(p, 2, n));
    ASSERT_EQ(Counter(p), 2);
    for (int k = 1; k <= 2; ++k) {
      const Expected x = RawByHand(p, VoltsOfPoint(k - 1), n, 0.013, -0.021);
      const double tol = 1e-12;
      if (p.parse != ProcessS21Data) {
        ExpectNear(At(m.RawS11Re, m.RawS11Im, k), x.s11, tol, "raw S11");
        ExpectNear(At(m.MeasS11Re, m.MeasS11Im, k), x.s11, tol, "S11");
      }
      if (p.parse != ProcessS11Data) {
        ExpectNear(At(m.RawS21Re, m.RawS21Im, k), x.s21, tol, "raw S21");
        ExpectNear(At(m.MeasS21Re, m.MeasS21Im, k), x.s21, tol, "S21");
      }
      if (p.size == 36) {
        ExpectNear(At(m.RawS12Re, m.RawS12Im, k), x.s12, tol, "raw S12");
        ExpectNear(At(m.MeasS12Re, m.MeasS12Im, k), x.s12, tol, "S12");
        ExpectNear(At(m.RawS22Re, m.RawS22Im, k), x.s22, tol, "raw S22");
        ExpectNear(At(m.MeasS22Re, m.MeasS22Im, k), x.s22, tol, "S22");
        // With a zero isolation model the leakage of every point is zero.
        EXPECT_EQ(At(t.EXFRe, t.EXFIm, k), C(0, 0));
        EXPECT_EQ(At(t.EXRRe, t.EXRIm, k), C(0, 0));
      }
    }
  }
  EXPECT_EQ(t.EXFRe[3], kSentinel) << "only processed points get a leakage term";
}

TEST_F(Parsers, ResponseAndLeakageTermsWithoutMatchTerms) {
  ErrorTerms& t = s->cal.Terms;
  const C exf(0.002, -0.001), etf(0.8, -0.3), exr(-0.0015, 0.0007);
  for (int k = 1; k <= 4; ++k) {
    t.ETFRe[k] = etf.real(), t.ETFIm[k] = etf.imag();
    // The 12-term type takes its leakage from the isolation model: with only
    // the constant coefficients set, every point's leakage is that constant.
    t.EXF0Re[k] = exf.real(), t.EXF0Im[k] = exf.imag();
    t.EXR0Re[k] = exr.real(), t.EXR0Im[k] = exr.imag();
  }
  const Measurement& m = s->meas;
  for (const Parser& p : {kS21, kS11S21, kAll}) {
    SCOPED_TRACE(p.name);
    Counter(p) = 0;
    // The response types read EXF; the 12-term type must write it.
    t.EXFRe.Fill(p.size == 36 ? kSentinel : exf.real());
    t.EXFIm.Fill(p.size == 36 ? kSentinel : exf.imag());
    Run(p, Stream(p, 2));
    for (int k = 1; k <= 2; ++k) {
      const Expected x = RawByHand(p, VoltsOfPoint(k - 1), 1, 0, 0);
      // ESF = 0: the S11+S21 type's enhanced response is the plain response.
      ExpectNear(At(m.MeasS21Re, m.MeasS21Im, k), (x.s21 - exf) / etf, 1e-12, "S21");
      if (p.size == 36) {
        ExpectNear(At(t.EXFRe, t.EXFIm, k), exf, 1e-15, "EXF");
        ExpectNear(At(t.EXRRe, t.EXRIm, k), exr, 1e-15, "EXR");
        ExpectNear(At(m.MeasS12Re, m.MeasS12Im, k), x.s12 - exr, 1e-12, "S12");
      }
    }
  }
}

// --- overload ----------------------------------------------------------------

// With 27 averages the word 881197 lies exactly 2.49 V above the test offset
// chosen below, and the word 0 a few nanovolts above it: a port reading of
// magnitude exactly 2.49 V. One word more is the smallest overload.
constexpr int kOverloadAverages = 27;
constexpr long kAtLimit = 881197;
constexpr long kAboveLimit = kAtLimit + 1;
constexpr long kQuiet = 0;

struct OverloadCase {
  const char* what;
  Parser parser;
  // Port receiver words set to kAtLimit / kAboveLimit: index of the I word
  // (0-based); its Q word is 0 anyway.
  std::vector<int> iWords;
  long level;
  bool timer2Before;
  std::vector<std::string> panel;
  int beeps;
};

TEST_F(Parsers, OverloadIsReportedAbove249VoltsWithOneBeepPerTimer2Period) {
  const double offB = Volts(kAtLimit, kOverloadAverages) - 2.49;
  {
    const double i = Volts(kAtLimit, kOverloadAverages) - offB;
    const double q = Volts(kQuiet, kOverloadAverages) - offB;
    ASSERT_EQ(std::sqrt(i * i + q * q), 2.49) << "the fixture must sit exactly on the limit";
  }
  const std::vector<OverloadCase> cases = {
      {"S21 at the limit", kS21, {1}, kAtLimit, false, {}, 0},
      {"S21 above", kS21, {1}, kAboveLimit, false, {"Port 2 Overload!"}, 1},
      {"S21 above, Timer2 running", kS21, {1}, kAboveLimit, true, {"Port 2 Overload!"}, 0},
      {"S11 never reports", kS11, {1}, kAboveLimit, false, {}, 0},
      {"S11+S21 port 2 above", kS11S21, {1}, kAboveLimit, false, {"Port 2 Overload!"}, 1},
      {"S11+S21 port 1 is not tested", kS11S21, {2}, kAboveLimit, false, {}, 0},
      {"12-term port 2 (forward)", kAll, {1}, kAboveLimit, false, {"Port 2 Overload!"}, 1},
      {"12-term port 1 (reverse)", kAll, {8}, kAboveLimit, false, {"Port 1 Overload!"}, 1},
      {"12-term both", kAll, {1, 8}, kAboveLimit, false, {"Port 2 Overload!", "Port 1 Overload!"}, 1},
      {"12-term both, Timer2 running", kAll, {1, 8}, kAboveLimit, true,
       {"Port 2 Overload!", "Port 1 Overload!"}, 0},
      {"12-term reflections are not tested", kAll, {2, 7}, kAboveLimit, false, {}, 0},
      {"12-term both at the limit", kAll, {1, 8}, kAtLimit, false, {}, 0},
  };
  s->settings.NumAverages = kOverloadAverages;
  s->instrument.RxOffsetA = 0;
  s->instrument.RxOffsetB = offB;
  for (const OverloadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int words = c.parser.size / 3;
    std::vector<long> record(static_cast<size_t>(words), kQuiet);
    // Reference words (I and Q of each half) well inside the range.
    const std::vector<int> refs = words == 4 ? std::vector<int>{0, 2} : std::vector<int>{0, 3, 6, 9};
    for (int r : refs)
      if (r < words) record[static_cast<size_t>(r)] = Word(0.6, kOverloadAverages);
    for (int i : c.iWords) record[static_cast<size_t>(i)] = c.level;
    ui.panel3.clear();
    ui.beeps = ui.repaints = 0;
    ui.timer2 = c.timer2Before;
    Counter(c.parser) = 0;
    Run(c.parser, Bytes(record));
    ASSERT_EQ(Counter(c.parser), 1);
    EXPECT_EQ(ui.panel3, c.panel);
    EXPECT_EQ(ui.repaints, static_cast<int>(c.panel.size())) << "the panel is shown at once";
    EXPECT_EQ(ui.beeps, c.beeps);
    EXPECT_EQ(ui.timer2, c.timer2Before || !c.panel.empty());
  }
}

// --- conversion to the system impedance ------------------------------------

// S renormalised from 50 ohm to z (both ports): (S - rI)(I - rS)^-1 with
// r = (z - 50) / (z + 50).
std::array<C, 4> RenormByHand(std::array<C, 4> s, double z) {  // order 11, 12, 21, 22
  const double r = (z - 50) / (z + 50);
  const C a11 = s[0] - r, a12 = s[1], a21 = s[2], a22 = s[3] - r;
  const C b11 = 1.0 - r * s[0], b12 = -r * s[1], b21 = -r * s[2], b22 = 1.0 - r * s[3];
  const C det = b11 * b22 - b12 * b21;
  const C i11 = b22 / det, i12 = -b12 / det, i21 = -b21 / det, i22 = b11 / det;
  return {a11 * i11 + a12 * i21, a11 * i12 + a12 * i22, a21 * i11 + a22 * i21, a21 * i12 + a22 * i22};
}

TEST_F(Parsers, ImpedanceConversionGetsTheTabledInputsAndOverwritesAllEightArrays) {
  const C tiny(1e-6, 0);
  struct Case {
    Parser parser;
    float z0;
    bool inhibit;
  };
  const Case cases[] = {{kS11, 75, false},    {kS21, 75, false},    {kS11S21, 75, false}, {kAll, 75, false},
                        {kS11, 75, true},     {kS11S21, 75, true},  {kAll, 75, true},
                        {kS11, 50, false},    {kS11S21, 50, false}, {kAll, 50, false}};
  Measurement& m = s->meas;
  const std::array<std::pair<PointArray*, PointArray*>, 4> arrays = {
      {{&m.MeasS11Re, &m.MeasS11Im}, {&m.MeasS12Re, &m.MeasS12Im}, {&m.MeasS21Re, &m.MeasS21Im},
       {&m.MeasS22Re, &m.MeasS22Im}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parser.name) + " to " + std::to_string(c.z0) + (c.inhibit ? " inhibited" : ""));
    s->settings.RenormOn = kTrue;
    s->settings.RenormInhibit = ToFlag(c.inhibit);
    s->settings.SystemZ0 = c.z0;
    for (auto [re, im] : arrays) re->Fill(kSentinel), im->Fill(kSentinel);
    Counter(c.parser) = 0;
    Run(c.parser, Stream(c.parser, 1));
    const Expected x = RawByHand(c.parser, VoltsOfPoint(0), 1, 0, 0);
    // Inputs in the order 11, 12, 21, 22: measured where the type measures,
    // the fixed values elsewhere (S12 of the S21 type has 1e-6 imaginary).
    std::array<C, 4> in;
    std::array<bool, 4> measured{};
    if (c.parser.parse == ProcessS11Data) {
      in = {x.s11, tiny, tiny, tiny};
      measured = {true, false, false, false};
    } else if (c.parser.parse == ProcessS21Data) {
      in = {tiny, C(1e-6, 1e-6), x.s21, tiny};
      measured = {false, false, true, false};
    } else if (c.parser.parse == ProcessS11S21Data) {
      in = {x.s11, tiny, x.s21, tiny};
      measured = {true, false, true, false};
    } else {
      in = {x.s11, x.s12, x.s21, x.s22};
      measured = {true, true, true, true};
    }
    const std::array<C, 4> out = c.inhibit ? in : RenormByHand(in, c.z0);
    for (int i = 0; i < 4; ++i) {
      const C got = At(*arrays[static_cast<size_t>(i)].first, *arrays[static_cast<size_t>(i)].second, 1);
      if (c.inhibit && !measured[static_cast<size_t>(i)]) {
        EXPECT_EQ(got, C(kSentinel, kSentinel)) << "S" << i << " untouched";
      } else {
        ExpectNear(got, out[static_cast<size_t>(i)], 1e-9, "renormalised");
      }
    }
    if (c.z0 == 50 && !c.inhibit) {
      // 50 ohm to 50 ohm leaves the measured parameters as they were.
      ExpectNear(At(m.MeasS11Re, m.MeasS11Im, 1), x.s11, 1e-9, "S11 at 50 ohm");
    }
  }
}

// --- reference planes ----------------------------------------------------------

TEST_F(Parsers, ReferencePlanesTurnOnlyTheirParameterOneWayOrTwoWays) {
  enum Plane { P11, P21, P12, P22 };
  struct Case {
    Parser parser;
    Plane plane;
    double length;
    std::vector<Plane> turned;  // parameters the plane turns
  };
  const Case cases[] = {
      {kS11, P11, 0.03, {P11}},
      {kS11, P11, 0.0, {}},  // no length: the delay alone does nothing
      {kS21, P21, 0.03, {P21}},
      {kS11S21, P11, 0.03, {P11}},
      {kS11S21, P21, 0.03, {P21}},
      {kAll, P11, 0.03, {P11}},
      {kAll, P21, 0.03, {P21}},
      {kAll, P12, 0.03, {P12}},
      {kAll, P22, 0.03, {P22}},
      {kAll, P12, 0.0, {}},
  };
  const double delay = 0.1e-9;
  Settings& set = s->settings;
  Measurement& m = s->meas;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parser.name) + " plane " + std::to_string(c.plane) + " length " +
                 std::to_string(c.length));
    set.S11RefLength = set.S21RefLength = set.S12RefLength = set.S22RefLength = 0;
    set.S11RefDelay = set.S21RefDelay = set.S12RefDelay = set.S22RefDelay = delay;
    if (c.plane == P11) set.S11RefLength = c.length;
    if (c.plane == P21) set.S21RefLength = static_cast<float>(c.length);
    if (c.plane == P12) set.S12RefLength = static_cast<float>(c.length);
    if (c.plane == P22) set.S22RefLength = c.length;
    Counter(c.parser) = 0;
    Run(c.parser, Stream(c.parser, 3));
    const int k = 3;
    const double f = set.StartFreq + (k - 1) * set.FreqStep;
    const Expected x = RawByHand(c.parser, VoltsOfPoint(k - 1), 1, 0, 0);
    const std::pair<Plane, C> measured[] = {{P11, x.s11}, {P21, x.s21}, {P12, x.s12}, {P22, x.s22}};
    for (auto [plane, raw] : measured) {
      const bool s11Type = c.parser.parse == ProcessS11Data, s21Type = c.parser.parse == ProcessS21Data;
      if ((plane == P12 || plane == P22) && c.parser.size != 36) continue;
      if ((plane == P21 && s11Type) || (plane == P11 && s21Type)) continue;
      const bool turned = std::find(c.turned.begin(), c.turned.end(), plane) != c.turned.end();
      // Reflections travel the extension twice.
      const double ways = (plane == P11 || plane == P22) ? 2 : 1;
      const C want = turned ? raw * std::polar(1.0, 2 * 3.14159265358979 * f * ways * delay) : raw;
      const C got = plane == P11   ? At(m.MeasS11Re, m.MeasS11Im, k)
                    : plane == P21 ? At(m.MeasS21Re, m.MeasS21Im, k)
                    : plane == P12 ? At(m.MeasS12Re, m.MeasS12Im, k)
                                   : At(m.MeasS22Re, m.MeasS22Im, k);
      ExpectNear(got, want, 1e-5, "rotation");
    }
  }
}

// --- redraw and routing -------------------------------------------------------

TEST_F(Parsers, RedrawEveryFewPointsAndAtTheLastWhateverTheChunks) {
  struct Case {
    int every, points;
    std::vector<int> expected;
  };
  std::vector<int> by4;
  for (int k = 4; k <= 100; k += 4) by4.push_back(k);
  by4.push_back(101);
  const Case cases[] = {{4, 101, by4}, {10, 51, {10, 20, 30, 40, 50, 51}}, {2, 4, {2, 4}}};
  for (const Parser& p : kParsers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " every " + std::to_string(c.every));
      s->settings.NumPoints = static_cast<std::int16_t>(c.points);
      s->run.RedrawEvery = static_cast<std::int16_t>(c.every);
      Counter(p) = 0;
      ui.redrawnAfter.clear();
      ui.doEvents = 0;
      // The stream arrives in uneven chunks, as the serial port delivers it.
      const std::string stream = Stream(p, c.points);
      for (size_t end = 7; end < stream.size(); end += 7 + end % 53) Run(p, stream.substr(0, end));
      Run(p, stream);
      EXPECT_EQ(ui.redrawnAfter, c.expected);
      EXPECT_EQ(ui.doEvents, c.points) << "the user interface runs after every point";
    }
  }
}

TEST_F(Parsers, EveryParameterIsStoredOnceAfterCorrectionInItsOrder) {
  // Channel c shows parameter c as a Smith chart (reflections) or real part
  // (transmissions), so a store reveals the parameter and its value.
  const char* params[] = {"S11", "S21", "S12", "S22"};
  s->display.ChannelLayout = "all";
  for (int c = 1; c <= 4; ++c) {
    DisplayChannel& ch = s->display.Channels[c];
    ch.Param = params[c - 1];
    ch.Format = (c == 1 || c == 4) ? "Smith" : "Real";
    ch.Units = "U";
  }
  struct Case {
    Parser parser;
    std::vector<int> graphs;  // channel - 1 in store order
  };
  const Case cases[] = {{kS11, {0}}, {kS21, {1}}, {kS11S21, {0, 1}}, {kAll, {1, 2, 0, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parser.name);
    Counter(c.parser) = 0;
    ui.stores.clear();
    Run(c.parser, Stream(c.parser, 2));
    ASSERT_EQ(ui.stores.size(), 2 * c.graphs.size());
    const Expected x = RawByHand(c.parser, VoltsOfPoint(1), 1, 0, 0);
    for (size_t i = 0; i < c.graphs.size(); ++i) {
      const Recorder::Store& st = ui.stores[c.graphs.size() + i];
      EXPECT_EQ(st.point, 2);
      EXPECT_EQ(st.graph, c.graphs[i]);
      EXPECT_EQ(st.slot, 0);
      const C v = st.graph == 0 ? x.s11 : st.graph == 1 ? x.s21 : st.graph == 2 ? x.s12 : x.s22;
      EXPECT_NEAR(st.value, v.real(), 1e-12);
      if (st.graph == 0 || st.graph == 3) {
        EXPECT_NEAR(st.im, v.imag(), 1e-12);
      }
    }
  }
}

}  // namespace
}  // namespace qv
