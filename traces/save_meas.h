#pragma once
// The save-measurement window: the last corrected sweep as a Touchstone or
// data file.

#include "platform/controls.h"
#include "traces/measurement_export.h"

namespace qv {

class Forms;

class SaveMeas : public Window {
 public:
  explicit SaveMeas(Forms& forms);

  CheckBox *Check1, *Check2, *Check3, *Check4;  // S11, S21, S12, S22
  CheckBox* Check5;                             // "Apply Memory Math"
  OptionButton *Option3, *Option1, *Option2, *Option4;  // Touchstone, Mag, Real, LogMag
  ComboBox* Tcomment;
  CommandButton *Command1, *Command2;  // Save, Exit

  void Form_Load();
  void Command1_Click();
  void Command2_Click();

  // The choices of the window as the export sees them.
  ExportChoice Choice() const;
  const CommentHistory& History() const { return history_; }

 protected:
  // The close box ends the window's life: the next opening starts from the
  // load defaults, as Exit (which only hides) does not.
  void closeEvent(QCloseEvent* e) override;

 private:
  void FillComments();

  Forms& forms_;
  CommentHistory history_;
};

}  // namespace qv
