#pragma once
// The time-domain options window.

#include "platform/controls.h"

namespace qv {

class Forms;

class TDR_Opts : public Window {
 public:
  explicit TDR_Opts(Forms& forms);

  OptionButton* Option1;  // window "Rect"
  OptionButton* Option2;  // "RaisedCos"
  OptionButton* Option3;  // "KaiserB"
  OptionButton* Option6;  // dc term "Auto"
  OptionButton* Option7;  // "Open"
  OptionButton* Option8;  // "Short"
  OptionButton* Option9;  // "Res"
  TextBox* Text4;         // Kaiser-Bessel order
  CommandButton* Command1;  // apply

 private:
  Forms& forms_;
};

}  // namespace qv
