#pragma once
// The cal-kit window: the two kits side by side. Its fields also serve as the
// store the settings reset and the state file fill, so the controls keep
// their names. A kit file read here is in use at once; typed values only
// with Apply.

#include "calibration/kit_port_frame.h"
#include "platform/controls.h"

class QCloseEvent;

namespace qv {

class Forms;

class CalKitForm : public Window {
 public:
  explicit CalKitForm(Forms& forms);

  TextBox* Text1;   // port-1 kit name
  TextBox* Text3;   // port-2 kit name
  OptionButton* Option1;  // port 1 female
  OptionButton* Option2;  // port 1 male
  OptionButton* Option3;  // port 2 female
  OptionButton* Option4;  // port 2 male
  TextBox* Text2;   // port-1 offset, mm
  TextBox* Text8;   // port-2 offset, mm
  TextBox *Text4, *Text5, *Text6, *Text7;     // port-1 open C0..C3
  TextBox *Text9, *Text10, *Text11, *Text12;  // port-2 open C0..C3
  CheckBox* Check1;  // port-1 load data
  CheckBox* Check2;  // port-2 load data
  CheckBox* Check3;  // through data
  CommandButton* Command1;  // Load P1 Kit
  CommandButton* Command5;  // Load P2 Kit
  CommandButton* Command2;  // Cal Kit Editor
  CommandButton* Command4;  // Apply
  CommandButton* Command3;  // Exit

  void Form_Load();
  void Command1_Click();
  void Command5_Click();
  void Command2_Click();
  void Command4_Click();
  void Command3_Click();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  KitPortBoxes Port1();
  KitPortBoxes Port2();
  Forms& forms_;
};

}  // namespace qv
