#pragma once
// The limit-line window: per-channel segments, show, enable and alarm.

#include "platform/controls.h"

namespace qv {

class Forms;

class NewLimitsSet : public Window {
 public:
  explicit NewLimitsSet(Forms& forms);

  // Rebuilds the segments of every channel from the per-point limits and
  // fills the boxes.
  void LimitsReLoad();

  CheckBox* Check1;   // "Show Limits", channel 1
  CheckBox* Check3;   // channel 2
  CheckBox* Check11;  // channel 3
  CheckBox* Check28;  // channel 4
  CheckBox* Check37;  // "Enable Limits"
  CheckBox* Check38;  // "Alarm"

 private:
  Forms& forms_;
};

}  // namespace qv
