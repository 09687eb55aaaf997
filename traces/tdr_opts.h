#pragma once
// The time-domain options window: the time range shown, the window function
// and the dc termination the transform assumes. "Close Window" hides it; the
// close box unloads it, so it comes back with its load defaults.

#include "platform/controls.h"

class QCloseEvent;

namespace qv {

class Forms;

class TDR_Opts : public Window {
 public:
  explicit TDR_Opts(Forms& forms);

  OptionButton* Option4;  // range "Full"
  OptionButton* Option5;  // range from Text1 and Text2
  TextBox* Text1;         // T1, ns
  TextBox* Text2;         // T2, ns
  OptionButton* Option1;  // window "Rect"
  OptionButton* Option2;  // "RaisedCos"
  OptionButton* Option3;  // "KaiserB"
  TextBox* Text4;         // Kaiser-Bessel order
  OptionButton* Option6;  // dc term "Auto"
  OptionButton* Option7;  // "Open"
  OptionButton* Option8;  // "Short"
  OptionButton* Option9;  // "Res"
  TextBox* Text3;         // resistance, ohms
  CommandButton* Command1;  // apply
  CommandButton* Command2;  // close window

  void Form_Load();
  void Command1_Click();
  void Command2_Click();
  void Text1_Change();
  void Text2_Change();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  Forms& forms_;
};

}  // namespace qv
