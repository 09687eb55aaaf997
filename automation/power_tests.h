#pragma once
// The state and the instrument work of the library's P1dB and AM-to-PM tests,
// without their windows: the remote members run on it when no window was
// ever shown (or can be), and the windows are views on it. One of each per
// client context, made on first use (ContextObject, automation/context.h).
//
// Both tests step port 1 from 0 to -20 dBm at one plan point, correct each
// reading with the main calibration's leakage and tracking at that point,
// and evaluate with the program's kernels (tools/power_core.h); the receiver
// table is the one FND read into memory.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "automation/context.h"
#include "link/complex_math.h"
#include "link/level_sweep.h"
#include "tools/power_core.h"
#include "tools/regression.h"

namespace qv::lib {

constexpr const char* kOutsideCalRange = "Test Frequency Outisde Cal Range";
constexpr const char* kMaxFreqText = "Max Freq is 3080 MHz";
constexpr double kMaxTestMHz = 3080;

// An attenuation entry rounded to two decimals (halves to even); 0 when it is no number.
float RoundedAttenuation(double v);

class PowerTest {
 public:
  PowerTest(Context& c, std::string probeTitle);
  virtual ~PowerTest() = default;

  // The plan point of a test frequency in MHz, computed in 64 bits and stored
  // in TestIndex also when refused; false when it lies outside the plan or
  // its receiver-table record was never read (the table holds 3 MHz to
  // 3072 MHz, one record per MHz, the first in entry 1).
  bool SetTestPoint(double mhz);
  // The frequency of TestIndex in MHz.
  double TestFrequencyMHz() const;
  // The plan frequency the windows propose when loaded, near the middle.
  double PlanMiddleMHz() const;
  // The receiver-table record and reference temperature of TestIndex.
  RxReference Receiver() const;
  // "YI" and the two bytes of TestIndex (two sends).
  void SelectPoint();

  // The 21-level sweep at TestIndex (link/level_sweep.h). `each` gets every
  // corrected reading with k = -level, in order; `temperature` the receiver
  // temperature read first. A silent instrument, a short reply or a refused
  // point level ends the sweep after its message: Port1Level and the point's
  // level are put back, the plan goes again before the next sweep, and false
  // is returned. The readings handed over so far must then be thrown away by
  // the caller.
  bool Sweep(float& temperature, const std::function<void(int k, const LevelReading&)>& each);

  // The overload notice ("Port 2 Overload!", one beep per notice period):
  // the window installs how it shows it; without a window it is only counted.
  std::function<void()> overloadNotice;
  Context& context() { return c_; }
  int overloadsPosted = 0;

  std::int64_t TestIndex = 0;
  std::int64_t CalIndex = -1;
  bool CalDone = false;
  float InputAtten = 0, OutputAtten = 0;
  bool ResultDoubtful = false;
  LevelArray GainDb{}, PoutDbm{};
  RegressionObject Regression;
  std::int16_t SavedPort1Level = 0;

 protected:
  void PostOverload();
  Context& c_;

 private:
  std::string probeTitle_;
};

class P1dBTest : public PowerTest {
 public:
  explicit P1dBTest(Context& c);

  // The through sweep at TestIndex into ThruRe/ThruIm; false when it ended early.
  bool MeasureThroughCal();
  // The device sweep at TestIndex and the evaluation. Presets SmallSignalGain
  // -99, P1dBResult 100 and ResultDoubtful false first; they stay when the
  // sweep ends early (false). `drawn` runs after a complete evaluation.
  bool MeasureCompression();
  std::function<void()> drawn;

  std::string RemP1dBCal(float loss1, float loss2, float ftest);
  std::string RemP1dBMeas();

  std::array<float, kLevelSteps> ThruRe{}, ThruIm{};
  float CableLoss = 0;
  float SmallSignalGain = -99;
  double P1dBResult = 100;
};

class AmPmTest : public PowerTest {
 public:
  explicit AmPmTest(Context& c);

  // The sweep at TestIndex into ThruPhase (calibration) or DutPhase, with
  // GainDb and PoutDbm; AmPmResult is preset to 100 and ResultDoubtful
  // cleared first. False when it ended early: nothing is kept then.
  bool MeasurePowerSweep(bool calibration);
  // Received levels and slopes of the last device sweep.
  void EvaluateSlopes();
  // ResultDoubtful and AmPmResult at readout level `pr`; a calibration at
  // another point is dropped (false returned then).
  bool Readout(double pr);

  std::string RemAMPMCal(float loss1, float loss2, float ftest);
  std::string RemAMPMMeas(float ptest);

  LevelArray ThruPhase{}, DutPhase{}, AmPmSlope{};
  double AmPmResult = 100;
  float ReadoutLevel = -6;
  float RxTemperature = 0;
};

}  // namespace qv::lib
