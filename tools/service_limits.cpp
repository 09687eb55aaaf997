/*
 * Pass and fail rules for the hardware diagnostics and for the signal generator's frequency entry,
 * written as pure functions over readings and typed text. Limit tables are function-local statics
 * built once and returned by reference. Each Fails function compares one reading with one table
 * row, and the failure texts travel with the rows.
 */
#include "tools/service_limits.h"

#include <algorithm>
#include <cmath>

#include "platform/legacy_format.h"

namespace qv {

namespace {
constexpr double kStepDb = 3;
constexpr double kStepToleranceDb = 2;
constexpr double kTestToleranceDb = 4;
constexpr double kRefToleranceDb = 12;
constexpr double kOffsetLimitVolts = 0.035;
constexpr float kLowestHz = 3e6f;
constexpr float kHighestHz = 3.08e9f;
}  // namespace

bool LevelStepFails(float previousDb, float currentDb) {
  // A step passes when the rise is within 3 ± 2 dB: going from -14 to -10.5 (a rise of 3.5)
  // passes, while a rise of 5.5 or any fall fails.
  return std::fabs(currentDb - previousDb - kStepDb) > kStepToleranceDb;
}

std::string LevelStepFailureText(int levelDbm) { return "> Limit (" + Format(levelDbm, "#0") + ")"; }

const std::array<ReceiverLevelCheck, 3>& ReceiverLevelChecks() {
  static const std::array<ReceiverLevelCheck, 3> checks = {
      {{3e6, 0, "> Limit (3MHz)", "> Limit (REF, 3MHz)"},
       {1e9, -2.3, "> Limit (1GHz)", "> Limit (REF, 1GHz)"},
       {3e9, -6.5, "> Limit (3GHz)", "> Limit (REF, 3GHz)"}}};
  return checks;
}

bool TestLevelFails(const ReceiverLevelCheck& check, float testDb) {
  return std::fabs(testDb - check.expectedDb) > kTestToleranceDb;
}

bool RefLevelFails(const ReceiverLevelCheck& check, float refDb) {
  return std::fabs(refDb - check.expectedDb) > kRefToleranceDb;
}

const CrosstalkChecks& ProgramCrosstalkChecks() {
  static const CrosstalkChecks checks = {
      {{3e6, -70, "> Limit (3MHz)"}, {1e9, -67, "> Limit (1GHz)"}, {3e9, -65, "> Limit (3GHz)"}}};
  return checks;
}

const CrosstalkChecks& LibraryCrosstalkChecks() {
  static const CrosstalkChecks checks = {
      {{3e6, -73, "> Limit (3MHz)"}, {1e9, -69, "> Limit (1GHz)"}, {3e9, -65, "> Limit (3GHz)"}}};
  return checks;
}

// A reading equal to the limit passes.
bool CrosstalkFails(const CrosstalkCheck& check, float testDb) { return testDb > check.limitDb; }

bool OffsetsOutsideLimit(double refVolts, double testVolts) {
  const auto outside = [](double v) { return v < -kOffsetLimitVolts || v > kOffsetLimitVolts; };
  return outside(refVolts) || outside(testVolts);
}

std::string DiagnosticsResultLines(const std::array<std::string, 5>& verdicts) {
  static const char* const names[5] = {
      "Synth Range: ", "Test Levels: ", "RX Levels: ", "RX xTalk: ", "dc Offset: "};
  std::string out;
  for (int k = 0; k < 5; ++k) out += names[k] + verdicts[static_cast<std::size_t>(k)] + "\r\n";
  return out;
}

CwFrequency CwFrequencyFromText(const std::string& typedMHz) {
  // A typed value far beyond the range would not fit a Single: it meets the
  // same limit as any other value out of range.
  float f = CSng(std::clamp(Val(typedMHz) * 1e6, -1e12, 1e12));
  // Rounds to the nearest 100 Hz: 10.00004 MHz is 10000040 Hz, and 100000.4 + 0.5 truncates to
  // 100000, which gives 10 MHz.
  f = CSng(Int(static_cast<double>(f) / 100 + 0.5) * 100);
  // Out-of-range values, including zero and negatives, come back as the nearest bound together
  // with the refusal text. The check runs after rounding, so 2.99996 MHz rounds to 3 MHz and
  // passes.
  if (f < kLowestHz) return {kLowestHz, "Value < 3MHz not allowed"};
  if (f > kHighestHz) return {kHighestHz, "Value > 3.08GHz not allowed"};
  return {f, ""};
}

}  // namespace qv
