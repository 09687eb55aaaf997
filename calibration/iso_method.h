#pragma once
// IsoMethod picks how the insertable two-port calibration measures its
// isolation: "Single step, optimum" (1), "Two step non-optimum" (2) or
// "Single step, basic (part of load calibration)" (0, also when the window
// is closed otherwise). Both deliverables show it; it is made afresh for
// each choice and writes the method into the variable it is given.

#include <cstdint>

#include "platform/controls.h"

namespace qv {

// Its construction is its Form_Load, which resets the method to the basic one.
class IsoMethod : public Window {
 public:
  explicit IsoMethod(std::int16_t& isolationMethod);
  Frame* Frame1;
  Frame *Frame2, *Frame3, *Frame4;
  Label *Picture1, *Picture2, *Picture3;
  CommandButton* Command1;  // single step, optimum
  CommandButton* Command2;  // two steps
  CommandButton* Command4;  // basic, from the load step

  void Form_Load();
  void Command1_Click();
  void Command2_Click();
  void Command4_Click();

 private:
  void Choose(int method);
  std::int16_t& isolationMethod_;
};

}  // namespace qv
