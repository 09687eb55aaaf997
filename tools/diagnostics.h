#pragma once
// The hardware diagnostics window: five go/no-go tests of the analyser
// (synthesiser lock, port-1 level steps, receiver levels, crosstalk, dc
// offsets) with their results in the instrument log, and the export of the
// calibration's error terms.

#include <cstdint>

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
  // Receiver levels in dB at the current output.
  float ReadTestLevelDb();
  float ReadRefLevelDb();

 private:
  float ReadLevelDb(bool reference);
  void SetLevel(double dbm);
  void SendCw();
  Forms& forms_;
};

}  // namespace qv
