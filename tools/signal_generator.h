#pragma once
// Signal-generator mode: port 1 as a continuous-wave source at one frequency
// and level. While the window is in use the periodic offset and temperature
// job stays off; the measurement start turns it back on.

#include "tools/signal_generator_layout.h"

namespace qv {

class Forms;

class FreqGen : public SignalGeneratorLayout {
 public:
  explicit FreqGen(Forms& forms);

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

 private:
  Forms& forms_;
};

}  // namespace qv
