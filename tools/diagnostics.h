#pragma once
// The hardware diagnostics window: five go/no-go tests of the analyser
// (synthesiser lock, port-1 level steps, receiver levels, crosstalk, dc
// offsets) with their results in the instrument log, and the export of the
// calibration's error terms.

#include <cstdint>
#include <optional>

#include "tools/diagnostics_layout.h"

namespace qv {

class Forms;

class DiagnosticsTests : public DiagnosticsLayout {
 public:
  explicit DiagnosticsTests(Forms& forms);

  CommandButton* Command3;  // "Cal Terms", between Start Tests and Exit

  void Form_Load();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();

  // Lock byte with the synthesisers set to one frequency (0 = unlocked).
  std::int16_t SynthLockTest(double freqHz);
  std::int16_t ReadLockStatus();
  // Receiver levels in dB at the current output; 1.0 with "No Response" in
  // the crosstalk box when a reading did not come whole.
  float ReadTestLevelDb();
  float ReadRefLevelDb();

 private:
  // The tests up to the verdicts; false when a reading was refused (the run
  // then ends there, with no verdict logged).
  bool RunTests();
  // A receiver level: 1.0 with "No Response" in the crosstalk box when its
  // probe went unanswered (the run goes on); nothing, with "No Response" in
  // the box of the `test` it was taken for, when a word was refused: the run
  // ends there and no verdict may come of that reading.
  std::optional<float> Level(bool reference, TextBox* test);
  void SetLevel(double dbm);
  void SendCw();
  Forms& forms_;
};

}  // namespace qv
