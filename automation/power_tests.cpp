#include "automation/power_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "automation/engine.h"
#include "automation/point_services.h"
#include "link/sweep_table.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

namespace {

constexpr double kOverloadAmplitude = 24900;  // 10000 x 2.49 V
constexpr int kFirstTableEntry = 1, kLastTableEntry = 3070;
// A refused index that has no 64-bit form; matches no calibration point.
constexpr std::int64_t kNoIndex = std::numeric_limits<std::int64_t>::min();

int Byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

void NoResponse(const std::string& title) { MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, title); }

// Both attenuations enter every level the test reports: one that is no
// number would stand for 0 dB and the results would be off by the real pad.
// Refused before anything moves, like the frequency.
bool LossesFinite(float loss1, float loss2) { return std::isfinite(loss1) && std::isfinite(loss2); }

}  // namespace

float RoundedAttenuation(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<float>(RoundHalfEven(v * 100) / 100);
}

double PowerTest::PlanMiddleMHz() const {
  const Settings& set = c_.state->shared.settings;
  return (Int(set.NumPoints / 2.0 + 0.5) * set.FreqStep + set.StartFreq) / 1e6;
}

PowerTest::PowerTest(Context& c, std::string probeTitle) : c_(c), probeTitle_(std::move(probeTitle)) {}

bool PowerTest::SetTestPoint(double mhz) {
  const Settings& set = c_.state->shared.settings;
  const double index = Int((mhz * 1e6 - set.StartFreq) / set.FreqStep + 0.5);
  // 2^63 is exactly representable; anything at or beyond it is no index.
  if (!std::isfinite(index) || std::fabs(index) >= 9.2233720368547758e18) {
    TestIndex = kNoIndex;
    return false;
  }
  TestIndex = static_cast<std::int64_t>(index);
  if (TestIndex < 0 || TestIndex > set.NumPoints - 1) return false;
  const double entry = Int((TestIndex * set.FreqStep + set.StartFreq - 3e6) / 1e6 + 0.5) + 1;
  return entry >= kFirstTableEntry && entry <= kLastTableEntry;
}

double PowerTest::TestFrequencyMHz() const {
  const Settings& set = c_.state->shared.settings;
  return (static_cast<double>(TestIndex) * set.FreqStep + set.StartFreq) / 1e6;
}

RxReference PowerTest::Receiver() const {
  const Settings& set = c_.state->shared.settings;
  const LibraryOnly& lib = c_.state->lib;
  const int n = static_cast<int>(Int((static_cast<double>(TestIndex) * set.FreqStep + set.StartFreq - 3e6) / 1e6 + 0.5));
  const int entry = std::clamp(n + 1, kFirstTableEntry, kLastTableEntry);
  RxReference rx;
  rx.entry = {lib.RxCalTable(0, entry), lib.RxCalTable(1, entry)};
  rx.tableTemperature = 15 + lib.RxCalEndByte / 10;
  rx.floor = 1e-8f;
  return rx;
}

void PowerTest::SelectPoint() {
  const auto p = static_cast<int>(TestIndex);
  SendString(c_, "YI");
  SendString(c_, std::string{static_cast<char>(p / 256), static_cast<char>(p % 256)});
}

void PowerTest::PostOverload() {
  ++overloadsPosted;
  if (overloadNotice) overloadNotice();
}

// After an early end the instrument may well be gone: the point's level goes
// back without a message of its own when it still answers.
void PowerTest::RestoreLevel(int p) {
  State& s = c_.state->shared;
  s.settings.Port1Level = SavedPort1Level;
  if (!IsSet(s.run.SweepLoaded) || CheckReady(c_) == "E") return;
  SelectLevelCodes(p * s.settings.FreqStep + s.settings.StartFreq, s.settings.Port1Level, s.instrument);
  SendString(c_, "YK");
  SendString(c_, std::string{static_cast<char>(p / 256), static_cast<char>(p % 256),
                             static_cast<char>(s.instrument.Level1Code)});
}

