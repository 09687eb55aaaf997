#pragma once
// The older limit-line window. No command opens it; the state file still
// saves and restores its boxes, and the calibration window unticks its
// "Show Limits" box when it applies a plan.

#include "link/checked_array.h"
#include "platform/controls.h"

namespace qv {

class Forms;

class LimitsSet : public Window {
 public:
  explicit LimitsSet(Forms& forms);

  // Segment k (1..4): Text(4k-3) start, Text(4k-2) stop, Text(4k-1) upper,
  // Text(4k) lower.
  CheckedArray<TextBox*, 1, 16> Text{};
  // Channel boxes of segment 1: Check1..Check4, 2: Check6..Check9,
  // 3: Check11..Check14, 4: Check16..Check19; Check5 "Show Limits";
  // 10 and 15 are not used (null).
  CheckedArray<CheckBox*, 1, 19> Check{};
  // Segment frames Frame1, 3, 5, 7; their channel frames Frame2, 4, 6, 8.
  CheckedArray<qv::Frame*, 1, 8> Frame{};
  CommandButton* Command5;  // "Apply"

  void Form_Load();

 private:
  Forms& forms_;
};

}  // namespace qv
