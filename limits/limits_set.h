#pragma once
// The older limit-line window. No command opens it; the state file still
// saves and restores its boxes.

#include "link/checked_array.h"
#include "platform/controls.h"

namespace qv {

class Forms;

class LimitsSet : public Window {
 public:
  explicit LimitsSet(Forms& forms);

  CheckedArray<TextBox*, 1, 16> Text;   // Text1..Text16
  CheckedArray<CheckBox*, 1, 19> Check; // Check1..Check9, Check11..Check14, Check16..Check19 (10 and 15 unused)

 private:
  Forms& forms_;
};

}  // namespace qv
