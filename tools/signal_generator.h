#pragma once
// Signal-generator mode: port 1 as a continuous-wave source at one frequency
// and level. While the window is in use the periodic offset and temperature
// job stays off; the measurement start turns it back on.

#include "platform/controls.h"

namespace qv {

class Forms;

class FreqGen : public Window {
 public:
  explicit FreqGen(Forms& forms);

  Frame* Frame1;    // "Frequency and Level"
  TextBox* Text1;   // frequency, MHz
  ComboBox* Combo1; // level, position p = -p dBm
  CommandButton* Command1;  // "Apply"
  CommandButton* Command2;  // "Exit"

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

 private:
  Forms& forms_;
};

}  // namespace qv
