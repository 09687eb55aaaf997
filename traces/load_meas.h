#pragma once
// The load-measurement window: a Touchstone file into the memory traces.

#include "platform/controls.h"
#include "traces/touchstone_import.h"

namespace qv {

class Forms;

class LoadMeas : public Window {
 public:
  explicit LoadMeas(Forms& forms);

  CommandButton* Command1;  // "Select Data File"
  CommandButton* Command2;  // "Close"

  void Command1_Click();
  void Command2_Click();

 private:
  Forms& forms_;
  // Kept between loads, as the reader only uses the rows of the current file.
  TouchstoneTable table_{};
};

}  // namespace qv
