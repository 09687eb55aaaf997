#pragma once
// The save/load calibration window "Save / Load calibration": a file picked
// in a dialog is saved or loaded as the library's calibration file. The
// dialogs start in the library's data folder, leave the current folder as it
// is, and a cancelled dialog ends the operation quietly.

#include "automation/context.h"
#include "platform/controls.h"

namespace qv::lib {

// "Load Calibration" and "Save Calibration" without the window: a failure is
// shown under "Load Cal" or "Save Cal".
void LoadCalibrationFromDialog(Context& c);
void SaveCalibrationFromDialog(Context& c);

class SaveLoad : public Window {
 public:
  explicit SaveLoad(Context& context);
  Frame* Frame1;            // "Select"
  CommandButton* Command1;  // "Load Calibration"
  CommandButton* Command2;  // "Save Calibration"
  CommandButton* Command3;  // "Exit"
};

}  // namespace qv::lib
