/*
 * These are the P1dB and AM-to-PM tests, which run at one plan point. PowerTest maps a test
 * frequency to a 0-based plan index, selects that point and runs the port-1 level sweep through
 * SweepLevels, setting each step's level through SetPointPort1Level. P1dBTest keeps a through
 * sweep in ThruRe/ThruIm and divides each device reading by it before EvaluateP1dB. AmPmTest keeps
 * the through and device phases and reads AM-to-PM at a requested level. A Rem*Cal must succeed
 * first: it sets TestIndex, CalIndex and CalDone, and Rem*Meas refuses when CalDone is false or
 * TestIndex differs from CalIndex.
 */
#include "automation/power_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "automation/engine.h"
#include "automation/point_services.h"
#include "link/level_sweep.h"
#include "link/sweep_table.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

namespace {

// The sweeps scale the I/Q magnitude by 10000, so any magnitude above 2.49 posts an overload.
constexpr double kOverloadAmplitude = 24900;  // 10000 x 2.49 V
// The receiver table covers 3 to 3072 MHz with one record per MHz, which gives 3070 entries
// counted from 1.
constexpr int kFirstTableEntry = 1, kLastTableEntry = 3070;
// A refused index that has no 64-bit form; matches no calibration point.
constexpr std::int64_t kNoIndex = std::numeric_limits<std::int64_t>::min();

void NoResponse(const std::string& title) { MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, title); }

// Both attenuations enter every level the test reports: one that is no
// number would stand for 0 dB and the results would be off by the real pad.
// Refused before anything moves, like the frequency.
bool LossesFinite(float loss1, float loss2) { return std::isfinite(loss1) && std::isfinite(loss2); }

}  // namespace

float RoundedAttenuation(double v) {
  if (!std::isfinite(v)) return 0;
  // Rounding is half to even at two decimals: 10.125 becomes 1012.5, which goes to 1012, giving
  // 10.12.
  return static_cast<float>(RoundHalfEven(v * 100) / 100);
}

double PowerTest::PlanMiddleMHz() const {
  const Settings& set = c_.state->shared.settings;
  // This treats half the point count as a 0-based index. With 101 points, a 3 MHz start and a 1
  // MHz step, Int(51.0) = 51 gives 54 MHz.
  return (Int(set.NumPoints / 2.0 + 0.5) * set.FreqStep + set.StartFreq) / 1e6;
}

PowerTest::PowerTest(Context& c, std::string probeTitle) : c_(c), probeTitle_(std::move(probeTitle)) {}

bool PowerTest::SetTestPoint(double mhz) {
  const Settings& set = c_.state->shared.settings;
  const double index = Int((mhz * 1e6 - set.StartFreq) / set.FreqStep + 0.5);
  // 2^63 is exactly representable; anything at or beyond it is no index.
  if (!std::isfinite(index) || std::fabs(index) >= 9.2233720368547758e18) {
    // kNoIndex can never equal CalIndex, so a refused frequency invalidates any earlier
    // calibration for Meas.
    TestIndex = kNoIndex;
    return false;
  }
  TestIndex = static_cast<std::int64_t>(index);
  // An index outside 0..NumPoints-1 is refused, but it stays in TestIndex.
  if (TestIndex < 0 || TestIndex > set.NumPoints - 1) return false;
  // The entry is the whole-MHz offset from 3 MHz plus one, so 50 MHz becomes entry 48. A point
  // outside 1..3070 has no receiver record.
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
  // Clamping lets Receiver read a record even for an index that SetTestPoint refused.
  const int entry = std::clamp(n + 1, kFirstTableEntry, kLastTableEntry);
  RxReference rx;
  rx.entry = {lib.RxCalTable(0, entry), lib.RxCalTable(1, entry)};
  rx.tableTemperature = 15 + lib.RxCalEndByte / 10;
  rx.floor = 1e-8f;
  return rx;
}

void PowerTest::SelectPoint() { qv::SelectPoint(LibraryExchange(c_), static_cast<int>(TestIndex)); }

void PowerTest::PostOverload() {
  // Every overload is counted; a notice appears only when a window has installed overloadNotice.
  ++overloadsPosted;
  if (overloadNotice) overloadNotice();
}

