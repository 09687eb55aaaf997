#pragma once
// The judging half of the hardware diagnostics and the frequency rule of the
// signal generator, without any window or instrument: the program's windows
// and the automation library's windows run the same checks and write the
// same verdict texts. Where the two differ (the crosstalk limits) the caller
// passes its own.

#include <array>
#include <string>

namespace qv {

inline constexpr const char* kDiagnosticsOk = " OK";
inline constexpr const char* kLockFailureText = "Lock Failure";

// Port-1 level steps of 3 dB: a step is within limits when the reading rose
// by 1 to 5 dB.
bool LevelStepFails(float previousDb, float currentDb);
// "> Limit (-11)": the failing step's level in whole dBm.
std::string LevelStepFailureText(int levelDbm);

// Receiver levels at 0 dBm through a low-loss cable: the test channel within
// 4 dB and the reference channel within 12 dB of the expected level.
struct ReceiverLevelCheck {
  double freqHz;
  double expectedDb;
  const char* testFailure;
  const char* refFailure;
};
const std::array<ReceiverLevelCheck, 3>& ReceiverLevelChecks();
bool TestLevelFails(const ReceiverLevelCheck& check, float testDb);
bool RefLevelFails(const ReceiverLevelCheck& check, float refDb);

// Crosstalk with the ports open: a test-channel reading above the limit fails.
struct CrosstalkCheck {
  double freqHz;
  float limitDb;
  const char* failure;
};
using CrosstalkChecks = std::array<CrosstalkCheck, 3>;
const CrosstalkChecks& ProgramCrosstalkChecks();
const CrosstalkChecks& LibraryCrosstalkChecks();
bool CrosstalkFails(const CrosstalkCheck& check, float testDb);

// Receiver dc offsets: each within +-0.035 V (the limit itself passes).
bool OffsetsOutsideLimit(double refVolts, double testVolts);

// The five results as log lines, each ending CR LF: "Synth Range: ",
// "Test Levels: ", "RX Levels: ", "RX xTalk: ", "dc Offset: ".
std::string DiagnosticsResultLines(const std::array<std::string, 5>& verdicts);

// The signal generator's frequency: the typed MHz on the synthesisers' 100 Hz
// grid, held as a Single, within 3 MHz .. 3.08 GHz. `refusal` is the text
// shown when the value had to be raised or lowered to the range (else empty).
struct CwFrequency {
  float hz;
  std::string refusal;
};
CwFrequency CwFrequencyFromText(const std::string& typedMHz);

}  // namespace qv