bool PowerTest::Sweep(float& temperature, const std::function<void(int, const LevelReading&)>& each) {
  State& s = c_.state->shared;
  const int p = static_cast<int>(TestIndex);
  if (CheckReady(c_) == "E") {
    NoResponse(probeTitle_);
    return false;
  }
  SendString(c_, "T");
  const std::string t = ReadReply(c_, 2, kProbeTimeoutMs);
  // Two bytes of a ten-bit reading, nothing behind them.
  if (IsSet(s.link.NoResponse) || t.size() != 2 || Byte(t, 0) > 3) {
    c_.state->lib.CommError = kTrue;
    NoResponse(probeTitle_);
    return false;
  }
  temperature = static_cast<float>(((Byte(t, 0) * 256.0 + Byte(t, 1)) * 5 / 1024 - 2.45) / 0.049);

  SavedPort1Level = static_cast<std::int16_t>(s.settings.Port1Level);
  const Complex exf(s.cal.Terms.EXFRe[p + 1], s.cal.Terms.EXFIm[p + 1]);
  const Complex etf(s.cal.Terms.ETFRe[p + 1], s.cal.Terms.ETFIm[p + 1]);
  auto fail = [&](bool message) {
    if (message) NoResponse(probeTitle_);
    RestoreLevel(p);
    // The point may keep a level of the sweep: the plan goes again before
    // the next Measure.
    c_.state->shared.link.holds.plan = false;
    return false;
  };
  for (int level = 0; level >= -20; --level) {
    s.settings.Port1Level = level;
    // The level command shows its own refusal.
    if (!SetPointPort1Level(c_, p)) return fail(false);
    if (CheckReady(c_) == "E") return fail(true);
    SelectPoint();
    if (CheckReady(c_) == "E") return fail(true);
    SendString(c_, "YJ");
    // Four receiver words, each the sum of NumAverages samples; a failed
    // reply keeps nothing of the sweep.
    const std::string r = ReadWords(c_, 12, kProbeTimeoutMs);
    if (IsSet(s.link.NoResponse)) return fail(true);
    auto word = [&](int i) {
      return AdcToVolts(c_, static_cast<float>(Byte(r, 3 * i)), static_cast<float>(Byte(r, 3 * i + 1)),
                        static_cast<float>(Byte(r, 3 * i + 2)));
    };
    const double refI = word(0) - s.instrument.RxOffsetA, testI = word(1) - s.instrument.RxOffsetB;
    const double refQ = word(2) - s.instrument.RxOffsetA, testQ = word(3) - s.instrument.RxOffsetB;
    const Complex raw = ComplexDiv(Complex(testI, testQ), Complex(refI, refQ));
    LevelReading reading;
    reading.testI = testI;
    reading.testQ = testQ;
    reading.s = ComplexDiv(raw - exf, etf);
    each(-level, reading);
  }
  s.settings.Port1Level = SavedPort1Level;
  if (!SetPointPort1Level(c_, p)) {
    c_.state->shared.link.holds.plan = false;
    return false;
  }
  if (CheckReady(c_) == "E") {
    NoResponse(probeTitle_);
    return false;
  }
  SelectPoint();
  return true;
}

// --- P1dB --------------------------------------------------------------------------

P1dBTest::P1dBTest(Context& c) : PowerTest(c, "P1dB Test") {
  ThruRe.fill(1);
  ThruIm.fill(0);
}

bool P1dBTest::MeasureThroughCal() {
  std::array<float, kLevelSteps> re = ThruRe, im = ThruIm;
  float unused = 0;
  if (!Sweep(unused, [&](int k, const LevelReading& r) {
        re[k] = static_cast<float>(r.s.real());
        im[k] = static_cast<float>(r.s.imag());
      }))
    return false;
  ThruRe = re;
  ThruIm = im;
  return true;
}

bool P1dBTest::MeasureCompression() {
  SmallSignalGain = -99;
  P1dBResult = 100;
  ResultDoubtful = false;
  LevelArray gain{}, amplitude{};
  float t = 0;
  if (!Sweep(t, [&](int k, const LevelReading& r) {
        const Complex d = ComplexDiv(r.s, Complex(ThruRe[k], ThruIm[k]));
        gain[k] = LogMagDb(d.real(), d.imag(), 1e-10);
        amplitude[k] = 10000 * std::sqrt(r.testI * r.testI + r.testQ * r.testQ);
        if (amplitude[k] > kOverloadAmplitude) PostOverload();
      }))
    return false;
  GainDb = gain;
  PoutDbm = amplitude;
  const qv::P1dBResult r = EvaluateP1dB(Regression, GainDb, PoutDbm, t, Receiver(), OutputAtten);
  SmallSignalGain = r.smallSignalGain;
  P1dBResult = r.p1dB;
  ResultDoubtful = r.doubtful;
  if (drawn) drawn();
  return true;
}