bool PowerTest::Sweep(float& temperature, const std::function<void(int, const LevelReading&)>& each) {
  LevelSweepHow how;
  how.x = LibraryExchange(c_);
  how.title = probeTitle_;
  how.replyTimeoutMs = kProbeTimeoutMs;
  // A refused point level makes this return false, which ends the sweep.
  how.setPointLevel = [this](int point) { return SetPointPort1Level(c_, point); };
  how.settleAfterFailedReply = [this](bool talked) { SettleAfterFailedReply(c_, talked); };
  // After an early end the instrument may well be gone: the point's level
  // goes back without a message of its own when it still answers.
  how.putLevelBackAfterFailure = true;
  // Port1Level is recorded before the sweep changes it.
  SavedPort1Level = static_cast<std::int16_t>(c_.state->shared.settings.Port1Level);
  if (SweepLevels(c_.state->shared, static_cast<int>(TestIndex), how, temperature, each)) return true;
  // CommError marks the link after any sweep that ended early.
  c_.state->lib.CommError = kTrue;
  return false;
}

// --- P1dB --------------------------------------------------------------------------

P1dBTest::P1dBTest(Context& c) : PowerTest(c, "P1dB Test") {
  // The default through is 1 + 0j, so dividing by it leaves device readings unchanged before any
  // calibration.
  ThruRe.fill(1);
  ThruIm.fill(0);
}

bool P1dBTest::MeasureThroughCal() {
  // The sweep fills copies, so a sweep that ends early keeps the previous through calibration.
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
        // Each level k is divided by the through reading taken at the same level.
        const Complex d = ComplexDiv(r.s, Complex(ThruRe[k], ThruIm[k]));
        gain[k] = LogMagDb(d.real(), d.imag(), 1e-10);
        amplitude[k] = 10000 * std::sqrt(r.testI * r.testI + r.testQ * r.testQ);
        if (amplitude[k] > kOverloadAmplitude) PostOverload();
      }))
    return false;
  // GainDb and PoutDbm change only after a complete sweep.
  GainDb = gain;
  PoutDbm = amplitude;
  // The evaluation needs the receiver temperature read by this sweep, the receiver record at
  // TestIndex and the output pad.
  const qv::P1dBResult r = EvaluateP1dB(Regression, GainDb, PoutDbm, t, Receiver(), OutputAtten);
  SmallSignalGain = r.smallSignalGain;
  P1dBResult = r.p1dB;
  ResultDoubtful = r.doubtful;
  if (drawn) drawn();
  return true;
}

std::string P1dBTest::RemP1dBCal(float loss1, float loss2, float ftest) {
  // Everything here is checked before anything reaches the instrument: finite losses, a frequency
  // from 3 to 3080 MHz, and a plan point with a table record.
  if (!LossesFinite(loss1, loss2)) return "Error";
  if (!(ftest >= 3 && ftest <= kMaxTestMHz)) return "Error";
  if (!SetTestPoint(ftest)) return "Error";
  // CalDone is cleared before the instrument is touched, so any later failure leaves no
  // calibration.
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
  // CalIndex records the calibrated point; Meas compares it with TestIndex.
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
  // The result is formatted to two decimals, with " ?" appended when it is doubtful.
  return Format(P1dBResult, "#0.00") + (ResultDoubtful ? " ?" : "");
}

// --- AM-to-PM -------------------------------------------------------------------------

AmPmTest::AmPmTest(Context& c) : PowerTest(c, "AM-PM Test") {}

bool AmPmTest::MeasurePowerSweep(bool calibration) {
  AmPmResult = 100;
  ResultDoubtful = false;
  // Gain and amplitude start from copies of the last values and phase starts at zero; all three
  // are stored only after a complete sweep.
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
  // The receiver temperature is also written to the library state.
  c_.state->lib.RxTemperature = t;
  GainDb = gain;
  PoutDbm = amplitude;
  (calibration ? ThruPhase : DutPhase) = phase;
  return true;
}

void AmPmTest::EvaluateSlopes() { AmPmSlopes(DutPhase, ThruPhase, PoutDbm, RxTemperature, Receiver(), AmPmSlope); }

bool AmPmTest::Readout(double pr) {
  // The result becomes doubtful when the readout level falls outside the measured range, as
  // ReadoutOutside decides, or when the calibration was taken at another point.
  ResultDoubtful = ReadoutOutside(GainDb, PoutDbm, InputAtten, pr);
  const bool kept = CalIndex == TestIndex;
  if (!kept) {
    ResultDoubtful = true;
    // Dropping the calibration makes the next measurement answer "No calibration".
    CalDone = false;
  }
  // AmPmResult is still computed when the result is doubtful.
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
  // CalDone is not cleared up front here. After a failed probe, an older calibration stays done at
  // its own CalIndex, and Meas then answers "No valid cal".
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
  // The readout level is stored even when a missing calibration refuses the measurement that
  // follows.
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
  // Slopes need both the through and device phases, so they come after the device sweep. Readout's
  // return is not needed here because CalIndex was already checked above.
  EvaluateSlopes();
  Readout(ReadoutLevel);
  return Format(AmPmResult, "#0.00") + (ResultDoubtful ? " ?" : "");
}

}  // namespace qv::lib
