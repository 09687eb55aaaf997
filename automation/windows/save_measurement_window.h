#pragma once
// The library's "Save Measurements" window: the corrected traces of the last
// sweep as a Touchstone file (fixed at 50 ohms) or as one of three plain
// column files, through the program's export writer. The library applies no
// memory maths on export.

#include "automation/context.h"
#include "platform/controls.h"
#include "traces/measurement_export.h"

namespace qv::lib {

class SaveMeas : public Window {
 public:
  explicit SaveMeas(Context& context);

  CheckBox *Check1, *Check2, *Check3, *Check4;          // S11, S21, S12, S22
  OptionButton *Option3, *Option4, *Option1, *Option2;  // Touchstone, LogMag+Phase, Mag + Phase, Real + Imag
  ComboBox* Tcomment;
  CommandButton *Command1, *Command2;  // "Save ", "Exit"

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

  // The window's choices as the writer takes them.
  ExportChoice Choice() const;
  const CommentHistory& History() const { return history_; }

 private:
  void FillComments();

  Context& context_;
  CommentHistory history_;
};

}  // namespace qv::lib