std::string P1dBTest::RemP1dBCal(float loss1, float loss2, float ftest) {
  if (!LossesFinite(loss1, loss2)) return "Error";
  if (!(ftest >= 3 && ftest <= kMaxTestMHz)) return "Error";
  if (!SetTestPoint(ftest)) return "Error";
  CalDone = false;
  InputAtten = RoundedAttenuation(loss1);
  OutputAtten = RoundedAttenuation(loss2);
  CableLoss = 0;
  MsgBox("Connect through (exclude DUT and IN/OUT attenuators)", MsgButtons::OK, MsgStyle::Information,
         "P1dB Calibration");
  if (CheckReady(c_) == "E") {
    NoResponse("P1dB Calibrate");
    return "Error";
  }
  SelectPoint();
  P1dBResult = 100;
  SmallSignalGain = -99;
  ResultDoubtful = false;
  if (!MeasureThroughCal()) return "Error";
  CalIndex = TestIndex;
  CalDone = true;
  return "OK";
}

std::string P1dBTest::RemP1dBMeas() {
  if (!CalDone) return "No cal";
  if (CalIndex != TestIndex) return "No valid cal";
  MsgBox("Connect DUT", MsgButtons::OK, MsgStyle::Information, "P1dB Test");
  if (CheckReady(c_) == "E") return "No Response (P1dB Test";
  SelectPoint();
  if (!MeasureCompression()) return "No Response (P1dB Test";
  return Format(P1dBResult, "#0.00") + (ResultDoubtful ? " ?" : "");
}

// --- AM-to-PM -------------------------------------------------------------------------

AmPmTest::AmPmTest(Context& c) : PowerTest(c, "AM-PM Test") {}

bool AmPmTest::MeasurePowerSweep(bool calibration) {
  AmPmResult = 100;
  ResultDoubtful = false;
  LevelArray gain = GainDb, amplitude = PoutDbm, phase{};
  float t = 0;
  if (!Sweep(t, [&](int k, const LevelReading& r) {
        gain[k] = LogMagDb(r.s.real(), r.s.imag(), 1e-10);
        amplitude[k] = std::sqrt(r.testI * r.testI + r.testQ * r.testQ) * 10000;
        phase[k] = PhaseDeg(r.s.real(), r.s.imag());
        if (amplitude[k] > kOverloadAmplitude) PostOverload();
      }))
    return false;
  RxTemperature = t;
  c_.state->lib.RxTemperature = t;
  GainDb = gain;
  PoutDbm = amplitude;
  (calibration ? ThruPhase : DutPhase) = phase;
  return true;
}

void AmPmTest::EvaluateSlopes() { AmPmSlopes(DutPhase, ThruPhase, PoutDbm, RxTemperature, Receiver(), AmPmSlope); }

bool AmPmTest::Readout(double pr) {
  ResultDoubtful = ReadoutOutside(GainDb, PoutDbm, InputAtten, pr);
  const bool kept = CalIndex == TestIndex;
  if (!kept) {
    ResultDoubtful = true;
    CalDone = false;
  }
  AmPmResult = AmPmAt(Regression, GainDb, PoutDbm, InputAtten, AmPmSlope, pr);
  return kept;
}

std::string AmPmTest::RemAMPMCal(float loss1, float loss2, float ftest) {
  if (!LossesFinite(loss1, loss2)) return "Error";
  if (!(ftest >= 3 && ftest <= kMaxTestMHz)) return "Error";
  if (!SetTestPoint(ftest)) return "Error";
  InputAtten = RoundedAttenuation(loss1);
  OutputAtten = RoundedAttenuation(loss2);
  MsgBox("Connect through (exclude DUT and IN/OUT attenuators)", MsgButtons::OK, MsgStyle::Information,
         "AM to PM Test");
  if (CheckReady(c_) == "E") {
    NoResponse("AM-PM Test");
    return "Error";
  }
  SelectPoint();
  // A through sweep that ends early leaves no calibration behind.
  if (!MeasurePowerSweep(true)) {
    CalDone = false;
    return "Error";
  }
  CalDone = true;
  CalIndex = TestIndex;
  return "OK";
}

std::string AmPmTest::RemAMPMMeas(float ptest) {
  if (!(ptest >= -60 && ptest <= 30)) return "Invalid level (AM to PM)";
  ReadoutLevel = ptest;
  if (!CalDone) return "No calibration (AM to PM)";
  if (CalIndex != TestIndex) return "No valid cal (AM to PM)";
  MsgBox("Connect DUT", MsgButtons::OK, MsgStyle::Information, "AM to PM Test");
  if (CheckReady(c_) == "E") {
    NoResponse("AM-PM Test");
    return "";
  }
  SelectPoint();
  if (!MeasurePowerSweep(false)) return "";
  EvaluateSlopes();
  Readout(ReadoutLevel);
  return Format(AmPmResult, "#0.00") + (ResultDoubtful ? " ?" : "");
}

}  // namespace qv::lib
