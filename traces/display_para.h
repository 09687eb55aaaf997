#pragma once
// The display set-up window: per channel parameter, format, units, reference
// and scale; the layout and the active channel.

#include "platform/controls.h"

namespace qv {

class Forms;

class DisplayPara : public Window {
 public:
  explicit DisplayPara(Forms& forms);

  ComboBox* ActChSel;        // active channel, index = channel - 1
  ListBox* ListUnits;        // "ps", "ns", "us", "U", "mU", "dB", "deg"
  ListBox* ListParameters;   // "S11", "S21", "S12", "S22"
  ListBox* ListGraphType;    // formats, indices 0..8
  TextBox* REFinput;
  TextBox* SensInput;
  ComboBox* ListRefPos;      // index = RefPos (0..8), shown as 1..9
  OptionButton* Option1;     // layout "all"
  OptionButton* Option2;     // "one"
  OptionButton* Option3;     // "one-two"
  OptionButton* Option4;     // "three-four"

 private:
  Forms& forms_;
};

}  // namespace qv
