#pragma once
// The library's calibration window "Calibration": the frequency plan and
// port-1 level, the calibration type, the standard buttons, Apply Cal and
// the kit names. It shows the context's CalibrationWindowModel, which holds
// every value (the engine drives the same progress bar and level list and
// the members share the same done flags), and forwards its controls there.
// Closing it only hides it.

#include "automation/calibration_window_model.h"
#include "automation/context.h"
#include "platform/controls.h"

class QCloseEvent;
class QShowEvent;

namespace qv::lib {

class Calibration : public Window {
 public:
  explicit Calibration(Context& context);

  Frame* Sweep_Range;  // "Set Sweep Frequency"
  Label *Label1, *Label2, *Label3;
  TextBox *Text1, *Text2, *Text3;  // start, stop, step
  OptionButton *Option1, *Option2;  // "MHz", "kHz"
  Label* Label4;
  ComboBox* PntsCombo;
  Label* Label6;
  ComboBox* LvlCombo;
  CommandButton* Command1;  // "Apply"
  Frame* Frame3;            // "Measurement"
  OptionButton *Option3, *Option4, *Option6, *Option5, *Option7;
  Label* Label8;
  Frame* Frame1;  // "Reflection"
  CommandButton *O_Cal, *S_Cal, *M_Cal;
  Frame* Frame2;  // "Transmission"
  CommandButton *Thru_Cal, *Iso_Cal;
  Frame* Frame4;  // "Cal Kit Loaded"
  Label *Label5, *Label7;
  TextBox *Text4, *Text5;
  ProgressBar* ProgressBar1;
  CommandButton* App_Cal;
  CommandButton* Cls_Cal;

  // Shows the model's values in the controls.
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  OptionButton* TypeOption(WindowCalType t);
  void Standard(WindowStandard which);
  // Runs a model action with the entries typed so far, then shows the result.
  template <class F>
  void Act(F&& action) {
    action();
    Refresh();
  }

  CalibrationWindowModel& model_;
  bool refreshing_ = false;
};

}  // namespace qv::lib
