#pragma once
// The calibration window: frequency plan entry, calibration type, standards.
// For now it holds the controls other windows and the engine set and read.

#include "platform/controls.h"

namespace qv {

class Forms;

class Calibration : public Window {
 public:
  explicit Calibration(Forms& forms);

  void CopyTerms();

  ProgressBar* ProgressBar1;
  TextBox* Text1;  // start, in the entry unit
  TextBox* Text2;  // stop
  TextBox* Text3;  // step
  TextBox* Text4;  // port-1 kit name
  TextBox* Text5;  // port-2 kit name
  ComboBox* PntsCombo;
  ComboBox* LvlCombo;
  OptionButton* Option3;  // S11
  OptionButton* Option4;  // S21
  OptionButton* Option5;  // 12-term
  OptionButton* Option6;  // S11+S21

 private:
  Forms& forms_;
};

}  // namespace qv
