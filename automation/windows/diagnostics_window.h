#pragma once
// The library's hardware diagnostics window: five go/no-go tests of the
// analyser (synthesiser lock over the range, port-1 level steps, receiver
// levels through a cable, crosstalk with open ports, receiver dc offsets),
// the verdicts appended to the library's instrument log, and TestsDone set
// when a run reached its end.

#include <cstdint>
#include <optional>

#include "automation/context.h"
#include "tools/diagnostics_layout.h"

namespace qv::lib {

class DiagnosticsTests : public DiagnosticsLayout {
 public:
  explicit DiagnosticsTests(Context& context);

  void Command1_Click();
  void Command2_Click();

  // Continuous output at freqHz and its lock code (0 = not locked); nullopt
  // when the instrument did not answer before the lock query.
  std::optional<std::int16_t> SynthLockTest(double freqHz);
  std::int16_t ReadLockStatus();
  // Receiver levels in dB (re 1 V) at the current output; 1.0 with "No
  // Response" in the crosstalk box when a reading did not come whole.
  float ReadTestLevelDb();
  float ReadRefLevelDb();

 private:
  // The tests up to the verdicts; false when the instrument stopped
  // answering a probe of the level steps, or a reading was refused (the run
  // then ends there).
  bool RunTests();
  bool SetLevelAndOutput(double dbm);
  // A receiver level: 1.0 with "No Response" in the crosstalk box when its
  // probe went unanswered; nothing, with "No Response" in the box of the
  // `test` it was taken for, when a word was refused: the run ends there and
  // no verdict may come of that reading.
  std::optional<float> Level(bool reference, TextBox* test);
  Context& context_;
};

}  // namespace qv::lib
