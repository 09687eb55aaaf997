#pragma once
// The enhancement window: averaging, smoothing, dwell, port-1 level,
// reference plane, system impedance and embedding networks.

#include "platform/controls.h"

namespace qv {

class Forms;

class EnhancePara : public Window {
 public:
  explicit EnhancePara(Forms& forms);

  TextBox* InputSmoothing;
  TextBox* InputAverages;
  TextBox* SmoothAper;
  ComboBox* ListLevel;          // 0..-20 dBm, index = -level
  ComboBox* ListRefPlaneInput;  // "cm", "mm", "ns", "ps"
  TextBox* TimeInput;
  CheckBox* Check3;             // convert to the system impedance
  CheckBox* Check4;             // external impedance match
  TextBox* Text1;               // system impedance
  Label* Label4;                // "Ch 1, measuring S11"

 private:
  Forms& forms_;
};

}  // namespace qv
