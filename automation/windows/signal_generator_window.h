#pragma once
// The library's signal-generator window: port 1 as a continuous-wave source
// at a typed frequency and a level from the list, through sweep point 0.

#include "automation/context.h"
#include "platform/controls.h"

namespace qv::lib {

class FreqGen : public Window {
 public:
  explicit FreqGen(Context& context);

  Frame* Frame1;            // "Frequency and Level"
  TextBox* Text1;           // frequency, MHz
  ComboBox* Combo1;         // level: entry i is -i dBm
  CommandButton* Command1;  // "Apply"
  CommandButton* Command2;  // "Exit"

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

 private:
  Context& context_;
};

}  // namespace qv::lib
