#pragma once
// The library's signal-generator window: port 1 as a continuous-wave source
// at a typed frequency and a level from the list, through sweep point 0.

#include "automation/context.h"
#include "tools/signal_generator_layout.h"

namespace qv::lib {

class FreqGen : public SignalGeneratorLayout {
 public:
  explicit FreqGen(Context& context);

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

 private:
  Context& context_;
};

}  // namespace qv::lib
