#pragma once
// The cal kit editor: composes kit files from typed values and, at save
// time, imported standard data. It works on its own copy of a kit and never
// changes the kits in use; a saved kit takes effect when it is loaded in the
// cal-kit window.

#include "calibration/kit_files.h"
#include "platform/controls.h"

class QCloseEvent;

namespace qv {

struct CalKit;

class NewCalKit : public Window {
 public:
  // `kit`: the kits in use, whose port-1 values a new kit starts from.
  explicit NewCalKit(const CalKit& kit);

  TextBox* Text1;  // kit name, also the proposed file name
  OptionButton* Option2;  // male
  OptionButton* Option1;  // female
  TextBox* Text2;  // offset, mm
  TextBox *Text4, *Text5, *Text6, *Text7;  // C0..C3
  CheckBox* Check1;  // load data available
  CheckBox* Check2;  // thru data available
  CommandButton* Command4;  // New Kit
  CommandButton* Command1;  // Load Existing Kit
  CommandButton* Command2;  // Save Kit
  CommandButton* Command3;  // Exit
  Label* Label3;

  // The kit being edited: the last kit file read, the tables imported, and
  // the typed values at the last save.
  KitRecord Kit;
  // The tables hold the data of the kit file last loaded.
  bool EditorLoadDataRead = false;
  bool EditorThruDataRead = false;

  void Form_Load();
  void Command4_Click();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Check1_Click();
  void Check2_Click();
  void SaveKitFromEditor();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  const CalKit& kit_;
};

}  // namespace qv
